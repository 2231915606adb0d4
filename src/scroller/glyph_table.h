// The scroll font's glyphs in their storage order: which character each one
// draws and how wide it is, as the font's packer read them from the glyph
// sheet. Offsets follow from the widths, since the glyphs lie back to back,
// each 28 rows high.
#pragma once

#include <array>
#include <cstdint>

#include "assets/glyph_order.h"  // kGlyphCount, kGlyphCodes, kGlyphWidths: made from the sheet
#include "scroller/scroller.h"

constexpr uint16_t kGlyphHeight = 28;

struct GlyphEntry {
  uint8_t Code;
  Glyph Shape;
};

namespace glyph_table_detail {
constexpr std::array<GlyphEntry, kGlyphCount> MakeTable() {
  std::array<GlyphEntry, kGlyphCount> table{};
  uint16_t offset = 0;
  for (int i = 0; i < kGlyphCount; ++i) {
    table[i] = {kGlyphCodes[i], {offset, kGlyphWidths[i], kGlyphHeight}};
    offset = static_cast<uint16_t>(offset + kGlyphHeight * kGlyphWidths[i]);
  }
  return table;
}
}  // namespace glyph_table_detail

constexpr std::array<GlyphEntry, kGlyphCount> kGlyphTable = glyph_table_detail::MakeTable();
// The space glyph, stored last, is the one for every byte without a glyph.
constexpr GlyphEntry kSpaceGlyph = kGlyphTable[kGlyphCount - 1];

static_assert(kSpaceGlyph.Code == ' ');
static_assert(kSpaceGlyph.Shape.Offset + kGlyphHeight * kSpaceGlyph.Shape.Width == kScrollFontBytes);
