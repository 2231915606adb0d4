// The sound cards the machine can have, in one table: their setting names,
// their names as a user reads them, what each plays and where its jumpers
// usually put it. The machine's card, the host's settings and its reports
// read it; the program proper knows the cards through its own kit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace pc {

enum class SoundCardModel {
  None,
  SoundBlaster,
  SoundBlasterPro,
  SoundBlaster16,
  ProAudioSpectrum,
  ProAudioSpectrumPlus,
  ProAudioSpectrum16,
  Aria
};

enum class CardFamily { None, Blaster, Spectrum, Aria };

struct CardModelFacts {
  SoundCardModel model;
  CardFamily family;
  const char* setting;          // INTRO_SOUND's name
  const char* shown;            // with its article, as a sentence names it
  uint32_t min_rate, max_rate;  // Hz, per channel
  uint8_t sample_bytes;         // the widest sample: 1 or 2
  bool stereo;
  uint16_t dsp_version;  // a Sound Blaster's answer to E1h, major in the high byte
  uint16_t port;
  uint8_t irq, dma8, dma16;  // dma16: the 16-bit channel, 0 for none
};

inline constexpr CardModelFacts kCardModels[] = {
    {SoundCardModel::None, CardFamily::None, "none", "no sound card", 0, 0, 0, false, 0, 0, 0, 0, 0},
    {SoundCardModel::SoundBlaster, CardFamily::Blaster, "sb", "a Sound Blaster", 4000, 22050, 1, false,
     0x0201, 0x220, 5, 1, 0},
    {SoundCardModel::SoundBlasterPro, CardFamily::Blaster, "sbpro", "a Sound Blaster Pro", 4000, 22050, 1,
     true, 0x0302, 0x220, 5, 1, 0},
    {SoundCardModel::SoundBlaster16, CardFamily::Blaster, "sb16", "a Sound Blaster 16", 4000, 44100, 2, true,
     0x0405, 0x220, 5, 1, 5},
    {SoundCardModel::ProAudioSpectrum, CardFamily::Spectrum, "pas", "a Pro Audio Spectrum", 4000, 44100, 1,
     true, 0, 0x388, 7, 3, 0},
    {SoundCardModel::ProAudioSpectrumPlus, CardFamily::Spectrum, "pasplus", "a Pro Audio Spectrum Plus", 4000,
     44100, 1, true, 0, 0x388, 7, 3, 0},
    {SoundCardModel::ProAudioSpectrum16, CardFamily::Spectrum, "pas16", "a Pro Audio Spectrum 16", 4000,
     44100, 2, true, 0, 0x388, 7, 3, 0},
    {SoundCardModel::Aria, CardFamily::Aria, "aria", "an Aria", 4000, 44100, 2, true, 0, 0x290, 10, 0, 5},
};

inline constexpr const CardModelFacts& FactsOf(SoundCardModel model) { return kCardModels[int(model)]; }

// INTRO_SOUND's names, as kCardModels lists them.
std::optional<SoundCardModel> SoundCardModelByName(const std::string& name);
// "none, sb, sbpro, ...": the names a setting takes.
std::string SoundCardSettingNames();

}  // namespace pc
