// A whole run of the demo, headless and silent, read back frame by frame:
// the logo's fade from white, its hold and fade to black, the main picture's
// fade in, and the fade to black after the key, each found by what it shows.
// Every step of a fade is checked pixel for pixel against the picture under
// the palette that step must have written.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <vector>

#include "assets/pictures.h"
#include "pc/vga.h"
#include "run_fixture.h"
#include "vga/vga.h"

namespace {

using Dac = std::array<uint8_t, 768>;
constexpr int kBandFirst = 170, kBandLast = 197;

std::vector<uint8_t> Decoded(const uint8_t* coded, uint32_t length) {
  std::vector<uint8_t> pixels(kScreenBufferBytes);
  DecodePicture(coded, length, pixels.data(), NoPoll);
  pixels.resize(kScreenBytes);
  return pixels;
}

Dac PaletteOf(const uint8_t* palette) {
  Dac dac;
  std::memcpy(dac.data(), palette, dac.size());
  return dac;
}

Dac Map(const Dac& dac, const std::function<int(uint8_t)>& f) {
  Dac out;
  for (size_t i = 0; i < out.size(); ++i) out[i] = uint8_t(f(dac[i]));
  return out;
}

// The picture the monitor shows for `pixels` under `dac`.
Picture Shown(const std::vector<uint8_t>& pixels, const Dac& dac) {
  Picture p;
  p.width = 320;
  p.height = 200;
  p.pixels.resize(pixels.size());
  for (size_t i = 0; i < pixels.size(); ++i) {
    const uint8_t* rgb = &dac[size_t(pixels[i]) * 3];
    p.pixels[i] = pc::Expand6(rgb[0]) << 16 | pc::Expand6(rgb[1]) << 8 | pc::Expand6(rgb[2]);
  }
  return p;
}

// Equal outside the scroll band, whose rows the scroller draws into.
bool SameOutsideBand(const Picture& a, const Picture& b) {
  if (a.width != 320 || b.width != 320 || a.height != b.height) return false;
  for (int y = 0; y < 200; ++y) {
    if (y >= kBandFirst && y <= kBandLast) continue;
    if (!std::equal(&a.pixels[size_t(y) * 320], &a.pixels[size_t(y) * 320 + 320],
                    &b.pixels[size_t(y) * 320])) {
      return false;
    }
  }
  return true;
}

bool AllOf(const Picture& p, uint32_t colour) {
  return p.width == 320 &&
         std::all_of(p.pixels.begin(), p.pixels.end(), [&](uint32_t c) { return c == colour; });
}

TEST(ScenesRun, EachSceneFadesInItsStepsAndTheHoldLasts52Ticks) {
  IntroRun run = RunIntro({{"INTRO_SOUND", "none"}, {"INTRO_KEYS", "0.5:Enter 15:Space"}});
  ASSERT_EQ(run.exit_code, 0) << run.errors;
  const size_t n = run.frame_count;
  ASSERT_GT(n, 400u);
  RecordProperty("frames", int(n));

  const std::vector<uint8_t> logo = Decoded(LogoPicture, kLogoPictureBytes);
  const std::vector<uint8_t> main = Decoded(MainPicture, kMainPictureBytes);
  const Dac logo_dac = PaletteOf(LogoPalette), main_dac = PaletteOf(MainPalette);
  auto from_white = [&](int k) { return Map(logo_dac, [k](uint8_t g) { return std::max(63 - k, int(g)); }); };
  auto fade_out = [](const Dac& start, int k) {
    return Map(start, [k](uint8_t v) { return std::max(v - k, 0); });
  };
  auto fade_in = [&](int k) { return Map(main_dac, [k](uint8_t g) { return std::min(k, int(g)); }); };
  const Picture logo_shown = Shown(logo, logo_dac), main_shown = Shown(main, main_dac);

  // The fade from white: the white write, then steps 1..64, one a frame.
  size_t white = 0;
  while (white < n && !AllOf(run.Frame(white), 0xFFFFFF)) ++white;
  ASSERT_LT(white + 64, n) << "no all-white frame";
  RecordProperty("white_frame", int(white));
  for (int k = 1; k <= 64; ++k) {
    ASSERT_TRUE(run.Frame(white + k) == Shown(logo, from_white(k)))
        << "step " << k << " of the fade from white";
  }
  EXPECT_TRUE(run.Frame(white + 64) == logo_shown);

  // The hold: 52 ticks at 1,193,182 / 65,535 Hz after the first tick edge
  // are 51 to 52 tick periods, 196.3 to 200.2 frames, to the next retrace.
  size_t logo_out = white + 65;
  while (logo_out < n && run.Frame(logo_out) == logo_shown) ++logo_out;
  RecordProperty("logo_fade_out_frame", int(logo_out));
  EXPECT_GE(logo_out - (white + 64), 197u);
  EXPECT_LE(logo_out - (white + 64), 201u);

  // The fade to black: 64 steps, one a frame.
  for (int k = 1; k <= 64; ++k) {
    ASSERT_TRUE(run.Frame(logo_out + k - 1) == Shown(logo, fade_out(logo_dac, k)))
        << "step " << k << " of the logo's fade out";
  }
  EXPECT_TRUE(AllOf(run.Frame(logo_out + 63), 0));

  // The main picture shows only through its fade in: the blackout write,
  // then steps 1..64.
  size_t main_in = logo_out + 64;
  while (main_in < n && AllOf(run.Frame(main_in), 0)) ++main_in;
  RecordProperty("main_fade_in_frame", int(main_in));
  EXPECT_EQ(main_in, logo_out + 65) << "the blackout write is one black frame after the fade out";
  for (int k = 1; k <= 64; ++k) {
    ASSERT_TRUE(run.Frame(main_in + k - 1) == Shown(main, fade_in(k)))
        << "step " << k << " of the main picture's fade in";
  }

  // The scroller runs until the key; then picture and band fade to black.
  // The 64th write shares its frame with the mode set that follows at once,
  // so 63 steps show in mode 13h and the next frame is text mode.
  size_t main_out = main_in + 64;
  while (main_out < n && SameOutsideBand(run.Frame(main_out), main_shown)) ++main_out;
  RecordProperty("exit_fade_frame", int(main_out));
  ASSERT_LE(main_out + 63, n) << "no fade after the key";
  for (int k = 1; k <= 63; ++k) {
    ASSERT_TRUE(SameOutsideBand(run.Frame(main_out + k - 1), Shown(main, fade_out(main_dac, k))))
        << "step " << k << " of the exit fade";
  }
  EXPECT_TRUE(AllOf(run.Frame(main_out + 62), 0));
  for (size_t f = main_out + 63; f < n; ++f) {
    Picture p = run.Frame(f);
    if (p.width == 720) break;
    ASSERT_TRUE(AllOf(p, 0)) << "frame " << f << " between the exit fade and text mode";
  }
  EXPECT_EQ(run.Frame(n - 1).width, 720) << "the run ends in text mode";
}

}  // namespace
