// The window backend on the Win32 API: the machine's frames in a resizable
// window, letterboxed at 4:3 and scaled sharply into a DIB section that GDI
// presents; the machine paced by a high-resolution waitable timer; keys as
// the PC's scan codes. Created once before the machine starts; the machine
// calls WaitUntil whenever the program waits and ShowFrame at each frame.
#pragma once

#include <memory>
#include <string>

#include "pc/machine.h"

namespace host {

// The window, at the largest multiple of 320 x 240 within 90% of the
// desktop (or borderless over the whole monitor when `fullscreen`); nullptr
// with `error` set when it cannot be made.
std::unique_ptr<pc::Backend> CreateWin32Window(bool fullscreen, std::string* error);

}  // namespace host
