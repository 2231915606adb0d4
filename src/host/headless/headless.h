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
  // Without a record folder nobody reads the pictures: none is composed.
  bool NeedsPictures() const override { return !record_dir_.empty(); }

  // The width of the last frame shown (320 or 720), for tests.
  int last_width() const { return last_width_; }

 private:
  std::string record_dir_;
  int64_t now_ = 0;
  int last_width_ = 0;
};

// Writes ARGB8888 pixels as an RGB PNG. Returns "" or the host's error, with
// nothing left at `path`.
std::string WritePng(const std::string& path, const pc::FrameImage& image);

// Makes the record folder where there is none. Returns "" or the message
// ("... is not a folder").
std::string MakeRecordFolder(const std::string& path);

}  // namespace host
