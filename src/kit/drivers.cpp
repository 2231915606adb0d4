// The Sound Blaster family's drivers and every family's probe. The DSP takes
// its rate (a time constant, or on the 16 the rate itself), then a block
// size and the transfer command; the 8237 loops over the ring, a block is
// half of it, and each block's end raises the card's interrupt, which the
// driver acknowledges (and on a DSP before 2.00, which knows no
// auto-initialised mode, answers with the next block).
#include "kit/drivers.h"

#include "pc/pc.h"

namespace {

// Sound Blaster DSP ports, from the card's base port.
constexpr uint16_t kMixerIndex = 0x4, kMixerData = 0x5;
constexpr uint16_t kDspReset = 0x6, kDspReadData = 0xA, kDspWrite = 0xC, kDspReadStatus = 0xE,
                   kDspAck16 = 0xF;
constexpr uint8_t kDspReady = 0xAA;
constexpr uint8_t kDspGetVersion = 0xE1, kDspSpeakerOn = 0xD1, kDspSpeakerOff = 0xD3;
constexpr uint8_t kDspTimeConstant = 0x40, kDspOutputRate = 0x41, kDspBlockSize = 0x48;
constexpr uint8_t kDspSingleCycle = 0x14, kDspAutoInit = 0x1C, kDspHighSpeed = 0x90;
constexpr uint8_t kDspAutoInit16 = 0xB6, kDspAutoInit8 = 0xC6;  // output, auto-initialised, FIFO on
constexpr uint8_t kModeStereo = 0x20, kModeSigned = 0x10;
constexpr uint8_t kDspForceInterrupt = 0xF2;  // raises the 8-bit transfer's interrupt at once
constexpr uint8_t kDspPause8 = 0xD0, kDspPause16 = 0xD5, kDspExitAuto8 = 0xDA, kDspExitAuto16 = 0xD9;
// The time constant's clock, and the most samples a second (of every
// channel) a DSP plays outside its high-speed mode: 23 kHz.
constexpr uint32_t kDspClockHz = 1000000, kNormalSpeedLimit = 23000;
// The Pro's mixer: output control, bit 1 stereo, bit 5 output filter off.
constexpr uint8_t kMixerOutputControl = 0x0E, kStereoBit = 0x02, kFilterOffBit = 0x20;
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

// The 16's mixer names its 8-bit DMA channel in register 81h, bits 0, 1 and 3.
constexpr uint8_t kMixerDmaSelect = 0x81;

// The transfer under way, for the interrupt handler.
uint16_t Port;
uint8_t Irq;
uint16_t AckPort;
uint16_t SingleBlock;  // a DSP before 2.00: the next block's length less one; 0 otherwise
bool HighSpeed;        // the DSP takes no command but a reset until it stops
bool Sixteen, AutoInit;

bool WriteDsp(uint16_t port, uint8_t value) {
  for (int i = 0; i < kDspPatience; ++i) {
    if (!(pc::InPort(port + kDspWrite) & 0x80)) {
      pc::OutPort(port + kDspWrite, value);
      return true;
    }
  }
  return false;
}

void WriteDspWord(uint16_t port, uint16_t value) {
  WriteDsp(port, uint8_t(value));
  WriteDsp(port, uint8_t(value >> 8));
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

void WriteMixer(uint16_t port, uint8_t index, uint8_t value) {
  pc::OutPort(port + kMixerIndex, index);
  pc::OutPort(port + kMixerData, value);
}

uint8_t ReadMixer(uint16_t port, uint8_t index) {
  pc::OutPort(port + kMixerIndex, index);
  return pc::InPort(port + kMixerData);
}

// The block's end: acknowledged at the DSP; a single-cycle DSP is given the
// next block at once, so that it plays on where the DMA channel is.
void BlasterInterrupt() {
  pc::InPort(AckPort);
  if (SingleBlock) {
    WriteDsp(Port, kDspSingleCycle);
    WriteDspWord(Port, SingleBlock);
  }
  EndCardInterrupt(Irq);
}

// The line a probe of the interrupt listens on, and whether it came.
uint8_t ProbedIrq;
volatile bool ProbedIrqCame;

void ProbeInterrupt() {
  ProbedIrqCame = true;
  pc::InPort(Port + kDspReadStatus);
  EndCardInterrupt(ProbedIrq);
}

uint32_t SamplesOfFrames(const SoundCardInfo& card, uint16_t rate) {
  return uint32_t(rate) * (card.Stereo ? 2 : 1);
}

// ---- Sound Blaster and Sound Blaster Pro: 8-bit, the Pro in stereo ----

bool BlasterInit(const SoundCardInfo& card) {
  return ResetDsp(card.Port) && WriteDsp(card.Port, kDspSpeakerOn);
}

uint8_t TimeConstantOf(uint32_t samples) { return uint8_t(256 - (kDspClockHz + samples / 2) / samples); }

uint16_t BlasterRate(const SoundCardInfo& card, uint16_t rate) {
  const uint32_t divisor = (256 - TimeConstantOf(SamplesOfFrames(card, rate))) * (card.Stereo ? 2u : 1u);
  return uint16_t((kDspClockHz + divisor / 2) / divisor);
}

bool BlasterStart(const SoundCardInfo& card, const uint8_t* ring, uint32_t length, uint16_t rate) {
  Port = card.Port;
  Irq = card.Irq;
  PlayChannel = card.Dma;
  AckPort = uint16_t(Port + kDspReadStatus);
  Sixteen = false;
  const uint32_t samples = SamplesOfFrames(card, rate);
  const uint16_t block = uint16_t(length / 2 - 1);  // bytes less one: half the ring
  AutoInit = card.Version >= 0x200;
  HighSpeed = card.Version >= 0x201 && samples > kNormalSpeedLimit;
  SingleBlock = AutoInit ? 0 : block;
  if (card.CardId == kSoundBlasterPro) {
    const uint8_t control = ReadMixer(Port, kMixerOutputControl);
    WriteMixer(Port, kMixerOutputControl,
               uint8_t(card.Stereo ? control | kStereoBit | kFilterOffBit
                                   : (control & ~kStereoBit) | kFilterOffBit));
  }
  HookCardInterrupt(Irq, BlasterInterrupt);
  StartDmaChannel(PlayChannel, ring, length);
  WriteDsp(Port, kDspTimeConstant);
  WriteDsp(Port, TimeConstantOf(samples));
  if (!AutoInit) {
    WriteDsp(Port, kDspSingleCycle);
    WriteDspWord(Port, block);
    return true;
  }
  WriteDsp(Port, kDspBlockSize);
  WriteDspWord(Port, block);
  return WriteDsp(Port, HighSpeed ? kDspHighSpeed : kDspAutoInit);
}

// A DSP in high-speed mode hears only its reset; otherwise the transfer is
// paused and leaves auto-initialised mode, and the speaker goes off.
void BlasterStop(const SoundCardInfo& card) {
  SingleBlock = 0;  // first: a block's end from now on starts no other block
  if (!HighSpeed) {
    WriteDsp(card.Port, kDspPause8);
    if (AutoInit) WriteDsp(card.Port, kDspExitAuto8);
  }
  StopDmaChannel(card.Dma);
  UnhookCardInterrupt(card.Irq);
  ResetDsp(card.Port);
  WriteDsp(card.Port, kDspSpeakerOff);
  if (card.CardId == kSoundBlasterPro) {
    WriteMixer(card.Port, kMixerOutputControl,
               uint8_t(ReadMixer(card.Port, kMixerOutputControl) & ~kStereoBit));
  }
}

// ---- Sound Blaster 16: the rate itself, 16-bit stereo on the high channel ----

bool Blaster16Init(const SoundCardInfo& card) { return ProbeBlaster(card.Port, 4) != 0; }

uint16_t Blaster16Rate(const SoundCardInfo&, uint16_t rate) { return rate; }

bool Blaster16Start(const SoundCardInfo& card, const uint8_t* ring, uint32_t length, uint16_t rate) {
  Port = card.Port;
  Irq = card.Irq;
  Sixteen = card.SampleBytes == 2;
  PlayChannel = card.Dma;
  if (!Sixteen) {
    const uint8_t select = ReadMixer(Port, kMixerDmaSelect);
    PlayChannel = (select & 0x08) ? 3 : (select & 0x02) ? 1 : 0;
  }
  AckPort = uint16_t(Port + (Sixteen ? kDspAck16 : kDspReadStatus));
  AutoInit = true;
  HighSpeed = false;
  SingleBlock = 0;
  const uint16_t block = uint16_t(length / card.SampleBytes / 2 - 1);  // samples less one: half the ring
  HookCardInterrupt(Irq, BlasterInterrupt);
  StartDmaChannel(PlayChannel, ring, length);
  WriteDsp(Port, kDspOutputRate);
  WriteDsp(Port, uint8_t(rate >> 8));
  WriteDsp(Port, uint8_t(rate));
  WriteDsp(Port, Sixteen ? kDspAutoInit16 : kDspAutoInit8);
  WriteDsp(Port, uint8_t((card.Stereo ? kModeStereo : 0) | (Sixteen ? kModeSigned : 0)));
  WriteDspWord(Port, block);
  return true;
}

void Blaster16Stop(const SoundCardInfo& card) {
  WriteDsp(card.Port, Sixteen ? kDspPause16 : kDspPause8);
  WriteDsp(card.Port, Sixteen ? kDspExitAuto16 : kDspExitAuto8);
  StopDmaChannel(PlayChannel);
  UnhookCardInterrupt(card.Irq);
  ResetDsp(card.Port);
}

}  // namespace

uint8_t PlayChannel;

const CardDriver BlasterDriver = {BlasterInit, BlasterRate, BlasterStart, BlasterStop};
const CardDriver Blaster16Driver = {Blaster16Init, Blaster16Rate, Blaster16Start, Blaster16Stop};

const CardDriver* DriverOfCard(uint8_t card_id) {
  switch (card_id) {
    case kSoundBlaster:
    case kSoundBlasterPro:
      return &BlasterDriver;
    case kSoundBlaster16:
      return &Blaster16Driver;
    case kProAudioSpectrum:
    case kProAudioSpectrumPlus:
    case kProAudioSpectrum16:
      return &SpectrumDriver;
    case kAria:
      return &AriaDriver;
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

// The lines a Sound Blaster's jumpers offer, the usual first; IRQ 2 comes
// on an AT's second controller as 9. Each in turn is hooked and opened, the
// DSP asked for its interrupt, then acknowledged in case it came elsewhere.
uint8_t ProbeBlasterIrq(uint16_t port) {
  static constexpr uint8_t kLines[] = {5, 7, 9, 10, 3};
  Port = port;
  for (uint8_t line : kLines) {
    ProbedIrq = line;
    ProbedIrqCame = false;
    HookCardInterrupt(line, ProbeInterrupt);
    WriteDsp(port, kDspForceInterrupt);
    for (int i = 0; i < kDspPatience && !ProbedIrqCame; ++i) pc::InPort(port + kDspWrite);
    UnhookCardInterrupt(line);
    pc::InPort(port + kDspReadStatus);
    if (ProbedIrqCame) return line;
  }
  return 0;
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
