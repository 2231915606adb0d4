#include "pc/pic8259.h"

namespace pc {
namespace {
constexpr uint16_t kMasterCommand = 0x20, kMasterData = 0x21, kSlaveCommand = 0xA0, kSlaveData = 0xA1;
// Command port writes: OCW2 (bits 3-4 clear) with bits 5-7 = 001 a
// non-specific EOI, 011 a specific EOI of line bits 0-2; OCW3 (bit 3 set,
// bit 4 clear) with bits 0-1 = 10 reads the IRR next, 11 the ISR.
constexpr uint8_t kOcwTypeBits = 0x18, kOcw3 = 0x08;
constexpr uint8_t kEoiBits = 0xE0, kNonSpecificEoi = 0x20, kSpecificEoi = 0x60;
constexpr uint8_t kCascadeLine = 2;
// The masks as an AT BIOS leaves them: timer, keyboard, cascade, floppy,
// real-time clock and hard disk open, the rest shut until a driver opens its line.
constexpr uint8_t kBiosMasterMask = 0xB8, kBiosSlaveMask = 0xBE;
constexpr uint8_t kMasterVectors = 0x08, kSlaveVectors = 0x70;
}  // namespace

Pic8259::Pic8259() {
  controllers_[0].mask = kBiosMasterMask;
  controllers_[1].mask = kBiosSlaveMask;
}

bool Pic8259::Blocks(uint8_t in_service, uint8_t line) {
  return (in_service & uint8_t((2u << line) - 1)) != 0;  // this line or a higher one
}

bool Pic8259::WritePort(uint16_t port, uint8_t value) {
  if (port != kMasterCommand && port != kMasterData && port != kSlaveCommand && port != kSlaveData)
    return false;
  Controller& c = controllers_[port >= kSlaveCommand ? 1 : 0];
  if (port == kMasterData || port == kSlaveData) {
    c.mask = value;
    return true;
  }
  if ((value & kOcwTypeBits) == kOcw3) {
    if (value & 0x02) c.read_in_service = value & 0x01;
    return true;
  }
  if ((value & kOcwTypeBits) == 0) {
    if ((value & kEoiBits) == kNonSpecificEoi) {
      for (int line = 0; line < 8; ++line) {
        if (c.in_service & (1 << line)) {
          c.in_service = uint8_t(c.in_service & ~(1 << line));
          break;
        }
      }
    } else if ((value & kEoiBits) == kSpecificEoi) {
      c.in_service = uint8_t(c.in_service & ~(1 << (value & 7)));
    }
  }
  return true;  // the initialisation words the BIOS sent are not repeated by programs
}

std::optional<uint8_t> Pic8259::ReadPort(uint16_t port) {
  if (port == kMasterData) return controllers_[0].mask;
  if (port == kSlaveData) return controllers_[1].mask;
  if (port == kMasterCommand || port == kSlaveCommand) {
    const Controller& c = controllers_[port == kSlaveCommand ? 1 : 0];
    return c.read_in_service ? c.in_service : uint8_t(0);  // edges are taken at once: no request waits
  }
  return std::nullopt;
}

bool Pic8259::InService(uint8_t line) const {
  return (controllers_[line >= 8 ? 1 : 0].in_service >> (line & 7)) & 1;
}

std::optional<uint8_t> Pic8259::Raise(uint8_t line) {
  Controller& master = controllers_[0];
  if (line < 8) {
    if ((master.mask >> line) & 1 || Blocks(master.in_service, line)) return std::nullopt;
    master.in_service = uint8_t(master.in_service | 1 << line);
    return uint8_t(kMasterVectors + line);
  }
  Controller& slave = controllers_[1];
  const uint8_t own = uint8_t(line - 8);
  if ((slave.mask >> own) & 1 || (master.mask >> kCascadeLine) & 1 || Blocks(slave.in_service, own) ||
      Blocks(master.in_service, kCascadeLine))
    return std::nullopt;
  slave.in_service = uint8_t(slave.in_service | 1 << own);
  master.in_service = uint8_t(master.in_service | 1 << kCascadeLine);
  return uint8_t(kSlaveVectors + own);
}

}  // namespace pc
