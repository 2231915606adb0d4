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

// Chooses the direction from the two starts alone, moves one odd byte first
// and then 16-bit words, so that an overlapping copy gives the result of a
// copy through a temporary.
void MoveBlock(const void* source, void* dest, uint16_t count) {
  if (count == 0) return;
  const uint8_t* s = static_cast<const uint8_t*>(source);
  uint8_t* d = static_cast<uint8_t*>(dest);
  uint16_t words = count / 2;
  if (s < d) {
    s += count - 1;
    d += count - 1;
    if (count & 1) *d-- = *s--;
    // Downwards, a word at a time: each word's low byte lies one below.
    for (; words > 0; --words) {
      uint16_t w;
      std::memcpy(&w, s - 1, 2);
      std::memcpy(d - 1, &w, 2);
      s -= 2;
      d -= 2;
    }
  } else {
    if (count & 1) *d++ = *s++;
    for (; words > 0; --words) {
      uint16_t w;
      std::memcpy(&w, s, 2);
      std::memcpy(d, &w, 2);
      s += 2;
      d += 2;
    }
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
