// 8-bit mono PCM WAV files with an optional forward loop, the form the song's
// samples are kept in: the "fmt " chunk gives the rate (the rate at which the
// sample plays at note 60), the "smpl" chunk the loop, "data" the bytes
// (unsigned, 80h is the zero level). In the "smpl" chunk a loop's end names
// its last byte; here, as in the module, the end is exclusive.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lib/little_endian.h"

namespace wav8 {

struct Sample {
  uint32_t rate = 0;
  std::vector<uint8_t> data;
  uint32_t loop_start = 0, loop_end = 0;  // loop_end 0: no loop
};

constexpr size_t kMaxFileBytes = 1 << 20;

namespace detail {
using little_endian::Put16;
using little_endian::Put32;
inline void PutTag(std::vector<uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }
inline uint32_t Get16(const std::vector<uint8_t>& in, size_t at) {
  return in[at] | uint32_t(in[at + 1]) << 8;
}
inline uint32_t Get32(const std::vector<uint8_t>& in, size_t at) {
  return Get16(in, at) | Get16(in, at + 2) << 16;
}
}  // namespace detail

inline bool Write(const std::string& path, const Sample& s) {
  using namespace detail;
  std::vector<uint8_t> body;
  PutTag(body, "WAVE");
  PutTag(body, "fmt ");
  Put32(body, 16);
  Put16(body, 1);  // PCM
  Put16(body, 1);  // mono
  Put32(body, s.rate);
  Put32(body, s.rate);  // bytes per second
  Put16(body, 1);       // bytes per frame
  Put16(body, 8);       // bits
  if (s.loop_end > s.loop_start) {
    PutTag(body, "smpl");
    Put32(body, 36 + 24);
    Put32(body, 0);                               // manufacturer
    Put32(body, 0);                               // product
    Put32(body, uint32_t(1000000000u / s.rate));  // nanoseconds per sample
    Put32(body, 60);                              // the note at which it plays as recorded
    Put32(body, 0);                               // pitch fraction
    Put32(body, 0);                               // SMPTE format
    Put32(body, 0);                               // SMPTE offset
    Put32(body, 1);                               // loops
    Put32(body, 0);                               // sampler data
    Put32(body, 0);                               // loop id
    Put32(body, 0);                               // forward
    Put32(body, s.loop_start);
    Put32(body, s.loop_end - 1);
    Put32(body, 0);  // fraction
    Put32(body, 0);  // endless
  }
  PutTag(body, "data");
  Put32(body, uint32_t(s.data.size()));
  body.insert(body.end(), s.data.begin(), s.data.end());
  if (s.data.size() & 1) body.push_back(0x80);
  std::vector<uint8_t> file;
  PutTag(file, "RIFF");
  Put32(file, uint32_t(body.size()));
  file.insert(file.end(), body.begin(), body.end());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  return bool(out);
}

// Reads `path` into `s`; on failure returns false with the rule broken in
// `error`.
inline bool Read(const std::string& path, Sample& s, std::string& error) {
  using namespace detail;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot be read";
    return false;
  }
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  if (size < 12 || size_t(size) > kMaxFileBytes) {
    error = "is not a WAV file of at most 1 MB";
    return false;
  }
  in.seekg(0);
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (file.size() != size_t(size) || std::string(file.begin(), file.begin() + 4) != "RIFF" ||
      std::string(file.begin() + 8, file.begin() + 12) != "WAVE") {
    error = "is not a RIFF WAVE file";
    return false;
  }
  bool have_format = false, have_data = false;
  s = Sample{};
  for (size_t at = 12; at + 8 <= file.size();) {
    std::string tag(file.begin() + at, file.begin() + at + 4);
    uint32_t length = Get32(file, at + 4);
    size_t body = at + 8;
    if (length > file.size() - body) {
      error = "has a chunk \"" + tag + "\" longer than the file";
      return false;
    }
    if (tag == "fmt ") {
      if (length < 16 || Get16(file, body) != 1 || Get16(file, body + 2) != 1 ||
          Get16(file, body + 14) != 8) {
        error = "is not 8-bit mono PCM";
        return false;
      }
      s.rate = Get32(file, body + 4);
      have_format = true;
    } else if (tag == "smpl") {
      if (length < 36 || Get32(file, body + 28) > 1 || length < 36 + 24 * Get32(file, body + 28)) {
        error = "has a \"smpl\" chunk with more than one loop or too short for its loop";
        return false;
      }
      if (Get32(file, body + 28) == 1) {
        size_t loop = body + 36;
        if (Get32(file, loop + 4) != 0 || Get32(file, loop + 12) < Get32(file, loop + 8)) {
          error = "has a loop that is not a forward loop";
          return false;
        }
        s.loop_start = Get32(file, loop + 8);
        s.loop_end = Get32(file, loop + 12) + 1;
      }
    } else if (tag == "data") {
      s.data.assign(file.begin() + body, file.begin() + body + length);
      have_data = true;
    }
    at = body + length + (length & 1);
  }
  if (!have_format || !have_data) {
    error = "has no \"fmt \" or no \"data\" chunk";
    return false;
  }
  return true;
}

}  // namespace wav8
