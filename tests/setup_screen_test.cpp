// The configuration screen, run on a machine and read back from the text
// screen's cells and the DAC as the user would see them.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <vector>

#include "assets/setup_data.h"
#include "host/headless/headless.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "setup/screen.h"

namespace {

using Dac = std::array<uint8_t, 768>;
using pc::KeyStroke;

// The headless backend, noting the DAC and the text screen as each frame
// shows them.
struct DacWatch : host::HeadlessBackend {
  std::vector<Dac> shown;
  std::vector<std::array<uint8_t, 4000>> screens;
  void ShowFrame(uint64_t frame_number, const pc::FrameImage& image) override {
    HeadlessBackend::ShowFrame(frame_number, image);
    shown.push_back(pc::Installed().vga.dac());
    screens.push_back(pc::Installed().vga.text);
  }
};

SoundSetup record;

// A machine at the DOS prompt that runs the screen on `record`, with the
// keys already typed.
struct ScreenRun {
  ScreenRun(SoundSetup start, const std::vector<KeyStroke>& keys) : machine(Config(), watch) {
    pc::Install(&machine);
    for (KeyStroke k : keys) machine.keyboard.Type(k);
    record = start;
    exit_code = machine.Run([] { SoundSetupScreen(record); });
    result = record;
  }
  ~ScreenRun() { pc::Install(nullptr); }

  static pc::MachineConfig Config() {
    pc::MachineConfig config;
    config.command_line = "C:\\INTRO>BBSINTRO";
    config.program_path = "/nonexistent/BBSINTRO";
    return config;
  }
  uint8_t Char(int line, int column) const { return machine.vga.text[((line - 1) * 80 + column - 1) * 2]; }
  uint8_t Attr(int line, int column) const {
    return machine.vga.text[((line - 1) * 80 + column - 1) * 2 + 1];
  }
  uint8_t StoredChar(int line, int column) const {
    return SetupScreenImage[((line - 1) * 80 + column - 1) * 2];
  }
  uint8_t StoredAttr(int line, int column) const {
    return SetupScreenImage[((line - 1) * 80 + column - 1) * 2 + 1];
  }

  DacWatch watch;
  pc::Machine machine;
  int exit_code = -1;
  SoundSetup result{};
};

KeyStroke Key(char c) { return pc::KeyForCharacter(c); }
const KeyStroke kUp = pc::kKeyUp, kDown = pc::kKeyDown, kLeft = pc::kKeyLeft, kRight = pc::kKeyRight;
const KeyStroke kEnter = pc::kKeyEnter, kEscape = pc::kKeyEscape;

// The bar of the active column: markers at both ends, all of it in 1Fh.
void ExpectActiveBar(const ScreenRun& run, int line, int x, int w) {
  SCOPED_TRACE(line);
  EXPECT_EQ(run.Char(line, x), 0x1A);
  EXPECT_EQ(run.Char(line, x + w), 0x1B);
  for (int c = x; c <= x + w; ++c) EXPECT_EQ(run.Attr(line, c), 0x1F) << c;
  for (int c = x + 1; c < x + w; ++c) EXPECT_EQ(run.Char(line, c), run.StoredChar(line, c)) << c;
}

// The bar of the inactive column: no markers, blanks in 0Fh at both ends.
void ExpectInactiveBar(const ScreenRun& run, int line, int x, int w) {
  SCOPED_TRACE(line);
  for (int c : {x, x + w}) {
    EXPECT_EQ(run.Char(line, c), ' ') << c;
    EXPECT_EQ(run.Attr(line, c), 0x0F) << c;
  }
  for (int c = x + 1; c < x + w; ++c) EXPECT_EQ(run.Attr(line, c), 0x1F) << c;
}

void ExpectStoredLine(const ScreenRun& run, int line) {
  for (int c = 1; c <= 80; ++c) {
    EXPECT_EQ(run.Char(line, c), run.StoredChar(line, c)) << line << ":" << c;
    EXPECT_EQ(run.Attr(line, c), run.StoredAttr(line, c)) << line << ":" << c;
  }
}

TEST(SetupScreen, ShowsThePresetRowsAndEnterReturnsThemUnchanged) {
  ScreenRun run({3, 6}, {kEnter});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.result.BoardRow, 3);
  EXPECT_EQ(run.result.SpeedRow, 6);
  ExpectActiveBar(run, 13, 9, 24);     // "Sound Blaster Pro"
  ExpectInactiveBar(run, 16, 53, 11);  // "22000 hz"
  for (int line = 1; line <= 25; ++line)
    if (line != 13 && line != 16) ExpectStoredLine(run, line);
  // The screen faded in to its own palette, then out to black; the cursor is hidden.
  bool shown_whole = false;
  for (const Dac& dac : run.watch.shown) shown_whole |= std::memcmp(dac.data(), SetupPalette, 768) == 0;
  EXPECT_TRUE(shown_whole);
  EXPECT_EQ(run.machine.vga.dac(), Dac{});
  EXPECT_TRUE(run.machine.vga.cursor_hidden());
  EXPECT_TRUE(run.machine.vga.text_mode());
}

