// The screen and palette primitives: the block copy, the retrace wait, the
// BIOS mode set, DAC access, the blackout and the text cursor shape.
#include <cstring>

#include "pc/pc.h"
#include "vga/vga.h"

namespace {
constexpr uint16_t kInputStatus = 0x3DA;
constexpr uint8_t kVerticalRetrace = 0x08;
constexpr uint16_t kDacWriteIndex = 0x3C8;
constexpr uint16_t kDacData = 0x3C9;
}  // namespace

// Chooses the direction from the two starts alone and moves one odd byte
// first: downwards the last byte, upwards the first. The words that remain
// go as one run in the same direction, as a REP MOVSW would move them; a copy
// in the direction chosen never overwrites a source byte before it is read,
// so overlapping blocks come out as through a temporary.
void MoveBlock(const void* source, void* dest, uint16_t count) {
  if (count == 0) return;
  const uint8_t* s = static_cast<const uint8_t*>(source);
  uint8_t* d = static_cast<uint8_t*>(dest);
  size_t words_bytes = count & ~1u;
  if (s < d) {
    if (count & 1) d[count - 1] = s[count - 1];
    std::memmove(d, s, words_bytes);
  } else {
    if (count & 1) *d++ = *s++;
    std::memmove(d, s, words_bytes);
  }
}

void WaitRetrace() {
  while (pc::InPort(kInputStatus) & kVerticalRetrace) {
  }
  while (!(pc::InPort(kInputStatus) & kVerticalRetrace)) {
  }
}

void SetVideoMode(uint8_t mode) {
  pc::Registers r;
  r.ax = mode;  // AH = 00h
  pc::Int10(r);
}

void ReadDac(Palette& pal) {
  pc::Registers r;
  r.ax = 0x1017;
  r.bx = 0;
  r.cx = 256;
  r.ptr = pal;
  pc::Int10(r);
}

void WriteDac(const Palette& pal) {
  WaitRetrace();
  pc::OutPort(kDacWriteIndex, 0);
  for (int i = 0; i < 768; ++i) pc::OutPort(kDacData, pal[i]);
}

void BlackOut(uint16_t first, uint16_t last, Palette& pal) {
  for (uint32_t i = 3u * first; i <= 3u * last + 2; ++i) pal[i] = 0;
  WriteDac(pal);
}

void SetTextCursor(bool visible) {
  pc::Registers r;
  r.ax = 0x0100;
  r.cx = visible ? 0x0607 : 0x2007;
  pc::Int10(r);
}

void NoPoll() {}
