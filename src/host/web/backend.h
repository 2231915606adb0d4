// The web page's backend: the machine on the page's clock, its frames drawn
// on the page's canvas, the page's key presses as the PC's keyboard, the
// sound card through the page's audio (audio.h). The machine calls Now,
// WaitUntil and ShowFrame as it does on any backend; this one sleeps in the
// page's wait (web_wait), which ends early when a key arrives.
//
// A browser wakes a sleeper a millisecond or more after its deadline, far
// longer than the 64 us of a retrace pulse. So that the program still sees
// every retrace, as it would on a PC where its loop has the whole frame,
// the machine's time moves only when the program waits: a wait that ends
// late still ends, for the machine, at the moment it waited for, and the
// page's clock only decides when that moment has come. The machine's time
// thus trails the page's by one wake-up's lateness; when it trails by more
// than kMaxLagNs (the page was hidden, the computer asleep) it jumps ahead,
// as a PC's would seem to.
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

  int64_t Now() override { return now_; }
  void WaitUntil(pc::Machine& machine, int64_t until) override;
  void ShowFrame(uint64_t frame_number, const pc::FrameImage& image) override;
  bool Interactive() const override { return true; }

  // Hands the executable's last byte to the page when the file changed.
  void WatchSettingsByte();

 private:
  bool TakeKeys(pc::Machine& machine);
  int64_t PageNow() const;

  static constexpr int64_t kMaxLagNs = 200000000;

  std::string image_path_;
  PageAudio& audio_;
  double start_ms_;  // the page's clock when the machine started
  int64_t now_ = 0;  // machine time
  ino_t image_inode_ = 0;
  int64_t image_mtime_ns_ = 0;
  int64_t next_settings_check_ = 0;
  std::vector<uint8_t> shown_;  // the page's picture now, RGBA
  std::vector<uint8_t> row_;
  int shown_width_ = 0, shown_height_ = 0;
};

}  // namespace host
