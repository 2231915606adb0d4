// The painters' colour ramps: palette entries blended between key colours,
// and ordered dithering between neighbouring entries of a ramp.
#pragma once

#include <cstdint>
#include <vector>

#include "lib/picture/indexed_png.h"

namespace art {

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

}  // namespace art
