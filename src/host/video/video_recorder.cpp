#include "host/video/video_recorder.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "host/common/changed_rows.h"
#include "host/common/monotonic_clock.h"
#include "pc/clock.h"
#include "pc/machine.h"

namespace host {
namespace {

// The 48 kHz sample at machine time t.
int64_t SampleAt(int64_t t) {
  return int64_t((__int128)t * VideoFile::kAudioRate / pc::kNanosecondsPerSecond);
}

}  // namespace

VideoRecorder::VideoRecorder(std::unique_ptr<VideoFile> file)
    : file_(std::move(file)), scaled_(size_t(VideoFile::kWidth) * VideoFile::kHeight, 0xFF000000u) {
  terminal_ = isatty(STDERR_FILENO) == 1;
}

void VideoRecorder::WaitUntil(pc::Machine& machine, int64_t until) {
  break_signal_.PassTo(machine.keyboard);
  if (until > now_) now_ = until;
}

void VideoRecorder::ShowFrame(uint64_t frame_number, const pc::FrameImage& image) {
  const size_t pixels = size_t(image.width) * size_t(image.height);
  bool new_size = scaler_.source_width() != image.width || scaler_.source_height() != image.height;
  int changed_first = VideoFile::kHeight, changed_end = 0;  // output rows made again
  if (new_size || frames_ == 0) {
    scaler_ = scale::SharpScaler(image.width, image.height, VideoFile::kWidth, VideoFile::kHeight);
    last_source_.assign(image.pixels, image.pixels + pixels);
    scaler_.ScaleRows(image.pixels, 0, VideoFile::kHeight, scaled_.data(), VideoFile::kWidth);
    changed_first = 0;
    changed_end = VideoFile::kHeight;
  } else {
    // Only the output rows that read a changed source row are made again.
    for (const RowRun& run : TakeChangedRows(image, last_source_)) {
      int out_first, out_end, unused;
      scaler_.OutputRowsOf(run.first, &out_first, &unused);
      scaler_.OutputRowsOf(run.end - 1, &unused, &out_end);
      scaler_.ScaleRows(image.pixels, out_first, out_end,
                        scaled_.data() + size_t(out_first) * VideoFile::kWidth, VideoFile::kWidth);
      changed_first = std::min(changed_first, out_first);
      changed_end = std::max(changed_end, out_end);
    }
  }
  file_->WriteFrame(frame_number, scaled_.data(), changed_first, changed_end);
  frames_ = frame_number + 1;
  // The sound of the frames so far, as silence where the card has not played.
  if (!format_.rate) PadAudioTo(SampleAt(pc::FrameStart(frame_number)));
  Progress(false);
}

bool VideoRecorder::Start(pc::DmaStream& stream) {
  format_ = stream.format();
  resampler_.Reset(format_.rate, uint32_t(VideoFile::kAudioRate));
  input_.clear();
  // The card's first frame plays at the machine's time of the start (the
  // driver's transfer command on the installed machine), which runs up to a
  // frame ahead of this backend's clock, the start of the last frame shown.
  PadAudioTo(SampleAt(pc::Installed().Now()));
  return false;
}

void VideoRecorder::Write(const uint8_t* bytes, size_t count, const pc::PlayFormat& format) {
  if (!(format == format_)) return;  // a transfer this recorder was not told of
  input_.insert(input_.end(), bytes, bytes + count);
  const uint32_t frame_bytes = format_.frame_bytes();
  const uint32_t available = uint32_t(input_.size() / frame_bytes);
  // As many output frames as the input makes, at most one resampler step short.
  uint32_t frames = uint32_t(uint64_t(available) * VideoFile::kAudioRate / format_.rate);
  while (frames > 0 && resampler_.InputFrames(frames) > available) --frames;
  if (frames == 0) return;
  uint32_t used = resampler_.InputFrames(frames);
  output_.resize(2 * size_t(frames));
  resampler_.Run(input_.data(), format_, output_.data(), frames);
  input_.erase(input_.begin(), input_.begin() + long(size_t(used) * frame_bytes));
  samples_.resize(output_.size());
  for (size_t i = 0; i < output_.size(); ++i) samples_[i] = float(output_[i]) / 32768.0f;
  file_->WriteAudio(samples_.data(), int(frames));
  audio_written_ += frames;
}

void VideoRecorder::PadAudioTo(int64_t sample) {
  if (sample <= audio_written_) return;
  samples_.assign(2 * size_t(std::min<int64_t>(sample - audio_written_, VideoFile::kAudioRate)), 0.0f);
  while (audio_written_ < sample) {
    int frames = int(std::min<int64_t>(sample - audio_written_, int64_t(samples_.size() / 2)));
    file_->WriteAudio(samples_.data(), frames);
    audio_written_ += frames;
  }
}

void VideoRecorder::Finish() {
  PadAudioTo(SampleAt(pc::FrameStart(frames_)));
  Progress(true);
  file_->Finish();
}

void VideoRecorder::Progress(bool last) {
  if (!terminal_) return;
  int64_t now = MonotonicNs();
  if (!last && now - last_progress_ns_ < pc::kNanosecondsPerSecond / 4) return;
  last_progress_ns_ = now;
  double seconds = double(pc::FrameStart(frames_)) / double(pc::kNanosecondsPerSecond);
  std::fprintf(stderr, "\rbbsintro: recording %s: %llu frames, %.1f s%s", file_->path().c_str(),
               static_cast<unsigned long long>(frames_), seconds, last ? "\n" : "");
  std::fflush(stderr);
}

}  // namespace host
