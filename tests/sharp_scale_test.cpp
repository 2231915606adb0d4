// The sharp scaler on its own: what each output pixel mixes, rows redone on
// their own, and the configuration screen read at window sizes.
#include "host/common/sharp_scale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "assets/setup_data.h"
#include "pc/vga.h"

namespace {

// How much of the output each source position gets, in pixels.
std::vector<double> Share(int in, int out) {
  std::vector<double> share(size_t(in), 0.0);
  for (const auto& t : scale::SharpTaps(in, out)) {
    share[size_t(t.first)] += (256 - t.weight) / 256.0;
    share[size_t(t.second)] += t.weight / 256.0;
  }
  return share;
}

TEST(SharpScale, EverySourcePositionKeepsItsShareOfTheOutput) {
  struct Case {
    int in, out;
  };
  for (Case c : {Case{720, 640}, Case{400, 480}, Case{320, 640}, Case{200, 480}, Case{720, 1280},
                 Case{400, 960}, Case{320, 1440}, Case{200, 1080}, Case{320, 321}, Case{720, 720}}) {
    SCOPED_TRACE(testing::Message() << c.in << " -> " << c.out);
    double expected = double(c.out) / c.in;
    std::vector<double> share = Share(c.in, c.out);
    for (int i = 0; i < c.in; ++i) {
      // Interior positions: none dropped, none doubled.
      if (i == 0 || i == c.in - 1) continue;
      EXPECT_GT(share[size_t(i)], expected * 0.5) << i;
      EXPECT_LT(share[size_t(i)], expected * 1.5) << i;
    }
  }
  // A whole multiple repeats each position exactly, with no mixing.
  for (const auto& t : scale::SharpTaps(320, 960)) EXPECT_EQ(t.weight, 0u);
}

// The scaler's arithmetic spelled out: each channel mixed across, then down,
// from the taps, truncated to 8 bits at each pass.
std::vector<uint32_t> ScaleByTaps(const std::vector<uint32_t>& source, int sw, int sh, int ow, int oh) {
  auto columns = scale::SharpTaps(sw, ow), rows = scale::SharpTaps(sh, oh);
  auto mix = [](uint32_t a, uint32_t b, uint32_t w) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8)
      out |= ((((a >> shift) & 255) * (256 - w) + ((b >> shift) & 255) * w) >> 8) << shift;
    return out;
  };
  auto across = [&](int y, int x) {
    const auto& t = columns[size_t(x)];
    return mix(source[size_t(y) * sw + t.first], source[size_t(y) * sw + t.second], t.weight);
  };
  std::vector<uint32_t> out(size_t(ow) * oh);
  for (int y = 0; y < oh; ++y)
    for (int x = 0; x < ow; ++x) {
      const auto& t = rows[size_t(y)];
      out[size_t(y) * ow + x] = mix(across(t.first, x), across(t.second, x), t.weight);
    }
  return out;
}

TEST(SharpScale, RowsRedoneAloneMatchTheWholeImageAndTheTaps) {
  const int sw = 320, sh = 200;
  // An uneven size, and whole multiples across (pixels repeated, not mixed).
  for (auto [ow, oh] : {std::pair{1001, 751}, std::pair{960, 600}, std::pair{640, 480}}) {
    SCOPED_TRACE(testing::Message() << ow << "x" << oh);
    std::mt19937 random(7);
    std::vector<uint32_t> source(size_t(sw) * sh);
    for (uint32_t& p : source) p = 0xFF000000u | (random() & 0xFFFFFF);
    scale::SharpScaler scaler(sw, sh, ow, oh);
    std::vector<uint32_t> out(size_t(ow) * oh);
    scaler.ScaleRows(source.data(), 0, oh, out.data(), ow);
    ASSERT_EQ(out, ScaleByTaps(source, sw, sh, ow, oh));

    // Change source rows 57 and 58, redo only the output rows that read them.
    for (int row : {57, 58})
      for (int x = 0; x < sw; ++x) source[size_t(row) * sw + x] ^= 0x00FFFFFF;
    int first = 0, end = 0, first2 = 0, end2 = 0;
    scaler.OutputRowsOf(57, &first, &end);
    scaler.OutputRowsOf(58, &first2, &end2);
    ASSERT_LT(first, end);
    ASSERT_LE(first2, end);  // adjacent source rows give one run of output rows
    scaler.ScaleRows(source.data(), first, end2, out.data() + size_t(first) * ow, ow);
    EXPECT_EQ(out, ScaleByTaps(source, sw, sh, ow, oh));
    // The run is the few output rows under the two source rows.
    EXPECT_LE(end2 - first, 2 * oh / sh + 2);
  }
}

