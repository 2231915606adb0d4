// The glyph lookup: a text byte to its glyph of the scroll font.
#include "scroller/glyph_table.h"
#include "scroller/scroller.h"

// CR and LF, FEh and every other byte the table does not list draw as a space.
Glyph LookupGlyph(uint8_t code) {
  for (const GlyphEntry& entry : kGlyphTable)
    if (entry.Code == code) return entry.Shape;
  return kSpaceGlyph.Shape;
}
