// The demo sequence: the program's life from start-up to exit.
#pragma once

#include <cstdint>

#include "vga/vga.h"

// The driver's global state, zero when the program starts.
extern uint8_t ScrollBand[28 * 320];
extern ScreenBuffer Screen;
extern Palette TargetPalette;
extern Palette BlackPalette;

void DemoMain();
