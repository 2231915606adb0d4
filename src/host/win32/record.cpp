/*
 * Records a headless run: each shown frame is encoded in memory as a PNG and written to its own
 * file, while the card's bytes are appended to one wave file as they arrive. The wave header
 * depends on the final length, so its place is reserved at the first write and filled in by
 * Finish. Failures while recording are thrown with the system's message; Finish returns its own as
 * text instead, which lets the destructor call it.
 */
#include "host/win32/record.h"

#include <zlib.h>

#include <cstdio>
#include <stdexcept>

#include "host/common/wave_header.h"
#include "pc/win32/wide.h"

namespace host {
namespace {

void Put32Big(std::vector<uint8_t>* out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(uint8_t(value >> shift));
}

// Appends one PNG chunk: length, four-letter type, data, CRC. The length counts the data alone,
// while the CRC covers type and data, so `start` is taken after the length is written.
void Chunk(std::vector<uint8_t>* out, const char* type, const uint8_t* data, size_t length) {
  Put32Big(out, uint32_t(length));
  size_t start = out->size();
  out->insert(out->end(), type, type + 4);
  out->insert(out->end(), data, data + length);
  Put32Big(out, uint32_t(crc32(0, out->data() + start, uInt(length + 4))));
}

std::string ErrorText(DWORD error) {
  wchar_t* text = nullptr;
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                 nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = text ? pc::Narrow(text) : "error " + std::to_string(error);
  // FormatMessageW allocated this buffer itself, so it must go back through LocalFree.
  if (text) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  return message;
}

// Writes all of `bytes` into a new file at `path`; "" or the system's error.
std::string WriteNewFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  HANDLE file = CreateFileW(pc::Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return ErrorText(GetLastError());
  DWORD wrote = 0;
  bool whole = WriteFile(file, bytes.data(), DWORD(bytes.size()), &wrote, nullptr) && wrote == bytes.size();
  // Read before CloseHandle and DeleteFileW, which can replace the thread's last error.
  DWORD error = GetLastError();
  CloseHandle(file);
  if (whole) return "";
  // A file cut short is removed, so that no broken picture stays in the folder.
  DeleteFileW(pc::Wide(path).c_str());
  return ErrorText(error);
}

constexpr size_t kPngBufferBytes = 8192;  // libpng's compression buffer: one IDAT chunk each

}  // namespace

std::vector<uint8_t> EncodePng(const pc::FrameImage& image) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> out(kSignature, kSignature + 8);
  std::vector<uint8_t> header;
  Put32Big(&header, uint32_t(image.width));
  Put32Big(&header, uint32_t(image.height));
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, no filter method, no interlace
  Chunk(&out, "IHDR", header.data(), header.size());

