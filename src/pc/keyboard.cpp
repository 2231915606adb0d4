// The BIOS keyboard buffer: a ring of 16 words at 0040:001Eh, head and tail
// pointers, one slot always free, so it holds 15 keys.
#include "pc/keyboard.h"

#include <cstring>

namespace pc {

bool Keyboard::Type(KeyStroke key) {
  // A break takes no slot, so it succeeds even when the ring is full.
  if (IsBreak(key)) {
    Break();
    return true;
  }
  int next = (tail_ + 1) % kSlots;
  // Filling the last free slot would make the tail equal the head, which Waiting() reads as empty.
  // With head 0 and tail 15, next is 0 and the key is refused.
  if (next == head_) return false;
  slots_[tail_] = key;
  tail_ = next;
  return true;
}

std::optional<KeyStroke> Keyboard::Peek() const {
  if (!Waiting()) return std::nullopt;
  return slots_[head_];
}

std::optional<KeyStroke> Keyboard::Take() {
  if (!Waiting()) return std::nullopt;
  KeyStroke key = slots_[head_];
  head_ = (head_ + 1) % kSlots;
  ++taken_;
  return key;
}

KeyStroke KeyForCharacter(char c) {
  // Scan codes of the US keyboard's main block, row by row.
  struct Row {
    const char* lower;
    const char* upper;
    uint8_t first_scan;
  };
  static const Row kRows[] = {
      {"1234567890-=", "!@#$%^&*()_+", 0x02},
      {"qwertyuiop[]", "QWERTYUIOP{}", 0x10},
      {"asdfghjkl;'`", "ASDFGHJKL:\"~", 0x1E},
      {"\\zxcvbnm,./", "|ZXCVBNM<>?", 0x2B},
  };
  if (c == ' ') return kKeySpace;
  for (const Row& row : kRows) {
    for (const char* set : {row.lower, row.upper}) {
      const char* at = std::strchr(set, c);
      // strchr also matches the terminating zero, hence the test of c. The offset in the string
      // counts up from the row's first scan code, so both strings must line up: 'E' is at 2,
      // giving 10h + 2 = 12h.
      if (c != 0 && at) return KeyStroke{uint8_t(c), uint8_t(row.first_scan + (at - set))};
    }
  }
  return KeyStroke{uint8_t(c), 0};
}

std::optional<KeyStroke> KeyByName(const char* name) {
  for (const NamedKey& n : kNamedKeys) {
    if (n.in_settings && std::strcmp(n.name, name) == 0) return n.key;
  }
  if (std::strlen(name) == 1 && name[0] > 0x20 && name[0] < 0x7F) return KeyForCharacter(name[0]);
  return std::nullopt;
}

KeyStroke ControlLetter(char letter) {
  return KeyStroke{uint8_t(letter - 'a' + 1), KeyForCharacter(letter).scan};
}

KeyStroke AltLetter(char letter) { return KeyStroke{0, KeyForCharacter(letter).scan}; }

}  // namespace pc
