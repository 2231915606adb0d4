// The BIOS keyboard buffer (0040:001Eh): 16 slots of character and scan code,
// of which 15 can hold keys; a key typed into a full buffer is lost, and the
// BIOS beeps. Ctrl+Break does not enter the buffer as a key here: it sets the
// break flag that DOS and the console library check.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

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

// Keys by the names the machine settings use.
std::optional<KeyStroke> KeyByName(const char* name);
constexpr KeyStroke kKeyUp{0, 0x48}, kKeyDown{0, 0x50}, kKeyLeft{0, 0x4B}, kKeyRight{0, 0x4D};
constexpr KeyStroke kKeyEnter{0x0D, 0x1C}, kKeyEscape{0x1B, 0x01}, kKeySpace{0x20, 0x39};
constexpr KeyStroke kKeyCtrlC{0x03, 0x2E};
// Ctrl+Break: the BIOS's 0000h entry; typing it raises the break instead.
constexpr KeyStroke kKeyCtrlBreak{0, 0};
constexpr bool IsBreak(KeyStroke k) { return k.character == 0 && k.scan == 0; }
// A printable character with the scan code of its key on a US keyboard.
KeyStroke KeyForCharacter(char c);

}  // namespace pc
