// The scroll font's glyph sheet drawn from an outline font's bytes, which
// FreeType reads (TrueType, OpenType).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lib/font/glyph_sheet.h"

namespace scrollfont {

// Draws the characters `codes` from the font whose file's bytes are `font`.
// Throws std::runtime_error naming the font (`name`) and what it lacks.
sheet::Sheet DrawSheet(const std::string& name, const std::vector<uint8_t>& font,
                       const std::vector<uint8_t>& codes);

}  // namespace scrollfont
