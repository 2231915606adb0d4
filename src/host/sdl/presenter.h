// Putting a composed frame into the window, scaled to 4:3 and letterboxed.
//
// Two ways, chosen once when the window opens:
// - the window's own framebuffer (SDL_GetWindowSurface on the native
//   surface): we scale in software and send only the rows that changed.
//   Where GL itself is rendered in software (Mesa's llvmpipe, an X server
//   without a GPU such as Xvfb), this costs a tenth of what a GL renderer
//   spends redrawing the whole window every frame.
// - an SDL_Renderer with one streaming ARGB8888 texture per video mode,
//   scaled by the GPU: used when the GL renderer is real hardware, where
//   scaling to a large full screen costs the processor nothing.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pc/vga.h"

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
// The GPU path; nullptr (and `error`) when no accelerated renderer opens.
std::unique_ptr<Presenter> CreateTexturePresenter(SDL_Window* window, std::string* error);

// Whether the display's GL implementation runs on a GPU (not llvmpipe,
// softpipe or another software rasteriser). Opens a hidden 1 x 1 GL window
// to ask; false when GL is not available at all.
bool HasHardwareRendering();

}  // namespace host
