// The window backend: the machine on the real clock, shown in an SDL2 window
// (or full screen), with the host keyboard as the PC's keyboard.
#pragma once

#include <memory>
#include <string>

#include "pc/machine.h"

namespace host {

// The message when there is no display: it ends with a headless run's
// settings, to which the caller adds the command that started the program.
extern const char kNoDisplay[];

// Opens the window (full screen on the desktop's mode with `fullscreen`).
// Returns nullptr and sets `error` to a one-line message when there is no
// display to open (kNoDisplay).
std::unique_ptr<pc::Backend> CreateWindowBackend(bool fullscreen, std::string* error);

// Shuts SDL down, last thing before the process ends (whether or not a
// window was opened), so that nothing of it is left behind.
void QuitSdl();

}  // namespace host
