// The headless backend: a virtual clock that moves only when the program
// waits, and, with a record folder, every displayed frame as a PNG file.
// Called by the machine whenever the program waits (WaitUntil) and at the
// start of each displayed frame (ShowFrame).
#pragma once

#include <string>

#include "pc/machine.h"

namespace host {

class HeadlessBackend : public pc::Backend {
 public:
  // record_dir empty: frames are not kept.
  explicit HeadlessBackend(std::string record_dir = "");

  int64_t Now() override { return now_; }
  void WaitUntil(pc::Machine& machine, int64_t until) override;
  void ShowFrame(uint64_t frame_number, const pc::FrameImage& image) override;
  bool Interactive() const override { return false; }

  // The last frame shown, for tests.
  const std::vector<uint32_t>& last_frame() const { return last_frame_; }
  int last_width() const { return last_width_; }
  uint64_t frames_shown() const { return frames_shown_; }
  const std::string& record_dir() const { return record_dir_; }

 private:
  std::string record_dir_;
  int64_t now_ = 0;
  std::vector<uint32_t> last_frame_;
  int last_width_ = 0;
  uint64_t frames_shown_ = 0;
};

// Writes ARGB8888 pixels as an RGB PNG; false on failure.
bool WritePng(const std::string& path, const pc::FrameImage& image);

}  // namespace host
