// The sound card's output on a web page: an AudioWorklet plays what this
// output queues, converted to signed 16-bit stereo at the audio context's
// rate. Browsers start audio only after the first key or click; until then
// the card's transfer moves on by the machine's clock, as on a card with
// nothing plugged in, so the program's timing is the same either way.
// The backend calls Feed at every wake-up, on the program's thread.
#pragma once

#include <cstdint>
#include <vector>

#include "host/common/resampler.h"
#include "pc/soundcard.h"

namespace host {

class PageAudio : public pc::SoundOutput {
 public:
  // Plays the transfer from here on: this output moves its position.
  bool Start(pc::DmaStream& stream) override;
  bool Pulling() const override { return pulling_; }
  void Stop() override { stream_ = nullptr; }
  void Write(const uint8_t*, size_t, const pc::PlayFormat&) override {}  // this output pulls

  // Moves the transfer on as far as keeps the page's queue filled, once the
  // page's audio runs.
  void Feed();

  // How far ahead of the audio the queue is kept: three frames of the
  // display and a little, so that a wake-up a frame late does not starve it.
  static constexpr int64_t kQueueNs = 50000000;

 private:
  void Refill();
  uint32_t Target() const;  // kQueueNs in the audio's frames

  pc::DmaStream* stream_ = nullptr;
  pc::PlayFormat format_;
  uint32_t device_rate_ = 0;  // the audio context's, once it runs
  bool pulling_ = false;      // this transfer moves at the audio's pace
  uint32_t written_ = 0;      // frames queued since the audio started (wraps)
  Resampler resampler_;
  std::vector<uint8_t> input_;
  std::vector<int16_t> output_;
};

}  // namespace host
