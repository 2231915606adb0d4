// The BIOS keyboard buffer (0040:001Eh): 16 slots of character and scan code,
// of which 15 can hold keys; a key typed into a full buffer is lost, and the
// BIOS beeps. Ctrl+Break does not enter the buffer as a key here: it sets the
// break flag that DOS and the console library check.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace pc {

struct KeyStroke {
  uint8_t character = 0;  // ASCII, 0 for an extended key
  uint8_t scan = 0;       // the key's scan code
};

class Keyboard {
 public:
  static constexpr int kCapacity = 15;

  // A key arrives from the keyboard; false when the buffer was full.
  bool Type(KeyStroke key);
  void Break() { break_pending_ = true; }

  bool Waiting() const { return head_ != tail_; }
  std::optional<KeyStroke> Peek() const;
  std::optional<KeyStroke> Take();
  // How many keys the program has taken since the machine started.
  uint64_t taken() const { return taken_; }
  void Clear() { head_ = tail_; }
  int Count() const { return (tail_ - head_ + kSlots) % kSlots; }

  bool break_pending() const { return break_pending_; }
  void ClearBreak() { break_pending_ = false; }

 private:
  static constexpr int kSlots = kCapacity + 1;
  std::array<KeyStroke, kSlots> slots_{};
  int head_ = 0, tail_ = 0;
  uint64_t taken_ = 0;
  bool break_pending_ = false;
};

constexpr KeyStroke kKeyUp{0, 0x48}, kKeyDown{0, 0x50}, kKeyLeft{0, 0x4B}, kKeyRight{0, 0x4D};
constexpr KeyStroke kKeyEnter{0x0D, 0x1C}, kKeyEscape{0x1B, 0x01}, kKeySpace{0x20, 0x39};
constexpr KeyStroke kKeyCtrlC{0x03, 0x2E};
// Ctrl+Break: the BIOS's 0000h entry; typing it raises the break instead.
constexpr KeyStroke kKeyCtrlBreak{0, 0};
constexpr bool IsBreak(KeyStroke k) { return k.character == 0 && k.scan == 0; }

// The keys that hosts pass by name rather than as typed characters, in one
// table for every host: the machine settings (INTRO_KEYS) take the names
// marked so, the window maps its host keys onto the names, and the page's
// map is generated from the browser's names. Each gives what the BIOS
// reports: the character, 0 for a key without one, and the scan code.
struct NamedKey {
  const char* name;
  bool in_settings;       // INTRO_KEYS takes the name
  const char* page_name;  // the page's name: the browser's for the key, or nullptr
  KeyStroke key;
};
inline constexpr NamedKey kNamedKeys[] = {
    {"Up", true, "ArrowUp", kKeyUp},
    {"Down", true, "ArrowDown", kKeyDown},
    {"Left", true, "ArrowLeft", kKeyLeft},
    {"Right", true, "ArrowRight", kKeyRight},
    {"Enter", true, "Enter", kKeyEnter},
    {"Esc", true, "Escape", kKeyEscape},
    {"Space", true, nullptr, kKeySpace},  // hosts type it as a character
    {"CtrlC", true, nullptr, kKeyCtrlC},
    {"CtrlBreak", true, nullptr, kKeyCtrlBreak},
    {"Backspace", false, "Backspace", {0x08, 0x0E}},
    {"Tab", false, "Tab", {0x09, 0x0F}},
    {"ShiftTab", false, "Shift+Tab", {0, 0x0F}},
    {"Home", false, "Home", {0, 0x47}},
    {"End", false, "End", {0, 0x4F}},
    {"PageUp", false, "PageUp", {0, 0x49}},
    {"PageDown", false, "PageDown", {0, 0x51}},
    {"Insert", false, "Insert", {0, 0x52}},
    {"Delete", false, "Delete", {0, 0x53}},
    {"F1", false, "F1", {0, 0x3B}},
    {"F2", false, "F2", {0, 0x3C}},
    {"F3", false, "F3", {0, 0x3D}},
    {"F4", false, "F4", {0, 0x3E}},
    {"F5", false, "F5", {0, 0x3F}},
    {"F6", false, "F6", {0, 0x40}},
    {"F7", false, "F7", {0, 0x41}},
    {"F8", false, "F8", {0, 0x42}},
    {"F9", false, "F9", {0, 0x43}},
    {"F10", false, "F10", {0, 0x44}},
};

// The key of the table named `name` (any of its names, not only the
// settings'), found at build time: a name the table lacks does not compile.
consteval KeyStroke NamedKeyStroke(std::string_view name) {
  for (const NamedKey& n : kNamedKeys) {
    if (name == n.name) return n.key;
  }
  std::abort();  // not a constant: the build stops here
}
// Keys by the names the machine settings use: the table's settings names,
// or one printable character.
std::optional<KeyStroke> KeyByName(const char* name);
// A printable character with the scan code of its key on a US keyboard.
KeyStroke KeyForCharacter(char c);
// A letter a-z typed with Ctrl: its control character 01h-1Ah; with Alt: 0.
// Both with the letter's scan code, as the BIOS reports them.
KeyStroke ControlLetter(char letter);
KeyStroke AltLetter(char letter);

}  // namespace pc
