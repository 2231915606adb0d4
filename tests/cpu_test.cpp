// The flags register of each processor class: which bits a POPF or POPFD
// changes and which stick.
#include "pc/cpu.h"

#include <gtest/gtest.h>

namespace {

using pc::CpuClass;

struct FlagsCase {
  CpuClass cpu;
  uint16_t at_start;      // DOS starts the program with IF set
  uint16_t all_written;   // what reads back after writing FFFFh
  uint16_t none_written;  // ... and after writing 0
  uint32_t all_written32;
};

class CpuFlags : public testing::TestWithParam<FlagsCase> {};

TEST_P(CpuFlags, StickWhereTheProcessorKeepsThem) {
  const FlagsCase& c = GetParam();
  pc::Cpu cpu(c.cpu);
  EXPECT_EQ(cpu.ReadFlags(), c.at_start);
  cpu.WriteFlags(0xFFFF);
  EXPECT_EQ(cpu.ReadFlags(), c.all_written);
  cpu.WriteFlags(0x0000);
  EXPECT_EQ(cpu.ReadFlags(), c.none_written);
  cpu.WriteFlags32(0xFFFFFFFF);
  EXPECT_EQ(cpu.ReadFlags32(), c.all_written32);
  // POPF leaves the upper half alone; POPFD sets both halves.
  cpu.WriteFlags(0x0000);
  EXPECT_EQ(cpu.ReadFlags32(), (c.all_written32 & 0xFFFF0000u) | c.none_written);
}

// Bit 1 reads 1 and bits 3 and 5 read 0 on every class; bits 12-15 read 1 on
// the 8086 and 80186 and 0 on the 80286; from the 80386 IOPL and NT change
// and bit 15 stays 0; only the 80486 has the alignment-check flag (bit 18).
INSTANTIATE_TEST_SUITE_P(Classes, CpuFlags,
                         testing::Values(FlagsCase{CpuClass::i8086, 0xF202, 0xFFD7, 0xF002, 0xFFD7},
                                         FlagsCase{CpuClass::i186, 0xF202, 0xFFD7, 0xF002, 0xFFD7},
                                         FlagsCase{CpuClass::i286, 0x0202, 0x0FD7, 0x0002, 0x0FD7},
                                         FlagsCase{CpuClass::i386, 0x0202, 0x7FD7, 0x0002, 0x7FD7},
                                         FlagsCase{CpuClass::i486, 0x0202, 0x7FD7, 0x0002, 0x47FD7}));

}  // namespace
