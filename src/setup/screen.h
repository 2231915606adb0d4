// The sound configuration screen: a text-mode menu of sound boards and mixing
// speeds with a moving highlight, shown once before the sound kit starts.
#pragma once

#include <cstdint>

// The rows chosen on the screen, each 1..7: in on entry, out on Enter.
struct SoundSetup {
  uint8_t BoardRow;
  uint8_t SpeedRow;
};

// Fades the DOS screen out, shows the menu with the given rows selected and
// lets the user move the highlight. Enter writes both rows into `Setup`, fades
// to black and returns; Escape ends the program at once with exit code 0.
void SoundSetupScreen(SoundSetup& Setup);

// Where the highlight of each menu column (1 Sound Board, 2 Mixing Speed)
// lies: its first cell, which takes the left marker, and the cells of its
// bar; the right marker takes the cell just after the bar. Index 0 is unused.
constexpr uint8_t ColumnX[3] = {0, 9, 53};
constexpr uint8_t ColumnWidth[3] = {0, 24, 11};

// The attribute of `Count` cells of line `Y` from column `X` (1-based)
// becomes `Fg` + 16 * `Bg`, written straight into the text screen.
void ColourRun(uint8_t X, uint8_t Y, uint8_t Count, uint8_t Fg, uint8_t Bg);
// Writes `Text` at column `X`, line `Y` through the console in `Fg` on `Bg`.
void WriteAt(uint8_t X, uint8_t Y, uint8_t Fg, uint8_t Bg, const char* Text);
