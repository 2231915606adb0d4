// Smoothing by hand, done by program: where a body meets the sky (or another
// body) within one pixel, the pixel should show the mix of both, the way a
// 1993 artist placed in-between colours along an edge. The painter collects
// the mix each edge pixel wants; FitEdgeColours spends a few free palette
// entries on the mixes that occur most and gives every edge pixel the nearest
// entry among those and the ramps it may borrow from.
#pragma once

#include <vector>

#include "lib/picture/indexed_png.h"

namespace scene {

struct EdgePixel {
  int x, y;
  double r, g, b;  // the wanted colour, DAC scale
};

// Fills entries first..first + count - 1 and sets every edge pixel to the
// nearest of them and of `borrowed` (entries already in the palette).
void FitEdgeColours(art::IndexedPicture& picture, int first, int count, const std::vector<EdgePixel>& edges,
                    const std::vector<int>& borrowed);

}  // namespace scene
