// textfont FONT.pcf.gz OUT.cpp: renders the 256 characters of code page 437
// from a bitmap font (Terminus Bold 8x16) into the text mode's character
// generator data, 16 scan lines a character, one byte a line, bit 7 leftmost.
//
// Each code is looked up by its Unicode code point, so the font's own
// encoding does not matter. A code point the font lacks fails the build:
// a character that silently drew as a box would go unnoticed on the screen.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

namespace {

constexpr int kWidth = 8, kHeight = 16;

// Code page 437 as the PC's character generator draws it: 01h-1Fh and 7Fh are
// the graphic symbols (not control codes), 80h-FFh the upper half. 00h and
// FFh draw blank; 00h is taken as blank without a lookup.
constexpr std::array<char32_t, 256> kCodePage437 = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00h
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08h
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10h
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18h
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20h
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 28h
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30h
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 38h
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40h
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 48h
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50h
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 58h
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60h
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 68h
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70h
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // 78h
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80h
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88h
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90h
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98h
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0h
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8h
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0h
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8h
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0h
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8h
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0h
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8h
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0h
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8h
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0h
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8h
};

using Glyph = std::array<uint8_t, kHeight>;

// Renders one character into its 8 x 16 cell, placed on the font's baseline.
bool RenderGlyph(FT_Face face, char32_t code_point, int ascender, Glyph& glyph, std::string& error) {
  glyph.fill(0);
  FT_UInt index = FT_Get_Char_Index(face, code_point);
  if (index == 0) {
    error = "the font has no glyph for this code point";
    return false;
  }
  if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) {
    error = "FreeType cannot load the glyph";
    return false;
  }
  const FT_Bitmap& bitmap = face->glyph->bitmap;
  if (bitmap.pixel_mode != FT_PIXEL_MODE_MONO) {
    error = "the glyph is not a one-bit bitmap";
    return false;
  }
  int top = ascender - face->glyph->bitmap_top;
  int left = face->glyph->bitmap_left;
  for (unsigned row = 0; row < bitmap.rows; ++row) {
    const unsigned char* line = bitmap.buffer + int(row) * bitmap.pitch;
    for (unsigned column = 0; column < bitmap.width; ++column) {
      if ((line[column / 8] & (0x80 >> (column % 8))) == 0) continue;
      int y = top + int(row), x = left + int(column);
      if (y < 0 || y >= kHeight || x < 0 || x >= kWidth) {
        error = "the glyph reaches outside the 8 x 16 cell";
        return false;
      }
      glyph[y] |= uint8_t(0x80 >> x);
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: textfont FONT.pcf.gz OUT.cpp\n";
    return 2;
  }
  const char* font_path = argv[1];
  const char* out_path = argv[2];
  if (!std::ifstream(font_path, std::ios::binary)) {
    std::cerr << "textfont: cannot read the text mode font " << font_path
              << " (install Debian's package xfonts-terminus)\n";
    return 1;
  }

  FT_Library library;
  if (FT_Init_FreeType(&library) != 0) {
    std::cerr << "textfont: FreeType does not start\n";
    return 1;
  }
  FT_Face face;
  if (FT_New_Face(library, font_path, 0, &face) != 0) {
    std::cerr << "textfont: " << font_path << " is not a font FreeType can read\n";
    return 1;
  }
  // A bitmap font carries its strikes; the 8 x 16 one is what we want.
  int strike = -1;
  for (int i = 0; i < face->num_fixed_sizes; ++i)
    if (face->available_sizes[i].width == kWidth && face->available_sizes[i].height == kHeight) strike = i;
  if (strike < 0 || FT_Select_Size(face, strike) != 0) {
    std::cerr << "textfont: " << font_path << " has no 8 x 16 bitmap strike\n";
    return 1;
  }
  int ascender = int(face->size->metrics.ascender >> 6);

  std::array<Glyph, 256> font{};
  int failures = 0;
  for (int code = 1; code < 256; ++code) {
    std::string error;
    if (!RenderGlyph(face, kCodePage437[code], ascender, font[code], error)) {
      char name[64];
      std::snprintf(name, sizeof name, "code %02Xh (U+%04X)", code, unsigned(kCodePage437[code]));
      std::cerr << "textfont: " << font_path << ": " << name << ": " << error << "\n";
      ++failures;
    }
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  if (failures > 0) return 1;

  std::ofstream out(out_path);
  out << "// Generated by tools/textfont from Terminus Font Bold 8x16 (SIL Open Font\n"
         "// License 1.1, see content/fonts/terminus-LICENSE.txt): code page 437,\n"
         "// 16 scan lines a character, bit 7 leftmost.\n"
         "#include \"pc/vga.h\"\n\n"
         "namespace pc {\n\n"
         "const uint8_t kTextFont[256 * 16] = {\n";
  for (int code = 0; code < 256; ++code) {
    char line[160];
    int n = std::snprintf(line, sizeof line, "   ");
    for (int row = 0; row < kHeight; ++row)
      n += std::snprintf(line + n, sizeof line - size_t(n), " 0x%02X,", font[code][row]);
    std::snprintf(line + n, sizeof line - size_t(n), "  // %02Xh", code);
    out << line << "\n";
  }
  out << "};\n\n}  // namespace pc\n";
  out.close();
  if (!out) {
    std::cerr << "textfont: cannot write " << out_path << "\n";
    return 1;
  }
  return 0;
}