// Keys typed before the screen started stay in the buffer and are handled
// in order once the screen has faded in.
TEST(SetupScreen, RightUpLeftMovesTheSpeedRowAndGivesTheBoardColumnItsMarkersBack) {
  ScreenRun run({3, 6}, {kRight, kUp, kLeft, kEnter});
  EXPECT_EQ(run.result.BoardRow, 3);
  EXPECT_EQ(run.result.SpeedRow, 5);
  ExpectActiveBar(run, 13, 9, 24);
  ExpectInactiveBar(run, 15, 53, 11);
  // The row left behind goes back to the labels' colour, its marker cell blank.
  for (int c = 53; c < 64; ++c) EXPECT_EQ(run.Attr(16, c), 0x0C) << c;
  EXPECT_EQ(run.Char(16, 64), ' ');
  EXPECT_EQ(run.Attr(16, 64), 0x0F);
  // Up to the frame that shows the screen fully faded in, the bar stays on
  // its preset row: the keys waited for the fade in.
  size_t faded_in = 0;
  while (faded_in < run.watch.shown.size() &&
         std::memcmp(run.watch.shown[faded_in].data(), SetupPalette, 768) != 0)
    ++faded_in;
  ASSERT_LT(faded_in, run.watch.shown.size());
  EXPECT_GT(faded_in, 64u);  // after the DOS screen's fade out
  for (size_t f = 64; f <= faded_in; ++f)
    EXPECT_EQ(run.watch.screens[f][((16 - 1) * 80 + 58 - 1) * 2 + 1], 0x1F) << f;
  EXPECT_EQ(run.watch.screens[faded_in + 1][((16 - 1) * 80 + 58 - 1) * 2 + 1], 0x0C);
}

struct KeysCase {
  const char* what;
  SoundSetup start;
  std::vector<KeyStroke> keys;
  SoundSetup expected;
  std::vector<KeyStroke> same_screen_as;  // keys that leave the very same screen
};

TEST(SetupScreen, KeysActByTheirValueAndStopAtTheEdges) {
  const KeysCase cases[] = {
      {"Up on row 1", {1, 4}, {kUp, kEnter}, {1, 4}, {kEnter}},
      {"Down on row 7", {7, 4}, {kDown, kEnter}, {7, 4}, {kEnter}},
      {"Left in column 1", {3, 6}, {kLeft, kEnter}, {3, 6}, {kEnter}},
      {"Right in column 2", {3, 6}, {kRight, kRight, kEnter}, {3, 6}, {kRight, kEnter}},
      {"Up in column 2 on row 1", {3, 1}, {kRight, kUp, kEnter}, {3, 1}, {kRight, kEnter}},
      {"Down and Up move the board row", {3, 6}, {kDown, kUp, kDown, kEnter}, {4, 6}, {kDown, kEnter}},
      {"the speed row stops at 7",
       {1, 5},
       {kRight, kDown, kDown, kDown, kEnter},
       {1, 7},
       {kRight, kDown, kDown, kEnter}},
      {"P, H, M and K act as the arrows",
       {3, 6},
       {Key('P'), Key('P'), Key('M'), Key('H'), Key('K'), kEnter},
       {5, 5},
       {kDown, kDown, kRight, kUp, kLeft, kEnter}},
      {"other keys do nothing",
       {2, 2},
       {Key('p'), Key('x'), pc::kKeySpace, Key('h'), kEnter},
       {2, 2},
       {kEnter}},
  };
  for (const KeysCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScreenRun run(c.start, c.keys);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.result.BoardRow, c.expected.BoardRow);
    EXPECT_EQ(run.result.SpeedRow, c.expected.SpeedRow);
    ScreenRun reference(c.start, c.same_screen_as);
    EXPECT_TRUE(run.machine.vga.text == reference.machine.vga.text);
  }
}

// Escape blacks the screen out at once, with no fade, and sets text mode 3:
// the screen is cleared and the BIOS palette is back. The record stays.
TEST(SetupScreen, EscapeEndsTheProgramAtOnceWithExitCodeZero) {
  ScreenRun enter({3, 6}, {kEnter});
  ScreenRun run({3, 6}, {kDown, kEscape});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(record.BoardRow, 3);
  EXPECT_EQ(record.SpeedRow, 6);
  EXPECT_TRUE(run.machine.vga.text_mode());
  EXPECT_TRUE(run.machine.TextScreenLines().empty());
  Dac bios{};
  pc::LoadTextModePalette(bios);
  EXPECT_EQ(run.machine.vga.dac(), bios);
  // The fade out of the DOS screen and the fade in take 64 DAC loads each;
  // Escape adds one, the blackout, where Enter adds the 64 of its fade out.
  EXPECT_EQ(enter.machine.vga.dac_writes - run.machine.vga.dac_writes, 63 * 256u);
  EXPECT_LE(run.watch.shown.size() + 63, enter.watch.shown.size());
}

TEST(SetupScreen, ColourRunSetsOnlyTheAttributesOfItsCells) {
  ScreenRun run({1, 1}, {kEnter});
  pc::Install(&run.machine);
  auto before = run.machine.vga.text;
  ColourRun(79, 25, 2, 14, 5);
  ColourRun(1, 1, 0, 14, 5);
  auto expected = before;
  expected[3999 - 2] = 0x5E;
  expected[3999] = 0x5E;
  EXPECT_EQ(run.machine.vga.text, expected);
}

}  // namespace
