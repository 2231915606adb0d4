/*
 * Appends the card's bytes to a PCM wave file whose length is unknown until playing ends. The
 * first Write opens the file, fixes the format and puts down a header with a data size of 0; later
 * ones append and count. Finish rewrites that header with the counted size, and both Stop and the
 * destructor call it.
 */
#include "host/headless/wav.h"

#include <cstring>
#include <stdexcept>

namespace host {
namespace {

// Low byte first, whatever the host's byte order: 44100 (AC44h) is stored as 44 AC.
void Put16(uint8_t* at, uint32_t value) {
  at[0] = uint8_t(value);
  at[1] = uint8_t(value >> 8);
}
void Put32(uint8_t* at, uint32_t value) {
  Put16(at, value);
  Put16(at + 2, value >> 16);
}

// The RIFF header of a PCM wave file of `data_bytes`.
void Header(uint8_t out[44], const pc::PlayFormat& format, uint32_t data_bytes) {
  std::memcpy(out, "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36 header bytes, plus the data.
  Put32(out + 4, 36 + data_bytes);
  std::memcpy(out + 8, "WAVEfmt ", 8);
  Put32(out + 16, 16);
  Put16(out + 20, 1);  // PCM
  Put16(out + 22, format.channels);
  Put32(out + 24, format.rate);
  Put32(out + 28, format.rate * format.frame_bytes());
  Put16(out + 32, format.frame_bytes());
  Put16(out + 34, 8u * format.sample_bytes);
  std::memcpy(out + 36, "data", 4);
  Put32(out + 40, data_bytes);
}

}  // namespace

WavRecorder::~WavRecorder() {
  if (!file_) return;
  Finish();
  std::fclose(file_);
}

void WavRecorder::Write(const uint8_t* bytes, size_t count, const pc::PlayFormat& format) {
  if (!file_) {
    file_ = std::fopen(path_.c_str(), "wb");
    if (!file_) throw std::runtime_error("cannot write " + path_);
    format_ = format;
    uint8_t header[44];
    Header(header, format_, 0);
    if (std::fwrite(header, 1, sizeof header, file_) != sizeof header) throw std::runtime_error("cannot write " + path_);
  }
  // One recording holds one format; the intro starts the card once.
  if (!(format == format_)) return;
  // The RIFF size, 36 + data, must fit 32 bits; a block that would pass that is dropped whole.
  if (data_bytes_ + count > 0xFFFFFFFFull - 36) return;  // a wave file's limit
  if (std::fwrite(bytes, 1, count, file_) != count) throw std::runtime_error("cannot write " + path_);
  data_bytes_ += count;
}

void WavRecorder::Finish() {
  if (!file_) return;
  uint8_t header[44];
  Header(header, format_, uint32_t(data_bytes_));
  // The position goes back to the end afterwards, so a Write that follows Stop appends instead of
  // overwriting samples.
  long end = std::ftell(file_);
  if (std::fseek(file_, 0, SEEK_SET) != 0 || std::fwrite(header, 1, sizeof header, file_) != sizeof header ||
      std::fseek(file_, end, SEEK_SET) != 0 || std::fflush(file_) != 0) {
    throw std::runtime_error("cannot write " + path_);
  }
}

std::unique_ptr<pc::SoundOutput> CreateWavRecorder(const std::string& record_dir) {
  if (record_dir.empty()) return nullptr;
  return std::make_unique<WavRecorder>(record_dir + "/audio.wav");
}

}  // namespace host
