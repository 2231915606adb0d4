// Putting a composed frame into the window: sharp-scaled to the largest 4:3
// rectangle of the window, letterboxed. Made once, when the window opens.
//
// Two ways, chosen once when the window opens:
// - the window's own framebuffer (SDL_GetWindowSurface on the window
//   system's native surface, shared memory on X11): only the rows that
//   changed are scaled and sent; no GL driver is loaded. The default.
// - an SDL_Renderer, for window systems without a native framebuffer: the
//   same scaled picture goes up as one texture drawn at its own size.
#pragma once

#include <memory>
#include <string>

#include "host/common/presenter.h"

struct SDL_Window;

namespace host {

// The window framebuffer path; nullptr (and `error`) when the window has none.
std::unique_ptr<Presenter> CreateSurfacePresenter(SDL_Window* window, std::string* error);
// The renderer path; nullptr (and `error`) when no renderer opens.
std::unique_ptr<Presenter> CreateTexturePresenter(SDL_Window* window, std::string* error);

}  // namespace host
