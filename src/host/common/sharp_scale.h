// Sharp scaling of a frame to any output size, for every place that shows or
// records the machine's picture larger or smaller than it is made.
//
// Each axis is first enlarged by the whole factor nearest the scale (pixels
// repeated, so edges stay hard), then filtered linearly to the output size. Every source column and row keeps
// its share of the output: none is dropped or doubled, as nearest-neighbour scaling by an uneven factor would
// do. The enlarged image is never built; each output pixel mixes at most two source pixels per axis. ARGB8888
// in and out, no host call, the same result on every machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace scale {

class SharpScaler {
 public:
  SharpScaler() = default;
  // The plan for one source size and one output size (both at least 1 x 1).
  SharpScaler(int source_width, int source_height, int out_width, int out_height);

  int source_width() const { return int(source_columns_); }
  int source_height() const { return int(source_rows_); }
  int out_width() const { return int(columns_.size()); }
  int out_height() const { return int(rows_.size()); }

  // The output rows that read source row `row`: [*first, *end). Output rows
  // outside it do not change when only that source row does.
  void OutputRowsOf(int row, int* first, int* end) const;

  // Writes output rows [first_row, end_row) from `source` (packed rows of
  // source_width pixels) to `out`, whose row first_row starts at `out` and
  // whose rows are `out_pitch` pixels apart.
  void ScaleRows(const uint32_t* source, int first_row, int end_row, uint32_t* out, ptrdiff_t out_pitch);

  // The two source pixels an output position mixes, and the second's weight
  // out of 256 (0 when both are the same pixel).
  struct Tap {
    int32_t first = 0, second = 0;
    uint32_t weight = 0;
  };

 private:
  // Source row `row` scaled across, made unless held; the slot it takes is
  // not the one holding row `keep`.
  const uint32_t* ScaledSourceRow(const uint32_t* source, int row, int keep);

  size_t source_columns_ = 0, source_rows_ = 0;
  std::vector<Tap> columns_, rows_;
  std::vector<int> first_output_row_, end_output_row_;  // per source row
  int repeat_ = 0;  // the output width as a whole multiple of the source's, or 0
  // Two source rows scaled across, reused while consecutive output rows
  // read them; valid within one ScaleRows call.
  std::vector<uint32_t> scaled_[2];
  int scaled_row_[2] = {-1, -1};
};

// The taps of one axis: `in` positions onto `out` positions.
std::vector<SharpScaler::Tap> SharpTaps(int in, int out);

// The whole image at once, into packed rows of out_width pixels.
void SharpScale(const uint32_t* source, int source_width, int source_height, uint32_t* out, int out_width,
                int out_height);

}  // namespace scale
