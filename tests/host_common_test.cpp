// What the backends share: the rows found changed between two pictures, and
// an interrupt from the terminal reaching the keyboard as its break.
#include <gtest/gtest.h>

#include <csignal>
#include <vector>

#include "host/common/break_signal.h"
#include "host/common/changed_rows.h"
#include "pc/keyboard.h"
#include "pc/vga.h"

namespace {

TEST(ChangedRows, RunsOfDifferingRowsAreFoundAndTaken) {
  constexpr int kWidth = 3, kHeight = 6;
  struct Case {
    const char* what;
    std::vector<int> changed;  // rows whose middle pixel differs
    std::vector<host::RowRun> runs;
  };
  const Case cases[] = {
      {"nothing", {}, {}},
      {"one row", {2}, {{2, 3}}},
      {"first and last", {0, 5}, {{0, 1}, {5, 6}}},
      {"a run and a single row", {1, 2, 3, 5}, {{1, 4}, {5, 6}}},
      {"every row", {0, 1, 2, 3, 4, 5}, {{0, 6}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint32_t> shown(kWidth * kHeight, 0xFF000000u);
    std::vector<uint32_t> pixels = shown;
    for (int y : c.changed) pixels[size_t(y * kWidth + 1)] = 0xFF123456u;
    pc::FrameImage image;
    image.width = kWidth;
    image.height = kHeight;
    image.pixels = pixels.data();
    EXPECT_EQ(host::TakeChangedRows(image, shown), c.runs);
    EXPECT_EQ(shown, pixels);                                  // the changed rows were taken
    EXPECT_TRUE(host::TakeChangedRows(image, shown).empty());  // and nothing is new a second time
  }
}

TEST(BreakSignal, AnInterruptIsTheKeyboardsBreakOnce) {
  pc::Keyboard keyboard;
  host::BreakSignal signal;
  EXPECT_FALSE(signal.PassTo(keyboard));
  EXPECT_FALSE(keyboard.break_pending());
  for (int round = 0; round < 2; ++round) {  // the handler stays in place after one interrupt
    SCOPED_TRACE(round);
    std::raise(SIGINT);
    EXPECT_TRUE(signal.PassTo(keyboard));
    EXPECT_TRUE(keyboard.break_pending());
    keyboard.ClearBreak();
    EXPECT_FALSE(signal.PassTo(keyboard));
  }
}

}  // namespace
