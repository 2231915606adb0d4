// Reads a 320 x 200 picture stored as an 8-bit indexed PNG with a 256-entry
// palette whose components are 6-bit DAC values expanded to 8 bits.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace picpack {

constexpr int kWidth = 320, kHeight = 200;
constexpr size_t kPixels = size_t(kWidth) * kHeight;

struct IndexedPicture {
  std::vector<uint8_t> pixels;     // 64,000 palette indices, row after row
  std::array<uint8_t, 768> dac{};  // 256 entries, red, green, blue, each 0..63
};

// Throws std::runtime_error with a message that names the file and what is
// wrong with it.
IndexedPicture ReadIndexedPng(const std::string& path);

// The 6-bit DAC value that `c8` expands from (v << 2 | v >> 4), or -1 when
// `c8` is not such an expansion.
int DacValueOf(uint8_t c8);

}  // namespace picpack
