// Fuzz target for textpack's UTF-8 and text rules: the first byte chooses
// our own font or a folder's font with other characters, and our own text's
// layout rules or none; the rest is the source text. It packs into the
// scroller's bytes (glyphs and CR LF line breaks, the end mark, the
// trailer) or is refused with one line that names the file.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "lib/font/glyph_sheet.h"
#include "textpack/scroll_text.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

constexpr char kTrailer[] = "\xFE\r\n    \r\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const std::vector<uint8_t> own = sheet::OwnCharacters();
  static const std::vector<uint8_t> folder = sheet::ParseCharacters("ABC:/,@#|", "font.chars");
  const std::vector<uint8_t>& glyphs = data[0] & 1 ? folder : own;
  bool own_layout = data[0] & 2;
  std::string source(reinterpret_cast<const char*>(data) + 1, size - 1);

  std::ostringstream errors;
  std::string block;
  if (!scrolltext::Pack("text.txt", source, glyphs, "", own_layout, errors, block)) {
    std::string message = errors.str();
    Check(message.rfind("text.txt", 0) == 0 && message.find('\n') == message.size() - 1);
    return 0;
  }
  Check(errors.str().empty());
  const size_t trailer = sizeof kTrailer - 1;
  Check(block.size() > trailer && block.size() <= 16384 + trailer);
  Check(block.compare(block.size() - trailer, trailer, kTrailer) == 0);
  std::string text = block.substr(0, block.size() - trailer);
  for (size_t i = 0; i < text.size(); ++i) {
    uint8_t c = uint8_t(text[i]);
    if (c == '\r') {
      Check(i + 1 < text.size() && text[i + 1] == '\n');
      ++i;
      continue;
    }
    Check(std::find(glyphs.begin(), glyphs.end(), c) != glyphs.end());
  }
  return 0;
}
