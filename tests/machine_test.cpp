// The virtual PC's parts, seen through pc.h as the program sees them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "machine_fixture.h"
#include "pc/clock.h"
#include "pc/pc.h"

namespace {

TEST(Machine, StartsInTextModeWithThePromptLineAndTheCursorBelowIt) {
  TestMachine t;
  ASSERT_TRUE(t.machine.vga.text_mode());
  auto lines = t.machine.TextScreenLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "C:\\INTRO>BBSINTRO");
  EXPECT_EQ(t.machine.vga.cursor_line, 1);
  EXPECT_EQ(t.machine.vga.cursor_column, 0);
  // Text colour 7 is DAC entry 7 at 42, 42, 42; colour 8 is entry 56.
  EXPECT_EQ(t.machine.vga.dac()[3 * 7], 42);
  EXPECT_EQ(t.machine.vga.dac()[3 * 56], 21);
}

TEST(Machine, DacWritesAndReadsAdvanceTheIndexEveryThirdComponent) {
  TestMachine t;
  pc::OutPort(0x3C8, 254);
  const uint8_t values[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0xFF};
  for (uint8_t v : values) pc::OutPort(0x3C9, v);
  // Entries 254, 255, then the index wraps to 0; the tenth byte waits in the latch.
  EXPECT_EQ(t.machine.vga.dac()[3 * 254 + 2], 3);
  EXPECT_EQ(t.machine.vga.dac()[3 * 255], 4);
  EXPECT_EQ(t.machine.vga.dac()[0], 7);
  EXPECT_EQ(t.machine.vga.dac()[2], 9);
  // Setting the read index starts a new triple, so the byte left in the latch must not shift what
  // is read: entry 255 gives 4, 5, 6 and then entry 0 gives 7.
  pc::OutPort(0x3C7, 255);
  uint8_t read[6];
  for (uint8_t& r : read) r = pc::InPort(0x3C9);
  EXPECT_EQ(read[0], 4);
  EXPECT_EQ(read[3], 7);  // wrapped to entry 0
  // Components are six bits wide.
  pc::OutPort(0x3C8, 9);
  for (int i = 0; i < 3; ++i) pc::OutPort(0x3C9, 0xFF);
  // 27 is the first component of entry 9, and FFh cut to six bits is 63.
  EXPECT_EQ(t.machine.vga.dac()[27], 63);
}

TEST(Machine, ReadDacThroughTheBiosFillsTheBlock) {
  TestMachine t;
  uint8_t pal[768];
  // AAh is more than a six-bit component can hold, so a byte the call leaves unwritten cannot
  // match the palette.
  std::memset(pal, 0xAA, sizeof pal);
  pc::Registers r;
  // Function 10h, subfunction 17h reads a block of DAC entries: BX is the first entry, CX the
  // count, and the block takes three bytes for each entry.
  r.ax = 0x1017;
  r.bx = 0;
  r.cx = 256;
  r.ptr = pal;
  pc::Int10(r);
  EXPECT_EQ(0, std::memcmp(pal, t.machine.vga.dac().data(), 768));
}

TEST(Machine, ModeSetsClearTheScreenAndLoadTheDefaultPalette) {
  TestMachine t;
  pc::Registers r;
  r.ax = 0x0013;
  pc::Int10(r);
  EXPECT_FALSE(t.machine.vga.text_mode());
  EXPECT_EQ(t.machine.vga.graphics[1234], 0);
  // Mode 13h: grey ramp at 16..31, black at 248..255.
  EXPECT_EQ(t.machine.vga.dac()[3 * 31], 63);
  EXPECT_EQ(t.machine.vga.dac()[3 * 40 + 0], 63);  // the wheel's red
  EXPECT_EQ(t.machine.vga.dac()[3 * 250], 0);
  // Leaves something in video memory, so the empty text screen below shows that the mode set
  // cleared it and not that it was never written.
  pc::VideoMemory()[5] = 9;
  r.ax = 0x0003;
  pc::Int10(r);
  EXPECT_TRUE(t.machine.vga.text_mode());
  EXPECT_TRUE(t.machine.TextScreenLines().empty());
  // Each text cell is a character byte and an attribute byte. A cleared cell keeps attribute 07h,
  // grey on black, so later text is visible.
  EXPECT_EQ(pc::TextScreen()[1], 0x07);
}

