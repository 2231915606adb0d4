#include "host/common/sharp_scale.h"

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

// The same for two pixels side by side in 64 bits.
inline uint64_t MixPair(uint64_t a, uint64_t b, uint64_t w) {
  constexpr uint64_t kLanes = 0x00FF00FF00FF00FFull;
  uint64_t rb = (((a & kLanes) * (256 - w) + (b & kLanes) * w) >> 8) & kLanes;
  uint64_t ag = (((a >> 8) & kLanes) * (256 - w) + ((b >> 8) & kLanes) * w) & (kLanes << 8);
  return rb | ag;
}

// Row `out` of `width` pixels mixed from rows a and b, b weighing `w`/256.
void MixRows(const uint32_t* a, const uint32_t* b, uint32_t w, uint32_t* out, size_t width) {
  size_t x = 0;
  for (; x + 2 <= width; x += 2) {
    uint64_t pa, pb;
    std::memcpy(&pa, a + x, 8);
    std::memcpy(&pb, b + x, 8);
    uint64_t mixed = MixPair(pa, pb, w);
    std::memcpy(out + x, &mixed, 8);
  }
  if (x < width) out[x] = Mix(a[x], b[x], w);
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
  if (source_width > 0 && out_width % source_width == 0) repeat_ = out_width / source_width;
  // Taps only move forward, so the output rows reading a source row are one run.
  first_output_row_.assign(source_rows_, int(rows_.size()));
  end_output_row_.assign(source_rows_, 0);
  for (int y = 0; y < int(rows_.size()); ++y) {
    for (int32_t row : {rows_[size_t(y)].first, rows_[size_t(y)].second}) {
      first_output_row_[size_t(row)] = std::min(first_output_row_[size_t(row)], y);
      end_output_row_[size_t(row)] = y + 1;
    }
  }
}

void SharpScaler::OutputRowsOf(int row, int* first, int* end) const {
  *first = first_output_row_[size_t(row)];
  *end = std::max(end_output_row_[size_t(row)], *first);
}

const uint32_t* SharpScaler::ScaledSourceRow(const uint32_t* source, int row, int keep) {
  for (int s = 0; s < 2; ++s)
    if (scaled_row_[s] == row) return scaled_[s].data();
  const int slot = scaled_row_[0] == keep ? 1 : 0;
  const uint32_t* in = source + size_t(row) * source_columns_;
  uint32_t* out = scaled_[slot].data();
  if (repeat_ > 0) {
    // A whole multiple: each source pixel `repeat_` times, nothing mixed.
    if (repeat_ == 2) {
      for (size_t x = 0; x < source_columns_; ++x) out[2 * x] = out[2 * x + 1] = in[x];
    } else {
      uint32_t* at = out;
      for (size_t x = 0; x < source_columns_; ++x)
        for (int k = 0; k < repeat_; ++k) *at++ = in[x];
    }
  } else {
    for (size_t x = 0; x < columns_.size(); ++x) {
      const Tap& t = columns_[x];
      out[x] = t.weight == 0 ? in[t.first] : Mix(in[t.first], in[t.second], t.weight);
    }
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
    MixRows(upper, lower, t.weight, out, width);
  }
}

void SharpScale(const uint32_t* source, int source_width, int source_height, uint32_t* out, int out_width,
                int out_height) {
  SharpScaler scaler(source_width, source_height, out_width, out_height);
  scaler.ScaleRows(source, 0, out_height, out, out_width);
}

}  // namespace scale
