// The scroll step on small texts: what enters the band, when the text moves
// on, and how it starts again.
#include "scroller/scroller.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "assets/scroll_font.h"
#include "driver/demo.h"

namespace {

constexpr int kWidth = 320, kHeight = 28;

// Starts the scroller on `text` (which carries its end mark) as the demo does.
void StartScroller(const std::string& text) {
  std::memset(ScrollBand, 0, sizeof ScrollBand);
  ScrollTextPtr = reinterpret_cast<const uint8_t*>(text.data());
  ScrollIndex = 1;
  GlyphColumn = 0;
}

void Steps(int n) {
  for (int i = 0; i < n; ++i) ScrollStep();
}

uint8_t Band(int x, int y) { return ScrollBand[y * kWidth + x]; }

// Column `column` of a glyph as the band shows it: its own pixels, and
// background in the columns its last strip adds beyond its width.
std::vector<uint8_t> GlyphColumnPixels(const Glyph& g, int column) {
  std::vector<uint8_t> pixels(kHeight, 0);
  if (column < g.Width)
    for (int y = 0; y < kHeight; ++y) pixels[y] = ScrollFont[g.Offset + y * g.Width + column];
  return pixels;
}

std::vector<uint8_t> BandColumn(int x) {
  std::vector<uint8_t> pixels(kHeight);
  for (int y = 0; y < kHeight; ++y) pixels[y] = Band(x, y);
  return pixels;
}

// What the band should show after `steps` steps over `text`: the text as a
// stream of columns, each glyph rounded up to whole strips, the end mark
// skipped and the text repeated, its last 3 x steps columns at the right.
std::vector<std::vector<uint8_t>> ExpectedBand(const std::string& text, int steps) {
  std::vector<std::vector<uint8_t>> stream;
  size_t at = 0;
  while (stream.size() < size_t(3 * steps)) {
    uint8_t c = uint8_t(text[at]);
    if (c >= 'a' && c <= 'z') c = uint8_t(c - 32);
    Glyph g = LookupGlyph(c);
    for (int column = 0; column < (g.Width + 2) / 3 * 3; ++column)
      stream.push_back(GlyphColumnPixels(g, column));
    at = uint8_t(text[at + 1]) == kEndMark ? 0 : at + 1;
  }
  stream.resize(size_t(3 * steps));
  std::vector<std::vector<uint8_t>> band(kWidth, std::vector<uint8_t>(kHeight, 0));
  for (int x = 0; x < kWidth; ++x) {
    int s = 3 * steps - kWidth + x;
    if (s >= 0) band[x] = stream[s];
  }
  return band;
}

TEST(ScrollStep, FirstStepDrawsTheFirstThreeColumnsOfTheFirstGlyphAtTheRightEdge) {
  std::string text = "KO\xFE";
  StartScroller(text);
  ScrollStep();
  Glyph k = LookupGlyph('K');
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      uint8_t expected = x >= 317 ? ScrollFont[k.Offset + y * k.Width + (x - 317)] : 0;
      ASSERT_EQ(Band(x, y), expected) << "row " << y << ", column " << x;
    }
  EXPECT_EQ(GlyphColumn, 3);
  EXPECT_EQ(ScrollIndex, 1);
}

// The band after many steps is the text's column stream, whatever the mix
// of widths, and the text position is where the stream says.
TEST(ScrollStep, BandIsTheTextsColumnStreamMovingThreePixelsAStep) {
  struct Case {
    const char* name;
    std::string text;
    int steps;
  };
  const Case cases[] = {
      {"every width: 33, 11, 23, 18, 25", std::string("WI1[ ]!.0\xFE"), 200},
      {"one character, repeating", std::string("M\xFE"), 150},
      {"line breaks and unknown bytes", std::string("A\r\nB,C:\x01\xFE"), 180},
      {"a text longer than the band", std::string("ASTRAL FORGE  -  555-0142 V.32BIS\xFE"), 400},
  };
  for (const Case& c : cases) {
    StartScroller(c.text);
    Steps(c.steps);
    std::vector<std::vector<uint8_t>> expected = ExpectedBand(c.text, c.steps);
    for (int x = 0; x < kWidth; ++x) ASSERT_EQ(BandColumn(x), expected[x]) << c.name << ": band column " << x;
  }
}

