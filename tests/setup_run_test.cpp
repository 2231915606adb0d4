// Whole headless runs of copies of the built executable through the
// start-up's checks: the processor, the settings byte and the configuration
// screen, as the user sees them on the terminal and in the frames.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>

#include "run_fixture.h"
#include "scratch_disk.h"

namespace {

// A copy of the shipped executable, so that runs may rewrite its last byte.
struct IntroCopy {
  IntroCopy() : path(folder / "bbsintro"), shipped(scratch::ReadAll(INTRO_EXECUTABLE)) {
    scratch::WriteAll(path, shipped);
    chmod(path.c_str(), 0755);
  }
  scratch::Folder folder;
  std::string path;
  std::vector<uint8_t> shipped;
};

TEST(SetupRun, AnOlderProcessorEndsWithTheErrorLineAndExitCodeZero) {
  for (const char* cpu : {"8086", "186", "286"}) {
    SCOPED_TRACE(cpu);
    IntroCopy intro;
    IntroRun run = RunIntro({{"INTRO_CPU", cpu}}, false, intro.path);
    EXPECT_EQ(run.exit_code, 0) << run.errors;
    EXPECT_EQ(run.output, "Error: This demo requires a 386/SX or better processor.\n");
    EXPECT_EQ(scratch::ReadAll(intro.path), intro.shipped);
  }
}

TEST(SetupRun, AReadOnlyExecutableEndsWithRunTimeError5BeforeAnyScreenShows) {
  IntroCopy intro;
  chmod(intro.path.c_str(), 0555);
  IntroRun run = RunIntro({{"INTRO_SOUND", "none"}, {"INTRO_KEYS", "0.1:Enter"}}, true, intro.path);
  EXPECT_EQ(run.exit_code, 5) << run.errors;
  EXPECT_TRUE(
      std::regex_search(run.output, std::regex("(^|\n)Runtime error 005 at [0-9A-F]{4}:[0-9A-F]{4}\\.\n$")))
      << run.output;
  // The DOS screen never faded: every frame shows it as the machine started.
  ASSERT_GT(run.frame_count, 0u);
  Picture first = run.Frame(0);
  int lit = 0;
  for (uint32_t v : first.pixels) lit += v != 0;
  EXPECT_GT(lit, 0);
  EXPECT_LT(run.frame_count, 64u);  // a fade to black takes 64 frames
  EXPECT_EQ(scratch::ReadAll(intro.path), intro.shipped);
}

TEST(SetupRun, EscapeOnTheScreenEndsWithExitCodeZeroAndTheFileUntouched) {
  IntroCopy intro;
  IntroRun run =
      RunIntro({{"INTRO_SOUND", "none"}, {"INTRO_KEYS", "0.1:Down 0.2:Right 0.3:Esc"}}, false, intro.path);
  EXPECT_EQ(run.exit_code, 0) << run.errors;
  EXPECT_TRUE(run.output.empty()) << run.output;  // text mode 3 cleared the screen
  EXPECT_EQ(scratch::ReadAll(intro.path), intro.shipped);
}

// The row confirmed in one run is the executable's last byte and the row the
// next run starts on; only that byte changes.
TEST(SetupRun, TheConfirmedSpeedRowIsRememberedForTheNextRun) {
  IntroCopy intro;
  ASSERT_FALSE(intro.shipped.empty());
  IntroRun first =
      RunIntro({{"INTRO_SOUND", "none"}, {"INTRO_KEYS", "0.1:Right 0.2:Down 0.3:Down 0.4:Enter 8:Space"}},
               false, intro.path);
  ASSERT_EQ(first.exit_code, 0) << first.errors;
  auto expected = intro.shipped;
  expected.back() = 3;
  EXPECT_EQ(scratch::ReadAll(intro.path), expected);

  IntroRun second =
      RunIntro({{"INTRO_SOUND", "none"}, {"INTRO_KEYS", "0.1:Enter 8:Space"}}, true, intro.path);
  ASSERT_EQ(second.exit_code, 0) << second.errors;
  EXPECT_EQ(scratch::ReadAll(intro.path), expected);
  // After the fade out of the DOS screen and the fade in (64 frames each),
  // the bar's dark blue (text colour 1: 0, 16, 47) lies behind row 3 of the
  // speed column (line 13), not behind row 1 (line 11). Column 58's cell
  // starts at pixel 513; its top row of pixels is background.
  ASSERT_GT(second.frame_count, 130u);
  Picture shown = second.Frame(129);
  ASSERT_EQ(shown.width, 720);
  const uint32_t bar = (0u << 16) | (65u << 8) | 190u;
  EXPECT_EQ(shown.at(57 * 9, 12 * 16), bar);
  EXPECT_NE(shown.at(57 * 9, 10 * 16), bar);
}

}  // namespace
