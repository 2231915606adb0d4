// The web page's backend: the machine on the page's clock, its frames drawn
// on the page's canvas, the page's key presses as the PC's keyboard, the
// sound card through the page's audio (audio.h). The machine calls Now,
// WaitUntil and ShowFrame as it does on any backend; this one sleeps in the
// page's wait (web_wait), which ends early when a key arrives.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/web/audio.h"
#include "pc/machine.h"

namespace host {

class PageBackend final : public pc::Backend {
 public:
  // `image_path`: the executable on the page's virtual disk, whose last
  // byte the page keeps between visits.
  PageBackend(std::string image_path, PageAudio& audio);

  int64_t Now() override;
  void WaitUntil(pc::Machine& machine, int64_t until) override;
  void ShowFrame(uint64_t frame_number, const pc::FrameImage& image) override;
  bool Interactive() const override { return true; }

  // Hands the executable's last byte to the page when the file changed.
  void WatchSettingsByte();

 private:
  bool TakeKeys(pc::Machine& machine);

  std::string image_path_;
  PageAudio& audio_;
  ino_t image_inode_ = 0;
  int64_t image_mtime_ns_ = 0;
  int64_t next_settings_check_ = 0;
  std::vector<uint8_t> shown_;  // the page's picture now, RGBA
  std::vector<uint8_t> row_;
  int shown_width_ = 0, shown_height_ = 0;
};

}  // namespace host
