// The scroll font's glyphs in their storage order: which character each one
// draws and how wide it is. Offsets follow from the widths, since the glyphs
// lie back to back, each 28 rows high. The font's packer checks its sheet
// against this same table.
#pragma once

#include <array>
#include <cstdint>

#include "scroller/scroller.h"

constexpr uint16_t kGlyphHeight = 28;
constexpr int kGlyphCount = 44;
constexpr uint32_t kScrollFontBytes = 37464;

struct GlyphEntry {
  uint8_t Code;
  Glyph Shape;
};

namespace glyph_table_detail {
struct CodeWidth {
  uint8_t code;
  uint16_t width;
};
// The digit 1 follows Z; the digit 0 follows 9.
constexpr CodeWidth kOrder[kGlyphCount] = {
    {'A', 33}, {'B', 33}, {'C', 33}, {'D', 33}, {'E', 33}, {'F', 33}, {'G', 33}, {'H', 33},
    {'I', 11}, {'J', 33}, {'K', 33}, {'L', 33}, {'M', 33}, {'N', 33}, {'O', 33}, {'P', 33},
    {'Q', 33}, {'R', 33}, {'S', 33}, {'T', 33}, {'U', 33}, {'V', 33}, {'W', 33}, {'X', 33},
    {'Y', 33}, {'Z', 33}, {'1', 23}, {'2', 33}, {'3', 33}, {'4', 33}, {'5', 33}, {'6', 33},
    {'7', 33}, {'8', 33}, {'9', 33}, {'0', 33}, {'.', 11}, {'!', 11}, {'?', 33}, {'[', 18},
    {']', 18}, {'-', 33}, {'+', 33}, {' ', 25}};

constexpr std::array<GlyphEntry, kGlyphCount> MakeTable() {
  std::array<GlyphEntry, kGlyphCount> table{};
  uint16_t offset = 0;
  for (int i = 0; i < kGlyphCount; ++i) {
    table[i] = {kOrder[i].code, {offset, kOrder[i].width, kGlyphHeight}};
    offset = static_cast<uint16_t>(offset + kGlyphHeight * kOrder[i].width);
  }
  return table;
}
}  // namespace glyph_table_detail

constexpr std::array<GlyphEntry, kGlyphCount> kGlyphTable = glyph_table_detail::MakeTable();
// The space glyph, stored last, is the one for every byte without a glyph.
constexpr GlyphEntry kSpaceGlyph = kGlyphTable[kGlyphCount - 1];

static_assert(kSpaceGlyph.Code == ' ' && kSpaceGlyph.Shape.Offset == 36764);
static_assert(kSpaceGlyph.Shape.Offset + kGlyphHeight * kSpaceGlyph.Shape.Width == kScrollFontBytes);
