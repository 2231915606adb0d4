// Fuzz target for scrollfont: any bytes, read by FreeType as an outline
// font, draw a glyph sheet of the characters the scroll font measures (the
// capital H, the J, the brackets) and some of its own and others' widths, or
// are refused with an error naming the font; a sheet holds only the font's
// values, every glyph framed by background columns.
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "lib/font/glyph_sheet.h"
#include "scrollfont/glyph_drawing.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<uint8_t> codes = sheet::ParseCharacters("HAJ[](|,@-", "font.chars");
  std::vector<uint8_t> font(data, data + size);
  sheet::Sheet s;
  try {
    s = scrollfont::DrawSheet("font.ttf", font, codes);
  } catch (const std::runtime_error& e) {
    Check(std::string(e.what()).rfind("font.ttf: ", 0) == 0);
    return 0;
  }
  Check(s.layout.size() == codes.size());
  for (int g = 0; g < int(s.layout.size()); ++g) {
    sheet::Cell cell = sheet::CellOf(s.layout, g);
    int width = s.layout[size_t(g)].width;
    Check(width >= 1 && width <= 33);
    for (int y = 0; y < sheet::kGlyphRows; ++y) {
      Check(s.at(cell.x, cell.y + y) == 0 && s.at(cell.x + width - 1, cell.y + y) == 0);
      for (int x = 0; x < width; ++x) Check(sheet::IsShade(s.at(cell.x + x, cell.y + y)));
    }
  }
  return 0;
}
