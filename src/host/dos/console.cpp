// The console library: characters and attributes written straight into the
// text screen at the BIOS cursor, control characters and the cursor through
// the video BIOS, keys through the keyboard BIOS. Ctrl+Break (INT 1Bh) only
// sets a flag; it is acted on at the next write or key read.
#include "host/dos/dos.h"
#include "pc/pc.h"

namespace {
constexpr uint32_t kBiosCursor = 0x450;  // page 0: column, line
constexpr uint8_t kColumns = 80, kLines = 25;

uint8_t Attribute = 0x07;
uint8_t PendingScan;  // the scan code that follows an extended key's 0

uint8_t& CursorColumn() { return *dos::Linear(kBiosCursor); }
uint8_t& CursorLine() { return *dos::Linear(kBiosCursor + 1); }

void PlaceCursor() {
  pc::Registers r;
  r.ax = 0x0200;
  r.dx = uint16_t(CursorLine() << 8 | CursorColumn());
  pc::Int10(r);
}

// Bell, backspace, line feed (scrolling at the bottom) and carriage return,
// as the BIOS teletype does them.
void Teletype(uint8_t c) {
  PlaceCursor();
  pc::Registers r;
  r.ax = uint16_t(0x0E00 | c);
  pc::Int10(r);
}

void CheckBreak() {
  if (dos_break_flag != 1) return;
  dos_break_flag = 0;
  for (;;) {  // the keyboard emptied
    pc::Registers r;
    r.ax = 0x0100;
    pc::Int16(r);
    if (r.zero) break;
    r.ax = 0x0000;
    pc::Int16(r);
  }
  PendingScan = 0;
  for (const char* c = "^C\r\n"; *c; ++c) Teletype(uint8_t(*c));
  pc::Halt(255);
}
}  // namespace

namespace pc::console {

void TextColor(uint8_t colour) { Attribute = uint8_t((Attribute & 0x70) | (colour & 0x8F)); }
void TextBackground(uint8_t colour) { Attribute = uint8_t((Attribute & 0x8F) | ((colour & 7) << 4)); }

void GotoXY(uint8_t x, uint8_t y) {
  if (x < 1 || x > kColumns || y < 1 || y > kLines) return;
  CursorColumn() = uint8_t(x - 1);
  CursorLine() = uint8_t(y - 1);
  PlaceCursor();
}

uint16_t Write(const char* text, size_t length) {
  CheckBreak();
  uint8_t* screen = TextScreen();
  for (size_t i = 0; i < length; ++i) {
    uint8_t c = uint8_t(text[i]);
    if (c == 7 || c == 8 || c == 10 || c == 13) {
      Teletype(c);
      continue;
    }
    int cell = (CursorLine() * kColumns + CursorColumn()) * 2;
    screen[cell] = c;
    screen[cell + 1] = Attribute;
    if (++CursorColumn() == kColumns) {
      CursorColumn() = 0;
      Teletype(10);
    }
  }
  PlaceCursor();
  return 0;
}

bool KeyPressed() {
  if (PendingScan != 0 || dos_break_flag == 1) return true;
  Registers r;
  r.ax = 0x0100;
  Int16(r);
  return !r.zero;
}

char ReadKey() {
  if (PendingScan != 0) {
    char scan = char(PendingScan);
    PendingScan = 0;
    return scan;
  }
  CheckBreak();
  Registers r;
  r.ax = 0x0000;
  Int16(r);
  CheckBreak();
  if (r.al() == 0) PendingScan = r.ah();
  return char(r.al());
}

}  // namespace pc::console
