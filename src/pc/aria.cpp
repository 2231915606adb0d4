// The Aria's DSP as the machine models it: the status port (bit 7 busy),
// the address latch its detection writes and reads back, and the playback
// commands the kit writes to the data port as 16-bit words, low byte first:
// set format (rate in Hz, then the mode: bit 0 stereo, bit 1 16-bit),
// start and stop. The DSP then takes its samples from the 16-bit DMA channel.
#include "pc/soundcard.h"

namespace pc {
namespace {
constexpr uint16_t kAriaData = 0x0, kAriaStatus = 0x2, kAriaAddressLow = 0x4, kAriaAddressHigh = 0x5;
constexpr uint16_t kSetFormat = 0x0003, kStartPlayback = 0x0011, kStopPlayback = 0x0012;
constexpr uint16_t kStereoMode = 0x0001, kSixteenBitMode = 0x0002;
}  // namespace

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

bool SoundCard::WriteAria(uint16_t offset, uint8_t value, int64_t now) {
  if (offset == kAriaAddressLow || offset == kAriaAddressHigh) {
    aria_address_[offset - kAriaAddressLow] = value;
    return true;
  }
  if (offset != kAriaData) return false;
  if (!aria_high_next_) {
    aria_low_ = value;
    aria_high_next_ = true;
    return true;
  }
  aria_high_next_ = false;
  aria_words_[aria_received_++] = uint16_t(aria_low_ | value << 8);
  AriaCommand(now);
  return true;
}

void SoundCard::AriaCommand(int64_t now) {
  switch (aria_words_[0]) {
    case kSetFormat:
      if (aria_received_ < 3) return;  // the rate and the mode follow
      break;
    case kStartPlayback: {  // in the format last set: words 1 and 2 still hold it
      PlayFormat format;
      format.rate = aria_words_[1];
      format.channels = (aria_words_[2] & kStereoMode) ? 2 : 1;
      format.sample_bytes = (aria_words_[2] & kSixteenBitMode) ? 2 : 1;
      StartTransfer(facts().dma16, format, 0, now);
      break;
    }
    case kStopPlayback:
      StopTransfer(now);
      break;
    default:
      break;
  }
  aria_received_ = 0;
}

}  // namespace pc
