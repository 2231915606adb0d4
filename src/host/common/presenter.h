// Where a backend puts the frames it shows: a window's framebuffer or
// renderer, a page's canvas. The presentation (presentation.h) calls Present
// once per frame that has something new to show, with the rows of the image
// that changed since the last presentation.
#pragma once

#include <cstdint>
#include <vector>

#include "pc/vga.h"

namespace host {

class Presenter {
 public:
  virtual ~Presenter() = default;
  // Shows `image`. `changed_rows[y]` is nonzero for each row of the image that
  // differs from the image shown before; with `everything` the whole picture
  // is drawn again (first frame, new video mode, window resized or exposed).
  virtual void Present(const pc::FrameImage& image, const std::vector<uint8_t>& changed_rows,
                       bool everything) = 0;
  virtual const char* name() const = 0;
};

}  // namespace host
