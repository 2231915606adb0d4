// A whole headless run of the demo read back frame by frame: the scroller
// frames, found by what they show, move the band 3 pixels a frame, draw the
// embedded scroll text in the font and start it again after its last byte,
// and leave the rest of the main picture alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "assets/pictures.h"
#include "assets/scroll_font.h"
#include "pc/vga.h"
#include "run_fixture.h"
#include "scroller/scroller.h"
#include "vga/vga.h"

namespace {

constexpr int kBandTop = 170, kBandRows = 28;

// The scroll text as a stream of band columns, each a glyph column of 28
// palette indices: every glyph rounded up to whole 3-column strips, the end
// mark skipped.
std::vector<std::array<uint8_t, kBandRows>> TextColumns() {
  std::vector<std::array<uint8_t, kBandRows>> stream;
  for (size_t at = 0; ScrollText[at] != kEndMark; ++at) {
    Glyph g = LookupGlyph(ScrollText[at]);
    for (int column = 0; column < (g.Width + 2) / 3 * 3; ++column) {
      std::array<uint8_t, kBandRows> pixels{};
      if (column < g.Width)
        for (int y = 0; y < kBandRows; ++y) pixels[y] = ScrollFont[g.Offset + y * g.Width + column];
      stream.push_back(pixels);
    }
  }
  return stream;
}

uint32_t Rgb(const uint8_t* palette, uint8_t index) {
  const uint8_t* c = palette + 3 * index;
  return pc::Expand6(c[0]) << 16 | pc::Expand6(c[1]) << 8 | pc::Expand6(c[2]);
}

// The band as shown after `steps` steps: the stream's last 3 x steps columns
// at the right, repeating, black before the first.
bool BandShows(const Picture& frame, const std::vector<std::array<uint8_t, kBandRows>>& stream,
               size_t steps) {
  for (int x = 0; x < 320; ++x) {
    long s = long(3 * steps) - 320 + x;
    for (int y = 0; y < kBandRows; ++y) {
      uint8_t index = s < 0 ? 0 : stream[size_t(s) % stream.size()][y];
      if (frame.at(x, kBandTop + y) != Rgb(MainPalette, index)) return false;
    }
  }
  return true;
}

bool SameOutsideBand(const Picture& a, const Picture& b) {
  for (int y = 0; y < 200; ++y) {
    if (y >= kBandTop && y < kBandTop + kBandRows) continue;
    if (!std::equal(&a.pixels[size_t(y) * 320], &a.pixels[size_t(y) * 320 + 320], &b.pixels[size_t(y) * 320]))
      return false;
  }
  return true;
}

bool MovedThreeLeft(const Picture& before, const Picture& after) {
  for (int y = kBandTop; y < kBandTop + kBandRows; ++y)
    for (int x = 0; x < 317; ++x)
      if (after.at(x, y) != before.at(x + 3, y)) return false;
  return true;
}

TEST(ScrollerRun, TheTextMovesThreePixelsAFrameAndStartsAgainAfterItsLastByte) {
  const auto stream = TextColumns();
  const size_t cycle = stream.size() / 3;  // steps for the whole text
  // The key comes after a pass of the text and 600 steps more at 70 frames
  // a second, behind the configuration screen, the logo and the fades.
  const double key_time = 14.0 + double(cycle + 600) / 70.086;
  IntroRun run =
      RunIntro({{"INTRO_SOUND", "none"}, {"INTRO_KEYS", "0.5:Enter " + std::to_string(key_time) + ":Space"}},
               true, INTRO_EXECUTABLE, 600);
  ASSERT_EQ(run.exit_code, 0) << run.errors;

  // The main picture as the finished fade in shows it.
  std::vector<uint8_t> main(kScreenBufferBytes);
  DecodePicture(MainPicture, kMainPictureBytes, main.data(), NoPoll);
  Picture main_shown;
  main_shown.width = 320;
  main_shown.height = 200;
  for (uint32_t i = 0; i < kScreenBytes; ++i) main_shown.pixels.push_back(Rgb(MainPalette, main[i]));

  size_t shown = 0;
  while (shown < run.frame_count && !(run.Frame(shown) == main_shown)) ++shown;
  ASSERT_LT(shown, run.frame_count) << "the main picture never shows whole";

  // The first scroller frame is the one from which on every frame shows the
  // band after one more step.
  size_t first = shown + 1;
  auto follows_from = [&](size_t start) {
    for (size_t i = 0; i < 2 * 107 && start + i < run.frame_count; ++i)
      if (!BandShows(run.Frame(start + i), stream, i + 1)) return false;
    return true;
  };
  while (first < shown + 4 && !follows_from(first)) ++first;
  ASSERT_LT(first, shown + 4) << "no frame after the fade in starts the text";

  size_t frames = 0;
  Picture previous = run.Frame(first - 1);
  for (size_t f = first; f < run.frame_count; ++f, ++frames) {
    Picture frame = run.Frame(f);
    if (!SameOutsideBand(frame, main_shown)) break;  // the exit fade
    if (f > first) {
      ASSERT_TRUE(MovedThreeLeft(previous, frame)) << "frame " << f;
    }
    ASSERT_TRUE(BandShows(frame, stream, frames + 1)) << "frame " << f << ", step " << frames + 1;
    previous = std::move(frame);
  }
  // Only the exit fade after the key changes the picture outside the band.
  ASSERT_GT(frames, cycle + 500) << "frame " << first + frames
                                 << " changes the picture outside the band before the key's exit fade";

  // Once the band is full, a whole pass later it shows the same again.
  for (size_t s : {size_t(107), size_t(200), size_t(500)}) {
    if (s + cycle >= frames) continue;
    EXPECT_TRUE(run.Frame(first + s - 1) == run.Frame(first + s - 1 + cycle)) << "step " << s;
  }
  RecordProperty("first_scroller_frame", int(first));
  RecordProperty("steps_per_pass", int(cycle));
}

}  // namespace
