/*
 * Reduces the wanted edge mixes to a few palette entries, then points each edge pixel at an entry.
 * The clustering works in doubles on the mixes alone; the final match works on colours as the
 * palette holds them, so the new entries must be stored before any pixel is set.
 */
#include "paintscene/edge_colours.h"

#include <algorithm>
#include <array>

#include "lib/picture/ramps.h"

namespace scene {
namespace {

using Rgb = std::array<double, 3>;

double Distance(const Rgb& a, const Rgb& b) {
  // Green weighs most and blue least, as the eye sees them.
  double dr = a[0] - b[0], dg = a[1] - b[1], db = a[2] - b[2];
  // Left squared: Nearest only compares distances, so a root would change nothing.
  return 3 * dr * dr + 4 * dg * dg + 2 * db * db;
}

// Ties keep the lowest index, and an empty list also yields 0, so callers with a colour to match
// need at least one centre.
size_t Nearest(const std::vector<Rgb>& centres, const Rgb& c) {
  size_t best = 0;
  for (size_t i = 1; i < centres.size(); ++i)
    if (Distance(centres[i], c) < Distance(centres[best], c)) best = i;
  return best;
}

}  // namespace

void FitEdgeColours(art::IndexedPicture& picture, int first, int count, const std::vector<EdgePixel>& edges,
                    const std::vector<int>& borrowed) {
  std::vector<Rgb> wanted;
  for (const EdgePixel& e : edges) wanted.push_back({e.r, e.g, e.b});
  // Start from mixes spread evenly over the brightness order, then settle
  // each entry on the mean of the mixes nearest to it (k-means).
  std::vector<Rgb> order = wanted;
  std::sort(order.begin(), order.end(),
            [](const Rgb& a, const Rgb& b) { return a[0] + a[1] + a[2] < b[0] + b[1] + b[2]; });
  std::vector<Rgb> centres(size_t(count), Rgb{0, 0, 0});
  // Both ends are included: 101 mixes and 24 entries start at sorted positions 0, 4, 8 and so on
  // up to 100. With no edges the centres stay black.
  for (int i = 0; i < count && !order.empty(); ++i)
    centres[size_t(i)] = order[(order.size() - 1) * size_t(i) / size_t(std::max(1, count - 1))];
  for (int round = 0; round < 16; ++round) {
    std::vector<Rgb> sum(centres.size(), Rgb{0, 0, 0});
    std::vector<int> members(centres.size(), 0);
    for (const Rgb& c : wanted) {
      size_t k = Nearest(centres, c);
      for (int i = 0; i < 3; ++i) sum[k][size_t(i)] += c[size_t(i)];
      ++members[k];
    }
    // A centre that drew no mixes, such as a duplicate, stays where it was, which also avoids
    // dividing by zero.
    for (size_t k = 0; k < centres.size(); ++k)
      if (members[k] > 0)
        for (int i = 0; i < 3; ++i) centres[k][size_t(i)] = sum[k][size_t(i)] / members[k];
  }

  std::vector<Rgb> choices;
  std::vector<int> entries;
  for (int k = 0; k < count; ++k) {
    const Rgb& c = centres[size_t(k)];
    art::Colour dac{art::ClampComponent(c[0]), art::ClampComponent(c[1]), art::ClampComponent(c[2])};
    picture.palette[size_t(first + k)] = dac;
    // Taken from the clamped entry, not the centre, so pixels are matched to the colour actually
    // stored.
    choices.push_back({double(dac.r), double(dac.g), double(dac.b)});
    entries.push_back(first + k);
  }
  for (int index : borrowed) {
    const art::Colour& c = picture.palette[size_t(index)];
    choices.push_back({double(c.r), double(c.g), double(c.b)});
    entries.push_back(index);
  }
  for (const EdgePixel& e : edges) picture.at(e.x, e.y) = uint8_t(entries[Nearest(choices, {e.r, e.g, e.b})]);
}

}  // namespace scene
