// What the demo expects of its two pictures beyond the format: where the logo
// may draw, the main picture's frame around the scroll band, and the greys
// its palette holds there. Each check returns an empty string, or the rule
// the picture breaks.
#pragma once

#include <algorithm>
#include <string>

#include "lib/picture/indexed_png.h"

namespace picpack {

namespace rules_detail {

inline const uint8_t* Row(const art::IndexedPicture& p, int y) { return &p.pixels[size_t(y) * art::kWidth]; }

// The first row of first..last that is not all `value`, or -1.
inline int RowNotAll(const art::IndexedPicture& p, int first, int last, uint8_t value) {
  for (int y = first; y <= last; ++y) {
    const uint8_t* row = Row(p, y);
    if (!std::all_of(row, row + art::kWidth, [&](uint8_t v) { return v == value; })) return y;
  }
  return -1;
}

}  // namespace rules_detail

inline std::string CheckLogo(const art::IndexedPicture& logo) {
  using rules_detail::RowNotAll;
  // The logo lies in rows 53..144; above and below it the screen stays black.
  for (auto [first, last] : {std::pair{0, 52}, std::pair{145, 199}}) {
    int y = RowNotAll(logo, first, last, 0);
    if (y >= 0) {
      return "row " + std::to_string(y) +
             " is not all pixel value 0 (rows 0..52 and 145..199 of the logo must be)";
    }
  }
  return "";
}

inline std::string CheckMainPicture(const art::IndexedPicture& main) {
  using rules_detail::Row;
  using rules_detail::RowNotAll;
  // The scroll band covers rows 170..197: the frame around it is row 167 in
  // colour 52, the same line in rows 168 and 199, and black rows 169..198.
  if (RowNotAll(main, 167, 167, 52) >= 0) return "row 167 is not all pixel value 52";
  if (!std::equal(Row(main, 168), Row(main, 168) + art::kWidth, Row(main, 199)))
    return "rows 168 and 199 differ";
  int y = RowNotAll(main, 169, 198, 0);
  if (y >= 0) return "row " + std::to_string(y) + " is not all pixel value 0 (rows 169..198 must be)";
  // The scroll font draws its letters in these 14 entries.
  struct Grey {
    int entry, level;
  };
  static const Grey kGreys[] = {{0, 0},    {10, 45},  {12, 42},  {42, 13},  {45, 10},  {98, 16},  {99, 19},
                                {100, 22}, {101, 25}, {102, 28}, {103, 30}, {104, 33}, {105, 36}, {106, 39}};
  for (const Grey& g : kGreys) {
    const art::Colour& c = main.palette[size_t(g.entry)];
    const uint8_t rgb[3] = {c.r, c.g, c.b};
    if (rgb[0] != g.level || rgb[1] != g.level || rgb[2] != g.level) {
      return "palette entry " + std::to_string(g.entry) + " is (" + std::to_string(rgb[0]) + ", " +
             std::to_string(rgb[1]) + ", " + std::to_string(rgb[2]) + "); it must be the grey " +
             std::to_string(g.level) + " (DAC values)";
    }
  }
  return "";
}

}  // namespace picpack
