// scrollfont OUTLINE-FONT SHEET.png [CHARACTERS]: draws the scroll font's glyph
// sheet from any TrueType or OpenType font FreeType reads, for the characters
// CHARACTERS lists (a characters file, see lib/font/glyph_sheet.h), or our own
// font's 44 without it.
//
// Our own letter shapes come from a bold outline font (DejaVu Sans Bold,
// Debian's fonts-dejavu-core, under the Bitstream Vera licence, which allows
// modified designs under another name). Characters of our own font keep its
// widths; any other is as wide as its shape needs, at most 33 pixels. Each character is widened a little,
// made heavier by a fixed amount so that every stroke carries the same weight, rendered 8 times finer than
// the font's pixels and reduced to a sharp shape. Then it is carved: a two pixel bevel, light where the edge
// faces up or left, dark where it faces down or right, and a mottled stone texture with a few bright flecks
// in the body. Everything is deterministic, so the sheet is the same on every run; content/scroll/font.png is
// this program's output.
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "lib/font/glyph_sheet.h"
#include "scrollfont/glyph_drawing.h"

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::cerr << "usage: scrollfont OUTLINE-FONT SHEET.png [CHARACTERS]\n";
    return 2;
  }
  try {
    std::vector<uint8_t> codes = argc == 4 ? sheet::ReadCharacters(argv[3]) : sheet::OwnCharacters();
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) throw std::runtime_error(std::string(argv[1]) + ": cannot be read");
    std::vector<uint8_t> font(std::istreambuf_iterator<char>(in), {});
    sheet::WriteSheet(argv[2], scrollfont::DrawSheet(argv[1], font, codes));
  } catch (const std::exception& e) {
    std::cerr << "scrollfont: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
