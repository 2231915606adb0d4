// Putting a composed frame into the window: sharp-scaled to the largest 4:3
// rectangle of the window, letterboxed. Called by the window backend once
// per frame that has something new to show, with the rows of the image that
// changed since the last presentation.
//
// Two ways, chosen once when the window opens:
// - the window's own framebuffer (SDL_GetWindowSurface on the window
//   system's native surface, shared memory on X11): only the rows that
//   changed are scaled and sent; no GL driver is loaded. The default.
// - an SDL_Renderer, for window systems without a native framebuffer: the
//   same scaled picture goes up as one texture drawn at its own size.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pc/vga.h"

struct SDL_Window;

namespace host {

class Presenter {
 public:
  virtual ~Presenter() = default;
  // Shows `image`. `changed_rows[y]` is nonzero for each row of the image that
  // differs from the image shown before; with `everything` the whole window
  // is drawn again (first frame, new video mode, window resized or exposed).
  virtual void Present(const pc::FrameImage& image, const std::vector<uint8_t>& changed_rows,
                       bool everything) = 0;
  virtual const char* name() const = 0;
};

// The window framebuffer path; nullptr (and `error`) when the window has none.
std::unique_ptr<Presenter> CreateSurfacePresenter(SDL_Window* window, std::string* error);
// The renderer path; nullptr (and `error`) when no renderer opens.
std::unique_ptr<Presenter> CreateTexturePresenter(SDL_Window* window, std::string* error);

}  // namespace host
