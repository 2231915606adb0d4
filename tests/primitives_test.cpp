// The screen and palette primitives at their edges.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "machine_fixture.h"
#include "pc/clock.h"
#include "pc/pc.h"
#include "vga/vga.h"

namespace {

// The expected block is built with the standard library and compared over all 700 bytes, so a
// stray write outside the destination fails as surely as a wrong byte inside it.
TEST(MoveBlock, CopiesAsThroughATemporaryWhateverTheOverlap) {
  struct Case {
    const char* name;
    int source, dest, count;
  };
  // No case ends past byte 600 (500 + 101 bytes). Both overlap directions matter: with source 0
  // and dest 3, a plain ascending byte copy would overwrite byte 3 before reading it and repeat
  // the first three bytes.
  const Case cases[] = {
      {"count 0, source below", 0, 10, 0},
      {"count 0, source above", 10, 0, 0},
      {"equal starts", 5, 5, 33},
      {"scroller shift: 317 bytes, source 3 above", 3, 0, 317},
      {"odd count, source below, overlap", 0, 3, 317},
      {"even count, source below, overlap", 0, 1, 64},
      {"odd count, source above, overlap by one", 1, 0, 9},
      {"disjoint", 0, 500, 101},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> block(700);
    std::iota(block.begin(), block.end(), 0);
    std::vector<uint8_t> expected = block;
    std::vector<uint8_t> temporary(block.begin() + c.source, block.begin() + c.source + c.count);
    std::copy(temporary.begin(), temporary.end(), expected.begin() + c.dest);
    MoveBlock(block.data() + c.source, block.data() + c.dest, uint16_t(c.count));
    EXPECT_EQ(block, expected) << c.name;
  }
}

// The palette holds three bytes a colour, so colours first..last are bytes 3 x first to 3 x last +
// 2: colour 5 is bytes 15..17. In the case 6..5 nothing is cleared, yet the palette is still sent.
TEST(BlackOut, ClearsExactlyItsRangeAndAlwaysWritesTheWholePalette) {
  struct Case {
    uint16_t first, last;
    int cleared_from, cleared_to;  // byte range, inclusive; empty when from > to
  };
  const Case cases[] = {{0, 255, 0, 767}, {5, 5, 15, 17}, {6, 5, 1, 0}, {255, 255, 765, 767}};
  for (const Case& c : cases) {
    TestMachine t;
    Palette pal;
    // Values run from 1 to 63: never 0, so a cleared byte stands out, and within the six bits a
    // DAC component holds.
    for (int i = 0; i < 768; ++i) pal[i] = uint8_t(1 + i % 63);
    uint64_t writes = t.machine.vga.dac_writes;
    int64_t before = t.Now();
    BlackOut(c.first, c.last, pal);
    for (int i = 0; i < 768; ++i) {
      bool cleared = i >= c.cleared_from && i <= c.cleared_to;
      ASSERT_EQ(pal[i], cleared ? 0 : uint8_t(1 + i % 63))
          << "byte " << i << " of " << c.first << ".." << c.last;
    }
    EXPECT_EQ(t.machine.vga.dac_writes - writes, 256u);
    EXPECT_EQ(0, std::memcmp(pal, t.machine.vga.dac().data(), 768));
    EXPECT_GT(t.Now(), before);  // it waited for a retrace
    EXPECT_TRUE(pc::InRetrace(t.Now())) << t.Now();
  }
}

TEST(WaitRetrace, EnteredDuringARetraceReturnsAtTheNextOne) {
  TestMachine t;
  ASSERT_TRUE(pc::InRetrace(t.Now()));  // frame 0's retrace
  WaitRetrace();
  EXPECT_EQ(t.Now(), pc::FrameStart(1));
  // The first wait began inside a retrace; this moves the clock out of it, so the second covers
  // the ordinary entry.
  t.machine.WaitUntil(pc::FrameStart(1) + 5'000'000);  // mid-frame
  WaitRetrace();
  EXPECT_EQ(t.Now(), pc::FrameStart(2));
}

TEST(SetTextCursor, PutsTheShapeIntoChAndCl) {
  TestMachine t;
  SetTextCursor(false);
  // Bit 5 of the VGA's cursor start register turns the cursor off.
  EXPECT_EQ(t.machine.vga.cursor_start, 0x20);
  EXPECT_EQ(t.machine.vga.cursor_end, 0x07);
  EXPECT_TRUE(t.machine.vga.cursor_hidden());
  SetTextCursor(true);
  EXPECT_EQ(t.machine.vga.cursor_start, 0x06);
  EXPECT_EQ(t.machine.vga.cursor_end, 0x07);
}

TEST(ReadDac, WriteDacRoundTrips) {
  TestMachine t;
  Palette in, out;
  // The values stay below 64, so the DAC's six bits lose nothing.
  for (int i = 0; i < 768; ++i) in[i] = uint8_t((i * 7) % 64);
  WriteDac(in);
  ReadDac(out);
  EXPECT_EQ(0, std::memcmp(in, out, 768));
}

}  // namespace
