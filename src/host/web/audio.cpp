#include "host/web/audio.h"

#include "host/web/host_calls.h"
#include "pc/clock.h"

namespace host {

bool PageAudio::Start(pc::DmaStream& stream) {
  stream_ = &stream;
  format_ = stream.format();
  pulling_ = false;
  return true;
}

void PageAudio::Feed() {
  if (!stream_) return;
  uint32_t rate = uint32_t(web_audio_rate());
  if (rate == 0) return;  // silent yet: the card plays by the clock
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
