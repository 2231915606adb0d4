/*
 * Collects the card's sample bytes in memory and writes them in large runs to a WAV file whose
 * header is corrected at the end. The first Write opens the folder and file and fixes the format;
 * Flush moves pending bytes to disk and counts those that arrived; Finish writes the rest and the
 * final header. A failed write goes through Fail, which ends the file, and ended_ then turns later
 * calls into no-ops.
 */
#include "host/headless/wav.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "host/common/wave_header.h"
#include "host/headless/headless.h"

namespace host {
namespace {

constexpr size_t kPendingBytes = 256 * 1024;  // written in runs of this size

// Writes all of `count` bytes at the file's end; returns how many it wrote.
size_t WriteOut(int fd, const uint8_t* bytes, size_t count) {
  size_t done = 0;
  while (done < count) {
    ssize_t n = write(fd, bytes + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of 0 bytes sets no errno, yet callers build their message from it.
      if (n == 0) errno = ENOSPC;
      break;
    }
    done += size_t(n);
  }
  return done;
}

}  // namespace

WavRecorder::~WavRecorder() {
  // Runs before the folder is closed, because a failure in it may still unlink the file by that
  // descriptor.
  Finish();
  if (folder_ >= 0) close(folder_);
}

void WavRecorder::Remove() { unlinkat(folder_, kName, 0); }

void WavRecorder::Write(const uint8_t* bytes, size_t count, const pc::PlayFormat& format) {
  if (ended_) return;
  if (fd_ < 0) {
    std::string error;
    folder_ = OpenRecordFolder(record_dir_, &error);
    if (folder_ < 0) {
      // Set before throwing, so later blocks are ignored instead of trying to open the folder
      // again.
      ended_ = true;
      throw std::runtime_error(error);
    }
    fd_ = CreateRecordFile(folder_, kName);
    if (fd_ < 0) {
      ended_ = true;
      throw std::runtime_error("cannot write " + path_ + ": " + RecordFileError(errno));
    }
    format_ = format;
    uint8_t header[kWaveHeaderBytes];
    // Holds the header's place with a data size of 0 until WriteHeader puts in the real one.
    WaveHeader(header, format_, 0);
    if (WriteOut(fd_, header, sizeof header) != sizeof header) throw std::runtime_error(Fail(errno));
  }
  // One recording holds one format; the intro starts the card once.
  if (!(format == format_)) return;
  // Counts the unflushed bytes too; a block that would pass the limit is dropped whole.
  if (data_bytes_ + pending_.size() + count > kLargestWaveData) return;
  pending_.insert(pending_.end(), bytes, bytes + count);
  if (pending_.size() >= kPendingBytes && !Flush()) throw std::runtime_error(Fail(errno));
}

bool WavRecorder::Flush() {
  size_t written = WriteOut(fd_, pending_.data(), pending_.size());
  // Counts a partial write as well, so Fail knows how much sound reached the file.
  data_bytes_ += written;
  bool all = written == pending_.size();
  pending_.clear();
  return all;
}

bool WavRecorder::WriteHeader() {
  uint8_t header[kWaveHeaderBytes];
  WaveHeader(header, format_, uint32_t(data_bytes_));
  // pwrite leaves the file position alone, so samples written afterwards would still go to the
  // end.
  return pwrite(fd_, header, sizeof header, 0) == ssize_t(sizeof header);
}

// Cuts the file back to the whole frames that reached it and says so in the
// header; a file that cannot be mended is removed.
std::string WavRecorder::Fail(int err) {
  std::string message = "cannot write " + path_ + ": " + std::strerror(err);
  ended_ = true;
  if (fd_ < 0) return message;
  uint32_t frame = format_.frame_bytes() > 0 ? format_.frame_bytes() : 1;
  // With 4-byte frames, 1003 bytes are cut to 1000; the fallback of 1 above avoids dividing by
  // zero.
  data_bytes_ -= data_bytes_ % frame;
  bool mended = ftruncate(fd_, off_t(kWaveHeaderBytes + data_bytes_)) == 0 && WriteHeader();
  bool closed = close(fd_) == 0;
  fd_ = -1;
  if (!mended || !closed) Remove();
  return message;
}

std::string WavRecorder::Finish() {
  // With no sound played there is no file to finish, and a second call does nothing.
  if (ended_ || fd_ < 0) return "";
  // The flush comes first, as the header takes its size from data_bytes_.
  if (!Flush() || !WriteHeader()) return Fail(errno);
  ended_ = true;
  int closed = close(fd_);
  fd_ = -1;
  if (closed != 0) {
    int err = errno;
    // A failing close can report a write that never reached the disk, so the file is not kept.
    Remove();
    return "cannot write " + path_ + ": " + std::strerror(err);
  }
  return "";
}

std::unique_ptr<WavRecorder> CreateWavRecorder(const std::string& record_dir) {
  if (record_dir.empty()) return nullptr;
  return std::make_unique<WavRecorder>(record_dir);
}

}  // namespace host
