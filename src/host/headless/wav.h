// The headless recording of the sound card's output: audio.wav in the record
// folder, at the card's rate and in its format, holding exactly what the card
// played, from its first transfer on. Nothing is written until it plays.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "pc/soundcard.h"

namespace host {

class WavRecorder : public pc::SoundOutput {
 public:
  explicit WavRecorder(std::string path) : path_(std::move(path)) {}
  ~WavRecorder() override;

  bool Start(pc::DmaStream&) override { return false; }  // fed on the machine's clock
  void Stop() override { Finish(); }
  // Throws std::runtime_error when the file cannot be written.
  void Write(const uint8_t* bytes, size_t count, const pc::PlayFormat& format) override;

 private:
  void Finish();  // brings the header's sizes up to date

  std::string path_;
  std::FILE* file_ = nullptr;
  pc::PlayFormat format_;
  uint64_t data_bytes_ = 0;
};

// The recorder for a record folder, or none without one.
std::unique_ptr<pc::SoundOutput> CreateWavRecorder(const std::string& record_dir);

}  // namespace host
