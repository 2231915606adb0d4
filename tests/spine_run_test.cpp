// Whole headless runs of the built executable: the machine settings, the
// frame rhythm of the scroller loop and the exit.
#include <gtest/gtest.h>

#include <algorithm>

#include "run_fixture.h"

namespace {

TEST(Settings, AValueTheMachineDoesNotKnowStopsItWithExitCode2) {
  struct Case {
    const char* setting;
    const char* value;
    const char* listed;  // part of the message that lists what it takes
  };
  const Case cases[] = {
      {"INTRO_CPU", "686", "8086, 186, 286, 386, 486"},
      {"INTRO_DISPLAY", "tv", "window, fullscreen, headless"},
      {"INTRO_SOUND", "gus", "none, sb, sbpro, sb16, pas, pasplus, pas16, aria"},
      {"INTRO_KEYS", "1:Tab", "Up Down Left Right Enter Esc Space CtrlC CtrlBreak"},
      {"INTRO_KEYS", "soon:Enter", "SECONDS:KEY"},
  };
  for (const Case& c : cases) {
    IntroRun run = RunIntro({{c.setting, c.value}}, false);
    EXPECT_EQ(run.exit_code, 2) << c.setting << "=" << c.value;
    EXPECT_NE(run.errors.find(c.listed), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find(c.setting), std::string::npos) << run.errors;
  }
}

bool IsBlack(const Picture& p) {
  return std::all_of(p.pixels.begin(), p.pixels.end(), [](uint32_t v) { return v == 0; });
}

int MaxComponent(const Picture& p) {
  int best = 0;
  for (uint32_t v : p.pixels) best = std::max({best, int(v >> 16 & 0xFF), int(v >> 8 & 0xFF), int(v & 0xFF)});
  return best >> 2;  // back to the DAC's six bits
}

// The frames of the main picture at full brightness, as one run: walking back
// from the end of the exit fade, each frame is brighter than the next until
// the fade's start; the frames before that which equal it are the run.
size_t FullBrightnessRun(const IntroRun& run, int* max_component) {
  std::vector<Picture> frames(run.frame_count);
  for (size_t i = 0; i < run.frame_count; ++i) frames[i] = run.Frame(i);
  size_t end = frames.size() - 1;
  while (end > 0 && frames[end].width != 320) --end;
  size_t plateau = end;
  while (plateau > 0 && !(frames[plateau - 1] == frames[plateau])) --plateau;
  size_t first = plateau;
  while (first > 0 && frames[first - 1] == frames[plateau]) --first;
  *max_component = MaxComponent(frames[plateau]);
  return plateau - first + 1;
}

TEST(WholeRun, EndsInTextModeWithExitCode0AfterTheExitFade) {
  IntroRun run = RunIntro({{"INTRO_SOUND", "none"}, {"INTRO_KEYS", "0.5:Enter 12:Space"}});
  ASSERT_EQ(run.exit_code, 0) << run.errors;
  ASSERT_GT(run.frame_count, 100u);
  // The machine starts in text mode with the prompt line and ends there.
  EXPECT_EQ(run.Frame(0).width, 720);
  EXPECT_EQ(run.Frame(run.frame_count - 1).width, 720);
  // The last graphics frame is black: the exit fade ran to its end.
  size_t last_graphics = run.frame_count - 1;
  while (last_graphics > 0 && run.Frame(last_graphics).width != 320) --last_graphics;
  Picture last = run.Frame(last_graphics);
  EXPECT_EQ(last.width, 320);
  EXPECT_EQ(last.height, 200);
  EXPECT_TRUE(IsBlack(last));
  EXPECT_TRUE(run.output.empty()) << run.output;  // text mode 3 cleared the screen
}

TEST(WholeRun, AKeyTypedBeforeTheLoopStartsGivesExactlyOneFrameOfIt) {
  // Space arrives during the logo's hold, after the configuration screen has
  // closed; it waits in the buffer until the loop's first keyboard test.
  IntroRun early = RunIntro({{"INTRO_SOUND", "none"}, {"INTRO_KEYS", "0.5:Enter 5:Space"}});
  ASSERT_EQ(early.exit_code, 0) << early.errors;
  int max_component = 0;
  size_t run_length = FullBrightnessRun(early, &max_component);
  // The fade-in shows its final colours from step max_component to step 64;
  // one more identical frame is the loop's.
  EXPECT_EQ(run_length, size_t(65 - max_component) + 1);

  IntroRun late = RunIntro({{"INTRO_SOUND", "none"}, {"INTRO_KEYS", "0.5:Enter 13:Space"}});
  ASSERT_EQ(late.exit_code, 0);
  EXPECT_GT(late.frame_count, early.frame_count + 200);
}

}  // namespace

namespace {

TEST(WholeRun, HeadlessWithNoKeyLeftToComeTheMachineStopsWhenTheProgramWaitsForOne) {
  // The configuration screen waits for Enter; nobody will type it.
  IntroRun run = RunIntro({{"INTRO_SOUND", "none"}}, true);
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_NE(run.errors.find("INTRO_KEYS types no more"), std::string::npos) << run.errors;
  EXPECT_GT(run.frame_count, 64u);  // the screen faded in first
}

}  // namespace
