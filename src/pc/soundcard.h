// The machine's one sound card: the ports through which its family is
// detected (Sound Blaster DSP and mixer at 220h, Pro Audio Spectrum
// registers, Aria DSP at 290h) and its DMA transfer, which loops over the
// program's output ring on its own.
//
// How the host wires it (src/host/main.cpp):
//   config.sound = the model of INTRO_SOUND (SoundCardModelByName);
//   headless: audio = host::CreateWavRecorder(record_dir), none without a record folder;
//   window, with a card: audio = host::OpenSdlAudio(&error); none: config.sound = SoundCardModel::None;
//   `audio` is declared before the Machine, which plays into it, so that it outlives it;
//   machine.sound.Connect(audio.get()) once the machine is made;
//   after a headless run, machine.sound.Report() on standard error when it is not empty,
//   and after a recording machine.sound.ChoiceReport() likewise.
// Headless (no output, or one that does not pull), the card plays on the
// machine's clock inside Machine::Sync(); an output that pulls (the SDL
// audio device) plays it from its own thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pc/sound_stream.h"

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

// INTRO_SOUND's names: none, sb, sbpro, sb16, pas, pasplus, pas16, aria.
std::optional<SoundCardModel> SoundCardModelByName(const std::string& name);

// The host's end of the card's output.
class SoundOutput {
 public:
  virtual ~SoundOutput() = default;
  // The card started a transfer. An output with a clock of its own (a sound
  // device) plays `stream` from its own thread from now on and returns true;
  // one without (a recorder) returns false and is fed through Write on the
  // machine's clock.
  virtual bool Start(DmaStream& stream) = 0;
  // Whether an output that took the stream in Start plays it now. One whose
  // device starts later (a page's audio waits for a key or a click) says
  // false until then, and the card plays the stream by the machine's clock.
  virtual bool Pulling() const { return true; }
  // The card stopped; when this returns the output no longer reads the stream.
  virtual void Stop() = 0;
  // The bytes the card played, in the stream's format (outputs that do not pull).
  virtual void Write(const uint8_t* bytes, size_t count, const PlayFormat& format) = 0;
};

class SoundCard {
 public:
  explicit SoundCard(SoundCardModel model) : model_(model) { ResetMixer(); }
  ~SoundCard();
  SoundCard(const SoundCard&) = delete;
  SoundCard& operator=(const SoundCard&) = delete;

  SoundCardModel model() const { return model_; }
  void Connect(SoundOutput* output) { output_ = output; }

  // Port access; nothing when the card does not decode the port.
  std::optional<uint8_t> ReadPort(uint16_t port);
  bool WritePort(uint16_t port, uint8_t value);

  // The DMA transfer as the card's driver programs it: false when the card
  // cannot play that format (16 bits on an 8-bit card, stereo on a mono one,
  // a rate outside its range) or no card is installed. On the Sound Blaster
  // Pro the channel count comes from its mixer's stereo bit.
  bool StartDma(const uint8_t* ring, uint32_t length, uint32_t rate, uint8_t sample_bytes, bool stereo,
                int64_t now);
  void StopDma(int64_t now);
  uint32_t DmaPosition(int64_t now);
  void DmaWritten(uint32_t offset, uint32_t length) { stream_.MarkWritten(offset, length); }

  // On the virtual clock: plays what is due by `now`.
  void Sync(int64_t now);

  const DmaStream& stream() const { return stream_; }
  uint64_t stale_bytes() const { return stream_.stale_bytes(); }
  // "the sound card played N bytes, M of them stale", or nothing before any play.
  std::string Report() const;

  // The program reads a card family's detection port (the kit's probe);
  // `keys_read` is how many keys it had read by then. The family probed after
  // the configuration screen's keys is the card the program chose.
  void NoteProbe(uint16_t port, uint64_t keys_read);
  // When the program chose a card the machine lacks and nothing played: which
  // card it chose, which the machine has, that it played no sound; else nothing.
  std::string ChoiceReport() const;

  // Facts of the installed card.
  uint32_t max_rate() const;
  bool sixteen_bit() const;
  bool stereo_capable() const;

  static constexpr uint16_t kBlasterPort = 0x220;
  static constexpr uint16_t kAriaPort = 0x290;

 private:
  void ResetMixer();
  bool IsBlaster() const;
  std::optional<uint8_t> ReadBlaster(uint16_t offset);
  bool WriteBlaster(uint16_t offset, uint8_t value);
  void DspCommand(uint8_t value);
  std::optional<uint8_t> ReadSpectrum(uint16_t port);
  bool WriteSpectrum(uint16_t port, uint8_t value);
  std::optional<uint8_t> ReadAria(uint16_t offset);
  bool WriteAria(uint16_t offset, uint8_t value);

  enum class Family { None, Blaster, Spectrum, Aria };
  static Family FamilyOfProbe(uint16_t port);
  static Family FamilyOf(SoundCardModel model);

  SoundCardModel model_;
  Family probed_ = Family::None;  // the family the program probed last
  uint64_t probed_after_keys_ = 0;
  SoundOutput* output_ = nullptr;
  bool output_pulls_ = false;
  DmaStream stream_;
  int64_t start_time_ = 0;
  uint64_t frames_played_ = 0;
  std::vector<uint8_t> scratch_;  // what the card plays on the virtual clock, on its way out

  // Sound Blaster DSP: the reset line, the bytes waiting at the read port.
  bool dsp_reset_line_ = false;
  std::array<uint8_t, 4> dsp_out_{};
  uint8_t dsp_out_count_ = 0;
  uint8_t mixer_index_ = 0;
  std::array<uint8_t, 256> mixer_{};
  // Pro Audio Spectrum: the interrupt mask bits of the interrupt control register.
  uint8_t spectrum_interrupt_mask_ = 0;
  // Aria: the DSP's address latch.
  std::array<uint8_t, 2> aria_address_{};
};

}  // namespace pc
