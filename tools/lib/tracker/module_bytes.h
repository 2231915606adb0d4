// A module file's bytes as the trackers of the PC wrote them: little-endian
// words and doublewords, and names in fixed fields padded with zeros or
// spaces. The reader checks that a field is there (Has, Left) before it
// reads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace protracker {

class ModuleBytes {
 public:
  explicit ModuleBytes(const std::vector<uint8_t>& b) : b_(b) {}
  size_t size() const { return b_.size(); }
  bool Has(size_t at, size_t n) const { return at <= b_.size() && n <= b_.size() - at; }
  size_t Left(size_t at) const { return at < b_.size() ? b_.size() - at : 0; }
  uint8_t Byte(size_t at) const { return b_[at]; }
  uint32_t Word(size_t at) const { return uint32_t(b_[at] | b_[at + 1] << 8); }
  uint32_t Long(size_t at) const { return Word(at) | Word(at + 2) << 16; }
  // A name field: up to its first zero, unprintable bytes as spaces, trailing spaces dropped.
  std::string Text(size_t at, size_t n) const {
    std::string s(b_.begin() + long(at), b_.begin() + long(at + n));
    s = s.substr(0, s.find('\0'));
    for (char& c : s)
      if (uint8_t(c) < 0x20 || uint8_t(c) >= 0x7F) c = ' ';
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }

 private:
  const std::vector<uint8_t>& b_;
};

}  // namespace protracker
