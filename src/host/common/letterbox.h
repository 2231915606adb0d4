// Where the picture goes in the window: both video modes are shown at the
// 4:3 shape of a PC monitor, as large as the output allows, centred, with
// black bars on the sides or above and below.
#pragma once

#include <cstdint>

namespace host {

struct ScreenRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const ScreenRect&) const = default;
};

// The largest 4:3 rectangle inside an output of `width` x `height` pixels,
// centred; the bars take the odd pixel on the right or at the bottom. An
// output with no area gives an empty rectangle.
constexpr ScreenRect Letterbox(int width, int height) {
  if (width <= 0 || height <= 0) return {};
  ScreenRect r;
  if (int64_t(width) * 3 >= int64_t(height) * 4) {
    // Wider than 4:3: full height, bars left and right.
    r.height = height;
    r.width = int((int64_t(height) * 8 + 3) / 6);  // height * 4 / 3, rounded
  } else {
    // Taller than 4:3: full width, bars above and below.
    r.width = width;
    r.height = int((int64_t(width) * 6 + 4) / 8);  // width * 3 / 4, rounded
  }
  r.x = (width - r.width) / 2;
  r.y = (height - r.height) / 2;
  return r;
}

}  // namespace host
