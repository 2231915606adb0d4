// The Sound Blaster family's registers: the DSP (reset, read, write and
// status ports, its commands) and, on the Pro and the 16, the mixer.
#include <algorithm>
#include <cmath>

#include "pc/soundcard.h"

namespace pc {
namespace {
// Offsets from the base port.
constexpr uint16_t kMixerIndex = 0x4, kMixerData = 0x5;  // Pro and 16 only
constexpr uint16_t kDspReset = 0x6;                      // 1 then 0 resets the DSP
constexpr uint16_t kDspReadData = 0xA;
constexpr uint16_t kDspWrite = 0xC;  // commands and their data; read: bit 7 = busy
// Read: bit 7 set when a byte waits at kDspReadData; the read also
// acknowledges an 8-bit transfer's interrupt.
constexpr uint16_t kDspReadStatus = 0xE;
constexpr uint16_t kDspAck16 = 0xF;  // 16 only: acknowledges a 16-bit transfer's interrupt
constexpr uint8_t kDspReady = 0xAA;  // what a DSP says after its reset

// DSP commands, with the data bytes that follow them.
constexpr uint8_t kSingleCycle8 = 0x14;   // length low, high: one block of length + 1 bytes (1.00)
constexpr uint8_t kAutoInit8 = 0x1C;      // blocks of the 48h size, looping (2.00)
constexpr uint8_t kTimeConstant = 0x40;   // 256 - 1,000,000 / samples a second (of every channel)
constexpr uint8_t kOutputRate = 0x41;     // rate high, low in Hz (4.00)
constexpr uint8_t kBlockSize = 0x48;      // length low, high (2.00)
constexpr uint8_t kHighSpeedAuto = 0x90;  // auto-initialised, up to 44,100 samples a second (2.01)
constexpr uint8_t kHighSpeedSingle = 0x91;
constexpr uint8_t kProgram16 = 0xB0, kProgram8 = 0xC0;  // + bits: 4 input, 2 auto-init, 1 FIFO (4.00)
constexpr uint8_t kModeStereo = 0x20;                   // their mode byte; bit 4: signed samples
constexpr uint8_t kPause8 = 0xD0, kSpeakerOn = 0xD1, kSpeakerOff = 0xD3, kContinue8 = 0xD4, kPause16 = 0xD5,
                  kContinue16 = 0xD6, kExitAuto16 = 0xD9, kExitAuto8 = 0xDA;
constexpr uint8_t kGetVersion = 0xE1;      // answers major, then minor
constexpr uint8_t kForceInterrupt = 0xF2;  // raises the 8-bit interrupt at once

// Mixer registers.
constexpr uint8_t kMixerReset = 0x00;
constexpr uint8_t kMixerOutputControl = 0x0E;  // Pro: bit 1 stereo, bit 5 output filter off
constexpr uint8_t kStereoBit = 0x02, kFilterOffBit = 0x20;
constexpr uint8_t kMixerIrqSelect = 0x80;  // 16: bit 1 = IRQ 5
constexpr uint8_t kMixerDmaSelect = 0x81;  // 16: bit 1 = DMA 1, bit 5 = DMA 5

constexpr uint32_t kDspClockHz = 1000000;
}  // namespace

void SoundCard::ResetMixer() {
  mixer_.fill(0);
  if (model_ == SoundCardModel::SoundBlaster16) {
    mixer_[kMixerIrqSelect] = 0x02;
    mixer_[kMixerDmaSelect] = 0x22;
  }
}

std::optional<uint8_t> SoundCard::ReadBlaster(uint16_t offset) {
  const bool has_mixer = model_ != SoundCardModel::SoundBlaster;
  switch (offset) {
    case kMixerData:
      if (!has_mixer) return std::nullopt;
      return mixer_[mixer_index_];
    case kDspReadData: {
      if (dsp_.out_count == 0) return dsp_.out[0];
      uint8_t value = dsp_.out[0];
      std::copy(dsp_.out.begin() + 1, dsp_.out.end(), dsp_.out.begin());
      --dsp_.out_count;
      return value;
    }
    case kDspWrite:
      return 0x7F;  // never busy
    case kDspReadStatus:
      if (!dsp_.sixteen) dsp_.irq_pending = false;
      return dsp_.out_count ? 0xFF : 0x7F;
    case kDspAck16:
      if (model_ != SoundCardModel::SoundBlaster16) return std::nullopt;
      if (dsp_.sixteen) dsp_.irq_pending = false;
      return 0xFF;
    default:
      return std::nullopt;
  }
}

bool SoundCard::WriteBlaster(uint16_t offset, uint8_t value, int64_t now) {
  const bool has_mixer = model_ != SoundCardModel::SoundBlaster;
  switch (offset) {
    case kMixerIndex:
      if (!has_mixer) return false;
      mixer_index_ = value;
      return true;
    case kMixerData:
      if (!has_mixer) return false;
      if (mixer_index_ == kMixerReset) {
        ResetMixer();
        return true;
      }
      if (mixer_index_ == kMixerIrqSelect || mixer_index_ == kMixerDmaSelect) return true;  // jumpered here
      mixer_[mixer_index_] = value;
      if (model_ == SoundCardModel::SoundBlasterPro && mixer_index_ == kMixerOutputControl) {
        stream_.SetLowPass((value & kFilterOffBit) == 0);
      }
      return true;
    case kDspReset:
      if (dsp_.reset_line && !(value & 1)) ResetDsp(now);
      dsp_.reset_line = value & 1;
      return true;
    case kDspWrite:
      DspWrite(value, now);
      return true;
    default:
      return false;
  }
}

// A reset stops any transfer, leaves high-speed mode and answers AAh.
void SoundCard::ResetDsp(int64_t now) {
  StopTransfer(now);
  dsp_ = Dsp{};
  dsp_.out[0] = kDspReady;
  dsp_.out_count = 1;
}

void SoundCard::DspWrite(uint8_t value, int64_t now) {
  if (dsp_.high_speed) return;  // deaf until reset
  if (dsp_.needed > dsp_.received) {
    dsp_.args[dsp_.received++] = value;
    if (dsp_.received == dsp_.needed) DspCommand(now);
    return;
  }
  dsp_.command = value;
  dsp_.received = 0;
  const bool v2 = dsp_version_ >= 0x200, v4 = dsp_version_ >= 0x400;
  switch (value) {
    case kTimeConstant:
      dsp_.needed = 1;
      break;
    case kSingleCycle8:
      dsp_.needed = 2;
      break;
    case kBlockSize:
      dsp_.needed = v2 ? 2 : 0;
      break;
    case kOutputRate:
      dsp_.needed = v4 ? 2 : 0;
      break;
    default:
      dsp_.needed = v4 && ((value & 0xF0) == kProgram16 || (value & 0xF0) == kProgram8) ? 3 : 0;
      break;
  }
  if (dsp_.needed == 0) DspCommand(now);
}

void SoundCard::DspCommand(int64_t now) {
  const uint8_t command = dsp_.command;
  const uint16_t length = uint16_t(dsp_.args[0] | dsp_.args[1] << 8);
  const bool v2 = dsp_version_ >= 0x200, v201 = dsp_version_ >= 0x201, v4 = dsp_version_ >= 0x400;
  dsp_.needed = dsp_.received = 0;
  if (v4 && ((command & 0xF0) == kProgram16 || (command & 0xF0) == kProgram8)) {
    const uint16_t count = uint16_t(dsp_.args[1] | dsp_.args[2] << 8);
    if (command & 0x08) return;  // input: the card records nothing here
    DspStart((command & 0xF0) == kProgram16, (dsp_.args[0] & kModeStereo) != 0, uint32_t(count) + 1,
             (command & 0x04) != 0, now);
    return;
  }
  switch (command) {
    case kTimeConstant:
      dsp_.time_constant = dsp_.args[0];
      dsp_.rate = 0;
      return;
    case kOutputRate:
      if (v4) dsp_.rate = uint16_t(dsp_.args[0] << 8 | dsp_.args[1]);
      return;
    case kBlockSize:
      dsp_.block = length;
      return;
    case kSingleCycle8:
      DspStart(false, false, uint32_t(length) + 1, false, now);
      return;
    case kAutoInit8:
      if (v2) DspStart(false, false, uint32_t(dsp_.block) + 1, true, now);
      return;
    case kHighSpeedAuto:
    case kHighSpeedSingle:
      if (!v201) return;
      DspStart(false, false, uint32_t(dsp_.block) + 1, command == kHighSpeedAuto, now);
      dsp_.high_speed = true;
      return;
    case kPause8:
    case kPause16:
      StopTransfer(now);
      return;
    case kExitAuto8:
    case kExitAuto16:
      dsp_.auto_init = false;  // the block under way is the last
      return;
    case kGetVersion:
      dsp_.out[0] = uint8_t(dsp_version_ >> 8);
      dsp_.out[1] = uint8_t(dsp_version_);
      dsp_.out_count = 2;
      return;
    case kForceInterrupt:
      dsp_.sixteen = false;
      dsp_.irq_pending = true;
      if (bus_.raise_irq) bus_.raise_irq(facts().irq);
      return;
    case kSpeakerOn:
    case kSpeakerOff:
    case kContinue8:
    case kContinue16:
    default:
      return;
  }
}

// `samples` as the DSP counts them: bytes of 8-bit data, words of 16-bit.
void SoundCard::DspStart(bool sixteen, bool stereo, uint32_t samples, bool auto_init, int64_t now) {
  PlayFormat format;
  format.sample_bytes = sixteen ? 2 : 1;
  const bool legacy = (dsp_.command & 0xF0) != kProgram16 && (dsp_.command & 0xF0) != kProgram8;
  if (legacy) {
    // The Pro's DSP has no stereo command: its mixer decides, on the 16 too
    // for the Pro's commands; the first card plays mono.
    stereo = model_ != SoundCardModel::SoundBlaster && (mixer_[kMixerOutputControl] & kStereoBit) != 0;
  }
  format.channels = stereo ? 2 : 1;
  if (dsp_.rate != 0) {
    format.rate = dsp_.rate;  // the 16's 41h
  } else {
    // The time constant divides the DSP's 1 MHz clock between every channel's samples.
    format.rate = uint32_t(std::lround(double(kDspClockHz) / (256 - dsp_.time_constant) / format.channels));
  }
  const uint32_t block_bytes = samples * format.sample_bytes;
  const uint8_t channel = sixteen ? facts().dma16 : facts().dma8;
  dsp_.auto_init = auto_init;
  dsp_.sixteen = sixteen;
  if (stream_.running() && channel == channel_ && stream_.format() == format) {
    // The next block of a single-cycle transfer: the DMA channel goes on where it is.
    block_bytes_ = block_left_ = block_bytes;
    return;
  }
  if (!StartTransfer(channel, format, block_bytes, now)) return;
  stream_.SetLowPass(model_ == SoundCardModel::SoundBlasterPro &&
                     !(mixer_[kMixerOutputControl] & kFilterOffBit));
}

// The DSP raises its interrupt at each block's end, unless the last is not
// yet acknowledged (the line is still high: no new edge). A single-cycle
// block stops the card unless the handler started the next one.
void SoundCard::DspBlockEnd() {
  const bool last_block = !dsp_.auto_init;
  if (last_block) block_bytes_ = 0;
  if (!dsp_.irq_pending) {
    dsp_.irq_pending = true;
    if (bus_.raise_irq) bus_.raise_irq(facts().irq);
  }
  if (last_block && block_bytes_ == 0) {
    EndTransfer();
    dsp_.high_speed = false;  // a high-speed block's end leaves the mode
  }
}

}  // namespace pc
