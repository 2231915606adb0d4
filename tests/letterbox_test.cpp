// The picture's place in the window: the largest centred 4:3 rectangle.
#include "host/common/letterbox.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace host {
namespace {

TEST(Letterbox, FitsTheLargestCentredFourByThreeRectangle) {
  struct Case {
    int width, height;
    ScreenRect expected;
  };
  const Case cases[] = {
      {640, 480, {0, 0, 640, 480}},  // the default window: exactly 4:3
      {1024, 768, {0, 0, 1024, 768}},
      {800, 480, {80, 0, 640, 480}},       // wider: bars left and right
      {1920, 1080, {240, 0, 1440, 1080}},  // a 16:9 full screen
      {2560, 1600, {213, 0, 2133, 1600}},  // 16:10; 2133.33 rounds down, odd pixel on the right
      {640, 600, {0, 60, 640, 480}},       // taller: bars above and below
      {480, 640, {0, 140, 480, 360}},      // portrait
      {641, 480, {0, 0, 640, 480}},        // one spare column goes to the right bar
      {100, 1, {49, 0, 1, 1}},             // extremes still give a visible pixel, centred
      {1, 100, {0, 49, 1, 1}},
      {0, 480, {}},  // a minimised window has no area
      {640, 0, {}},
      {-5, 480, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    EXPECT_EQ(Letterbox(c.width, c.height), c.expected);
  }
}

TEST(Letterbox, KeepsFourByThreeAndStaysInsideForEverySize) {
  for (int width = 1; width <= 700; width += 7) {
    for (int height = 1; height <= 700; height += 11) {
      SCOPED_TRACE(testing::Message() << width << " x " << height);
      ScreenRect r = Letterbox(width, height);
      ASSERT_GE(r.x, 0);
      ASSERT_GE(r.y, 0);
      ASSERT_LE(r.x + r.width, width);
      ASSERT_LE(r.y + r.height, height);
      // One side fills the output; the bars on the other are equal within a pixel.
      ASSERT_TRUE(r.width == width || r.height == height);
      ASSERT_LE(std::abs((width - r.width - r.x) - r.x), 1);
      ASSERT_LE(std::abs((height - r.height - r.y) - r.y), 1);
      // 4:3 to within the rounding of one pixel on the shorter side.
      if (r.width > 1 && r.height > 1) {
        ASSERT_LE(std::abs(r.width * 3 - r.height * 4), 4);
      }
    }
  }
}

}  // namespace
}  // namespace host
