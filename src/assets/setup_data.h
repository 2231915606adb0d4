// The configuration screen's look, built from content/setup/: its palette
// (the text colours redefined, the standard 64 colours elsewhere) and the
// 80 x 25 text screen image, character and attribute per cell.
#pragma once

#include <cstdint>

extern const uint8_t SetupPalette[768];
extern const uint8_t SetupScreenImage[4000];
