// The run-length picture decoder: its tokens, its Poll calls, and streams that
// break the format, which must stay within both buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "vga/vga.h"

namespace {

int polls = 0;
void CountingPoll() { ++polls; }

constexpr uint8_t kUntouched = 0xAA;

// Decodes `stream` (held in a block of exactly its size, so that a read past
// it is a fault under AddressSanitizer) into a ScreenBuffer-sized block.
struct Decoded {
  std::vector<uint8_t> pixels;
  int polls;
};
Decoded Decode(const std::vector<uint8_t>& stream) {
  std::vector<uint8_t> source(stream);
  Decoded out{std::vector<uint8_t>(kScreenBufferBytes, kUntouched), 0};
  polls = 0;
  DecodePicture(source.data(), uint32_t(source.size()), out.pixels.data(), CountingPoll);
  out.polls = polls;
  return out;
}

std::vector<uint8_t> Literals(size_t count, uint8_t value) { return std::vector<uint8_t>(count, value); }
std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(DecodePicture, Tokens) {
  struct Case {
    const char* name;
    std::vector<uint8_t> stream;
    std::vector<uint8_t> pixels;  // the first pixels; the next one stays untouched
    int tokens;
  };
  const Case cases[] = {
      {"C0h is a literal and the next byte the next token", {0xC0, 0x07}, {0xC0, 0x07}, 2},
      {"C1h 05h is one pixel of 05h", {0xC1, 0x05}, {0x05}, 1},
      {"FFh 00h is 63 pixels of 0", {0xFF, 0x00}, std::vector<uint8_t>(63, 0x00), 1},
      {"00h is one pixel of 0", {0x00}, {0x00}, 1},
      {"a run's value may be a run token", {0xC3, 0xFF, 0xC0}, {0xFF, 0xFF, 0xFF, 0xC0}, 2},
      {"BFh literal, C2h run of C0h", {0xBF, 0xC2, 0xC0}, {0xBF, 0xC0, 0xC0}, 2},
  };
  for (const Case& c : cases) {
    Decoded d = Decode(c.stream);
    EXPECT_EQ(std::vector<uint8_t>(d.pixels.begin(), d.pixels.begin() + long(c.pixels.size())), c.pixels)
        << c.name;
    EXPECT_EQ(d.pixels[c.pixels.size()], kUntouched) << c.name;
    EXPECT_EQ(d.polls, c.tokens) << c.name;
  }
}

TEST(DecodePicture, PollsOncePerTokenAndWritesExactlyTheScreen) {
  struct Case {
    const char* name;
    std::vector<uint8_t> stream;
    int tokens;
  };
  std::vector<uint8_t> rows;  // every row as five runs of 63 and one of 5
  for (int y = 0; y < 200; ++y)
    rows = rows + std::vector<uint8_t>{0xFF, uint8_t(y % 100), 0xFF, 1, 0xFF, 2, 0xFF, 3, 0xFF, 4, 0xC5, 5};
  const Case cases[] = {
      {"64,000 literal bytes", Literals(64000, 0x11), 64000},
      {"200 rows of six runs", rows, 1200},
      {"a complete picture followed by more bytes", Literals(64000, 0x22) + Literals(100, 0x33), 64000},
  };
  for (const Case& c : cases) {
    Decoded d = Decode(c.stream);
    EXPECT_EQ(d.polls, c.tokens) << c.name;
    for (uint32_t i = 0; i < kScreenBytes; ++i)
      ASSERT_NE(d.pixels[i], kUntouched) << c.name << ", pixel " << i;
    for (uint32_t i = kScreenBytes; i < kScreenBufferBytes; ++i) ASSERT_EQ(d.pixels[i], kUntouched) << c.name;
  }
  Decoded d = Decode(rows);
  EXPECT_EQ(d.pixels[7 * 320 + 0], 7);
  EXPECT_EQ(d.pixels[7 * 320 + 63], 1);
  EXPECT_EQ(d.pixels[7 * 320 + 319], 5);
}

// A run that would carry past pixel 64,000 is clipped there and ends the
// decode; input that ends early ends it and leaves the rest of dest alone.
TEST(DecodePicture, MalformedStreamsStayWithinBothBuffers) {
  struct Case {
    const char* name;
    std::vector<uint8_t> stream;
    uint32_t pixels_written;
    int tokens;
  };
  const Case cases[] = {
      {"a run past the end is clipped", Literals(63999, 1) + std::vector<uint8_t>{0xFF, 9}, 64000, 64000},
      {"a run past the end, then more tokens", Literals(63990, 1) + std::vector<uint8_t>{0xFF, 9, 0xFF, 8},
       64000, 63991},
      {"the stream cut short", Literals(1000, 1), 1000, 1000},
      {"cut short after a run token", Literals(1000, 1) + std::vector<uint8_t>{0xC5}, 1000, 1000},
      {"an empty stream", {}, 0, 0},
  };
  for (const Case& c : cases) {
    Decoded d = Decode(c.stream);
    EXPECT_EQ(d.polls, c.tokens) << c.name;
    for (uint32_t i = 0; i < kScreenBufferBytes; ++i) {
      ASSERT_EQ(d.pixels[i] != kUntouched, i < c.pixels_written) << c.name << ", pixel " << i;
    }
  }
  EXPECT_EQ(Decode(cases[0].stream).pixels[63999], 9);
}

}  // namespace
