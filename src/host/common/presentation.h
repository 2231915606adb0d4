// What a backend shows of the machine's frames: the rows that changed
// since the last presentation, gathered over frames that came too late to
// be shown, go to the presenter only when there is something new. A
// backend on the real clock calls Frame at each frame the machine shows and
// Redraw when its picture must be drawn whole (exposed, resized, full screen).
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "host/common/presenter.h"
#include "pc/vga.h"

namespace host {

class Presentation {
 public:
  explicit Presentation(Presenter& presenter) : presenter_(presenter) {}

  void Redraw() { redraw_ = true; }

  // `late`: a newer frame is already due, so this one is not shown; what
  // it changed is shown with the next.
  void Frame(const pc::FrameImage& image, bool late) {
    if (image.width != width_ || image.height != height_) {
      width_ = image.width;
      height_ = image.height;
      pending_rows_.assign(size_t(image.height), 0);
      redraw_ = true;
    }
    if (image.changed) {
      for (size_t y = 0; y < pending_rows_.size(); ++y) pending_rows_[y] |= image.changed_rows[y];
      pending_ = true;
    }
    if (late || (!pending_ && !redraw_)) return;  // the window shows this picture already
    presenter_.Present(image, pending_rows_, redraw_);
    std::fill(pending_rows_.begin(), pending_rows_.end(), 0);
    pending_ = redraw_ = false;
  }

 private:
  Presenter& presenter_;
  int width_ = 0, height_ = 0;
  std::vector<uint8_t> pending_rows_;  // rows changed since the last presentation
  bool pending_ = false;
  bool redraw_ = true;
};

}  // namespace host
