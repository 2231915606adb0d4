#include "kit/drivers.h"

#include "pc/pc.h"

namespace {

// Sound Blaster DSP ports, from the card's base port.
constexpr uint16_t kDspReset = 0x6, kDspReadData = 0xA, kDspWrite = 0xC, kDspReadStatus = 0xE;
constexpr uint8_t kDspReady = 0xAA;
constexpr uint8_t kDspGetVersion = 0xE1, kDspSpeakerOn = 0xD1, kDspSpeakerOff = 0xD3;
// How often a wait for the DSP reads its status before it gives up.
constexpr int kDspPatience = 1000;

// Pro Audio Spectrum registers.
constexpr uint16_t kInterruptControl = 0x0B8B;  // bits 5-7 the board revision, which no write changes
constexpr uint8_t kBoardRevisionBits = 0xE0;
constexpr uint16_t kChipRevision = 0xFF88;  // the Plus's and the 16's mixer chip; floats on the first model
constexpr uint16_t kSystemConfig = 0x8389;  // bit 3: the 16's 16-bit converter
constexpr uint8_t kSixteenBitConverter = 0x08;

// Aria: status (bit 7 busy) and the DSP's address latch.
constexpr uint16_t kAriaStatus = 0x292, kAriaAddressLow = 0x294, kAriaAddressHigh = 0x295;

bool WriteDsp(uint16_t port, uint8_t value) {
  for (int i = 0; i < kDspPatience; ++i) {
    if (!(pc::InPort(port + kDspWrite) & 0x80)) {
      pc::OutPort(port + kDspWrite, value);
      return true;
    }
  }
  return false;
}

int ReadDsp(uint16_t port) {
  for (int i = 0; i < kDspPatience; ++i) {
    if (pc::InPort(port + kDspReadStatus) & 0x80) return pc::InPort(port + kDspReadData);
  }
  return -1;
}

// Holds the reset line for a few microseconds (each port read takes about one),
// then waits for the DSP's ready byte.
bool ResetDsp(uint16_t port) {
  pc::OutPort(port + kDspReset, 1);
  for (int i = 0; i < 4; ++i) pc::InPort(port + kDspReset);
  pc::OutPort(port + kDspReset, 0);
  return ReadDsp(port) == kDspReady;
}

// ---- Sound Blaster and Sound Blaster Pro: 8-bit, the Pro in stereo ----

bool BlasterInit(const SoundCardInfo& card) {
  return ResetDsp(card.Port) && WriteDsp(card.Port, kDspSpeakerOn);
}

bool BlasterStart(const SoundCardInfo& card, const uint8_t* ring, uint32_t length, uint16_t rate) {
  return pc::StartDma(ring, length, rate, 1, card.Stereo != 0);
}

void BlasterStop(const SoundCardInfo& card) {
  pc::StopDma();
  WriteDsp(card.Port, kDspSpeakerOff);
  ResetDsp(card.Port);
}

// ---- Sound Blaster 16: 16-bit stereo ----

bool Blaster16Init(const SoundCardInfo& card) { return ProbeBlaster(card.Port, 4) != 0; }

bool Blaster16Start(const SoundCardInfo& card, const uint8_t* ring, uint32_t length, uint16_t rate) {
  return pc::StartDma(ring, length, rate, card.SampleBytes, card.Stereo != 0);
}

void Blaster16Stop(const SoundCardInfo& card) {
  pc::StopDma();
  ResetDsp(card.Port);
}

// ---- Pro Audio Spectrum family and Aria: the board must answer its probe ----

bool SpectrumInit(const SoundCardInfo&) {
  uint8_t revision;
  return ProbeSpectrum(revision) != 0;
}

bool AriaInit(const SoundCardInfo&) { return ProbeAria(); }

bool PlainStart(const SoundCardInfo& card, const uint8_t* ring, uint32_t length, uint16_t rate) {
  return pc::StartDma(ring, length, rate, card.SampleBytes, card.Stereo != 0);
}

void PlainStop(const SoundCardInfo&) { pc::StopDma(); }

constexpr CardDriver kBlasterDriver = {BlasterInit, BlasterStart, BlasterStop};
constexpr CardDriver kBlaster16Driver = {Blaster16Init, Blaster16Start, Blaster16Stop};
constexpr CardDriver kSpectrumDriver = {SpectrumInit, PlainStart, PlainStop};
constexpr CardDriver kAriaDriver = {AriaInit, PlainStart, PlainStop};

}  // namespace

const CardDriver* DriverOfCard(uint8_t card_id) {
  switch (card_id) {
    case kSoundBlaster:
    case kSoundBlasterPro:
      return &kBlasterDriver;
    case kSoundBlaster16:
      return &kBlaster16Driver;
    case kProAudioSpectrum:
    case kProAudioSpectrumPlus:
    case kProAudioSpectrum16:
      return &kSpectrumDriver;
    case kAria:
      return &kAriaDriver;
    default:
      return nullptr;
  }
}

uint16_t ProbeBlaster(uint16_t port, uint8_t min_major) {
  if (!ResetDsp(port) || !WriteDsp(port, kDspGetVersion)) return 0;
  int major = ReadDsp(port);
  int minor = ReadDsp(port);
  if (major < min_major || minor < 0) return 0;
  return uint16_t(major << 8 | minor);
}

uint8_t ProbeSpectrum(uint8_t& revision) {
  uint8_t control = pc::InPort(kInterruptControl);
  if (control == 0xFF) return kNoCard;  // nothing there: the bus floats
  pc::OutPort(kInterruptControl, control ^ kBoardRevisionBits);
  uint8_t changed = pc::InPort(kInterruptControl);
  pc::OutPort(kInterruptControl, control);
  if ((changed & kBoardRevisionBits) != (control & kBoardRevisionBits)) return kNoCard;  // a plain latch
  revision = uint8_t(control >> 5);
  if (pc::InPort(kChipRevision) == 0xFF) return kProAudioSpectrum;
  return (pc::InPort(kSystemConfig) & kSixteenBitConverter) ? kProAudioSpectrum16 : kProAudioSpectrumPlus;
}

bool ProbeAria() {
  if (pc::InPort(kAriaStatus) & 0x80) return false;
  pc::OutPort(kAriaAddressLow, 0x55);
  pc::OutPort(kAriaAddressHigh, 0xAA);
  return pc::InPort(kAriaAddressLow) == 0x55 && pc::InPort(kAriaAddressHigh) == 0xAA;
}
