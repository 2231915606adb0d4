#include "host/web/backend.h"

#include <algorithm>

#include "host/web/host_calls.h"
#include "host/web/keys.h"
#include "pc/clock.h"

namespace host {
namespace {
constexpr int64_t kMillisecond = 1000000;
}  // namespace

PageBackend::PageBackend() : start_ms_(web_now_ms()) {}

int64_t PageBackend::Now() { return int64_t((web_now_ms() - start_ms_) * double(kMillisecond)); }

void PageBackend::WaitUntil(pc::Machine& machine, int64_t until) {
  if (audio_) audio_->Feed();
  // Keys typed while the program ran, or during the wait, end it; a wake
  // before the moment without one sleeps again.
  bool input = TakeKeys(machine);
  for (int64_t left = until - Now(); !input && left > 0; left = until - Now()) {
    web_wait(double(left) / double(kMillisecond));
    input = TakeKeys(machine);
  }
  const int64_t late = Now() - until;
  if (late > kMaxLagNs) start_ms_ += double(late - kMillisecond) / double(kMillisecond);
}

bool PageBackend::TakeKeys(pc::Machine& machine) {
  bool input = false;
  for (int word = web_take_key(); word >= 0; word = web_take_key()) {
    auto decoded = DecodePageKey(word);
    if (!decoded) continue;
    if (decoded->is_break) {
      machine.keyboard.Break();
    } else {
      machine.keyboard.Type(decoded->key);
    }
    input = true;
  }
  return input;
}

// The rows the presentation hands over are converted and sent to the page.
void PagePresenter::Present(const pc::FrameImage& image, const std::vector<uint8_t>& changed_rows,
                            bool everything) {
  const size_t width = size_t(image.width), row_bytes = width * 4;
  shown_.resize(row_bytes * size_t(image.height));
  int first = image.height, end = 0;
  for (int y = 0; y < image.height; ++y) {
    if (!everything && !changed_rows[size_t(y)]) continue;
    const uint32_t* in = image.pixels + size_t(y) * width;
    uint8_t* out = shown_.data() + size_t(y) * row_bytes;
    for (size_t x = 0; x < width; ++x) {
      out[4 * x] = uint8_t(in[x] >> 16);
      out[4 * x + 1] = uint8_t(in[x] >> 8);
      out[4 * x + 2] = uint8_t(in[x]);
      out[4 * x + 3] = 0xFF;
    }
    first = std::min(first, y);
    end = y + 1;
  }
  if (first < end) web_present(shown_.data(), image.width, image.height, first, end);
}

// Frames delivered late, in a burst: only the newest is worth showing.
void PageBackend::ShowFrame(uint64_t frame_number, const pc::FrameImage& image) {
  presentation_.Frame(image, Now() >= pc::DisplayStart(frame_number + 1));
}

}  // namespace host
