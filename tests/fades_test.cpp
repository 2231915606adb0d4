// The palette fades as the monitor shows them: every frame's DAC, the number
// of DAC writes and their frames, and when Poll is called.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <vector>

#include "host/headless/headless.h"
#include "machine_fixture.h"
#include "pc/clock.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "vga/vga.h"

namespace {

using Dac = std::array<uint8_t, 768>;

// A headless machine that keeps the DAC of every frame it shows, with the
// count of DAC entries loaded by then.
struct DacRecorder : host::HeadlessBackend {
  const pc::Vga* vga = nullptr;
  std::vector<Dac> dacs;
  std::vector<uint64_t> entries_loaded;
  void ShowFrame(uint64_t, const pc::FrameImage&) override {
    dacs.push_back(vga->dac());
    entries_loaded.push_back(vga->dac_writes);
  }
};

struct FadeRig {
  DacRecorder backend;
  pc::Machine machine{TestMachine::DefaultConfig(), backend};
  FadeRig() {
    backend.vga = &machine.vga;
    pc::Install(&machine);
  }
  ~FadeRig() { pc::Install(nullptr); }
};

uint8_t StartValue(int i) { return uint8_t((i * 7 + 3) % 64); }
// Entry 0 aims at black, entry 1 at white, entry 2 at 40; the rest vary.
uint8_t GoalValue(int i) {
  if (i < 3) return 0;
  if (i < 6) return 63;
  if (i < 9) return 40;
  return uint8_t((i * 13 + 5) % 64);
}

// What the poll sees and does: it lets the frame of the write just made be
// shown, records how many palettes were written by then, and then scribbles
// over the DAC and the caller's target, which the fade must not pick up.
FadeRig* rig = nullptr;
Palette caller_target;
std::vector<uint64_t> palettes_at_poll;
uint64_t entries_before = 0;

void ObservingPoll() {
  pc::Machine& m = rig->machine;
  m.WaitUntil(pc::DisplayStart(pc::FrameAt(m.Now())));
  palettes_at_poll.push_back((m.vga.dac_writes - entries_before) / 256);
  for (int e = 0; e < 256; ++e) m.vga.SetDacEntry(e, 50, 50, 50);
  std::memset(caller_target, 21, sizeof caller_target);
}

TEST(Fades, ShowEveryStepInAFrameOfItsOwnAndPollAfterEachStepsWrite) {
  struct Case {
    const char* name;
    std::function<void()> fade;
    int writes;       // palettes written
    int extra_first;  // 1 when a blackout or white write comes before step 1
    // The component at byte i as the w-th write (0-based) shows it.
    std::function<int(int i, int w)> shown;
  };
  auto in_range = [](int first, int last, int i) { return i / 3 >= first && i / 3 <= last; };
  auto fade_in = [&](int first, int last) {
    return [=](int i, int w) {
      if (!in_range(first, last, i)) return int(StartValue(i));
      return std::min(w, int(GoalValue(i)));  // write 0 is the blackout
    };
  };
  auto fade_out = [&](int first, int last) {
    return [=](int i, int w) {
      if (!in_range(first, last, i)) return int(StartValue(i));
      return std::max(StartValue(i) - (w + 1), 0);
    };
  };
  const Case cases[] = {
      {"FadeIn 0..255", [] { FadeIn(0, 255, caller_target, ObservingPoll); }, 65, 1, fade_in(0, 255)},
      {"FadeIn 16..31", [] { FadeIn(16, 31, caller_target, ObservingPoll); }, 65, 1, fade_in(16, 31)},
      {"FadeIn 6..5", [] { FadeIn(6, 5, caller_target, ObservingPoll); }, 65, 1, fade_in(6, 5)},
      {"FadeOut 0..255", [] { FadeOut(0, 255, ObservingPoll); }, 64, 0, fade_out(0, 255)},
      {"FadeOut 16..31", [] { FadeOut(16, 31, ObservingPoll); }, 64, 0, fade_out(16, 31)},
      {"FadeOut 6..5", [] { FadeOut(6, 5, ObservingPoll); }, 64, 0, fade_out(6, 5)},
      {"FadeFromWhite", [] { FadeFromWhite(caller_target, ObservingPoll); }, 65, 1,
       [](int i, int w) { return std::max(63 - w, int(GoalValue(i))); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FadeRig r;
    rig = &r;
    for (int e = 0; e < 256; ++e)
      r.machine.vga.SetDacEntry(e, StartValue(3 * e), StartValue(3 * e + 1), StartValue(3 * e + 2));
    for (int i = 0; i < 768; ++i) caller_target[i] = GoalValue(i);
    palettes_at_poll.clear();
    entries_before = r.machine.vga.dac_writes;
    size_t frames_before = r.backend.dacs.size();

    c.fade();
    WaitRetrace();  // lets the frame of the last write be shown

    // The frames that carry a write: one palette more than the frame before.
    std::vector<Dac> written;
    uint64_t loaded = entries_before;
    for (size_t f = frames_before; f < r.backend.dacs.size(); ++f) {
      uint64_t now = r.backend.entries_loaded[f];
      if (now == loaded) continue;
      ASSERT_EQ(now - loaded, 256u) << "two palettes written in one frame, at frame " << f;
      written.push_back(r.backend.dacs[f]);
      loaded = now;
    }
    ASSERT_EQ(int(written.size()), c.writes);
    EXPECT_EQ((r.machine.vga.dac_writes - entries_before) / 256, uint64_t(c.writes));

    ASSERT_EQ(palettes_at_poll.size(), 64u);
    for (int k = 1; k <= 64; ++k)
      EXPECT_EQ(palettes_at_poll[k - 1], uint64_t(k + c.extra_first)) << "poll " << k;

    for (int w = 0; w < c.writes; ++w) {
      for (int i = 0; i < 768; ++i) {
        ASSERT_EQ(written[w][i], c.shown(i, w)) << "byte " << i << " in write " << w;
      }
    }
    EXPECT_EQ(0, std::memcmp(WorkPalette, written.back().data(), 768));
  }
}

// The paths of single components, step by step, spelled out.
TEST(Fades, ComponentPaths) {
  FadeRig r;
  rig = &r;
  std::vector<Dac> shown;
  auto record = [&](std::function<void()> fade) {
    for (int i = 0; i < 768; ++i) caller_target[i] = GoalValue(i);
    size_t from = r.backend.dacs.size();
    fade();
    WaitRetrace();
    shown.assign(r.backend.dacs.begin() + long(from), r.backend.dacs.end());
  };

  record([] { FadeFromWhite(caller_target, ObservingPoll); });
  // Frame 0 precedes the fade; frame 1 is the white write, frame 1 + k step k.
  ASSERT_GE(shown.size(), 66u);
  EXPECT_EQ(shown[1][6], 63);
  EXPECT_EQ(shown[2][6], 62);
  EXPECT_EQ(shown[3][6], 61);
  EXPECT_EQ(shown[1 + 22][6], 41);
  EXPECT_EQ(shown[1 + 23][6], 40);
  EXPECT_EQ(shown[1 + 64][6], 40);
  for (size_t f = 1; f < 66; ++f) EXPECT_EQ(shown[f][3], 63) << "white entry at frame " << f;

  record([] { FadeIn(0, 255, caller_target, ObservingPoll); });
  // The blackout, then step k: entry 1 (goal 63) reaches 63 at step 63.
  size_t blackout = shown.size() - 65;
  EXPECT_EQ(shown[blackout][3], 0);
  EXPECT_EQ(shown[blackout + 62][3], 62);
  EXPECT_EQ(shown[blackout + 63][3], 63);
  EXPECT_EQ(shown[blackout + 64][3], 63);
  for (size_t f = blackout; f < shown.size(); ++f) EXPECT_EQ(shown[f][0], 0) << "black entry at frame " << f;
}

}  // namespace
