// Fuzz target for the picture decoder: any bytes decode without reading past
// them or writing past the picture's 64,000 bytes, with one poll per token
// read, and a stream that does not reach the picture's end leaves the rest of
// the buffer as it was.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vga/vga.h"

namespace {

uint32_t polls;
void CountPoll() { ++polls; }

void Check(bool condition) {
  if (!condition) std::abort();
}

constexpr uint8_t kUntouched = 0xA5;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Exact-size copies, so that AddressSanitizer sees a byte too far either way.
  std::vector<uint8_t> source(data, data + size);
  std::vector<uint8_t> dest(kScreenBytes, kUntouched);
  polls = 0;
  DecodePicture(source.data(), uint32_t(source.size()), dest.data(), CountPoll);

  // Walk the tokens as the format has them to see where the picture ends.
  uint32_t tokens = 0, pixels = 0, i = 0;
  while (pixels < kScreenBytes && i < size) {
    uint8_t t = data[i++];
    if (t > 0xC0) {
      if (i >= size) break;
      ++i;
      pixels += t & 0x3Fu;
    } else {
      ++pixels;
    }
    ++tokens;
  }
  Check(polls == tokens);
  if (pixels < kScreenBytes) {
    for (uint32_t p = pixels; p < kScreenBytes; ++p) Check(dest[p] == kUntouched);
  }
  return 0;
}