TEST(ScrollStep, NarrowGlyphMovesOnAfterFourStepsLeavingABackgroundTwelfthColumn) {
  for (char narrow : {'I', '.', '!'}) {
    std::string text = std::string(1, narrow) + "H\xFE";
    StartScroller(text);
    Steps(3);
    EXPECT_EQ(ScrollIndex, 1) << narrow;
    EXPECT_EQ(GlyphColumn, 9) << narrow;
    ScrollStep();
    EXPECT_EQ(ScrollIndex, 2) << narrow;
    EXPECT_EQ(GlyphColumn, 0) << narrow;
    Glyph g = LookupGlyph(uint8_t(narrow));
    EXPECT_EQ(BandColumn(317), GlyphColumnPixels(g, 9)) << narrow;
    EXPECT_EQ(BandColumn(318), GlyphColumnPixels(g, 10)) << narrow;
    EXPECT_EQ(BandColumn(319), std::vector<uint8_t>(kHeight, 0)) << narrow << ": the twelfth column";
  }
}

TEST(ScrollStep, BytesWithoutAGlyphLeaveTwentySevenBackgroundColumns) {
  for (char blank : {'\r', '\n', ' ', ',', '\x7F', '\xFF'}) {
    std::string text = std::string("W") + blank + "W\xFE";
    StartScroller(text);
    Steps(11);  // the W
    ASSERT_EQ(ScrollIndex, 2) << int(uint8_t(blank));
    Steps(8);
    EXPECT_EQ(ScrollIndex, 2) << int(uint8_t(blank)) << ": still the blank after 8 steps";
    ScrollStep();
    EXPECT_EQ(ScrollIndex, 3) << int(uint8_t(blank)) << ": the blank takes 9 steps";
    for (int x = 320 - 27; x < kWidth; ++x)
      EXPECT_EQ(BandColumn(x), std::vector<uint8_t>(kHeight, 0)) << int(uint8_t(blank)) << ", column " << x;
  }
}

TEST(ScrollStep, LowerCaseShowsAsTheCapitals) {
  const std::string upper = "QUIZ\xFE", lower = "qUiz\xFE";
  StartScroller(upper);
  Steps(60);
  std::vector<uint8_t> capitals(ScrollBand, ScrollBand + sizeof ScrollBand);
  StartScroller(lower);
  Steps(60);
  EXPECT_EQ(std::vector<uint8_t>(ScrollBand, ScrollBand + sizeof ScrollBand), capitals);
}

TEST(ScrollStep, AfterTheLastByteTheFirstStartsAgainAtColumnZero) {
  std::string text = "BI\xFE";  // 11 + 4 steps
  StartScroller(text);
  Steps(14);
  EXPECT_EQ(ScrollIndex, 2);
  ScrollStep();
  EXPECT_EQ(ScrollIndex, 1);
  EXPECT_EQ(GlyphColumn, 0);
  ScrollStep();
  Glyph b = LookupGlyph('B');
  for (int i = 0; i < 3; ++i) EXPECT_EQ(BandColumn(317 + i), GlyphColumnPixels(b, i)) << "column " << i;
  EXPECT_EQ(GlyphColumn, 3);
}

TEST(ScrollStep, GlyphColumnStaysAWholeStripWithinTheCurrentGlyph) {
  std::string text = "THE QUICK BROWN FOX - 0123456789 [JUMPS] OVER! the lazy dog.\r\n?+\xFE";
  StartScroller(text);
  for (int step = 0; step < 5000; ++step) {
    ScrollStep();
    uint8_t c = uint8_t(text[ScrollIndex - 1]);
    if (c >= 'a' && c <= 'z') c = uint8_t(c - 32);
    ASSERT_EQ(GlyphColumn % 3, 0) << "step " << step;
    ASSERT_LT(GlyphColumn, LookupGlyph(c).Width) << "step " << step;
    ASSERT_GE(ScrollIndex, 1);
    ASSERT_LE(ScrollIndex, text.size() - 1);
  }
}

}  // namespace
