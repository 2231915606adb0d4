// The text console library of a DOS compiler: a current text attribute,
// output written straight into the text screen at the BIOS cursor, keys read
// through the BIOS, and Ctrl+Break checked at every write and key read.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc {

class Machine;

class Console {
 public:
  uint8_t attribute = 0x07;  // TextAttr: foreground in bits 0-3, background 4-6, blink 7

  void TextColor(uint8_t colour) { attribute = uint8_t((attribute & 0x70) | (colour & 0x8F)); }
  void TextBackground(uint8_t colour) { attribute = uint8_t((attribute & 0x8F) | ((colour & 7) << 4)); }
  void GotoXY(Machine& m, uint8_t x, uint8_t y);
  uint16_t Write(Machine& m, const char* text, size_t length);
  bool KeyPressed(Machine& m);
  char ReadKey(Machine& m);

 private:
  void CheckBreak(Machine& m);
  uint8_t pending_scan_ = 0;  // the scan code that follows an extended key's 0
};

}  // namespace pc
