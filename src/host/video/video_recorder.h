// Recording a headless run to one video file (INTRO_RECORD=NAME.mp4, .mkv or
// .webm): the virtual clock of a headless run, with every displayed frame
// scaled sharply to 1440 x 1080 (both video modes show at 4:3) and the card's
// output resampled to 48 kHz, each placed at its machine time so that picture
// and sound stay in step. The machine calls ShowFrame at the start of each
// displayed frame and WaitUntil whenever the program waits; the card calls
// Start when its transfer starts and Write with what it played. An interrupt
// from the terminal is the PC's Ctrl+Break, so that the program ends through
// its handlers and Finish still closes the file properly.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/common/break_signal.h"
#include "host/common/resampler.h"
#include "host/common/sharp_scale.h"
#include "host/video/video_file.h"
#include "pc/machine.h"
#include "pc/soundcard.h"

namespace host {

class VideoRecorder final : public pc::Backend, public pc::SoundOutput {
 public:
  explicit VideoRecorder(std::unique_ptr<VideoFile> file);

  int64_t Now() override { return now_; }
  void WaitUntil(pc::Machine& machine, int64_t until) override;
  void ShowFrame(uint64_t frame_number, const pc::FrameImage& image) override;
  bool Interactive() const override { return false; }

  bool Start(pc::DmaStream& stream) override;  // fed on the machine's clock: false
  void Stop() override {}
  void Write(const uint8_t* bytes, size_t count, const pc::PlayFormat& format) override;

  // Ends the sound where the last frame ends and closes the file. Throws
  // std::runtime_error naming the file when it cannot be written.
  void Finish();

 private:
  void PadAudioTo(int64_t sample);
  void Progress(bool last);

  std::unique_ptr<VideoFile> file_;
  int64_t now_ = 0;  // the virtual clock: it moves only when the program waits
  BreakSignal break_signal_;
  scale::SharpScaler scaler_;
  std::vector<uint32_t> last_source_;  // the frame scaled last, to find its changed rows
  std::vector<uint32_t> scaled_;       // the last frame at 1440 x 1080
  uint64_t frames_ = 0;                // frames written

  Resampler resampler_;
  pc::PlayFormat format_;
  std::vector<uint8_t> input_;   // card frames not yet resampled
  std::vector<int16_t> output_;  // resampled stereo frames
  std::vector<float> samples_;
  int64_t audio_written_ = 0;  // 48 kHz frames written, from time 0

  bool terminal_ = false;
  int64_t last_progress_ns_ = 0;
};

}  // namespace host