  z_stream z{};
  deflateInit2(&z, 1, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
  // Each PNG row is one filter byte and three bytes per pixel: 961 bytes for a width of 320.
  std::vector<uint8_t> row(size_t(image.width) * 3 + 1), buffer(kPngBufferBytes);
  z.next_out = buffer.data();
  z.avail_out = uInt(buffer.size());
  for (int y = 0; y < image.height; ++y) {
    const uint32_t* in = image.pixels + size_t(y) * image.width;
    row[0] = 0;  // filter: none
    for (int x = 0; x < image.width; ++x) {
      row[1 + 3 * x] = uint8_t(in[x] >> 16);
      row[2 + 3 * x] = uint8_t(in[x] >> 8);
      row[3 + 3 * x] = uint8_t(in[x]);
    }
    z.next_in = row.data();
    z.avail_in = uInt(row.size());
    // Only the last row asks deflate to finish; ending the stream earlier would leave no room for
    // the rows after it.
    const int flush = y + 1 == image.height ? Z_FINISH : Z_NO_FLUSH;
    for (;;) {
      int result = deflate(&z, flush);
      // A full buffer becomes a chunk at once, and deflate is called again even if it has taken
      // the whole row, since it may still hold output that did not fit.
      if (z.avail_out == 0) {
        Chunk(&out, "IDAT", buffer.data(), buffer.size());
        z.next_out = buffer.data();
        z.avail_out = uInt(buffer.size());
        continue;
      }
      // With room left in the buffer, an ordinary row is done when its input is used up, but the
      // last one only when deflate reports the end of the stream.
      if (flush == Z_NO_FLUSH ? z.avail_in == 0 : result == Z_STREAM_END) break;
    }
  }
  // The remainder, shorter than the others; skipped when the stream ended exactly on a full
  // buffer, which would make an empty chunk.
  if (z.avail_out != buffer.size()) Chunk(&out, "IDAT", buffer.data(), buffer.size() - z.avail_out);
  deflateEnd(&z);
  Chunk(&out, "IEND", nullptr, 0);
  return out;
}

Win32Headless::Win32Headless(std::string record_dir) : record_dir_(std::move(record_dir)) {
  if (record_dir_.empty()) return;
  if (!CreateDirectoryW(pc::Wide(record_dir_).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
    throw std::runtime_error("the record folder " + record_dir_ +
                             " cannot be made: " + ErrorText(GetLastError()));
  // "Already exists" is also the answer when a plain file has that name, so the attributes decide.
  DWORD attributes = GetFileAttributesW(pc::Wide(record_dir_).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
    throw std::runtime_error("the record folder " + record_dir_ + " is not a folder");
}

void Win32Headless::ShowFrame(uint64_t frame_number, const pc::FrameImage& image) {
  if (record_dir_.empty()) return;
  char name[32];
  // Padding to six digits keeps names in frame order when sorted: frame 42 is frame-000042.png.
  std::snprintf(name, sizeof name, "frame-%06llu.png", static_cast<unsigned long long>(frame_number));
  std::string path = record_dir_ + "\\" + name;
  std::string failure = WriteNewFile(path, EncodePng(image));
  if (!failure.empty()) throw std::runtime_error("cannot write " + path + ": " + failure);
}

Win32WavRecorder::~Win32WavRecorder() { Finish(); }

void Win32WavRecorder::Write(const uint8_t* bytes, size_t count, const pc::PlayFormat& format) {
  if (ended_) return;
  // The file is made at the first sound, so a silent run leaves none, and that first call's format
  // becomes the recording's.
  if (file_ == INVALID_HANDLE_VALUE) {
    file_ = CreateFileW(pc::Wide(path_).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file_ == INVALID_HANDLE_VALUE) {
      ended_ = true;
      throw std::runtime_error("cannot write " + path_ + ": " + ErrorText(GetLastError()));
    }
    format_ = format;
    // Holds the header's place so that samples start right behind it; Finish overwrites these
    // zeros.
    uint8_t blank[kWaveHeaderBytes] = {};
    DWORD wrote = 0;
    if (!WriteFile(file_, blank, sizeof blank, &wrote, nullptr) || wrote != sizeof blank)
      throw std::runtime_error("cannot write " + path_ + ": " + ErrorText(GetLastError()));
  }
  // One recording holds one format; the intro starts the card once.
  if (!(format == format_) || data_bytes_ + count > kLargestWaveData) return;
  DWORD wrote = 0;
  if (!WriteFile(file_, bytes, DWORD(count), &wrote, nullptr) || wrote != count) {
    ended_ = true;
    throw std::runtime_error("cannot write " + path_ + ": " + ErrorText(GetLastError()));
  }
  // Counts only bytes written in full, as this total becomes the header's data size.
  data_bytes_ += count;
}

std::string Win32WavRecorder::Finish() {
  // Makes a repeated call harmless: the destructor runs this again after an explicit Finish, and
  // with no sound there is no file to complete.
  if (ended_ || file_ == INVALID_HANDLE_VALUE) return "";
  ended_ = true;
  uint8_t header[kWaveHeaderBytes];
  WaveHeader(header, format_, uint32_t(data_bytes_));
  LARGE_INTEGER start{};
  DWORD wrote = 0;
  bool written = SetFilePointerEx(file_, start, nullptr, FILE_BEGIN) &&
                 WriteFile(file_, header, sizeof header, &wrote, nullptr) && wrote == sizeof header;
  DWORD error = GetLastError();
  CloseHandle(file_);
  file_ = INVALID_HANDLE_VALUE;
  if (written) return "";
  // Without a valid header the samples cannot be read as a wave file, so it is not kept.
  DeleteFileW(pc::Wide(path_).c_str());
  return "cannot write " + path_ + ": " + ErrorText(error);
}

}  // namespace host
