#include "host/sdl/keymap.h"

namespace host {
namespace {

constexpr pc::KeyStroke Extended(uint8_t scan) { return pc::KeyStroke{0, scan}; }

MappedKey Type(pc::KeyStroke key) { return MappedKey{KeyAction::kType, key}; }

// Keys that give no character: the BIOS reports 0 and the scan code.
bool ExtendedKey(SDL_Keycode sym, Uint16 mod, pc::KeyStroke* key) {
  switch (sym) {
    case SDLK_UP:
      *key = pc::kKeyUp;
      return true;
    case SDLK_DOWN:
      *key = pc::kKeyDown;
      return true;
    case SDLK_LEFT:
      *key = pc::kKeyLeft;
      return true;
    case SDLK_RIGHT:
      *key = pc::kKeyRight;
      return true;
    case SDLK_HOME:
      *key = Extended(0x47);
      return true;
    case SDLK_END:
      *key = Extended(0x4F);
      return true;
    case SDLK_PAGEUP:
      *key = Extended(0x49);
      return true;
    case SDLK_PAGEDOWN:
      *key = Extended(0x51);
      return true;
    case SDLK_INSERT:
      *key = Extended(0x52);
      return true;
    case SDLK_DELETE:
      *key = Extended(0x53);
      return true;
    default:
      break;
  }
  if (sym >= SDLK_F1 && sym <= SDLK_F10) {
    *key = Extended(uint8_t(0x3B + (sym - SDLK_F1)));
    return true;
  }
  // Without Num Lock the keypad is the cursor block.
  if ((mod & KMOD_NUM) == 0) {
    switch (sym) {
      case SDLK_KP_8:
        *key = pc::kKeyUp;
        return true;
      case SDLK_KP_2:
        *key = pc::kKeyDown;
        return true;
      case SDLK_KP_4:
        *key = pc::kKeyLeft;
        return true;
      case SDLK_KP_6:
        *key = pc::kKeyRight;
        return true;
      case SDLK_KP_7:
        *key = Extended(0x47);
        return true;
      case SDLK_KP_1:
        *key = Extended(0x4F);
        return true;
      case SDLK_KP_9:
        *key = Extended(0x49);
        return true;
      case SDLK_KP_3:
        *key = Extended(0x51);
        return true;
      case SDLK_KP_0:
        *key = Extended(0x52);
        return true;
      case SDLK_KP_PERIOD:
        *key = Extended(0x53);
        return true;
      default:
        break;
    }
  }
  return false;
}

}  // namespace

MappedKey MapKeyDown(const SDL_Keysym& keysym) {
  const SDL_Keycode sym = keysym.sym;
  const Uint16 mod = keysym.mod;
  const bool ctrl = (mod & KMOD_CTRL) != 0;
  const bool alt = (mod & KMOD_ALT) != 0;

  // F11 is the window's, as in most programs: the machine never sees it.
  if (sym == SDLK_F11) return MappedKey{KeyAction::kToggleFullscreen, {}};
  if (sym == SDLK_RETURN || sym == SDLK_KP_ENTER) {
    if (alt) return MappedKey{KeyAction::kToggleFullscreen, {}};
    return Type(pc::kKeyEnter);
  }
  // Ctrl+Pause is the PC's Ctrl+Break (the Pause key sends Break with Ctrl).
  if (keysym.scancode == SDL_SCANCODE_PAUSE) {
    return ctrl ? MappedKey{KeyAction::kBreak, {}} : MappedKey{};
  }
  switch (sym) {
    case SDLK_ESCAPE:
      return Type(pc::kKeyEscape);
    case SDLK_BACKSPACE:
      return Type(pc::KeyStroke{0x08, 0x0E});
    case SDLK_TAB:
      return Type((mod & KMOD_SHIFT) ? Extended(0x0F) : pc::KeyStroke{0x09, 0x0F});
    default:
      break;
  }
  pc::KeyStroke key;
  if (ExtendedKey(sym, mod, &key)) return Type(key);

  // Letters with Ctrl are the control characters 01h-1Ah (Ctrl+C is 03h);
  // with the left Alt they are 0 and the letter's scan code. (The right Alt
  // is AltGr on many layouts and gives characters through the text input.)
  if (sym >= SDLK_a && sym <= SDLK_z) {
    uint8_t scan = pc::KeyForCharacter(char(sym)).scan;
    if (ctrl) return Type(pc::KeyStroke{uint8_t(sym - SDLK_a + 1), scan});
    if (mod & KMOD_LALT) return Type(Extended(scan));
  }
  return MappedKey{};
}

bool TakesText(Uint16 modifiers) { return (modifiers & (KMOD_CTRL | KMOD_LALT)) == 0; }

size_t MapText(const char* utf8, pc::KeyStroke* keys, size_t capacity) {
  size_t count = 0;
  for (const char* p = utf8; *p && count < capacity; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    // Bytes of multi-byte sequences are all 80h and above: no PC character
    // comes from them here.
    if (c >= 0x20 && c < 0x7F) keys[count++] = pc::KeyForCharacter(char(c));
  }
  return count;
}

}  // namespace host