TEST(Machine, RetraceBitIsSetForTwoLinesAtTheStartOfEachFrame) {
  TestMachine t;
  // At time 0 the first frame's retrace is under way; a read that would give
  // the same value again lasts until the bit changes.
  EXPECT_EQ(pc::InPort(0x3DA) & 8, 8);
  // The first read costs no time because its value is new. The second would see the bit still set,
  // so the clock first moves to the end of the retrace and the read then gives 0. A waiting loop
  // therefore takes one read for each change.
  EXPECT_EQ(t.Now(), 0);
  EXPECT_EQ(pc::InPort(0x3DA) & 8, 0);
  EXPECT_EQ(t.Now(), pc::RetraceEnd(0));
  EXPECT_EQ(pc::InPort(0x3DA) & 8, 8);
  EXPECT_EQ(t.Now(), pc::FrameStart(1));
  // 70.086 frames a second; the retrace lasts 1,600 dots.
  EXPECT_NEAR(1e9 / double(pc::FrameStart(1)), 70.086, 0.001);
  // A frame is 800 by 449 dots, 359,200 in all, on a clock of 25,175,000 a second. That many
  // frames thus last exactly 359,200 seconds, where a frame length rounded to nanoseconds would
  // have drifted.
  EXPECT_EQ(pc::FrameStart(25175000), int64_t(359200) * 1000000000);  // exact over days
  EXPECT_NEAR(double(pc::RetraceEnd(0)), 1600e9 / 25175000, 1.0);
  // A frame owns its starting moment but not its end: one nanosecond before frame 7 starts is
  // still frame 6.
  EXPECT_EQ(pc::FrameAt(pc::FrameStart(7) - 1), 6u);
  EXPECT_EQ(pc::FrameAt(pc::FrameStart(7)), 7u);
}

TEST(Machine, FramesAreShownOncePerFrameFromTheirDisplayStart) {
  TestMachine t;
  // At the start of frame 10 its retrace is still under way, so only frames 0 to 9 have been
  // shown. Frame 10 counts from its display start, which makes 11.
  t.machine.WaitUntil(pc::FrameStart(10));
  EXPECT_EQ(t.frames(), 10u);
  t.machine.WaitUntil(pc::DisplayStart(10));
  EXPECT_EQ(t.frames(), 11u);
  EXPECT_EQ(t.backend.last_width(), 720);
}

TEST(Machine, TickWordAdvancesAtTheProgrammedRate) {
  struct Case {
    uint8_t low, high;
    double hz;
  };
  const Case cases[] = {
      {0x00, 0x00, 1193182.0 / 65536}, {0xFF, 0xFF, 1193182.0 / 65535}, {0x9C, 0x2E, 100.0}};
  for (const Case& c : cases) {
    TestMachine t;
    pc::OutPort(0x43, 0x36);
    pc::OutPort(0x40, c.low);
    pc::OutPort(0x40, c.high);
    uint16_t start = pc::BiosTickWord();
    int64_t start_time = t.Now();
    uint16_t now = start;
    while (uint16_t(now - start) < 1000) now = pc::BiosTickWord();
    double seconds = double(t.Now() - start_time) / 1e9;
    EXPECT_NEAR(1000 / seconds, c.hz, c.hz * 1e-4) << "reload " << int(c.high) << ":" << int(c.low);
  }
}

TEST(Machine, TickCounterWrapsAtMidnight) {
  // The counter starts two ticks short of a day's 1800B0h. Each tick time is fed back to find the
  // next one, and the second tick must give 0 and not 1800B0h.
  pc::Timer timer(0x1800B0 - 2);
  EXPECT_EQ(timer.TickCount(0), 0x1800B0u - 2);
  int64_t later = timer.NextTickTime(0);
  later = timer.NextTickTime(later);
  EXPECT_EQ(timer.TickCount(later), 0u);
}

