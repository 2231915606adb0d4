// One video file written through FFmpeg's libraries: a picture stream at the
// machine's exact frame rate (25,175,000 / 359,200 frames a second) and a
// stereo sound stream at 48 kHz. H.264 and AAC for .mp4 and .mkv, VP9 and
// Opus for .webm. The recorder (video_recorder.h) feeds it; only this file,
// its .cpp and av_library.h know FFmpeg.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace host {

struct AvLibrary;
class PendingFile;

class VideoFile {
 public:
  static constexpr int kWidth = 1440, kHeight = 1080;
  static constexpr int kAudioRate = 48000;

  // Whether `path` names a video file by its extension.
  static bool IsVideoPath(const std::string& path);

  // Starts the file, loading FFmpeg's libraries on the first call: a new
  // file beside `path` (pending_file.h), so that what is at `path` stays as
  // it was until Finish. A name that may not be replaced is refused before
  // anything is made. On failure returns nothing and sets `error`.
  static std::unique_ptr<VideoFile> Create(const std::string& path, std::string* error);
  // Unless finished, the new file goes and `path` keeps what it had.
  ~VideoFile();

  // The picture of displayed frame `frame` (numbered from the machine's first),
  // kWidth x kHeight ARGB8888 pixels, row after row, of which only rows
  // [first_row, end_row) differ from the frame written before. Frames come
  // in order; the first one is written whole.
  void WriteFrame(uint64_t frame, const uint32_t* pixels, int first_row, int end_row);
  // Stereo float samples at kAudioRate, left first, in order from time 0.
  void WriteAudio(const float* samples, int frames);
  // Flushes the encoders, writes the file's index and puts the file at
  // `path`. After a failure the new file is gone and `path` is as it was.
  // Throws std::runtime_error naming the file.
  void Finish();

  const std::string& path() const { return path_; }

 private:
  struct Codecs;
  VideoFile(std::string path, const AvLibrary& av, std::unique_ptr<PendingFile> output);
  void Fail(const std::string& what, int code);

  std::string path_;
  std::unique_ptr<PendingFile> output_;
  std::unique_ptr<Codecs> codecs_;
};

}  // namespace host
