#include "host/sdl/keymap.h"

namespace host {
namespace {

struct HostKey {
  SDL_Keycode sym;
  pc::KeyStroke key;
};

// Host keys that give no character (or a control character), as the key
// table names them.
constexpr HostKey kHostKeys[] = {
    {SDLK_ESCAPE, pc::NamedKeyStroke("Esc")},    {SDLK_BACKSPACE, pc::NamedKeyStroke("Backspace")},
    {SDLK_UP, pc::NamedKeyStroke("Up")},         {SDLK_DOWN, pc::NamedKeyStroke("Down")},
    {SDLK_LEFT, pc::NamedKeyStroke("Left")},     {SDLK_RIGHT, pc::NamedKeyStroke("Right")},
    {SDLK_HOME, pc::NamedKeyStroke("Home")},     {SDLK_END, pc::NamedKeyStroke("End")},
    {SDLK_PAGEUP, pc::NamedKeyStroke("PageUp")}, {SDLK_PAGEDOWN, pc::NamedKeyStroke("PageDown")},
    {SDLK_INSERT, pc::NamedKeyStroke("Insert")}, {SDLK_DELETE, pc::NamedKeyStroke("Delete")},
    {SDLK_F1, pc::NamedKeyStroke("F1")},         {SDLK_F2, pc::NamedKeyStroke("F2")},
    {SDLK_F3, pc::NamedKeyStroke("F3")},         {SDLK_F4, pc::NamedKeyStroke("F4")},
    {SDLK_F5, pc::NamedKeyStroke("F5")},         {SDLK_F6, pc::NamedKeyStroke("F6")},
    {SDLK_F7, pc::NamedKeyStroke("F7")},         {SDLK_F8, pc::NamedKeyStroke("F8")},
    {SDLK_F9, pc::NamedKeyStroke("F9")},         {SDLK_F10, pc::NamedKeyStroke("F10")},
};

// Without Num Lock the keypad is the cursor block.
constexpr HostKey kKeypadKeys[] = {
    {SDLK_KP_8, pc::NamedKeyStroke("Up")},     {SDLK_KP_2, pc::NamedKeyStroke("Down")},
    {SDLK_KP_4, pc::NamedKeyStroke("Left")},   {SDLK_KP_6, pc::NamedKeyStroke("Right")},
    {SDLK_KP_7, pc::NamedKeyStroke("Home")},   {SDLK_KP_1, pc::NamedKeyStroke("End")},
    {SDLK_KP_9, pc::NamedKeyStroke("PageUp")}, {SDLK_KP_3, pc::NamedKeyStroke("PageDown")},
    {SDLK_KP_0, pc::NamedKeyStroke("Insert")}, {SDLK_KP_PERIOD, pc::NamedKeyStroke("Delete")},
};

MappedKey Type(pc::KeyStroke key) { return MappedKey{KeyAction::kType, key}; }

template <size_t N>
bool Find(const HostKey (&keys)[N], SDL_Keycode sym, pc::KeyStroke* key) {
  for (const HostKey& k : keys) {
    if (k.sym != sym) continue;
    *key = k.key;
    return true;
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
    return Type(pc::NamedKeyStroke("Enter"));
  }
  // Ctrl+Pause is the PC's Ctrl+Break (the Pause key sends Break with Ctrl).
  if (keysym.scancode == SDL_SCANCODE_PAUSE) {
    return ctrl ? MappedKey{KeyAction::kBreak, {}} : MappedKey{};
  }
  if (sym == SDLK_TAB)
    return Type((mod & KMOD_SHIFT) ? pc::NamedKeyStroke("ShiftTab") : pc::NamedKeyStroke("Tab"));
  pc::KeyStroke key;
  if (Find(kHostKeys, sym, &key) || ((mod & KMOD_NUM) == 0 && Find(kKeypadKeys, sym, &key))) return Type(key);

  // Letters with Ctrl are the control characters (Ctrl+C is 03h); with the
  // left Alt they are 0 and the letter's scan code. (The right Alt is AltGr
  // on many layouts and gives characters through the text input.)
  if (sym >= SDLK_a && sym <= SDLK_z) {
    if (ctrl) return Type(pc::ControlLetter(char(sym)));
    if (mod & KMOD_LALT) return Type(pc::AltLetter(char(sym)));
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