uint32_t Luma(uint32_t p) { return ((p >> 16 & 255) * 3 + (p >> 8 & 255) * 6 + (p & 255)) / 10; }

// Nearest-neighbour scaling, the pixel under each output pixel's centre: it
// drops or doubles whole columns at uneven factors.
void Nearest(const uint32_t* in, int iw, int ih, uint32_t* out, int ow, int oh) {
  for (int y = 0; y < oh; ++y)
    for (int x = 0; x < ow; ++x)
      out[size_t(y) * ow + x] =
          in[size_t((2 * y + 1) * ih / (2 * oh)) * iw + size_t((2 * x + 1) * iw / (2 * ow))];
}

using Scaler = void (*)(const uint32_t*, int, int, uint32_t*, int, int);

// The luminance of the screen as an ideal monitor would average it over each
// output pixel's area: the fraction of each source pixel under it.
std::vector<double> AreaAverage(const pc::FrameImage& screen, int width, int height) {
  auto weights = [](int in, int out) {
    std::vector<std::vector<std::pair<int, double>>> w{size_t(out)};
    for (int o = 0; o < out; ++o) {
      double from = double(o) * in / out, to = double(o + 1) * in / out;
      for (int i = int(from); i < in && i < to; ++i)
        w[size_t(o)].push_back({i, (std::min(to, i + 1.0) - std::max(from, double(i))) / (to - from)});
    }
    return w;
  };
  auto wx = weights(screen.width, width), wy = weights(screen.height, height);
  std::vector<double> out(size_t(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (auto [sy, fy] : wy[size_t(y)])
        for (auto [sx, fx] : wx[size_t(x)])
          out[size_t(y) * width + x] += fy * fx * Luma(screen.pixels[size_t(sy) * screen.width + sx]);
  return out;
}

// The worst character cell of the screen scaled to `width` x `height`: the
// largest difference in any one pixel column of the cell's area between the
// ink the scaler put there and the ink the ideal average puts there, as a
// fraction of a full column of white.
double WorstCell(const pc::FrameImage& screen, int width, int height, Scaler scaler) {
  std::vector<uint32_t> scaled(size_t(width) * height);
  scaler(screen.pixels, screen.width, screen.height, scaled.data(), width, height);
  std::vector<double> ideal = AreaAverage(screen, width, height);
  double worst = 0;
  for (int cell = 0; cell < 80 * 25; ++cell) {
    int x0 = cell % 80 * width / 80, x1 = (cell % 80 + 1) * width / 80;
    int y0 = cell / 80 * height / 25, y1 = (cell / 80 + 1) * height / 25;
    for (int x = x0; x < x1; ++x) {
      double got = 0, want = 0;
      for (int y = y0; y < y1; ++y) {
        got += Luma(scaled[size_t(y) * width + x]);
        want += ideal[size_t(y) * width + x];
      }
      worst = std::max(worst, std::abs(got - want) / ((y1 - y0) * 255.0));
    }
  }
  return worst;
}

TEST(SharpScale, TheConfigurationScreenReadsAtWindowSizes) {
  pc::Vga vga;
  std::memcpy(vga.text.data(), SetupScreenImage, vga.text.size());
  vga.cursor_start = 0x20;  // hidden, as the screen keeps it
  pc::FrameImage screen = vga.Compose(0);
  ASSERT_EQ(screen.width, 720);
  // The sharp scaler stays within 0.1 of the ideal in every column of every
  // cell; a dropped or doubled column is off by more than 0.2.
  for (auto [w, h] : {std::pair{640, 480}, std::pair{800, 600}, std::pair{1024, 768}, std::pair{1280, 960}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    EXPECT_LT(WorstCell(screen, w, h, scale::SharpScale), 0.1);
    EXPECT_GT(WorstCell(screen, w, h, Nearest), 0.2) << "the measure misses a dropped column";
  }
}

}  // namespace
