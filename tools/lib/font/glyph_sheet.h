// The scroll font's glyph sheet: an 8-bit indexed PNG that shows the glyphs in
// their storage order, eleven to a line, each in its own cell of its width by
// 28 rows, the cells framed by a gutter of palette index 255. The pixel values
// are the font's bytes; the sheet's palette holds their greys as MainPalette
// shows them, so the sheet looks as the scroller will.
//
// Which characters a sheet draws is told beside it (a characters file, see
// ReadCharacters); without one it is our own font's 44. The cells' widths are
// read from the sheet itself: a cell is a run of non-gutter pixels in the
// top row of its line.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "lib/picture/palette_png.h"

namespace sheet {

constexpr int kGlyphRows = 28;
constexpr int kPerLine = 11;
constexpr int kGutter = 2;
constexpr uint8_t kGutterIndex = 255;
// Glyph offsets are 16-bit, so the glyphs together hold at most this much.
constexpr uint32_t kMaxFontBytes = 65535;

struct GlyphSpec {
  uint8_t code;
  int width;
};
using Layout = std::vector<GlyphSpec>;

// Our own font: its storage order and widths. The digit 1 follows Z; the
// digit 0 follows 9; the space is stored last.
inline const Layout& OwnLayout() {
  static const Layout own = [] {
    Layout l;
    for (char c = 'A'; c <= 'Z'; ++c) l.push_back({uint8_t(c), c == 'I' ? 11 : 33});
    for (char c : std::string("1234567890")) l.push_back({uint8_t(c), c == '1' ? 23 : 33});
    for (auto [c, w] :
         {std::pair{'.', 11}, {'!', 11}, {'?', 33}, {'[', 18}, {']', 18}, {'-', 33}, {'+', 33}, {' ', 25}})
      l.push_back({uint8_t(c), w});
    return l;
  }();
  return own;
}

struct Cell {
  int x, y;  // top left pixel of the glyph on the sheet
};

inline Cell CellOf(const Layout& layout, int glyph) {
  int line = glyph / kPerLine;
  int x = kGutter;
  for (int i = line * kPerLine; i < glyph; ++i) x += layout[size_t(i)].width + kGutter;
  return {x, kGutter + line * (kGlyphRows + kGutter)};
}
inline Cell CellOf(int glyph) { return CellOf(OwnLayout(), glyph); }

inline int Lines(const Layout& layout) { return int(layout.size() + kPerLine - 1) / kPerLine; }

inline int SheetWidth(const Layout& layout) {
  int width = 0;
  for (int line = 0; line < Lines(layout); ++line) {
    int last = std::min(int(layout.size()), (line + 1) * kPerLine) - 1;
    width = std::max(width, CellOf(layout, last).x + layout[size_t(last)].width + kGutter);
  }
  return width;
}

inline int SheetHeight(const Layout& layout) { return kGutter + Lines(layout) * (kGlyphRows + kGutter); }

inline uint32_t FontBytes(const Layout& layout) {
  uint32_t bytes = 0;
  for (const GlyphSpec& g : layout) bytes += uint32_t(g.width) * kGlyphRows;
  return bytes;
}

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
  explicit Sheet(Layout l = OwnLayout())
      : layout(std::move(l)),
        width(SheetWidth(layout)),
        height(SheetHeight(layout)),
        pixels(size_t(width) * height, kGutterIndex) {}
  Layout layout;
  int width, height;
  std::vector<uint8_t> pixels;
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

// A characters file: UTF-8 text whose printable ASCII characters, in order,
// are the glyphs a font draws (line breaks are ignored; lower case counts as
// upper case, which is what the scroller shows). The space is always the
// last glyph, whether the file lists it or not. Throws std::runtime_error
// naming the file, the place and the character it cannot take.
inline std::vector<uint8_t> ParseCharacters(const std::string& text, const std::string& path) {
  std::vector<uint8_t> codes;
  int line = 1, column = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      ++line;
      column = 0;
      continue;
    }
    if ((c & 0xC0) != 0x80) ++column;
    if (c == '\r' || c == ' ') continue;
    if (c < 0x21 || c > 0x7E) {
      throw std::runtime_error(
          path + ":" + std::to_string(line) + ": column " + std::to_string(column) +
          ": only printable ASCII characters can be glyphs (the scroll text is one byte a "
          "character)");
    }
    if (c >= 'a' && c <= 'z') c = uint8_t(c - 'a' + 'A');
    if (std::find(codes.begin(), codes.end(), c) != codes.end()) {
      throw std::runtime_error(path + ":" + std::to_string(line) + ": column " + std::to_string(column) +
                               ": '" + std::string(1, char(c)) + "' is listed twice");
    }
    codes.push_back(c);
  }
  if (codes.empty()) throw std::runtime_error(path + ": lists no characters");
  codes.push_back(' ');
  return codes;
}

inline std::vector<uint8_t> ReadCharacters(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(path + ": cannot be read");
  std::string text(std::istreambuf_iterator<char>(in), {});
  if (text.size() > 4096)
    throw std::runtime_error(path + ": is larger than 4 KB; it lists at most 94 characters");
  return ParseCharacters(text, path);
}

inline std::vector<uint8_t> OwnCharacters() {
  std::vector<uint8_t> codes;
  for (const GlyphSpec& g : OwnLayout()) codes.push_back(g.code);
  return codes;
}

// Reads an indexed PNG and finds its cells; `codes` are the characters it
// draws, in order. Throws std::runtime_error with a message that names the
// file and what is wrong.
inline Sheet ReadSheet(const std::string& path, const std::vector<uint8_t>& codes = OwnCharacters()) {
  palette_png::Image image = palette_png::Read(path, [](const palette_png::Image& header) -> std::string {
    if (header.colour_type != PNG_COLOR_TYPE_PALETTE)
      return "the glyph sheet must be an indexed (palette) PNG";
    if (header.width > 4096 || header.height > 4096)
      return "the glyph sheet is larger than 4096 x 4096 pixels";
    return "";
  });
  auto fail = [&path](const std::string& what) { throw std::runtime_error(path + ": " + what); };
  Layout layout;
  for (int line = 0; kGutter + line * (kGlyphRows + kGutter) + kGlyphRows <= int(image.height); ++line) {
    const uint8_t* row = &image.pixels[size_t(kGutter + line * (kGlyphRows + kGutter)) * image.width];
    int found = 0;
    for (int x = 0; x < int(image.width);) {
      if (row[x] == kGutterIndex) {
        ++x;
        continue;
      }
      int start = x;
      while (x < int(image.width) && row[x] != kGutterIndex) ++x;
      size_t glyph = layout.size();
      layout.push_back({glyph < codes.size() ? codes[glyph] : uint8_t(0), x - start});
      ++found;
    }
    if (found == 0) break;
  }
  if (layout.size() != codes.size()) {
    fail("the sheet shows " + std::to_string(layout.size()) + " glyph cells, but " +
         std::to_string(codes.size()) + " characters are listed for it (the space last)");
  }
  Sheet sheet(layout);
  if (uint32_t(sheet.width) != image.width || uint32_t(sheet.height) != image.height) {
    fail("the glyph sheet is " + std::to_string(image.width) + " x " + std::to_string(image.height) +
         " pixels; its " + std::to_string(layout.size()) + " cells, eleven to a line, need " +
         std::to_string(sheet.width) + " x " + std::to_string(sheet.height));
  }
  sheet.pixels = std::move(image.pixels);
  return sheet;
}

}  // namespace sheet
