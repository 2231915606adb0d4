// The scroll font's block: its glyphs back to back (scroller/glyph_table.h),
// then 8 zero bytes, which the last strip of a glyph whose width is no
// multiple of 3 may reach.
#pragma once

#include <cstdint>

#include "scroller/glyph_table.h"

constexpr uint32_t kScrollFontBlockBytes = kScrollFontBytes + 8;
extern const uint8_t ScrollFont[kScrollFontBlockBytes];
