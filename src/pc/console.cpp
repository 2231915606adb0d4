// The console library writes characters and attributes straight into the
// text screen at the BIOS cursor and reads keys through the BIOS. Its
// Ctrl+Break handler only sets a flag; the break is acted on at the next
// write or key read, as the compiler's library does.
#include "pc/console.h"

#include "pc/machine.h"

namespace pc {

void Console::GotoXY(Machine& m, uint8_t x, uint8_t y) {
  if (x < 1 || x > Vga::kTextColumns || y < 1 || y > Vga::kTextLines) return;
  m.vga.cursor_column = uint8_t(x - 1);
  m.vga.cursor_line = uint8_t(y - 1);
}

void Console::CheckBreak(Machine& m) {
  if (!m.keyboard.break_pending()) return;
  m.keyboard.ClearBreak();
  m.keyboard.Clear();
  pending_scan_ = 0;
  for (char c : {'^', 'C', '\r', '\n'}) m.vga.Teletype(uint8_t(c), attribute);
  m.runtime.Halt(m, 255);
}

uint16_t Console::Write(Machine& m, const char* text, size_t length) {
  CheckBreak(m);
  Vga& vga = m.vga;
  for (size_t i = 0; i < length; ++i) {
    uint8_t c = uint8_t(text[i]);
    if (c == 7 || c == 8 || c == 10 || c == 13) {
      vga.Teletype(c, attribute);
      continue;
    }
    int cell = (vga.cursor_line * Vga::kTextColumns + vga.cursor_column) * 2;
    vga.text[cell] = c;
    vga.text[cell + 1] = attribute;
    if (++vga.cursor_column == Vga::kTextColumns) {
      vga.cursor_column = 0;
      vga.Teletype(10, attribute);
    }
  }
  return 0;
}

bool Console::KeyPressed(Machine& m) {
  m.Sync();
  // A Ctrl+Break leaves a 0000h entry in the BIOS buffer, which reads as a key.
  if (pending_scan_ != 0 || m.keyboard.Waiting() || m.keyboard.break_pending()) return true;
  m.StatusFoundNoKey();
  return false;
}

char Console::ReadKey(Machine& m) {
  if (pending_scan_ != 0) {
    char scan = char(pending_scan_);
    pending_scan_ = 0;
    return scan;
  }
  for (;;) {
    CheckBreak(m);
    m.Sync();
    if (auto key = m.keyboard.Take()) {
      if (key->character == 0) pending_scan_ = key->scan;
      return char(key->character);
    }
    m.WaitForKey();
  }
}

}  // namespace pc
