// The Sound Blaster family's transfer: the card's rate and format through
// its DSP, the 8237 DMA controller looping over the ring (channel 1 for
// 8-bit data, 5 for 16-bit), the card's interrupt taken for the block ends,
// and the play position read back from the controller's address register.
// The card's port, interrupt and channels come from the BLASTER variable
// (A220 I5 D1 H5), else from the 16's mixer, else the usual jumpers.
#include "host/dos/dos.h"
#include "pc/pc.h"

namespace dos {
namespace {
constexpr uint16_t kDspReset = 0x6, kDspRead = 0xA, kDspWrite = 0xC, kDspStatus = 0xE, kDspAck16 = 0xF;
constexpr uint16_t kMixerIndex = 0x4, kMixerData = 0x5;
constexpr int kDspReady = 0xAA;

struct DmaPorts {
  uint16_t mask, mode, flip_flop, address, count, page;
};
// The 8-bit controller's channels 0-3, the 16-bit controller's 4-7 (which
// count words, the address in words too).
constexpr DmaPorts kDmaPorts[8] = {
    {0x0A, 0x0B, 0x0C, 0x00, 0x01, 0x87}, {0x0A, 0x0B, 0x0C, 0x02, 0x03, 0x83},
    {0x0A, 0x0B, 0x0C, 0x04, 0x05, 0x81}, {0x0A, 0x0B, 0x0C, 0x06, 0x07, 0x82},
    {0xD4, 0xD6, 0xD8, 0xC0, 0xC2, 0x8F}, {0xD4, 0xD6, 0xD8, 0xC4, 0xC6, 0x8B},
    {0xD4, 0xD6, 0xD8, 0xC8, 0xCA, 0x89}, {0xD4, 0xD6, 0xD8, 0xCC, 0xCE, 0x8A},
};
constexpr uint8_t kAutoInitRead = 0x58;  // single transfers, auto-initialised, memory to card

struct Blaster {
  uint16_t port = 0x220;
  uint8_t irq = 5, dma8 = 1, dma16 = 5;
};

bool Playing;
Blaster Card;
uint8_t Channel;
uint32_t RingStart;  // linear
uint32_t RingLength;
uint8_t SavedMask;
uint32_t SavedVector;
bool Sixteen;
bool HighSpeed;  // 90h: the DSP takes no command until it is reset
bool AutoInit;   // false on the first DSP, which is given each block anew

uint8_t InterruptVector(uint8_t irq) { return irq < 8 ? uint8_t(0x08 + irq) : uint8_t(0x70 + irq - 8); }
uint16_t MaskPort(uint8_t irq) { return irq < 8 ? 0x21 : 0xA1; }

void WriteDsp(uint8_t value) {
  for (int i = 0; i < 10000 && (In(Card.port + kDspWrite) & 0x80); ++i) {
  }
  Out(Card.port + kDspWrite, value);
}

int ReadDsp() {
  for (int i = 0; i < 10000; ++i) {
    if (In(Card.port + kDspStatus) & 0x80) return In(Card.port + kDspRead);
  }
  return -1;
}

// Holds the reset line for a few microseconds (each port read takes about
// one), then waits for the DSP's ready byte.
bool ResetDsp() {
  Out(Card.port + kDspReset, 1);
  for (int i = 0; i < 4; ++i) In(Card.port + kDspReset);
  Out(Card.port + kDspReset, 0);
  return ReadDsp() == kDspReady;
}

uint16_t DspVersion() {
  WriteDsp(0xE1);
  int major = ReadDsp();
  int minor = ReadDsp();
  return major < 0 || minor < 0 ? 0 : uint16_t(major << 8 | minor);
}

uint16_t Hex(const char*& p) {
  uint32_t value = 0;
  while ((*p >= '0' && *p <= '9') || (*p >= 'A' && *p <= 'F') || (*p >= 'a' && *p <= 'f')) {
    char c = *p++;
    value = value * 16 + uint32_t(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  return uint16_t(value);
}

uint8_t Decimal(const char*& p) {
  uint32_t value = 0;
  while (*p >= '0' && *p <= '9') value = value * 10 + uint32_t(*p++ - '0');
  return uint8_t(value);
}

// The 16's mixer names its interrupt (80h) and 16-bit channel (81h).
void ReadMixerSetup(Blaster& card) {
  static constexpr uint8_t kIrqs[] = {2, 5, 7, 10};
  Out(card.port + kMixerIndex, 0x80);
  uint8_t irqs = In(card.port + kMixerData);
  for (int bit = 0; bit < 4; ++bit) {
    if (irqs & (1 << bit)) card.irq = kIrqs[bit];
  }
  Out(card.port + kMixerIndex, 0x81);
  uint8_t channels = In(card.port + kMixerData);
  for (int bit = 5; bit < 8; ++bit) {
    if (channels & (1 << bit)) card.dma16 = uint8_t(bit);
  }
}

// An AT's IRQ 2 is the second controller's cascade: a card jumpered to 2
// raises IRQ 9 there.
Blaster FindSetup(bool sixteen_bit_card) {
  Blaster card;
  const char* p = Environment("BLASTER");
  if (!p && sixteen_bit_card) ReadMixerSetup(card);
  while (p && *p) {
    char key = char(*p++ | 0x20);
    if (key == 'a') card.port = Hex(p);
    if (key == 'i') card.irq = Decimal(p);
    if (key == 'd') card.dma8 = Decimal(p);
    if (key == 'h') card.dma16 = Decimal(p);
    while (*p && *p != ' ') ++p;
    while (*p == ' ') ++p;
  }
  if (card.irq == 2) card.irq = 9;
  return card;
}

void ProgramDma(uint8_t channel, uint32_t linear, uint32_t length) {
  const DmaPorts& ports = kDmaPorts[channel];
  uint32_t address = channel >= 4 ? (linear >> 1) & 0xFFFF : linear & 0xFFFF;
  uint32_t count = (channel >= 4 ? length / 2 : length) - 1;
  uint8_t line = channel & 3;
  Out(ports.mask, uint8_t(0x04 | line));
  Out(ports.flip_flop, 0);
  Out(ports.mode, uint8_t(kAutoInitRead | line));
  Out(ports.address, uint8_t(address));
  Out(ports.address, uint8_t(address >> 8));
  Out(ports.page, uint8_t(channel >= 4 ? (linear >> 16) & 0xFE : linear >> 16));
  Out(ports.count, uint8_t(count));
  Out(ports.count, uint8_t(count >> 8));
  Out(ports.mask, line);
}

void HookInterrupt() {
  uint8_t vector = InterruptVector(Card.irq);
  SavedVector = GetVector(vector);
  SetVector(vector, FarHandler(dos_blaster_irq));
  uint16_t mask_port = MaskPort(Card.irq);
  SavedMask = In(mask_port);
  Out(mask_port, uint8_t(SavedMask & ~(1 << (Card.irq & 7))));
  if (Card.irq >= 8) Out(0x21, uint8_t(In(0x21) & ~0x04));  // the cascade line
}

void UnhookInterrupt() {
  uint16_t mask_port = MaskPort(Card.irq);
  uint8_t bit = uint8_t(1 << (Card.irq & 7));
  Out(mask_port, uint8_t((In(mask_port) & ~bit) | (SavedMask & bit)));
  SetVector(InterruptVector(Card.irq), SavedVector);
}
}  // namespace

void ReleaseBlaster() {
  if (!Playing) return;
  Playing = false;
  dos_blaster_single_block = 0;  // first: a block end from now on starts no other block
  if (HighSpeed) {
    ResetDsp();  // the only command a DSP in high-speed mode takes
  } else {
    WriteDsp(Sixteen ? 0xD5 : 0xD0);                // pause the transfer
    if (AutoInit) WriteDsp(Sixteen ? 0xD9 : 0xDA);  // and leave auto-initialised mode
  }
  const DmaPorts& ports = kDmaPorts[Channel];
  Out(ports.mask, uint8_t(0x04 | (Channel & 3)));
  UnhookInterrupt();
}

}  // namespace dos

namespace pc {

bool StartDma(const uint8_t* ring, uint32_t length, uint32_t rate_hz, uint8_t sample_bytes, bool stereo) {
  using namespace dos;
  ReleaseBlaster();
  Card = FindSetup(sample_bytes == 2);
  uint16_t version = DspVersion();
  if (version == 0) return false;
  Sixteen = sample_bytes == 2;
  if (Sixteen && version < 0x400) return false;
  Channel = Sixteen ? Card.dma16 : Card.dma8;
  if (Channel > 7 || (Sixteen != (Channel >= 4))) return false;
  RingStart = LinearOf(ring);
  RingLength = length;
  uint32_t channels = stereo ? 2 : 1;
  uint32_t frames = length / (sample_bytes * channels);
  uint32_t half_samples = frames * channels / 2;  // a block is half the ring: an interrupt at each half

  dos_blaster_ack_port = uint16_t(Card.port + (Sixteen ? kDspAck16 : kDspStatus));
  dos_blaster_write_port = uint16_t(Card.port + kDspWrite);
  dos_blaster_irq_on_slave = Card.irq >= 8;
  dos_blaster_single_block = 0;
  HookInterrupt();
  ProgramDma(Channel, RingStart, length);
  Playing = true;

  uint32_t block = half_samples - 1;
  HighSpeed = false;
  AutoInit = true;
  if (version >= 0x400) {
    // The 16: the rate itself, then a 16-bit or 8-bit auto-initialised transfer.
    WriteDsp(0x41);
    WriteDsp(uint8_t(rate_hz >> 8));
    WriteDsp(uint8_t(rate_hz));
    WriteDsp(Sixteen ? 0xB6 : 0xC6);
    WriteDsp(uint8_t((stereo ? 0x20 : 0x00) | (Sixteen ? 0x10 : 0x00)));  // stereo, signed
    WriteDsp(uint8_t(block));
    WriteDsp(uint8_t(block >> 8));
    return true;
  }
  // The time constant counts a 1 MHz clock per sample of either channel.
  uint32_t sample_rate = rate_hz * channels;
  WriteDsp(0x40);
  WriteDsp(uint8_t(256 - (1000000 + sample_rate / 2) / sample_rate));
  if (version < 0x200) {
    // The first DSP has no auto-initialised mode: each block is started anew.
    AutoInit = false;
    dos_blaster_single_block = uint16_t(block);
    WriteDsp(0x14);
    WriteDsp(uint8_t(block));
    WriteDsp(uint8_t(block >> 8));
    return true;
  }
  WriteDsp(0x48);  // the block size
  WriteDsp(uint8_t(block));
  WriteDsp(uint8_t(block >> 8));
  HighSpeed = sample_rate > 22050 && version >= 0x201;
  WriteDsp(HighSpeed ? 0x90 : 0x1C);  // high-speed or normal auto-init
  return true;
}

void StopDma() { dos::ReleaseBlaster(); }

uint32_t DmaPosition() {
  using namespace dos;
  if (!Playing) return 0;
  const DmaPorts& ports = kDmaPorts[Channel];
  uint32_t flags = ReadFlags32();
  asm volatile("cli");
  uint16_t address = 0, again = 1;
  while (address != again) {  // the count moves between the two bytes: read until two reads agree
    Out(ports.flip_flop, 0);
    address = In(ports.address);
    address = uint16_t(address | In(ports.address) << 8);
    Out(ports.flip_flop, 0);
    again = In(ports.address);
    again = uint16_t(again | In(ports.address) << 8);
  }
  WriteFlags32(flags);
  uint32_t start = Channel >= 4 ? (RingStart >> 1) & 0xFFFF : RingStart & 0xFFFF;
  uint32_t offset = uint32_t(uint16_t(address - start)) * (Channel >= 4 ? 2 : 1);
  return offset < RingLength ? offset : 0;
}

void DmaWritten(uint32_t, uint32_t) {}

}  // namespace pc
