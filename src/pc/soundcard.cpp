#include "pc/soundcard.h"

#include <algorithm>

#include "pc/clock.h"

namespace pc {
namespace {
// Sound Blaster family, offsets from the base port.
constexpr uint16_t kMixerIndex = 0x4, kMixerData = 0x5;  // Pro and 16 only
constexpr uint16_t kDspReset = 0x6;                      // 1 then 0 resets the DSP
constexpr uint16_t kDspReadData = 0xA;
constexpr uint16_t kDspWrite = 0xC;       // commands and their data; read: bit 7 = busy
constexpr uint16_t kDspReadStatus = 0xE;  // bit 7: a byte waits at kDspReadData
constexpr uint16_t kDspAck16 = 0xF;       // 16 only: acknowledges a 16-bit transfer's interrupt
constexpr uint8_t kDspReady = 0xAA;       // what a DSP says after its reset
constexpr uint8_t kDspGetVersion = 0xE1;  // answers major, then minor
// Mixer registers.
constexpr uint8_t kMixerOutputControl = 0x0E;  // Pro: bit 1 stereo, bit 5 output filter off
constexpr uint8_t kMixerIrqSelect = 0x80;      // 16: bit 1 = IRQ 5
constexpr uint8_t kMixerDmaSelect = 0x81;      // 16: bit 1 = DMA 1, bit 5 = DMA 5

// Pro Audio Spectrum family.
constexpr uint16_t kInterruptControl =
    0x0B8B;  // bits 0-4 interrupt mask, bits 5-7 board revision (read only)
constexpr uint8_t kBoardRevisionBits = 0xE0;
constexpr uint16_t kChipRevision = 0xFF88;  // the Plus's and the 16's mixer chip: its revision
constexpr uint16_t kSystemConfig = 0x8389;  // 16 only: bit 3, the 16-bit converter
constexpr uint8_t kSixteenBitConverter = 0x08;

// Aria: data, status (bit 7 busy), the DSP's address latch.
constexpr uint16_t kAriaStatus = 0x2, kAriaAddressLow = 0x4, kAriaAddressHigh = 0x5;

constexpr uint32_t kMinRate = 4000;
}  // namespace

std::optional<SoundCardModel> SoundCardModelByName(const std::string& name) {
  static const struct {
    const char* name;
    SoundCardModel model;
  } kNames[] = {{"none", SoundCardModel::None},
                {"sb", SoundCardModel::SoundBlaster},
                {"sbpro", SoundCardModel::SoundBlasterPro},
                {"sb16", SoundCardModel::SoundBlaster16},
                {"pas", SoundCardModel::ProAudioSpectrum},
                {"pasplus", SoundCardModel::ProAudioSpectrumPlus},
                {"pas16", SoundCardModel::ProAudioSpectrum16},
                {"aria", SoundCardModel::Aria}};
  for (const auto& entry : kNames) {
    if (name == entry.name) return entry.model;
  }
  return std::nullopt;
}

SoundCard::~SoundCard() {
  if (stream_.running() && output_pulls_) output_->Stop();
}

void SoundCard::ResetMixer() {
  mixer_.fill(0);
  if (model_ == SoundCardModel::SoundBlaster16) {
    mixer_[kMixerIrqSelect] = 0x02;
    mixer_[kMixerDmaSelect] = 0x22;
  }
}

bool SoundCard::IsBlaster() const {
  return model_ == SoundCardModel::SoundBlaster || model_ == SoundCardModel::SoundBlasterPro ||
         model_ == SoundCardModel::SoundBlaster16;
}

uint32_t SoundCard::max_rate() const {
  switch (model_) {
    case SoundCardModel::None:
      return 0;
    case SoundCardModel::SoundBlaster:
    case SoundCardModel::SoundBlasterPro:
      return 22050;
    default:
      return 44100;
  }
}

bool SoundCard::sixteen_bit() const {
  return model_ == SoundCardModel::SoundBlaster16 || model_ == SoundCardModel::ProAudioSpectrum16 ||
         model_ == SoundCardModel::Aria;
}

bool SoundCard::stereo_capable() const {
  return model_ != SoundCardModel::None && model_ != SoundCardModel::SoundBlaster;
}

std::optional<uint8_t> SoundCard::ReadPort(uint16_t port) {
  if (IsBlaster() && port >= kBlasterPort && port < kBlasterPort + 0x10)
    return ReadBlaster(port - kBlasterPort);
  if (model_ == SoundCardModel::Aria && port >= kAriaPort && port < kAriaPort + 8)
    return ReadAria(port - kAriaPort);
  return ReadSpectrum(port);
}

bool SoundCard::WritePort(uint16_t port, uint8_t value) {
  if (IsBlaster() && port >= kBlasterPort && port < kBlasterPort + 0x10) {
    return WriteBlaster(port - kBlasterPort, value);
  }
  if (model_ == SoundCardModel::Aria && port >= kAriaPort && port < kAriaPort + 8) {
    return WriteAria(port - kAriaPort, value);
  }
  return WriteSpectrum(port, value);
}

// ---- Sound Blaster ------------------------------------------------------------

std::optional<uint8_t> SoundCard::ReadBlaster(uint16_t offset) {
  bool has_mixer = model_ != SoundCardModel::SoundBlaster;
  switch (offset) {
    case kMixerData:
      if (!has_mixer) return std::nullopt;
      return mixer_[mixer_index_];
    case kDspReadData: {
      if (dsp_out_count_ == 0) return dsp_out_[0];
      uint8_t value = dsp_out_[0];
      std::copy(dsp_out_.begin() + 1, dsp_out_.end(), dsp_out_.begin());
      --dsp_out_count_;
      return value;
    }
    case kDspWrite:
      return 0x7F;  // never busy
    case kDspReadStatus:
      return dsp_out_count_ ? 0xFF : 0x7F;
    case kDspAck16:
      if (model_ != SoundCardModel::SoundBlaster16) return std::nullopt;
      return 0xFF;
    default:
      return std::nullopt;
  }
}

bool SoundCard::WriteBlaster(uint16_t offset, uint8_t value) {
  bool has_mixer = model_ != SoundCardModel::SoundBlaster;
  switch (offset) {
    case kMixerIndex:
      if (!has_mixer) return false;
      mixer_index_ = value;
      return true;
    case kMixerData:
      if (!has_mixer) return false;
      if (mixer_index_ == 0x00) {  // writing register 0 resets the mixer
        ResetMixer();
        return true;
      }
      if (mixer_index_ == kMixerIrqSelect || mixer_index_ == kMixerDmaSelect) return true;  // jumpered here
      mixer_[mixer_index_] = value;
      if (model_ == SoundCardModel::SoundBlasterPro && mixer_index_ == kMixerOutputControl) {
        stream_.SetLowPass((value & 0x20) == 0);
      }
      return true;
    case kDspReset:
      if (dsp_reset_line_ && !(value & 1)) {
        dsp_out_count_ = 1;
        dsp_out_[0] = kDspReady;
      }
      dsp_reset_line_ = value & 1;
      return true;
    case kDspWrite:
      DspCommand(value);
      return true;
    default:
      return false;
  }
}

void SoundCard::DspCommand(uint8_t value) {
  // The playback itself is programmed through the DMA service; of the DSP's
  // commands the machine models the identification its detection uses.
  if (value != kDspGetVersion) return;
  static constexpr uint8_t kVersions[][2] = {{2, 1}, {3, 2}, {4, 5}};
  int which = model_ == SoundCardModel::SoundBlaster ? 0 : model_ == SoundCardModel::SoundBlasterPro ? 1 : 2;
  dsp_out_[0] = kVersions[which][0];
  dsp_out_[1] = kVersions[which][1];
  dsp_out_count_ = 2;
}

// ---- Pro Audio Spectrum ---------------------------------------------------------

std::optional<uint8_t> SoundCard::ReadSpectrum(uint16_t port) {
  bool plus = model_ == SoundCardModel::ProAudioSpectrumPlus;
  bool sixteen = model_ == SoundCardModel::ProAudioSpectrum16;
  if (!plus && !sixteen && model_ != SoundCardModel::ProAudioSpectrum) return std::nullopt;
  switch (port) {
    case kInterruptControl:
      return uint8_t(0x20 | spectrum_interrupt_mask_);  // board revision 1
    case kChipRevision:
      if (!plus && !sixteen) return std::nullopt;
      return 0x02;
    case kSystemConfig:
      if (!plus && !sixteen) return std::nullopt;
      return sixteen ? kSixteenBitConverter : 0x00;
    default:
      return std::nullopt;
  }
}

bool SoundCard::WriteSpectrum(uint16_t port, uint8_t value) {
  if (model_ != SoundCardModel::ProAudioSpectrum && model_ != SoundCardModel::ProAudioSpectrumPlus &&
      model_ != SoundCardModel::ProAudioSpectrum16) {
    return false;
  }
  if (port != kInterruptControl) return false;
  spectrum_interrupt_mask_ = value & ~kBoardRevisionBits;
  return true;
}

// ---- Aria -------------------------------------------------------------------------

std::optional<uint8_t> SoundCard::ReadAria(uint16_t offset) {
  switch (offset) {
    case kAriaStatus:
      return 0x00;  // idle
    case kAriaAddressLow:
    case kAriaAddressHigh:
      return aria_address_[offset - kAriaAddressLow];
    default:
      return std::nullopt;
  }
}

bool SoundCard::WriteAria(uint16_t offset, uint8_t value) {
  if (offset != kAriaAddressLow && offset != kAriaAddressHigh) return false;
  aria_address_[offset - kAriaAddressLow] = value;
  return true;
}

// ---- The transfer -----------------------------------------------------------------

bool SoundCard::StartDma(const uint8_t* ring, uint32_t length, uint32_t rate, uint8_t sample_bytes,
                         bool stereo, int64_t now) {
  if (model_ == SoundCardModel::None) return false;
  if (stream_.running()) StopDma(now);
  if (sample_bytes != 1 && !(sample_bytes == 2 && sixteen_bit())) return false;
  if (stereo && !stereo_capable()) return false;
  if (rate < kMinRate || rate > max_rate()) return false;
  PlayFormat format;
  format.rate = rate;
  format.sample_bytes = sample_bytes;
  format.channels = stereo ? 2 : 1;
  if (model_ == SoundCardModel::SoundBlasterPro) {
    // The Pro's DSP has no stereo command: its mixer decides.
    format.channels = (mixer_[kMixerOutputControl] & 0x02) ? 2 : 1;
  }
  if (!ring || length == 0 || length % format.frame_bytes() != 0) return false;
  stream_.Start(ring, length, format);
  stream_.SetLowPass(model_ == SoundCardModel::SoundBlasterPro && !(mixer_[kMixerOutputControl] & 0x20));
  start_time_ = now;
  frames_played_ = 0;
  output_pulls_ = output_ && output_->Start(stream_);
  return true;
}

void SoundCard::StopDma(int64_t now) {
  if (!stream_.running()) return;
  Sync(now);
  if (output_pulls_) output_->Stop();
  output_pulls_ = false;
  stream_.Stop();
}

uint32_t SoundCard::DmaPosition(int64_t now) {
  Sync(now);
  return stream_.position();
}

void SoundCard::Sync(int64_t now) {
  if (!stream_.running() || (output_pulls_ && output_->Pulling()) || now <= start_time_) return;
  const PlayFormat& format = stream_.format();
  uint64_t due = uint64_t((unsigned __int128)(now - start_time_) * format.rate / kNanosecondsPerSecond);
  while (frames_played_ < due) {
    uint32_t frames = uint32_t(std::min<uint64_t>(due - frames_played_, 4096));
    scratch_.resize(size_t(frames) * format.frame_bytes());
    stream_.Play(scratch_.data(), frames);
    if (output_) output_->Write(scratch_.data(), scratch_.size(), format);
    frames_played_ += frames;
  }
}

std::string SoundCard::Report() const {
  if (stream_.played_bytes() == 0) return "";
  return "the sound card played " + std::to_string(stream_.played_bytes()) + " bytes, " +
         std::to_string(stream_.stale_bytes()) + " of them stale";
}

// ---- The card the program chose ----------------------------------------------

// The ports the kit's probes read first: a Sound Blaster's DSP reset and status at any
// of its jumpered bases, the Pro Audio Spectrum's interrupt control, the
// Aria's status.
SoundCard::Family SoundCard::FamilyOfProbe(uint16_t port) {
  if (port >= 0x210 && port <= 0x28F && ((port & 0xF) == kDspReset || (port & 0xF) == kDspReadStatus))
    return Family::Blaster;
  if (port == kInterruptControl) return Family::Spectrum;
  if (port == kAriaPort + kAriaStatus) return Family::Aria;
  return Family::None;
}

SoundCard::Family SoundCard::FamilyOf(SoundCardModel model) {
  switch (model) {
    case SoundCardModel::SoundBlaster:
    case SoundCardModel::SoundBlasterPro:
    case SoundCardModel::SoundBlaster16:
      return Family::Blaster;
    case SoundCardModel::ProAudioSpectrum:
    case SoundCardModel::ProAudioSpectrumPlus:
    case SoundCardModel::ProAudioSpectrum16:
      return Family::Spectrum;
    case SoundCardModel::Aria:
      return Family::Aria;
    case SoundCardModel::None:
      break;
  }
  return Family::None;
}

void SoundCard::NoteProbe(uint16_t port, uint64_t keys_read) {
  Family family = FamilyOfProbe(port);
  if (family == Family::None) return;
  probed_ = family;
  probed_after_keys_ = keys_read;
}

std::string SoundCard::ChoiceReport() const {
  // Only the probe after the configuration screen's keys is the program's
  // choice; the detection before them tries every family.
  if (stream_.played_bytes() != 0 || probed_ == Family::None || probed_after_keys_ == 0) return "";
  static const char* const kFamilies[] = {"", "a Sound Blaster", "a Pro Audio Spectrum", "an Aria"};
  static const char* const kModels[] = {"no sound card (INTRO_SOUND=none)",
                                        "a Sound Blaster (INTRO_SOUND=sb)",
                                        "a Sound Blaster Pro (INTRO_SOUND=sbpro)",
                                        "a Sound Blaster 16 (INTRO_SOUND=sb16)",
                                        "a Pro Audio Spectrum (INTRO_SOUND=pas)",
                                        "a Pro Audio Spectrum Plus (INTRO_SOUND=pasplus)",
                                        "a Pro Audio Spectrum 16 (INTRO_SOUND=pas16)",
                                        "an Aria (INTRO_SOUND=aria)"};
  // A Sound Blaster the machine's answers only fails by its version: a later one.
  std::string chosen = probed_ == FamilyOf(model_) ? "a later Sound Blaster" : kFamilies[int(probed_)];
  return "the program chose " + chosen + ", and the machine has " + kModels[int(model_)] +
         ": no sound was recorded";
}

}  // namespace pc
