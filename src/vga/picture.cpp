// The run-length picture decoder. A token byte up to C0h is one pixel of that
// value; C1h..FFh is a run of (t AND 3Fh) pixels of the value in the next byte.
#include <cstdint>
#include <cstring>

#include "vga/vga.h"

// Expands tokens until pixel 64,000 is complete, one block fill per run and
// one Poll per token. The stream is trusted no further than its length and
// the picture's size: a run that would carry past pixel 64,000 is clipped
// there and the decode stops; input that ends before the picture is complete
// (a run token without its value included) stops the decode and leaves the
// rest of dest as it was.
void DecodePicture(const uint8_t* source, uint32_t source_length, uint8_t* dest, PollProc poll) {
  uint32_t i = 0;
  uint32_t o = 0;
  while (o < kScreenBytes) {
    if (i >= source_length) return;
    uint8_t t = source[i++];
    if (t > 0xC0) {
      if (i >= source_length) return;
      uint8_t v = source[i++];
      uint32_t n = t & 0x3Fu;
      if (n > kScreenBytes - o) n = kScreenBytes - o;
      std::memset(dest + o, v, n);
      o += n;
    } else {
      dest[o++] = t;
    }
    poll();
  }
}
