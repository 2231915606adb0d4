// Host keys as a PC keyboard and its BIOS deliver them: a character with the
// scan code of its key, or 0 and the scan code for a key without a character
// (arrows, Home, F1 ...). Printable characters come from SDL's text input,
// so that the host's keyboard layout holds; everything else from key presses.
#pragma once

#include <SDL.h>

#include <cstddef>

#include "pc/keyboard.h"

namespace host {

enum class KeyAction {
  kNone,              // nothing for the machine (or left to the text input)
  kType,              // `key` enters the BIOS buffer
  kBreak,             // Ctrl+Break
  kToggleFullscreen,  // Alt+Enter or F11, kept from the machine
};

struct MappedKey {
  KeyAction action = KeyAction::kNone;
  pc::KeyStroke key;
};

// A key press (SDL_KEYDOWN), with the modifiers held.
MappedKey MapKeyDown(const SDL_Keysym& keysym);

// Whether text input arriving while `modifiers` are held is a character to
// type; with Ctrl or Alt down the key press has already given the key.
bool TakesText(Uint16 modifiers);

// The printable ASCII characters of an SDL_TEXTINPUT string, each with its
// key's scan code; returns how many were written to `keys`.
size_t MapText(const char* utf8, pc::KeyStroke* keys, size_t capacity);

}  // namespace host
