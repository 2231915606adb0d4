// The key maps of the window and the page against the machine's key table:
// each host key reaches the machine as the table's key of that name, the
// table as a PC's BIOS reports its keys, and the Ctrl and Alt letters.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/sdl/keymap.h"
#include "host/web/keymap/page_keymap.h"
#include "host/web/keys.h"
#include "pc/keyboard.h"

namespace {

// Both bytes have to agree, since neither tells keys apart alone: Up and Down share character 0,
// and Tab and ShiftTab share scan code 0x0F.
bool Same(pc::KeyStroke a, pc::KeyStroke b) { return a.character == b.character && a.scan == b.scan; }

// Finds a row of the machine's table by its exact, case-sensitive name, or returns null. The
// window test below uses the result without a check, so each name in its cases must stand in the
// table.
const pc::NamedKey* Row(const char* name) {
  for (const pc::NamedKey& n : pc::kNamedKeys)
    if (std::strcmp(n.name, name) == 0) return &n;
  return nullptr;
}

// What a PC's BIOS reports for some keys of the table: the character and
// the scan code.
TEST(KeyTable, KeysAreWhatTheBiosReports) {
  struct Case {
    const char* name;
    uint8_t character, scan;
  };
  const Case cases[] = {
      {"Up", 0, 0x48},       {"Down", 0, 0x50},     {"Left", 0, 0x4B},      {"Right", 0, 0x4D},
      {"Enter", 0x0D, 0x1C}, {"Esc", 0x1B, 0x01},   {"Space", 0x20, 0x39},  {"CtrlC", 3, 0x2E},
      {"Tab", 9, 0x0F},      {"ShiftTab", 0, 0x0F}, {"Home", 0, 0x47},      {"Delete", 0, 0x53},
      {"F1", 0, 0x3B},       {"F10", 0, 0x44},      {"Backspace", 8, 0x0E},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const pc::NamedKey* row = Row(c.name);
    // An assertion rather than an expectation, because the next line reads through the pointer.
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(Same(row->key, pc::KeyStroke{c.character, c.scan}));
  }
  // The machine settings take their names and no others of the table.
  for (const pc::NamedKey& n : pc::kNamedKeys) {
    SCOPED_TRACE(n.name);
    auto key = pc::KeyByName(n.name);
    // Checks both directions: a name meant for the settings must be found, and a table name that
    // is not meant for them must be refused although its row exists.
    EXPECT_EQ(key.has_value(), n.in_settings);
    if (key) {
      EXPECT_TRUE(Same(*key, n.key));
    }
  }
  // Ctrl and Alt with a letter.
  EXPECT_TRUE(Same(pc::ControlLetter('a'), pc::KeyStroke{0x01, 0x1E}));
  EXPECT_TRUE(Same(pc::ControlLetter('c'), pc::KeyStroke{0x03, 0x2E}));
  // The character is the letter's place in the alphabet, 26 or 0x1A for z, whereas the scan code
  // follows the key's place on the keyboard and so is not in alphabetical order.
  EXPECT_TRUE(Same(pc::ControlLetter('z'), pc::KeyStroke{0x1A, 0x2C}));
  // With Alt there is no character, and only the scan code says which letter it was.
  EXPECT_TRUE(Same(pc::AltLetter('x'), pc::KeyStroke{0, 0x2D}));
}

// Builds the key event's data with the remaining fields zeroed. The scan code stays unknown unless
// a case gives one, so most cases rest on the key code and modifiers alone.
SDL_Keysym Keysym(SDL_Keycode sym, Uint16 mod = KMOD_NONE, SDL_Scancode scancode = SDL_SCANCODE_UNKNOWN) {
  SDL_Keysym keysym{};
  keysym.sym = sym;
  keysym.mod = mod;
  keysym.scancode = scancode;
  return keysym;
}

// Several host keys may lead to one key of the table, as Return and the keypad's Enter do. The
// keypad digits are given without Num Lock and therefore act as cursor and editing keys.
TEST(WindowKeyMap, HostKeysAreTheTablesKeys) {
  struct Case {
    SDL_Keycode sym;
    Uint16 mod;
    const char* name;  // the table's key the machine gets
  };
  const Case cases[] = {
      {SDLK_UP, KMOD_NONE, "Up"},
      {SDLK_DOWN, KMOD_NONE, "Down"},
      {SDLK_LEFT, KMOD_NONE, "Left"},
      {SDLK_RIGHT, KMOD_NONE, "Right"},
      {SDLK_RETURN, KMOD_NONE, "Enter"},
      {SDLK_KP_ENTER, KMOD_NONE, "Enter"},
      {SDLK_ESCAPE, KMOD_NONE, "Esc"},
      {SDLK_ESCAPE, KMOD_LCTRL, "Esc"},
      {SDLK_BACKSPACE, KMOD_NONE, "Backspace"},
      {SDLK_TAB, KMOD_NONE, "Tab"},
      {SDLK_TAB, KMOD_LSHIFT, "ShiftTab"},
      {SDLK_HOME, KMOD_NONE, "Home"},
      {SDLK_END, KMOD_NONE, "End"},
      {SDLK_PAGEUP, KMOD_NONE, "PageUp"},
      {SDLK_PAGEDOWN, KMOD_NONE, "PageDown"},
      {SDLK_INSERT, KMOD_NONE, "Insert"},
      {SDLK_DELETE, KMOD_NONE, "Delete"},
      {SDLK_F1, KMOD_NONE, "F1"},
      {SDLK_F5, KMOD_NONE, "F5"},
      {SDLK_F10, KMOD_NONE, "F10"},
      {SDLK_KP_8, KMOD_NONE, "Up"},
      {SDLK_KP_2, KMOD_NONE, "Down"},
      {SDLK_KP_4, KMOD_NONE, "Left"},
      {SDLK_KP_6, KMOD_NONE, "Right"},
      {SDLK_KP_7, KMOD_NONE, "Home"},
      {SDLK_KP_1, KMOD_NONE, "End"},
      {SDLK_KP_9, KMOD_NONE, "PageUp"},
      {SDLK_KP_3, KMOD_NONE, "PageDown"},
      {SDLK_KP_0, KMOD_NONE, "Insert"},
      {SDLK_KP_PERIOD, KMOD_NONE, "Delete"},
  };
  for (const Case& c : cases) {
    // The key code is part of the trace because the name alone is ambiguous: "Up" is reached from
    // both the arrow and keypad 8.
    SCOPED_TRACE(std::string(c.name) + " from " + std::to_string(c.sym));
    host::MappedKey mapped = host::MapKeyDown(Keysym(c.sym, c.mod));
    ASSERT_EQ(mapped.action, host::KeyAction::kType);
    EXPECT_TRUE(Same(mapped.key, Row(c.name)->key));
  }
}

// The action kNone matters as much as the others here: where the text input delivers the
// character, typing it from the key event too would enter it twice. Num Lock turns keypad 8 from
// Up into such a character, and Alt turns Return from Enter into the fullscreen switch.
TEST(WindowKeyMap, LettersWithCtrlOrAltAndTheKeysTheWindowKeeps) {
  struct Case {
    const char* what;
    SDL_Keysym keysym;
    host::KeyAction action;
    pc::KeyStroke key;  // when typed
  };
  const Case cases[] = {
      {"Ctrl+C", Keysym(SDLK_c, KMOD_LCTRL), host::KeyAction::kType, pc::ControlLetter('c')},
      {"right Ctrl+Z", Keysym(SDLK_z, KMOD_RCTRL), host::KeyAction::kType, pc::ControlLetter('z')},
      {"left Alt+X", Keysym(SDLK_x, KMOD_LALT), host::KeyAction::kType, pc::AltLetter('x')},
      {"right Alt+X: AltGr, left to the text input", Keysym(SDLK_x, KMOD_RALT), host::KeyAction::kNone, {}},
      {"a letter alone: the text input's", Keysym(SDLK_a), host::KeyAction::kNone, {}},
      {"keypad 8 with Num Lock: the text input's", Keysym(SDLK_KP_8, KMOD_NUM), host::KeyAction::kNone, {}},
      {"Ctrl+Pause", Keysym(SDLK_PAUSE, KMOD_LCTRL, SDL_SCANCODE_PAUSE), host::KeyAction::kBreak, {}},
      {"Pause alone", Keysym(SDLK_PAUSE, KMOD_NONE, SDL_SCANCODE_PAUSE), host::KeyAction::kNone, {}},
      {"Alt+Enter", Keysym(SDLK_RETURN, KMOD_LALT), host::KeyAction::kToggleFullscreen, {}},
      {"F11", Keysym(SDLK_F11), host::KeyAction::kToggleFullscreen, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host::MappedKey mapped = host::MapKeyDown(c.keysym);
    EXPECT_EQ(mapped.action, c.action);
    // Cases with another action leave their key empty, so the stroke is compared only when one is
    // typed.
    if (c.action == host::KeyAction::kType) {
      EXPECT_TRUE(Same(mapped.key, c.key));
    }
  }
}

// The page's map holds every key of the table that has a page name, and the
// word it sends for one reaches the machine as the table's key.
TEST(PageKeyMap, PageNamesAreTheTablesKeys) {
  auto words = host::PageKeyWords();
  size_t named = 0;
  for (const pc::NamedKey& n : pc::kNamedKeys) {
    // Keys without a page name are neither looked up nor counted, and the null must not reach the
    // trace or the comparison.
    if (!n.page_name) continue;
    ++named;
    SCOPED_TRACE(n.page_name);
    auto found =
        std::find_if(words.begin(), words.end(), [&](const auto& w) { return w.page_name == n.page_name; });
    ASSERT_NE(found, words.end());
    auto decoded = host::DecodePageKey(found->word);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_FALSE(decoded->is_break);
    EXPECT_TRUE(Same(decoded->key, n.key));
    // keymap.js carries the same word under the same name.
    char entry[64];
    // The entry has to match the script's text to the letter, including the quotes, the comma and
    // lower-case hex padded to four digits: a word of 0x1b would be sought as 0x001b.
    std::snprintf(entry, sizeof entry, "'%s': 0x%04x,", n.page_name, unsigned(found->word));
    EXPECT_NE(host::PageKeyMapScript().find(entry), std::string::npos) << entry;
  }
  // The loop has found a word for each named key, so equal counts rule out extra words for keys
  // the table does not name.
  EXPECT_EQ(words.size(), named);
  // The browser's names for the keys the page's own buttons type.
  for (const char* page_name : {"ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight", "Enter", "Escape"}) {
    SCOPED_TRACE(page_name);
    EXPECT_TRUE(
        std::any_of(words.begin(), words.end(), [&](const auto& w) { return w.page_name == page_name; }));
  }
}

TEST(PageKeyMap, WordsOfCharactersLettersAndTheBreak) {
  using host::PageKey;
  // The kind sits above bit 15 and the character or letter below it, so Ctrl+C is the kind
  // kControl shifted left by 16 with 0x63 in the low bits.
  auto word = [](PageKey kind, int b) { return int(kind) << 16 | b; };
  struct Case {
    const char* what;
    int word;
    // When decoded is false, is_break and key are not looked at.
    bool decoded, is_break;
    pc::KeyStroke key;
  };
  // A word is refused when its value does not suit its kind: '1' is no letter for Ctrl, and 0x07
  // is no printable character. The break is flagged and still carries a key stroke of its own.
  const Case cases[] = {
      {"a character", word(PageKey::kCharacter, 'q'), true, false, pc::KeyForCharacter('q')},
      {"Ctrl+C", word(PageKey::kControl, 'c'), true, false, pc::ControlLetter('c')},
      {"Alt+X", word(PageKey::kAlt, 'x'), true, false, pc::AltLetter('x')},
      {"Ctrl+Break", word(PageKey::kBreak, 0), true, true, pc::kKeyCtrlBreak},
      {"Ctrl with no letter", word(PageKey::kControl, '1'), false, false, {}},
      {"a control character as a character", word(PageKey::kCharacter, 0x07), false, false, {}},
      {"no key", -1, false, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto decoded = host::DecodePageKey(c.word);
    // Stopping on a mismatch keeps the lines below from judging a result that should not exist; a
    // word refused as expected simply moves on to the next case.
    ASSERT_EQ(decoded.has_value(), c.decoded);
    if (!decoded) continue;
    EXPECT_EQ(decoded->is_break, c.is_break);
    EXPECT_TRUE(Same(decoded->key, c.key));
  }
}

}  // namespace