TEST(Machine, KeyBufferHoldsFifteenKeysWithScanCodes) {
  TestMachine t;
  // Sixteen keys, a to p, go to a buffer that holds fifteen. The newest is dropped, so the reads
  // below still begin at a.
  for (int i = 0; i < 16; ++i) t.Type(pc::KeyForCharacter(char('a' + i)));
  EXPECT_EQ(t.machine.keyboard.Count(), 15);
  bool empty_at_last = false;
  int code = t.Run([&] {
    pc::Registers r;
    // Function 1 looks at the next key without taking it, so the first function 0 read below gets
    // the same key again.
    r.ax = 0x0100;
    pc::Int16(r);
    EXPECT_FALSE(r.zero);
    EXPECT_EQ(r.ax, 0x1E61);  // 'a' on scan code 1Eh, still waiting
    for (int i = 0; i < 15; ++i) {
      r.ax = 0;
      pc::Int16(r);
      EXPECT_EQ(r.al(), 'a' + i);
    }
    empty_at_last = !t.machine.keyboard.Waiting();  // the sixteenth key was lost
    r.ax = 0x0100;
    pc::Int16(r);
  });
  EXPECT_TRUE(empty_at_last);
  // Headless, with no key left to come, a wait on the empty keyboard stops the machine.
  EXPECT_EQ(code, pc::Machine::kNoMoreKeys);
}

TEST(Machine, ConsoleReadsExtendedKeysAsZeroThenTheScanCode) {
  TestMachine t;
  t.Type(pc::kKeyUp);
  t.Type(pc::kKeyEnter);
  std::vector<int> read;
  int code = t.Run([&] {
    EXPECT_TRUE(pc::console::KeyPressed());
    // Three reads take only two keys, because the up key comes as a 0 and then its scan code 48h.
    for (int i = 0; i < 3; ++i) read.push_back(pc::console::ReadKey());
    // Both keys are used up and none is scheduled, so even this test for a key ends the run, which
    // gives the exit code checked below.
    pc::console::KeyPressed();
  });
  EXPECT_EQ(read, (std::vector<int>{0, 0x48, 0x0D}));
  EXPECT_EQ(code, pc::Machine::kNoMoreKeys);
}

