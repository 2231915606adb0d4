// The processor check on each class of processor, and the fatal exit.
#include "driver/processor.h"

#include <gtest/gtest.h>

#include <string>

#include "machine_fixture.h"
#include "pc/pc.h"
#include "vga/vga.h"

namespace {

// The expected codes are 0, 1, 3 and 7; the 8086 and the 186 share 0.
struct ProcessorCase {
  pc::CpuClass cpu;
  uint8_t expected;
};

class DetectProcessorOn : public testing::TestWithParam<ProcessorCase> {};

TEST_P(DetectProcessorOn, ClassifiesAndPutsTheFlagsBack) {
  pc::MachineConfig config = TestMachine::DefaultConfig();
  config.cpu = GetParam().cpu;
  TestMachine t(config);
  // Interrupts on and off, the direction flag, carry, overflow, zero.
  for (uint16_t flags : {0x0202, 0x0CD5, 0x0001}) {
    // 0x0202 has interrupts on; 0x0CD5 has them off with direction, overflow, zero and carry set;
    // 0x0001 asks for carry alone.
    SCOPED_TRACE(flags);
    pc::WriteFlags(flags);
    // The flags are read back, not compared with what was written, because a processor holds some
    // bits fixed: bit 1 reads as 1 even after 0x0001.
    uint16_t before = pc::ReadFlags();
    uint32_t before32 = pc::ReadFlags32();
    // A known stack pointer makes an unbalanced push or pop in the check show up.
    pc::SetStackPointer(0xFFEE);
    EXPECT_EQ(DetectProcessor(), GetParam().expected);
    EXPECT_EQ(pc::ReadFlags(), before);
    EXPECT_EQ(pc::ReadFlags32(), before32);
    EXPECT_EQ(pc::StackPointer(), 0xFFEE);
  }
}

INSTANTIATE_TEST_SUITE_P(Classes, DetectProcessorOn,
                         testing::Values(ProcessorCase{pc::CpuClass::i8086, 0},
                                         ProcessorCase{pc::CpuClass::i186, 0},
                                         ProcessorCase{pc::CpuClass::i286, 1},
                                         ProcessorCase{pc::CpuClass::i386, 3},
                                         ProcessorCase{pc::CpuClass::i486, 7}));

TEST(FatalError, ClearsToTextModeWritesTheLineAndEndsWithExitCodeZero) {
  TestMachine t;
  // Being static, this can be set by a lambda that captures nothing. It also outlives the test
  // body, so it is cleared before use in case the test is repeated in one process.
  static bool handler_ran;
  handler_ran = false;
  int code = t.Run([] {
    pc::SetExitProc([] { handler_ran = true; });
    // Starting from graphics mode makes the text mode found afterwards the work of FatalError.
    SetVideoMode(0x13);
    FatalError(kProcessorMessage);
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(handler_ran);
  EXPECT_TRUE(t.machine.vga.text_mode());
  // The DOS prompt line is gone; the message is line 1, the cursor below it.
  EXPECT_EQ(t.machine.TextScreenLines(),
            std::vector<std::string>{"Error: This demo requires a 386/SX or better processor."});
  EXPECT_EQ(t.machine.vga.cursor_line, 1);
  EXPECT_EQ(t.machine.vga.cursor_column, 0);
  // Text cells are pairs of character and attribute, so byte 1 is the first cell's attribute:
  // light grey on black.
  EXPECT_EQ(pc::TextScreen()[1], 0x07);
}

TEST(FatalError, KeepsTheLineToTwoHundredAndFiftyFiveCharacters) {
  TestMachine t;
  EXPECT_EQ(t.Run([] { FatalError(std::string(300, 'x').c_str()); }), 0);
  std::string shown;
  // The 255 characters are wider than an 80-column row, so the rows are joined again; the prefix
  // takes 7 of them and leaves 248.
  for (const std::string& line : t.machine.TextScreenLines()) shown += line;
  EXPECT_EQ(shown, "Error: " + std::string(248, 'x'));
}

}  // namespace
