/*
 * Turns a 320 x 200 picture into run tokens and literal bytes, and back. The encoder starts afresh
 * at each row, and the decoder refuses a stream that breaks the row or token rules, so it can
 * check the encoder's result. Neither keeps state between calls.
 */
#include "picpack/run_length.h"

#include "lib/picture/indexed_png.h"

namespace picpack {

using art::kHeight;
using art::kPixels;
using art::kWidth;

std::vector<uint8_t> EncodePicture(const std::vector<uint8_t>& pixels) {
  std::vector<uint8_t> coded;
  for (int y = 0; y < kHeight; ++y) {
    const uint8_t* row = &pixels[size_t(y) * kWidth];
    int x = 0;
    while (x < kWidth) {
      uint8_t value = row[x];
      int n = 1;
      while (x + n < kWidth && n < 63 && row[x + n] == value) ++n;
      // A lone C5h would read back as a token, so it is stored as C1h C5h.
      if (n == 1 && value < 0xC0) {
        coded.push_back(value);
      } else {
        coded.push_back(uint8_t(0xC0 | n));
        coded.push_back(value);
      }
      x += n;
    }
  }
  return coded;
}

std::string DecodeStrictly(const std::vector<uint8_t>& coded, std::vector<uint8_t>& pixels) {
  pixels.clear();
  size_t i = 0;
  while (pixels.size() < kPixels) {
    if (i >= coded.size()) return "the coded picture ends after " + std::to_string(pixels.size()) + " pixels";
    uint8_t t = coded[i++];
    if (t == 0xC0) return "byte " + std::to_string(i - 1) + " is the token C0h";
    if (t > 0xC0) {
      if (i >= coded.size()) return "the coded picture ends inside a run token";
      size_t n = t & 0x3F;
      // As 64,000 pixels are whole rows, this also stops a run from overshooting the picture: from
      // column 300, 20 pixels fit and 21 do not.
      if (pixels.size() % kWidth + n > kWidth) {
        return "the run at byte " + std::to_string(i - 1) + " crosses the end of row " +
               std::to_string(pixels.size() / kWidth);
      }
      pixels.insert(pixels.end(), n, coded[i++]);
    } else {
      pixels.push_back(t);
    }
  }
  if (i != coded.size()) {
    return "the coded picture completes pixel 64,000 " + std::to_string(coded.size() - i) +
           " bytes before its end";
  }
  return "";
}

}  // namespace picpack
