// The Pro Audio Spectrum family's and the Aria's drivers. Both cards loop
// over the ring through their DMA channel with no interrupt to answer.
//
// Pro Audio Spectrum: the local 8254's counter 0 divides its 1.19318 MHz
// clock for every sample of either channel; counter 1 counts a block's
// bytes; the audio filter gates both counters and unmutes the output; the
// cross channel control then turns the DAC, the PCM path and the DMA request
// on. The 16 selects its 16-bit samples in its system configuration.
//
// Aria: the DSP takes command words (low byte first) at its data port:
// the format (rate, mode), then start; stop ends the playback.
#include "kit/drivers.h"
#include "pc/pc.h"

namespace {

constexpr uint16_t kAudioFilter = 0x0B8A;
constexpr uint8_t kUnmute = 0x20, kRateGate = 0x40, kBufferGate = 0x80;
constexpr uint16_t kCrossChannel = 0x0F8A;
constexpr uint8_t kDacMode = 0x10, kMono = 0x20, kPcmOn = 0x40, kDmaOn = 0x80;
constexpr uint16_t kSystemConfig = 0x8389;
constexpr uint8_t kSixteenBitSamples = 0x04;
constexpr uint16_t kSampleRateTimer = 0x1388, kBufferCounter = 0x1389, kLocalTimerControl = 0x138B;
constexpr uint8_t kSelectRate = 0x36, kSelectBuffer = 0x74;  // counter 0 mode 3, counter 1 mode 2
constexpr uint32_t kLocalTimerHz = 1193180;

constexpr uint16_t kAriaData = 0x290, kAriaStatus = 0x292;
constexpr uint16_t kAriaSetFormat = 0x0003, kAriaStartPlayback = 0x0011, kAriaStopPlayback = 0x0012;
constexpr uint16_t kAriaStereo = 0x0001, kAriaSixteenBit = 0x0002;
constexpr int kAriaPatience = 1000;

uint16_t DivisorOf(const SoundCardInfo& card, uint16_t rate) {
  const uint32_t samples = uint32_t(rate) * (card.Stereo ? 2 : 1);
  return uint16_t((kLocalTimerHz + samples / 2) / samples);
}

void WriteCounter(uint16_t port, uint16_t value) {
  pc::OutPort(port, uint8_t(value));
  pc::OutPort(port, uint8_t(value >> 8));
}

bool SpectrumInit(const SoundCardInfo&) {
  uint8_t revision;
  return ProbeSpectrum(revision) != 0;
}

uint16_t SpectrumRate(const SoundCardInfo& card, uint16_t rate) {
  const uint32_t divisor = uint32_t(DivisorOf(card, rate)) * (card.Stereo ? 2 : 1);
  return uint16_t((kLocalTimerHz + divisor / 2) / divisor);
}

bool SpectrumStart(const SoundCardInfo& card, const uint8_t* ring, uint32_t length, uint16_t rate) {
  const uint8_t mono = card.Stereo ? 0 : kMono;
  pc::OutPort(kCrossChannel, uint8_t(kDacMode | mono));
  PlayChannel = card.Dma;
  StartDmaChannel(card.Dma, ring, length);
  pc::OutPort(kLocalTimerControl, kSelectRate);
  WriteCounter(kSampleRateTimer, DivisorOf(card, rate));
  pc::OutPort(kLocalTimerControl, kSelectBuffer);
  WriteCounter(kBufferCounter, uint16_t(length / 2));
  if (card.CardId == kProAudioSpectrum16) {
    const uint8_t config = pc::InPort(kSystemConfig);
    pc::OutPort(kSystemConfig,
                uint8_t(card.SampleBytes == 2 ? config | kSixteenBitSamples : config & ~kSixteenBitSamples));
  }
  pc::OutPort(kAudioFilter, uint8_t(kUnmute | kRateGate | kBufferGate));
  pc::OutPort(kCrossChannel, uint8_t(kDacMode | mono | kPcmOn | kDmaOn));
  return true;
}

void SpectrumStop(const SoundCardInfo& card) {
  pc::OutPort(kCrossChannel, kDacMode);
  pc::OutPort(kAudioFilter, kUnmute);
  StopDmaChannel(card.Dma);
}

bool WriteAria(uint16_t word) {
  for (int i = 0; i < kAriaPatience; ++i) {
    if (!(pc::InPort(kAriaStatus) & 0x80)) {
      pc::OutPort(kAriaData, uint8_t(word));
      pc::OutPort(kAriaData, uint8_t(word >> 8));
      return true;
    }
  }
  return false;
}

bool AriaInit(const SoundCardInfo&) { return ProbeAria(); }

uint16_t AriaRate(const SoundCardInfo&, uint16_t rate) { return rate; }

bool AriaStart(const SoundCardInfo& card, const uint8_t* ring, uint32_t length, uint16_t rate) {
  PlayChannel = card.Dma;
  StartDmaChannel(card.Dma, ring, length);
  return WriteAria(kAriaSetFormat) && WriteAria(rate) &&
         WriteAria(
             uint16_t((card.Stereo ? kAriaStereo : 0) | (card.SampleBytes == 2 ? kAriaSixteenBit : 0))) &&
         WriteAria(kAriaStartPlayback);
}

void AriaStop(const SoundCardInfo& card) {
  WriteAria(kAriaStopPlayback);
  StopDmaChannel(card.Dma);
}

}  // namespace

const CardDriver SpectrumDriver = {SpectrumInit, SpectrumRate, SpectrumStart, SpectrumStop};
const CardDriver AriaDriver = {AriaInit, AriaRate, AriaStart, AriaStop};
