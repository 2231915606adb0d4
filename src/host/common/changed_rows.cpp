/*
 * Compares a frame with the kept copy row by row and updates the copy run by run, so the same
 * frame again yields no runs.
 */
#include "host/common/changed_rows.h"

#include <cstring>

namespace host {

std::vector<RowRun> TakeChangedRows(const pc::FrameImage& image, std::vector<uint32_t>& shown) {
  const size_t width = size_t(image.width), row_bytes = width * 4;
  auto differs = [&](int y) {
    return std::memcmp(image.pixels + size_t(y) * width, shown.data() + size_t(y) * width, row_bytes) != 0;
  };
  std::vector<RowRun> runs;
  for (int y = 0; y < image.height; ++y) {
    if (!differs(y)) continue;
    int end = y + 1;
    while (end < image.height && differs(end)) ++end;
    std::memcpy(shown.data() + size_t(y) * width, image.pixels + size_t(y) * width,
                size_t(end - y) * row_bytes);
    runs.push_back({y, end});
    // Row `end` matched or lies past the last row, so ++y may skip it.
    y = end;
  }
  return runs;
}

}  // namespace host
