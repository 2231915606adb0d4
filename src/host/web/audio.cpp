#include "host/web/audio.h"

#include <algorithm>

#include "host/web/host_calls.h"
#include "pc/clock.h"

namespace host {

bool PageAudio::Start(pc::DmaStream& stream) {
  stream_ = &stream;
  format_ = stream.format();
  start_ns_ = -1;  // the machine's time at the next Feed
  clock_frames_ = 0;
  pulling_ = false;
  return true;
}

void PageAudio::Feed(int64_t now) {
  if (!stream_) return;
  if (start_ns_ < 0) start_ns_ = now;
  uint32_t rate = uint32_t(web_audio_rate());
  if (rate == 0) {
    PlayByClock(now);
    return;
  }
  if (rate != device_rate_) {
    device_rate_ = rate;
    written_ = web_audio_consumed();
  }
  if (!pulling_) {
    // The queue starts with silence, so that the card then moves on at the
    // audio's pace and never runs ahead of what the program has mixed.
    resampler_.Reset(format_.rate, rate);
    const uint32_t queued = written_ - web_audio_consumed();
    if (queued < Target()) {
      output_.assign(size_t(Target() - queued) * 2, 0);
      web_audio_write(output_.data(), int(Target() - queued));
      written_ += Target() - queued;
    }
    pulling_ = true;
    return;
  }
  Refill();
}

uint32_t PageAudio::Target() const {
  return uint32_t(int64_t(device_rate_) * kQueueNs / pc::kNanosecondsPerSecond);
}

void PageAudio::PlayByClock(int64_t now) {
  if (now <= start_ns_) return;
  uint64_t due = uint64_t((unsigned __int128)(now - start_ns_) * format_.rate / pc::kNanosecondsPerSecond);
  while (clock_frames_ < due) {
    uint32_t frames = uint32_t(std::min<uint64_t>(due - clock_frames_, 4096));
    input_.resize(size_t(frames) * format_.frame_bytes());
    stream_->Play(input_.data(), frames);
    clock_frames_ += frames;
  }
}

void PageAudio::Refill() {
  const uint32_t queued = written_ - web_audio_consumed();
  if (queued >= Target()) return;
  const uint32_t frames = Target() - queued;
  const uint32_t input = resampler_.InputFrames(frames);
  input_.resize(size_t(input + 1) * format_.frame_bytes());
  output_.resize(size_t(frames) * 2);
  stream_->Play(input_.data(), input);
  resampler_.Run(input_.data(), format_, output_.data(), frames);
  web_audio_write(output_.data(), int(frames));
  written_ += frames;
}

}  // namespace host
