// The scroll font's glyph sheet: an 8-bit indexed PNG that shows the 44 glyphs
// in their storage order, eleven to a line, each in its own cell of its width
// by 28 rows, the cells framed by a gutter of palette index 255. The pixel
// values are the font's bytes; the sheet's palette holds their greys as
// MainPalette shows them, so the sheet looks as the scroller will.
#pragma once

#include <png.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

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

inline uint8_t Expand(uint8_t level) { return static_cast<uint8_t>(level << 2 | level >> 4); }

struct Sheet {
  int width = SheetWidth(), height = SheetHeight();
  std::vector<uint8_t> pixels = std::vector<uint8_t>(size_t(SheetWidth()) * SheetHeight(), kGutterIndex);
  uint8_t& at(int x, int y) { return pixels[size_t(y) * width + x]; }
  uint8_t at(int x, int y) const { return pixels[size_t(y) * width + x]; }
};

// Throws std::runtime_error naming the file.
inline void WriteSheet(const std::string& path, const Sheet& sheet) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) throw std::runtime_error(path + ": cannot create the file");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    throw std::runtime_error(path + ": the PNG could not be written");
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, sheet.width, sheet.height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::array<png_color, 256> plte{};
  for (const Shade& s : kShades) plte[s.value] = {Expand(s.level), Expand(s.level), Expand(s.level)};
  plte[kGutterIndex] = {0xFF, 0x00, 0xFF};
  png_set_PLTE(png, info, plte.data(), 256);
  png_write_info(png, info);
  for (int y = 0; y < sheet.height; ++y)
    png_write_row(png, const_cast<png_bytep>(sheet.pixels.data() + size_t(y) * sheet.width));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  if (std::fclose(file) != 0) throw std::runtime_error(path + ": the PNG could not be written");
}

// Reads an indexed PNG of exactly the sheet's size. Throws
// std::runtime_error with a message that names the file and what is wrong.
inline Sheet ReadSheet(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) throw std::runtime_error(path + ": cannot read the file");
  png_byte signature[8];
  if (std::fread(signature, 1, 8, file) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
    std::fclose(file);
    throw std::runtime_error(path + ": not a PNG file");
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  Sheet sheet;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    throw std::runtime_error(path + ": the PNG is damaged");
  }
  png_init_io(png, file);
  png_set_sig_bytes(png, 8);
  png_read_info(png, info);
  png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  int colour_type = png_get_color_type(png, info);
  std::string problem;
  if (colour_type != PNG_COLOR_TYPE_PALETTE) problem = "the glyph sheet must be an indexed (palette) PNG";
  else if (width != png_uint_32(sheet.width) || height != png_uint_32(sheet.height))
    problem = "the glyph sheet is " + std::to_string(width) + " x " + std::to_string(height) +
              " pixels; the 44 glyphs' layout needs " + std::to_string(sheet.width) + " x " +
              std::to_string(sheet.height);
  if (!problem.empty()) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    throw std::runtime_error(path + ": " + problem);
  }
  png_set_packing(png);  // 1, 2 and 4-bit indices to one byte each
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  std::vector<png_bytep> rows(sheet.height);
  for (int y = 0; y < sheet.height; ++y) rows[y] = sheet.pixels.data() + size_t(y) * sheet.width;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return sheet;
}

}  // namespace sheet
