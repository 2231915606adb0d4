// The PC's 8237 DMA controllers and 8259 interrupt controllers as the card
// drivers use them.
#include "kit/drivers.h"
#include "pc/pc.h"

namespace {

// The first controller's registers serve channels 0-3 (bytes), the second's
// 4-7 (words, its address and count counting words too).
struct DmaPorts {
  uint16_t address, count, page, mask, mode, clear_flip_flop;
};
constexpr DmaPorts kDmaPorts[8] = {
    {0x00, 0x01, 0x87, 0x0A, 0x0B, 0x0C}, {0x02, 0x03, 0x83, 0x0A, 0x0B, 0x0C},
    {0x04, 0x05, 0x81, 0x0A, 0x0B, 0x0C}, {0x06, 0x07, 0x82, 0x0A, 0x0B, 0x0C},
    {0xC0, 0xC2, 0x8F, 0xD4, 0xD6, 0xD8}, {0xC4, 0xC6, 0x8B, 0xD4, 0xD6, 0xD8},
    {0xC8, 0xCA, 0x89, 0xD4, 0xD6, 0xD8}, {0xCC, 0xCE, 0x8A, 0xD4, 0xD6, 0xD8},
};
constexpr uint8_t kMaskChannel = 0x04;
// Mode: single transfers (01b in bits 6-7), auto-initialised (bit 4), a read
// of memory for the card (10b in bits 2-3), the channel in bits 0-1.
constexpr uint8_t kAutoInitRead = 0x58;

constexpr uint16_t kMasterCommand = 0x20, kMasterMask = 0x21, kSlaveCommand = 0xA0, kSlaveMask = 0xA1;
constexpr uint8_t kEndOfInterrupt = 0x20, kCascadeLine = 0x04;

pc::InterruptHandler SavedVector;
uint8_t SavedMaskBit;

uint8_t VectorOf(uint8_t irq) { return irq < 8 ? uint8_t(0x08 + irq) : uint8_t(0x70 + irq - 8); }
uint16_t MaskPortOf(uint8_t irq) { return irq < 8 ? kMasterMask : kSlaveMask; }

}  // namespace

void StartDmaChannel(uint8_t channel, const uint8_t* ring, uint32_t length) {
  const DmaPorts& ports = kDmaPorts[channel];
  const uint32_t linear = pc::LinearAddress(ring);
  const bool words = channel >= 4;
  const uint16_t address = uint16_t(words ? linear >> 1 : linear);
  const uint16_t count = uint16_t((words ? length / 2 : length) - 1);
  const uint8_t line = channel & 3;
  pc::OutPort(ports.mask, uint8_t(kMaskChannel | line));
  pc::OutPort(ports.mode, uint8_t(kAutoInitRead | line));
  pc::OutPort(ports.clear_flip_flop, 0);
  pc::OutPort(ports.address, uint8_t(address));
  pc::OutPort(ports.address, uint8_t(address >> 8));
  pc::OutPort(ports.page, uint8_t(linear >> 16));
  pc::OutPort(ports.count, uint8_t(count));
  pc::OutPort(ports.count, uint8_t(count >> 8));
  pc::OutPort(ports.mask, line);
}

void StopDmaChannel(uint8_t channel) {
  pc::OutPort(kDmaPorts[channel].mask, uint8_t(kMaskChannel | (channel & 3)));
}

// The count moves on while its two bytes are read: two readings that agree
// were taken within one step of it.
uint32_t DmaChannelPosition(uint8_t channel, uint32_t length) {
  const DmaPorts& ports = kDmaPorts[channel];
  uint16_t count = 0, again = 1;
  while (count != again) {
    pc::OutPort(ports.clear_flip_flop, 0);
    count = pc::InPort(ports.count);
    count = uint16_t(count | pc::InPort(ports.count) << 8);
    pc::OutPort(ports.clear_flip_flop, 0);
    again = pc::InPort(ports.count);
    again = uint16_t(again | pc::InPort(ports.count) << 8);
  }
  const uint32_t unit = channel >= 4 ? 2 : 1;
  const uint32_t left = (uint32_t(count) + 1) * unit;  // the count ends one below zero
  return left >= length ? 0 : length - left;
}

void HookCardInterrupt(uint8_t irq, void (*handler)()) {
  SavedVector = pc::GetIntVec(VectorOf(irq));
  pc::SetIntVec(VectorOf(irq), handler);
  const uint16_t mask_port = MaskPortOf(irq);
  const uint8_t mask = pc::InPort(mask_port), bit = uint8_t(1 << (irq & 7));
  SavedMaskBit = mask & bit;
  pc::OutPort(mask_port, uint8_t(mask & ~bit));
  if (irq >= 8) pc::OutPort(kMasterMask, uint8_t(pc::InPort(kMasterMask) & ~kCascadeLine));
}

void UnhookCardInterrupt(uint8_t irq) {
  const uint16_t mask_port = MaskPortOf(irq);
  const uint8_t bit = uint8_t(1 << (irq & 7));
  pc::OutPort(mask_port, uint8_t((pc::InPort(mask_port) & ~bit) | SavedMaskBit));
  pc::SetIntVec(VectorOf(irq), SavedVector);
}

void EndCardInterrupt(uint8_t irq) {
  if (irq >= 8) pc::OutPort(kSlaveCommand, kEndOfInterrupt);
  pc::OutPort(kMasterCommand, kEndOfInterrupt);
}
