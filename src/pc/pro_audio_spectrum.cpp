// The Pro Audio Spectrum family's registers: the board's interrupt control
// (its revision in the high bits), the Plus's and the 16's mixer chip
// revision and system configuration, and the PCM path: the cross channel
// control, the audio filter's gates and the local 8254 timer whose counter 0
// clocks the samples and counter 1 counts the bytes of a block.
#include <cmath>

#include "pc/soundcard.h"

namespace pc {
namespace {
constexpr uint16_t kInterruptControl =
    0x0B8B;  // bits 0-4 interrupt mask, bits 5-7 board revision (read only)
constexpr uint8_t kBoardRevisionBits = 0xE0;
constexpr uint8_t kBufferInterrupt = 0x08;     // a block's end raises the board's interrupt
constexpr uint16_t kInterruptStatus = 0x0B89;  // written to clear it
constexpr uint16_t kChipRevision = 0xFF88;     // the Plus's and the 16's mixer chip: its revision
constexpr uint16_t kSystemConfig = 0x8389;     // 16 only: bit 3 reads the 16-bit converter, bit 2 selects it
constexpr uint8_t kSixteenBitConverter = 0x08, kSixteenBitSamples = 0x04;
constexpr uint16_t kAudioFilter = 0x0B8A;  // bits 0-4 the filter, 5 unmute, 6 rate gate, 7 buffer gate
constexpr uint8_t kRateGate = 0x40, kBufferGate = 0x80;
constexpr uint16_t kCrossChannel = 0x0F8A;  // bit 4 DAC (playback), 5 mono, 6 PCM on, 7 DMA on
constexpr uint8_t kDacMode = 0x10, kMono = 0x20, kPcmOn = 0x40, kDmaOn = 0x80;
constexpr uint16_t kSampleRateTimer = 0x1388, kBufferCounter = 0x1389, kLocalTimerControl = 0x138B;
// Control words: counter 0 in mode 3 and counter 1 in mode 2, both low byte then high.
constexpr uint8_t kSelectRate = 0x36, kSelectBuffer = 0x74;
constexpr double kLocalTimerHz = 1193180.0;
}  // namespace

std::optional<uint8_t> SoundCard::ReadSpectrum(uint16_t port) {
  const bool later = model_ != SoundCardModel::ProAudioSpectrum;  // the Plus and the 16
  switch (port) {
    case kInterruptControl:
      return uint8_t(0x20 | spectrum_.interrupt_mask);  // board revision 1
    case kChipRevision:
      if (!later) return std::nullopt;
      return 0x02;
    case kSystemConfig:
      if (!later) return std::nullopt;
      return model_ == SoundCardModel::ProAudioSpectrum16
                 ? uint8_t(kSixteenBitConverter | (spectrum_.system_config & kSixteenBitSamples))
                 : uint8_t(0x00);
    case kCrossChannel:
      return spectrum_.cross_channel;
    case kAudioFilter:
      return spectrum_.filter;
    default:
      return std::nullopt;
  }
}

bool SoundCard::WriteSpectrum(uint16_t port, uint8_t value, int64_t now) {
  switch (port) {
    case kInterruptControl:
      spectrum_.interrupt_mask = value & ~kBoardRevisionBits;
      return true;
    case kInterruptStatus:
      return true;  // the block interrupt cleared; the card raises the next one all the same
    case kSystemConfig:
      if (model_ != SoundCardModel::ProAudioSpectrum16) return false;
      spectrum_.system_config = value;
      return true;
    case kLocalTimerControl:
      if (value == kSelectRate || value == kSelectBuffer) {
        spectrum_.timer_select = value == kSelectRate ? 0 : 1;
        spectrum_.high_byte = false;
      }
      return true;
    case kSampleRateTimer:
    case kBufferCounter: {
      uint16_t& counter = spectrum_.counters[port - kSampleRateTimer];
      counter = spectrum_.high_byte ? uint16_t((counter & 0x00FF) | value << 8)
                                    : uint16_t((counter & 0xFF00) | value);
      spectrum_.high_byte = !spectrum_.high_byte;
      return true;
    }
    case kAudioFilter:
      spectrum_.filter = value;
      SpectrumControl(now);
      return true;
    case kCrossChannel:
      spectrum_.cross_channel = value;
      SpectrumControl(now);
      return true;
    default:
      return false;
  }
}

// The card plays while the cross channel has the DAC, PCM and DMA on and the
// filter gates the sample rate timer; it stops when either goes off.
void SoundCard::SpectrumControl(int64_t now) {
  const bool on = (spectrum_.cross_channel & (kDacMode | kPcmOn | kDmaOn)) == (kDacMode | kPcmOn | kDmaOn) &&
                  (spectrum_.filter & kRateGate) && spectrum_.counters[0] != 0;
  if (!on) {
    StopTransfer(now);
    return;
  }
  if (stream_.running()) return;
  PlayFormat format;
  format.channels = (spectrum_.cross_channel & kMono) ? 1 : 2;
  format.sample_bytes =
      model_ == SoundCardModel::ProAudioSpectrum16 && (spectrum_.system_config & kSixteenBitSamples) ? 2 : 1;
  // Counter 0 divides the timer's clock for each sample of either channel.
  format.rate = uint32_t(std::lround(kLocalTimerHz / spectrum_.counters[0] / format.channels));
  const bool interrupts = (spectrum_.interrupt_mask & kBufferInterrupt) && (spectrum_.filter & kBufferGate);
  StartTransfer(facts().dma8, format, interrupts ? spectrum_.counters[1] : 0, now);
}

}  // namespace pc
