// The scroll font's glyph sheet: an 8-bit indexed PNG that shows the 44 glyphs
// in their storage order, eleven to a line, each in its own cell of its width
// by 28 rows, the cells framed by a gutter of palette index 255. The pixel
// values are the font's bytes; the sheet's palette holds their greys as
// MainPalette shows them, so the sheet looks as the scroller will.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "../common/palette_png.h"
#include "scroller/glyph_table.h"

namespace sheet {

constexpr int kPerLine = 11;
constexpr int kGutter = 2;
constexpr uint8_t kGutterIndex = 255;
constexpr int kLines = (kGlyphCount + kPerLine - 1) / kPerLine;

struct Cell {
  int x, y;  // top left pixel of the glyph on the sheet
};

inline Cell CellOf(int glyph) {
  int line = glyph / kPerLine;
  int x = kGutter;
  for (int i = line * kPerLine; i < glyph; ++i) x += kGlyphTable[i].Shape.Width + kGutter;
  return {x, kGutter + line * (kGlyphHeight + kGutter)};
}

inline int SheetWidth() {
  int width = 0;
  for (int line = 0; line < kLines; ++line) {
    int last = std::min(kGlyphCount, (line + 1) * kPerLine) - 1;
    width = std::max(width, CellOf(last).x + kGlyphTable[last].Shape.Width + kGutter);
  }
  return width;
}

constexpr int SheetHeight() { return kGutter + kLines * (kGlyphHeight + kGutter); }

// The font's only pixel values and their grey levels in MainPalette (DAC 0..63).
struct Shade {
  uint8_t value, level;
};
constexpr std::array<Shade, 14> kShades = {{{0, 0},
                                            {10, 45},
                                            {12, 42},
                                            {42, 13},
                                            {45, 10},
                                            {98, 16},
                                            {99, 19},
                                            {100, 22},
                                            {101, 25},
                                            {102, 28},
                                            {103, 30},
                                            {104, 33},
                                            {105, 36},
                                            {106, 39}}};

inline bool IsShade(uint8_t value) {
  for (const Shade& s : kShades)
    if (s.value == value) return true;
  return false;
}

struct Sheet {
  int width = SheetWidth(), height = SheetHeight();
  std::vector<uint8_t> pixels = std::vector<uint8_t>(size_t(SheetWidth()) * SheetHeight(), kGutterIndex);
  uint8_t& at(int x, int y) { return pixels[size_t(y) * width + x]; }
  uint8_t at(int x, int y) const { return pixels[size_t(y) * width + x]; }
};

// Throws std::runtime_error naming the file.
inline void WriteSheet(const std::string& path, const Sheet& sheet) {
  std::array<png_color, 256> plte{};
  for (const Shade& s : kShades) {
    uint8_t grey = palette_png::ExpandDac(s.level);
    plte[s.value] = {grey, grey, grey};
  }
  plte[kGutterIndex] = {0xFF, 0x00, 0xFF};
  palette_png::Write(path, uint32_t(sheet.width), uint32_t(sheet.height), sheet.pixels, plte);
}

// Reads an indexed PNG of exactly the sheet's size. Throws
// std::runtime_error with a message that names the file and what is wrong.
inline Sheet ReadSheet(const std::string& path) {
  Sheet sheet;
  palette_png::Image image = palette_png::Read(path, [&sheet](const palette_png::Image& header) -> std::string {
    if (header.colour_type != PNG_COLOR_TYPE_PALETTE) return "the glyph sheet must be an indexed (palette) PNG";
    if (header.width != uint32_t(sheet.width) || header.height != uint32_t(sheet.height)) {
      return "the glyph sheet is " + std::to_string(header.width) + " x " + std::to_string(header.height) +
             " pixels; the 44 glyphs' layout needs " + std::to_string(sheet.width) + " x " +
             std::to_string(sheet.height);
    }
    return "";
  });
  sheet.pixels = std::move(image.pixels);
  return sheet;
}

}  // namespace sheet
