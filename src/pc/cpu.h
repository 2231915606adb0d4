// The processor's flags register as each class of processor lets it change:
// on an 8086/8088/80186 bits 12-15 always read 1; on an 80286 in real mode
// they always read 0; an 80386 has the 32-bit flags but its alignment-check
// flag (bit 18) cannot be set; an 80486 can set it.
#pragma once

#include <cstdint>

namespace pc {

enum class CpuClass { i8086, i186, i286, i386, i486 };

class Cpu {
 public:
  explicit Cpu(CpuClass cpu_class = CpuClass::i486);

  CpuClass cpu_class() const { return class_; }
  uint16_t ReadFlags() const;
  void WriteFlags(uint16_t flags);
  // PUSHFD/POPFD; on processors before the 80386 these do not exist and the
  // program must not call them (they act on the low 16 bits here).
  uint32_t ReadFlags32() const;
  void WriteFlags32(uint32_t flags);

  uint16_t sp = 0xFFFE;

 private:
  CpuClass class_;
  uint32_t flags_;
};

}  // namespace pc
