// The headless recording of the sound card's output: audio.wav in the record
// folder, at the card's rate and in its format, holding exactly what the card
// played, from its first transfer on. Nothing is written until it plays; the
// file is then made new (see CreateRecordFile). On any failure to write, the
// file is cut back to the samples that reached the disk, with a header that
// says so, or removed where even that fails.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "pc/soundcard.h"

namespace host {

class WavRecorder : public pc::SoundOutput {
 public:
  explicit WavRecorder(std::string record_dir)
      : record_dir_(std::move(record_dir)), path_(record_dir_ + "/" + kName) {}
  // Finishes the file if Finish was not called; quietly, as a destructor
  // reports nothing.
  ~WavRecorder() override;
  WavRecorder(const WavRecorder&) = delete;
  WavRecorder& operator=(const WavRecorder&) = delete;

  bool Start(pc::DmaStream&) override { return false; }  // fed on the machine's clock
  void Stop() override {}                                // nothing pulls from the card
  // Throws std::runtime_error naming the file and the host's error when the
  // file cannot be written; the file has then been ended as described above.
  void Write(const uint8_t* bytes, size_t count, const pc::PlayFormat& format) override;

  // Writes what is pending and brings the header's sizes up to date. Returns
  // "" or the message of a failure. Called when the run ends.
  std::string Finish();

 private:
  bool Flush();               // writes the pending bytes; false with errno set
  std::string Fail(int err);  // ends the file after a failed write
  bool WriteHeader();

  static constexpr const char* kName = "audio.wav";
  void Remove();

  std::string record_dir_, path_;
  int folder_ = -1;  // the record folder, held open while the file is
  int fd_ = -1;
  bool ended_ = false;  // finished or failed: nothing more is written
  pc::PlayFormat format_;
  uint64_t data_bytes_ = 0;  // sample bytes in the file
  std::vector<uint8_t> pending_;
};

// The recorder for a record folder, or none without one.
std::unique_ptr<WavRecorder> CreateWavRecorder(const std::string& record_dir);

}  // namespace host
