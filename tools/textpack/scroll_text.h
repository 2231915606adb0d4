// The scroll text's rules and its packing into the scroller's bytes, on the
// source file's bytes (textpack.cpp reads and writes the files).
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace scrolltext {

constexpr size_t kMaxSourceBytes = 256 * 1024;

// Decodes one UTF-8 character at `at`: returns its code point and moves `at`
// past it, or returns -1 for bytes that are no UTF-8 (a broken sequence, an
// overlong form, a surrogate, a value past U+10FFFF).
long DecodeUtf8(const std::string& text, size_t& at);

// Packs the text of the file `path`, `source` its bytes, with the characters
// `glyphs` of the scroll font, listed in the file `characters` (empty: our
// own font's), and our own text's layout with `own`. Returns true with the
// scroller's bytes in `block`, or false after writing the first rule the text
// breaks to `errors` as "PATH[:LINE]: what" (every character the font lacks
// in one message).
bool Pack(const std::string& path, const std::string& source, const std::vector<uint8_t>& glyphs,
          const std::string& characters, bool own, std::ostream& errors, std::string& block);

}  // namespace scrolltext
