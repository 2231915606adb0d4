/*
 * Unpacks a key word into a keystroke or a break, chosen by the kind above its low 16 bits; an
 * unknown kind or unsuitable character gives nothing.
 */
#include "host/web/keys.h"

namespace host {

std::optional<DecodedKey> DecodePageKey(int word) {
  if (word < 0) return std::nullopt;
  // The casts drop the higher bits: 0x20063 is kind 2 with b 'c', so Ctrl+C.
  const uint8_t a = uint8_t(word >> 8), b = uint8_t(word);
  const bool letter = b >= 'a' && b <= 'z';
  switch (PageKey(word >> 16)) {
    case PageKey::kStroke:
      return DecodedKey{false, pc::KeyStroke{a, b}};
    case PageKey::kCharacter:
      if (b < 0x20 || b >= 0x7F) return std::nullopt;
      return DecodedKey{false, pc::KeyForCharacter(char(b))};
    case PageKey::kControl:
      if (!letter) return std::nullopt;
      return DecodedKey{false, pc::ControlLetter(char(b))};
    case PageKey::kAlt:
      if (!letter) return std::nullopt;
      return DecodedKey{false, pc::AltLetter(char(b))};
    case PageKey::kBreak:
      return DecodedKey{true, pc::kKeyCtrlBreak};
  }
  return std::nullopt;
}

}  // namespace host
