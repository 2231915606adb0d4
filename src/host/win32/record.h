// The headless backend on Windows: the virtual clock, and with a record
// folder every displayed frame as frame-NNNNNN.png and the card's output as
// audio.wav, byte for byte as the Linux build writes them. Called by the
// machine whenever the program waits (WaitUntil), at the start of each
// displayed frame (ShowFrame) and as the card plays (Write).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "pc/machine.h"

namespace host {

class Win32Headless : public pc::Backend {
 public:
  // record_dir empty: frames are not kept. Throws std::runtime_error when the
  // folder cannot be made.
  explicit Win32Headless(std::string record_dir);

  int64_t Now() override { return now_; }
  void WaitUntil(pc::Machine&, int64_t until) override {
    if (until > now_) now_ = until;
  }
  void ShowFrame(uint64_t frame_number, const pc::FrameImage& image) override;
  bool Interactive() const override { return false; }
  bool NeedsPictures() const override { return !record_dir_.empty(); }

 private:
  std::string record_dir_;
  int64_t now_ = 0;
};

// ARGB8888 pixels as an RGB PNG: no filter, deflate level 1, IDAT chunks of
// 8,192 bytes, which is how the Linux build's libpng writes its frames.
std::vector<uint8_t> EncodePng(const pc::FrameImage& image);

class Win32WavRecorder : public pc::SoundOutput {
 public:
  explicit Win32WavRecorder(std::string record_dir) : path_(std::move(record_dir) + "\\audio.wav") {}
  ~Win32WavRecorder() override;
  Win32WavRecorder(const Win32WavRecorder&) = delete;
  Win32WavRecorder& operator=(const Win32WavRecorder&) = delete;

  bool Start(pc::DmaStream&) override { return false; }  // fed on the machine's clock
  void Stop() override {}
  // Throws std::runtime_error when the file cannot be written.
  void Write(const uint8_t* bytes, size_t count, const pc::PlayFormat& format) override;
  // Brings the header up to date and closes the file; "" or why it failed.
  std::string Finish();

 private:
  std::string path_;
  HANDLE file_ = INVALID_HANDLE_VALUE;
  bool ended_ = false;
  pc::PlayFormat format_;
  uint64_t data_bytes_ = 0;
};

}  // namespace host
