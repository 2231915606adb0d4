// The configuration screen's stored palette and image, against the layout
// the screen's code and its users rely on.
#include <gtest/gtest.h>

#include <string>

#include "assets/setup_data.h"

namespace {

uint8_t Char(int line, int column) { return SetupScreenImage[((line - 1) * 80 + column - 1) * 2]; }
// The attribute is the byte after the character: foreground colour in the low four bits,
// background in the high ones.
uint8_t Attr(int line, int column) { return SetupScreenImage[((line - 1) * 80 + column - 1) * 2 + 1]; }
// Both ends are included, so a one-cell text has first equal to last.
std::string Text(int line, int first, int last) {
  std::string text;
  for (int c = first; c <= last; ++c) text += char(Char(line, c));
  return text;
}

TEST(SetupAssets, ThePaletteRedefinesTheSixteenTextColoursOnTheStandardSixtyFour) {
  // The entries are DAC indexes, listed in order of text colour 0 to 15. In text mode the VGA's
  // attribute registers send colour 6 to entry 20 and colours 8 to 15 to entries 56 to 63. The
  // components are 6-bit, 0 to 63.
  const struct {
    int entry;
    uint8_t r, g, b;
  } text_colours[] = {{0, 0, 0, 0},     {1, 0, 16, 47},   {2, 13, 41, 16},  {3, 25, 46, 43},
                      {4, 44, 0, 0},    {5, 49, 10, 49},  {20, 51, 24, 24}, {7, 45, 41, 36},
                      {56, 0, 17, 52},  {57, 1, 21, 59},  {58, 9, 26, 60},  {59, 18, 32, 60},
                      {60, 27, 38, 59}, {61, 36, 44, 60}, {62, 44, 50, 60}, {63, 52, 55, 61}};
  // Marks the entries checked here, so that the loop below holds all the others to the standard
  // values.
  bool redefined[256] = {};
  for (const auto& c : text_colours) {
    SCOPED_TRACE(c.entry);
    EXPECT_EQ(SetupPalette[3 * c.entry], c.r);
    EXPECT_EQ(SetupPalette[3 * c.entry + 1], c.g);
    EXPECT_EQ(SetupPalette[3 * c.entry + 2], c.b);
    redefined[c.entry] = true;
  }
  for (int e = 0; e < 256; ++e) {
    if (redefined[e]) continue;
    SCOPED_TRACE(e);
    bool standard = e < 64;
    // Bits 2, 1 and 0 of the index add 42 to red, green and blue, and bits 5, 4 and 3 add 21.
    // Entry 38 (32 + 4 + 2) gives 63, 42, 0. Entries from 64 up are black.
    EXPECT_EQ(SetupPalette[3 * e], standard ? (e & 4 ? 42 : 0) + (e & 32 ? 21 : 0) : 0);
    EXPECT_EQ(SetupPalette[3 * e + 1], standard ? (e & 2 ? 42 : 0) + (e & 16 ? 21 : 0) : 0);
    EXPECT_EQ(SetupPalette[3 * e + 2], standard ? (e & 1 ? 42 : 0) + (e & 8 ? 21 : 0) : 0);
  }
}

TEST(SetupAssets, TheImageHoldsTheNoteTheRulesTheHeadingsAndTheLabels) {
  EXPECT_EQ(Text(2, 1, 80),
            " This demo requires a 386/SX or better processor. If you experience flicker or  ");
  EXPECT_EQ(Text(3, 1, 80),
            " slow  down during the demo try  selecting a lower mixing  speed or select \"No  ");
  EXPECT_EQ(Text(4, 1, 15), " Sound Board\". ");
  EXPECT_EQ(Attr(3, 78), 0x07);
  EXPECT_EQ(Text(6, 30, 50), " Sound Configuration ");
  EXPECT_EQ(Attr(6, 31), 0x0F);
  EXPECT_EQ(Text(9, 16, 28), " Sound Board ");
  EXPECT_EQ(Text(9, 52, 65), " Mixing Speed ");
  const struct { int line, first, last, colour; } rules[] = {{6, 1, 29, 8}, {6, 51, 80, 8}, {20, 1, 80, 8}};
  for (const auto& r : rules)
    for (int c = r.first; c <= r.last; ++c) {
      EXPECT_EQ(Char(r.line, c), 0xC4) << r.line << ":" << c;
      EXPECT_EQ(Attr(r.line, c), r.colour) << r.line << ":" << c;
    }
  // The heading rules ramp up to the heading and down after it.
  for (int i = 0; i < 7; ++i) {
    // Attributes 8 to 14 climb over columns 9 to 15, the heading fills 16 to 28, and 14 to 8
    // follow over 29 to 35.
    EXPECT_EQ(Attr(9, 9 + i), 8 + i);
    EXPECT_EQ(Attr(9, 29 + i), 14 - i);
    EXPECT_EQ(Attr(9, 45 + i), 8 + i);
    EXPECT_EQ(Attr(9, 66 + i), 14 - i);
    EXPECT_EQ(Char(9, 66 + i), 0xC4);
  }
  const char* board[] = {
      "No Sound Board",        "Sound Blaster", "Sound Blaster Pro", "Sound Blaster 16", "Pro Audio Spectrum",
      "Pro Audio Spectrum 16", "Aria"};
  const int board_column[] = {15, 15, 13, 13, 13, 11, 19};
  for (int r = 0; r < 7; ++r) {
    std::string label = board[r];
    int first = board_column[r], last = first + int(label.size()) - 1;
    // Including the blank on either side also catches a stored label that is longer than expected.
    EXPECT_EQ(Text(11 + r, first - 1, last + 1), " " + label + " ");
    for (int c = first; c <= last; ++c)
      if (Char(11 + r, c) != ' ') {
        EXPECT_EQ(Attr(11 + r, c), 0x0C);
      }
  }
  const char* speeds[] = {"4000 hz", "8000 hz", "12000 hz", "16000 hz", "18000 hz", "22000 hz", "44000 hz"};
  for (int r = 0; r < 7; ++r) {
    std::string label = speeds[r];
    // "4000 hz" has 7 characters, so the text runs from the blank at 55 to the one at 63.
    EXPECT_EQ(Text(11 + r, 62 - int(label.size()), 63), " " + label + " ");  // ends at column 62
    EXPECT_EQ(Attr(11 + r, 62), 0x0C);
  }
  for (int line : {1, 5, 7, 8, 10, 18, 19, 21, 25})
    EXPECT_EQ(Text(line, 1, 80), std::string(80, ' ')) << line;
  // A zero high half means a black background without blinking, so only the bar drawn at run time
  // has a coloured one.
  for (int i = 0; i < 4000; i += 2)
    EXPECT_EQ(SetupScreenImage[i + 1] & 0xF0, 0) << "background at cell " << i / 2;
}

// Each label ends where its colon is; each credit starts at its column and
// stays inside its columns, so that none runs into its neighbour's or into
// column 80, where a DOS screen would wrap it.
TEST(SetupAssets, TheCreditsSitInTheirColumns) {
  const struct {
    int line, first, last, colour;
    bool label;
  } fields[] = {
      {22, 1, 7, 6, true},    {23, 1, 7, 6, true},    {22, 9, 52, 7, false},  {23, 9, 52, 7, false},
      {24, 9, 52, 7, false},  {22, 54, 68, 6, true},  {23, 54, 68, 6, true},  {24, 54, 68, 6, true},
      {22, 70, 79, 7, false}, {23, 70, 79, 7, false}, {24, 70, 79, 7, false},
  };
  // One larger than the screen each way, so that lines and columns index it from 1.
  bool in_field[26][81] = {};
  for (const auto& f : fields) {
    SCOPED_TRACE(testing::Message() << f.line << ":" << f.first);
    if (f.label) {
      EXPECT_EQ(Char(f.line, f.last), ':');
    } else {
      EXPECT_NE(Char(f.line, f.first), ' ');
    }
    for (int c = f.first; c <= f.last; ++c) {
      in_field[f.line][c] = true;
      // A blank shows no foreground, so its colour is left open.
      if (Char(f.line, c) != ' ') {
        EXPECT_EQ(Attr(f.line, c), f.colour) << c;
      }
    }
  }
  for (int line = 22; line <= 24; ++line)
    for (int c = 1; c <= 80; ++c)
      if (!in_field[line][c]) {
        EXPECT_EQ(Char(line, c), ' ') << line << ":" << c;
      }
}

}  // namespace
