// The rows of a frame that differ from the picture shown before it, for a
// backend that keeps its own copy of what it showed (the video recorder
// scales only those rows again).
#pragma once

#include <cstdint>
#include <vector>

#include "pc/vga.h"

namespace host {

struct RowRun {
  int first = 0, end = 0;  // rows [first, end)
  bool operator==(const RowRun&) const = default;
};

// The runs of consecutive rows in which `image` differs from `shown`, a
// picture of the same size, in order; copies those rows into `shown`.
std::vector<RowRun> TakeChangedRows(const pc::FrameImage& image, std::vector<uint32_t>& shown);

}  // namespace host
