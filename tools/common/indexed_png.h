// The two picture painters share this: a 320 x 200 picture of palette indices
// with its 256-entry palette on the DAC's 6-bit scale, written as an 8-bit
// indexed PNG whose PLTE components are v << 2 | v >> 4, so that c >> 2 gives
// the DAC value back exactly.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/palette_png.h"

namespace art {

constexpr int kWidth = 320, kHeight = 200;

struct Colour {
  uint8_t r = 0, g = 0, b = 0;  // DAC components, 0..63
};

struct IndexedPicture {
  std::vector<uint8_t> pixels = std::vector<uint8_t>(kWidth * kHeight, 0);
  std::array<Colour, 256> palette{};

  uint8_t& at(int x, int y) { return pixels[y * kWidth + x]; }
  uint8_t at(int x, int y) const { return pixels[y * kWidth + x]; }
};

inline uint8_t ClampComponent(double v) {
  if (v < 0) return 0;
  if (v > 63) return 63;
  return static_cast<uint8_t>(v + 0.5);
}

inline Colour Mix(Colour a, Colour b, double t) {
  return {ClampComponent(a.r + (b.r - a.r) * t), ClampComponent(a.g + (b.g - a.g) * t),
          ClampComponent(a.b + (b.b - a.b) * t)};
}

// A smooth ramp through the given key colours, spread evenly over `count`
// palette entries starting at `first`.
inline void FillRamp(IndexedPicture& picture, int first, int count, const std::vector<Colour>& keys) {
  for (int i = 0; i < count; ++i) {
    double pos = count == 1 ? 0.0 : static_cast<double>(i) * (keys.size() - 1) / (count - 1);
    size_t k = static_cast<size_t>(pos);
    if (k >= keys.size() - 1) k = keys.size() - 2;
    picture.palette[first + i] = Mix(keys[k], keys[k + 1], pos - k);
  }
}

// 8 x 8 ordered-dither threshold in [0, 1).
inline double Bayer8(int x, int y) {
  static constexpr uint8_t kMatrix[8][8] = {{0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
                                            {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
                                            {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
                                            {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};
  return (kMatrix[y & 7][x & 7] + 0.5) / 64.0;
}

// The entry of a ramp for a position t in [0, 1], dithered between the two
// nearest entries by the ordered threshold of the pixel. With a `spread`
// below 1 only positions near the middle between two entries are dithered,
// the rest take the nearer entry: fewer mixed pixels, longer runs.
inline uint8_t RampEntry(int first, int count, double t, int x, int y, double spread = 1.0) {
  if (t < 0) t = 0;
  if (t > 1) t = 1;
  double pos = t * (count - 1);
  int base = static_cast<int>(pos);
  double fraction = (pos - base - 0.5) / spread + 0.5;
  if (base < count - 1 && fraction > Bayer8(x, y)) ++base;
  return static_cast<uint8_t>(first + base);
}

inline bool WriteIndexedPng(const std::string& path, const IndexedPicture& picture) {
  std::array<png_color, 256> plte{};
  for (int i = 0; i < 256; ++i) {
    const Colour& c = picture.palette[i];
    plte[i] = {palette_png::ExpandDac(c.r), palette_png::ExpandDac(c.g), palette_png::ExpandDac(c.b)};
  }
  try {
    palette_png::Write(path, kWidth, kHeight, picture.pixels, plte);
  } catch (const std::runtime_error& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return false;
  }
  return true;
}

// Palette entries must be DAC values; a painter calls this before writing.
inline bool PaletteInRange(const IndexedPicture& picture) {
  for (int i = 0; i < 256; ++i) {
    const Colour& c = picture.palette[i];
    if (c.r > 63 || c.g > 63 || c.b > 63) {
      std::fprintf(stderr, "palette entry %d lies outside 0..63\n", i);
      return false;
    }
  }
  return true;
}

}  // namespace art
