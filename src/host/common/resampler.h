// The conversion of the card's output to the host device's: any of the
// card's formats to signed 16-bit stereo, and the card's rate to the
// device's by linear interpolation on a 32.32 fixed-point phase, so that the
// same input gives the same output on every machine. Header-only, no
// allocation: it runs on the audio thread.
#pragma once

#include <cstdint>

#include "pc/sound_stream.h"

namespace host {

struct StereoFrame {
  int32_t left = 0, right = 0;
};

inline StereoFrame DecodeFrame(const uint8_t* in, const pc::PlayFormat& format) {
  int32_t first, second;
  if (format.sample_bytes == 1) {
    first = (int32_t(in[0]) - 128) * 256;
    second = format.channels == 2 ? (int32_t(in[1]) - 128) * 256 : first;
  } else {
    first = int16_t(uint16_t(in[0] | in[1] << 8));
    second = format.channels == 2 ? int16_t(uint16_t(in[2] | in[3] << 8)) : first;
  }
  return {first, second};
}

class Resampler {
 public:
  void Reset(uint32_t from_rate, uint32_t to_rate) {
    step_ = (uint64_t(from_rate) << 32) / to_rate;
    phase_ = uint64_t(1) << 32;  // the first output takes a fresh input frame
    previous_ = next_ = StereoFrame{};
  }
  // Input frames needed to make `frames` output frames from here.
  uint32_t InputFrames(uint32_t frames) const { return uint32_t((phase_ + uint64_t(frames) * step_) >> 32); }
  // Makes `frames` interleaved stereo frames from exactly InputFrames(frames)
  // input frames in `format`.
  void Run(const uint8_t* in, const pc::PlayFormat& format, int16_t* out, uint32_t frames) {
    const uint32_t frame_bytes = format.frame_bytes();
    for (uint32_t i = 0; i < frames; ++i) {
      phase_ += step_;
      while (phase_ >= (uint64_t(1) << 32)) {
        previous_ = next_;
        next_ = DecodeFrame(in, format);
        in += frame_bytes;
        phase_ -= uint64_t(1) << 32;
      }
      int64_t fraction = int64_t(phase_ >> 16);  // 0..65535
      out[2 * i] = int16_t(previous_.left + ((next_.left - previous_.left) * fraction >> 16));
      out[2 * i + 1] = int16_t(previous_.right + ((next_.right - previous_.right) * fraction >> 16));
    }
  }

 private:
  uint64_t step_ = 0;
  uint64_t phase_ = 0;
  StereoFrame previous_, next_;
};

}  // namespace host
