// The flags register, modelled by which bits POPF/POPFD can change in real
// mode on each class of processor. The arithmetic and control flags (CF, PF,
// AF, ZF, SF, TF, IF, DF, OF) change on every class; the classes differ in
// bits 12-15 (IOPL, NT and bit 15) and in the alignment-check flag (bit 18).
#include "pc/cpu.h"

namespace pc {
namespace {
// CF, PF, AF, ZF, SF, TF, IF, DF, OF: bits 0, 2, 4, 6-11.
constexpr uint32_t kStatusAndControl = 0x0FD5;
// Bit 1 always reads 1; bits 3, 5 and (from the 80286) 15 always read 0.
constexpr uint32_t kAlwaysOne = 0x0002;
// On the 8086, 8088 and 80186 bits 12-15 are not implemented and read 1.
constexpr uint32_t kUnimplementedHigh = 0xF000;
// IOPL (12-13) and NT (14): from the 80386 POPF changes them in real mode; the
// 80286 keeps them at 0 there.
constexpr uint32_t kIoplAndNt = 0x7000;
// AC, the alignment-check flag, exists from the 80486.
constexpr uint32_t kAlignmentCheck = 0x40000;

// The bits a write can change on each class. RF, VM and the later flags
// (bits 16, 17, 19-21) are left at 0: POPFD in real mode does not set VM,
// and no program here uses the others.
constexpr uint32_t WritableBits(CpuClass c) {
  switch (c) {
    case CpuClass::i8086:
    case CpuClass::i186:
    case CpuClass::i286:
      return kStatusAndControl;
    case CpuClass::i386:
      return kStatusAndControl | kIoplAndNt;
    case CpuClass::i486:
      return kStatusAndControl | kIoplAndNt | kAlignmentCheck;
  }
  return kStatusAndControl;
}

constexpr uint32_t FixedOnes(CpuClass c) {
  return c == CpuClass::i8086 || c == CpuClass::i186 ? kAlwaysOne | kUnimplementedHigh : kAlwaysOne;
}

// DOS starts a program with interrupts enabled and every other flag clear.
constexpr uint32_t kInterruptFlag = 0x0200;
}  // namespace

Cpu::Cpu(CpuClass cpu_class) : class_(cpu_class), flags_(kInterruptFlag) {}

uint16_t Cpu::ReadFlags() const { return uint16_t(ReadFlags32()); }

void Cpu::WriteFlags(uint16_t flags) {
  // POPF leaves the upper half of EFLAGS alone.
  WriteFlags32((flags_ & 0xFFFF0000u) | flags);
}

uint32_t Cpu::ReadFlags32() const { return (flags_ & WritableBits(class_)) | FixedOnes(class_); }

void Cpu::WriteFlags32(uint32_t flags) { flags_ = flags & WritableBits(class_); }

}  // namespace pc
