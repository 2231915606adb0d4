// Keys as the page classifies a browser's key presses, turned into what a PC
// keyboard and its BIOS deliver. The page knows the browser's key names; the
// scan codes of printable characters and letters are the machine's.
#pragma once

#include <optional>

#include "pc/keyboard.h"

namespace host {

// The page's key word: kind << 16 | a << 8 | b.
enum class PageKey {
  kStroke = 0,     // a: character, b: scan code, as the BIOS reports them
  kCharacter = 1,  // b: a printable ASCII character, layout applied
  kControl = 2,    // b: a letter a-z typed with Ctrl: 01h-1Ah
  kAlt = 3,        // b: a letter a-z typed with the left Alt: 0 and its scan code
  kBreak = 4,      // Ctrl+Break
};

struct DecodedKey {
  bool is_break = false;
  pc::KeyStroke key;
};

// Nothing for words the page never sends.
std::optional<DecodedKey> DecodePageKey(int word);

// The word of a key that the page sends as it is (kStroke).
constexpr int StrokeWord(pc::KeyStroke key) {
  return int(PageKey::kStroke) << 16 | key.character << 8 | key.scan;
}

}  // namespace host
