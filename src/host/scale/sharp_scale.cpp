#include "host/scale/sharp_scale.h"

#include <algorithm>
#include <cstring>

namespace scale {
namespace {

// a and b mixed, b weighing `w` out of 256: red with blue and alpha with
// green go through in pairs, each lane's product fitting in 16 bits.
inline uint32_t Mix(uint32_t a, uint32_t b, uint32_t w) {
  uint32_t rb = (((a & 0xFF00FFu) * (256 - w) + (b & 0xFF00FFu) * w) >> 8) & 0xFF00FFu;
  uint32_t ag = (((a >> 8) & 0xFF00FFu) * (256 - w) + ((b >> 8) & 0xFF00FFu) * w) & 0xFF00FF00u;
  return rb | ag;
}

}  // namespace

std::vector<SharpScaler::Tap> SharpTaps(int in, int out) {
  std::vector<SharpScaler::Tap> taps(size_t(std::max(out, 0)));
  if (in <= 0 || out <= 0) return taps;
  // The whole factor nearest the scale: the filter then mixes neighbours at
  // a ratio between 2/3 and 2, where it follows the ideal area average
  // closely (further down, or up from 1 to 2, edges turn soft).
  const int64_t factor = std::max(1, (2 * out + in) / (2 * in));
  const int64_t enlarged = factor * in;
  for (int i = 0; i < out; ++i) {
    // The centre of output pixel i in enlarged pixels, less half a pixel,
    // in 1/256ths: the linear filter's position.
    int64_t position = (int64_t(2 * i + 1) * enlarged * 256) / (2 * int64_t(out)) - 128;
    position = std::max<int64_t>(position, 0);
    int64_t left = position >> 8;
    int64_t right = std::min(left + 1, enlarged - 1);
    SharpScaler::Tap& tap = taps[size_t(i)];
    tap.first = int32_t(left / factor);
    tap.second = int32_t(right / factor);
    tap.weight = tap.first == tap.second ? 0 : uint32_t(position & 255);
    if (tap.weight == 0) tap.second = tap.first;
  }
  return taps;
}

SharpScaler::SharpScaler(int source_width, int source_height, int out_width, int out_height)
    : source_columns_(size_t(source_width)),
      source_rows_(size_t(source_height)),
      columns_(SharpTaps(source_width, out_width)),
      rows_(SharpTaps(source_height, out_height)) {
  for (auto& row : scaled_) row.resize(columns_.size());
}

void SharpScaler::OutputRowsOf(int row, int* first, int* end) const {
  // Taps only move forward, so the rows reading `row` are one run.
  auto reads = [row](const Tap& t) { return t.first == row || t.second == row; };
  auto begin = std::find_if(rows_.begin(), rows_.end(), reads);
  auto stop = std::find_if_not(begin, rows_.end(), reads);
  *first = int(begin - rows_.begin());
  *end = int(stop - rows_.begin());
}

const uint32_t* SharpScaler::ScaledSourceRow(const uint32_t* source, int row, int keep) {
  for (int s = 0; s < 2; ++s)
    if (scaled_row_[s] == row) return scaled_[s].data();
  const int slot = scaled_row_[0] == keep ? 1 : 0;
  const uint32_t* in = source + size_t(row) * source_columns_;
  uint32_t* out = scaled_[slot].data();
  for (size_t x = 0; x < columns_.size(); ++x) {
    const Tap& t = columns_[x];
    out[x] = t.weight == 0 ? in[t.first] : Mix(in[t.first], in[t.second], t.weight);
  }
  scaled_row_[slot] = row;
  return out;
}

void SharpScaler::ScaleRows(const uint32_t* source, int first_row, int end_row, uint32_t* out,
                            ptrdiff_t out_pitch) {
  scaled_row_[0] = scaled_row_[1] = -1;  // the source may have changed since the last call
  const size_t width = columns_.size();
  for (int y = first_row; y < end_row; ++y, out += out_pitch) {
    const Tap& t = rows_[size_t(y)];
    const uint32_t* upper = ScaledSourceRow(source, t.first, t.second);
    if (t.weight == 0) {
      std::memcpy(out, upper, width * sizeof(uint32_t));
      continue;
    }
    const uint32_t* lower = ScaledSourceRow(source, t.second, t.first);
    for (size_t x = 0; x < width; ++x) out[x] = Mix(upper[x], lower[x], t.weight);
  }
}

void SharpScale(const uint32_t* source, int source_width, int source_height, uint32_t* out, int out_width,
                int out_height) {
  SharpScaler scaler(source_width, source_height, out_width, out_height);
  scaler.ScaleRows(source, 0, out_height, out, out_width);
}

}  // namespace scale