TEST(Machine, AnEmptyKeyboardWaitsForTheScheduledKey) {
  TestMachine t;
  t.machine.ScheduleKey(2'000'000'000, pc::kKeyEscape);
  EXPECT_EQ(pc::console::ReadKey(), 0x1B);
  EXPECT_GE(t.Now(), 2'000'000'000);
  // The bound leaves 20 ms after the key's time, a little more than one frame of 14.3 ms.
  EXPECT_LT(t.Now(), 2'020'000'000);
}

TEST(Machine, ConsoleWritesAtTheCursorInTheCurrentColours) {
  TestMachine t;
  pc::console::TextColor(15);
  pc::console::TextBackground(1);
  pc::console::GotoXY(79, 3);
  // Byte 1Ah has to be drawn as a character and not taken as an end of file. Column 79 leaves room
  // for two characters, so it is the one that wraps.
  EXPECT_EQ(pc::console::Write("ab\x1A", 3), 0);
  const uint8_t* cell = pc::TextScreen() + (2 * 80 + 78) * 2;
  EXPECT_EQ(cell[0], 'a');
  // The attribute holds the background in its high four bits and the text colour in the low four:
  // 1 and 15 make 1Fh.
  EXPECT_EQ(cell[1], 0x1F);
  EXPECT_EQ(cell[2], 'b');
  // The line wraps: the arrow lands at the start of line 4.
  EXPECT_EQ(pc::TextScreen()[3 * 160], 0x1A);
  EXPECT_EQ(t.machine.vga.cursor_line, 3);
  EXPECT_EQ(t.machine.vga.cursor_column, 1);
}

TEST(Machine, CtrlBreakEndsTheProgramAtTheNextConsoleCall) {
  TestMachine t;
  // The waiting key gives the break something to throw away; without it the empty buffer checked
  // below would prove nothing.
  t.Type(pc::KeyForCharacter('x'));
  int code = t.Run([&] {
    t.machine.keyboard.Break();
    pc::console::GotoXY(1, 5);
    pc::console::Write("never", 5);
  });
  EXPECT_EQ(code, 255);
  EXPECT_FALSE(t.machine.keyboard.Waiting());  // the buffer was emptied
  EXPECT_EQ(t.machine.TextScreenLines().back(), "^C");
}

TEST(Machine, CtrlCAtTheDosStatusTestEndsWith255) {
  TestMachine t;
  t.Type(pc::kKeyCtrlC);
  bool returned = false;
  int code = t.Run([&] {
    pc::Registers r;
    // Function 0Bh tests for input and is also a place where DOS acts on Ctrl-C, so the call must
    // not come back and the flag stays false.
    r.ax = 0x0B00;
    pc::Int21(r);
    returned = true;
  });
  EXPECT_EQ(code, 255);
  EXPECT_FALSE(returned);
}

// The three key status checks: true when a key waits.
bool DosStatus() {
  pc::Registers r;
  r.ax = 0x0B00;
  pc::Int21(r);
  return r.al() == 0xFF;
}
bool BiosStatus() {
  pc::Registers r;
  r.ax = 0x0100;
  pc::Int16(r);
  return !r.zero;
}
bool ConsoleStatus() { return pc::console::KeyPressed(); }

TEST(Machine, StatusChecksReportAWaitingKeyWithoutTakingItAndPassTimeOnlyWhenRepeated) {
  for (bool (*status)() : {DosStatus, BiosStatus, ConsoleStatus}) {
    TestMachine t;
    t.machine.ScheduleKey(1'000'000'000, pc::kKeySpace);
    static bool (*check)();
    check = status;
    int code = t.Run([&] {
      // After a read of the retrace bit, as at the end of a frame's work, a
      // check takes no time: the next retrace is the program's to see.
      EXPECT_EQ(pc::InPort(0x3DA) & 8, 8);  // frame 0's retrace
      EXPECT_EQ(pc::InPort(0x3DA) & 8, 0);  // its end
      int64_t before = t.Now();
      EXPECT_FALSE(check());
      EXPECT_EQ(t.Now(), before);
      EXPECT_EQ(pc::InPort(0x3DA) & 8, 8);  // the next retrace, seen at its start
      EXPECT_EQ(t.Now(), pc::FrameStart(1));
      // The tick word counts as a look at the clock too.
      pc::BiosTickWord();
      before = t.Now();
      EXPECT_FALSE(check());
      EXPECT_EQ(t.Now(), before);
      // Checks alone pass the time an event (retrace edge or tick) at a time.
      size_t checks = 0;
      while (!check()) ++checks;
      EXPECT_GE(t.Now(), 1'000'000'000);
      EXPECT_LT(t.Now(), 1'000'000'000 + pc::FrameStart(1));
      EXPECT_GT(checks, 100u);
      EXPECT_LT(checks, 200u);
      EXPECT_TRUE(check());
      EXPECT_TRUE(t.machine.keyboard.Waiting());
    });
    EXPECT_EQ(code, 0);
  }
}

// Exit procedures are plain function pointers and cannot capture, so they report through this
// global. Each test that uses it clears it first.
std::vector<int> exit_order;

TEST(Machine, ProgramEndHandlersRunAsAChainBeforeTheExit) {
  TestMachine t;
  exit_order.clear();
  static pc::ExitProcedure saved;
  int code = t.Run([] {
    saved = pc::ExitProc();
    pc::SetExitProc(+[] {
      exit_order.push_back(1);
      // Puts back the procedure that was installed before, so that the chain goes on to it and
      // this one runs only once.
      pc::SetExitProc(saved);
    });
    pc::Halt(7);
  });
  EXPECT_EQ(code, 7);
  EXPECT_EQ(exit_order, std::vector<int>{1});
}

TEST(Machine, RunErrorWritesItsMessageAfterTheHandlers) {
  TestMachine t;
  exit_order.clear();
  int code = t.Run([] {
    pc::SetExitProc(+[] { exit_order.push_back(2); });
    pc::RunError(5);
  });
  EXPECT_EQ(code, 5);
  EXPECT_EQ(exit_order, std::vector<int>{2});
  auto lines = t.machine.TextScreenLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_THAT(lines[1], testing::MatchesRegex("Runtime error 005 at [0-9A-F]{4}:[0-9A-F]{4}\\."));
  // The error address is split into two 16-bit halves, so 0001A2B4h is written as 0001:A2B4.
  EXPECT_EQ(pc::Runtime::ErrorMessage(203, 0x0001A2B4), "Runtime error 203 at 0001:A2B4.");
}

TEST(Machine, HeapRunsOutWithRunError203) {
  pc::MachineConfig config = TestMachine::DefaultConfig();
  // The heap has room for one block of 65,001 bytes but not for two, which would need 130,002.
  config.heap_bytes = 100000;
  TestMachine t(config);
  int code = t.Run([] {
    void* a = pc::GetMem(65001);
    EXPECT_NE(a, nullptr);
    // With the first block held, TryGetMem reports the shortage as null and the program goes on.
    // GetMem in the same position, at the end of the body, stops it with error 203. The free
    // between them shows that released bytes can be taken again.
    EXPECT_EQ(pc::TryGetMem(65001), nullptr);
    pc::FreeMem(a, 65001);
    a = pc::GetMem(65001);
    pc::GetMem(65001);
  });
  EXPECT_EQ(code, 203);
  EXPECT_NE(t.machine.TextScreenLines().back().find("Runtime error 203 at "), std::string::npos);
}

// Heap blocks take linear addresses a DMA controller reaches: the first gap
// from 20000h that holds them, on a paragraph, none of 64 KB or less across
// a 64 KB page; a freed block's place is taken again.
TEST(Machine, HeapBlocksLieWhereADmaChannelCanReachThemWhole) {
  static const struct {
    const char* what;
    std::vector<int> steps;        // a size to allocate, or -N to free the Nth block allocated (from 1)
    std::vector<uint32_t> linear;  // of each block allocated, in order
  } kCases[] = {
      {"one after another, each on a paragraph", {100, 1, 20}, {0x20000, 0x20070, 0x20080}},
      {"a block that would straddle a page starts the next",
       {0xF000, 0x2000, 16},
       {0x20000, 0x30000, 0x2F000}},
      {"a freed place is taken again by a block it holds",
       {0x100, 0x100, -1, 0x80, 0x100},
       {0x20000, 0x20100, 0x20000, 0x20200}},
      {"a block above 64 KB may straddle", {0x8000, 0x10010}, {0x20000, 0x28000}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    TestMachine t;
    std::vector<void*> blocks;
    std::vector<int> sizes;
    std::vector<uint32_t> linear;
    for (int step : c.steps) {
      if (step < 0) {
        pc::FreeMem(blocks[size_t(-step - 1)], uint32_t(sizes[size_t(-step - 1)]));
        continue;
      }
      blocks.push_back(pc::GetMem(uint32_t(step)));
      sizes.push_back(step);
      linear.push_back(pc::LinearAddress(blocks.back()));
      EXPECT_EQ(pc::LinearAddress(static_cast<uint8_t*>(blocks.back()) + step - 1),
                linear.back() + uint32_t(step) - 1);
      EXPECT_EQ(t.machine.runtime.AtLinear(linear.back(), uint32_t(step)), blocks.back());
      EXPECT_EQ(t.machine.runtime.AtLinear(linear.back(), uint32_t(step) + 1), nullptr);
    }
    EXPECT_EQ(linear, c.linear);
  }
}

}  // namespace

namespace {

TEST(Machine, AFrameIsComposedAnewWheneverWhatItShowsChanged) {
  pc::Vga vga;
  vga.SetMode(0x13);
  auto first_pixel = [&](uint64_t frame) { return vga.Compose(frame).pixels[0]; };
  uint32_t black = first_pixel(0);
  vga.graphics[0] = 15;  // white in the BIOS palette
  uint32_t white = first_pixel(1);
  EXPECT_NE(white, black);
  vga.SetDacEntry(15, 63, 0, 0);
  // The pixel kept its value 15 and only the palette entry changed, so a frame reused because
  // video memory is the same would fail here. Six-bit 63 becomes FFh in the red byte.
  EXPECT_EQ(first_pixel(2), 0xFFFF0000u);

  // Text mode: the cursor blinks every 8 frames on the cell it sits on.
  vga.SetMode(0x03);
  auto cursor_cell = [&](uint64_t frame) { return vga.Compose(frame).pixels[14 * 720 + 0]; };
  uint32_t on = cursor_cell(0), off = cursor_cell(8);
  EXPECT_NE(on, off);
  EXPECT_EQ(cursor_cell(16), on);
  vga.cursor_column = 1;  // the cursor moved away
  // Frame 17 is in the same lit phase as frame 16, so only the cursor's move can have darkened
  // this pixel.
  EXPECT_EQ(cursor_cell(17), off);
}

}  // namespace
