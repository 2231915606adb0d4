// Small FastTracker 2 modules for the tests: one instrument whose one sample
// is a looping 32-point sine at volume 40, C-4 on 8,363 Hz.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "lib/tracker/xm.h"

namespace xmfixture {

inline xm::Sample Sine(size_t points = 32) {
  xm::Sample s;
  s.name = "sine";
  for (size_t i = 0; i < points; ++i)
    s.data.push_back(int8_t(std::lround(100 * std::sin(double(i) * M_PI / 16))));
  s.volume = 40;
  s.loop = xm::Loop::kForward;
  s.loop_length = uint32_t(points);
  return s;
}

inline xm::Module SmallModule(int patterns = 1, int channels = 2, int rows = 64) {
  xm::Module m;
  m.title = "fixture";
  m.channels = channels;
  xm::Instrument in;
  in.name = "sine";
  in.samples.push_back(Sine());
  m.instruments.push_back(in);
  for (int p = 0; p < patterns; ++p) {
    m.orders.push_back(uint8_t(p));
    m.patterns.push_back({rows, std::vector<xm::Cell>(size_t(rows * channels))});
  }
  return m;
}

inline xm::Cell& At(xm::Module& m, int pattern, int row, int channel) {
  return m.patterns[size_t(pattern)].cells[size_t(row * m.channels + channel)];
}

// FastTracker 2's notes: 1 is C-0, 49 C-4.
constexpr uint8_t kC4 = 49, kD4 = 51;

}  // namespace xmfixture
