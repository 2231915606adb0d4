// The web page's backend: the page's clock, its canvas, its key presses as
// the PC's keyboard, the sound card through the page's audio (audio.h). The
// machine asks it to wait for each frame's moment; it sleeps in the page's
// wait (web_wait), which ends early when a key arrives, and takes the keys.
//
// A browser wakes a sleeper a millisecond or more late; the machine's time
// moves only when the program waits, so a late wake delays a frame's
// showing, never what the program sees. When the page's clock runs further
// ahead of the frame waited for than kMaxLagNs (the page was hidden, the
// computer asleep), the clock is set back to it: the machine goes on where
// it was, as a PC that was suspended would.
#pragma once

#include <cstdint>
#include <vector>

#include "host/common/presentation.h"
#include "host/web/audio.h"
#include "pc/machine.h"

namespace host {

// The page's canvas: the rows to show, converted to RGBA, go to the page.
class PagePresenter final : public Presenter {
 public:
  void Present(const pc::FrameImage& image, const std::vector<uint8_t>& changed_rows,
               bool everything) override;
  const char* name() const override { return "page canvas"; }

 private:
  std::vector<uint8_t> shown_;  // the page's picture, RGBA
};

class PageBackend final : public pc::Backend {
 public:
  PageBackend();

  // From here on `audio`, the sound card's output, is fed at every wake-up.
  void Attach(PageAudio& audio) { audio_ = &audio; }

  int64_t Now() override;
  void WaitUntil(pc::Machine& machine, int64_t until) override;
  void ShowFrame(uint64_t frame_number, const pc::FrameImage& image) override;
  bool Interactive() const override { return true; }

 private:
  bool TakeKeys(pc::Machine& machine);

  static constexpr int64_t kMaxLagNs = 200000000;

  PageAudio* audio_ = nullptr;
  double start_ms_;  // the page's clock at this clock's zero
  PagePresenter presenter_;
  Presentation presentation_{presenter_};
};

}  // namespace host
