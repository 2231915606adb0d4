// ProTracker modules in memory, read from and written to their file format:
// a 20-byte title, 31 sample headers of 30 bytes (name, length in words,
// finetune, volume, loop start and length in words), the song length, the
// restart byte, 128 order entries, a 4-byte tag that tells the channel count
// ("M.K.", "M!K!", "FLT4", "4CHN"; "2CHN".."9CHN"; "10CH".."16CH"), the
// patterns of 64 rows, 4 bytes a cell, and the samples' 8-bit signed data.
// Numbers are big-endian.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace protracker {

constexpr int kRows = 64;
constexpr int kSamples = 31;
constexpr int kMaxChannels = 16;

struct Cell {
  uint16_t period = 0;  // 0: no note
  uint8_t sample = 0;   // 1..31, 0: none
  uint8_t effect = 0;   // 0..F
  uint8_t param = 0;
  bool operator==(const Cell&) const = default;
};

struct Sample {
  std::string name;
  std::vector<int8_t> data;
  int8_t finetune = 0;  // -8..7, eighths of a semitone
  uint8_t volume = 64;
  uint32_t loop_start = 0, loop_length = 0;  // bytes; a loop of 2 bytes or less is none
};

struct Module {
  std::string title;
  int channels = 4;
  std::array<Sample, kSamples> samples;
  std::vector<uint8_t> orders;  // the song: pattern numbers, 1..128 of them
  uint8_t restart = 0;
  std::vector<std::vector<Cell>> patterns;  // 64 rows x channels each
  std::vector<std::string> cut_samples;     // samples the file ends inside, as Read found them
  Cell& at(int pattern, int row, int channel) {
    return patterns[size_t(pattern)][size_t(row * channels + channel)];
  }
  const Cell& at(int pattern, int row, int channel) const {
    return patterns[size_t(pattern)][size_t(row * channels + channel)];
  }
};

// ProTracker's periods for finetune 0, C-1 to B-3.
constexpr uint16_t kPeriods[36] = {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
                                   428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
                                   214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};

inline int ChannelsOfTag(const std::string& tag) {
  if (tag == "M.K." || tag == "M!K!" || tag == "FLT4" || tag == "4CHN") return 4;
  if (tag.size() == 4 && tag.substr(1) == "CHN" && tag[0] >= '1' && tag[0] <= '9') return tag[0] - '0';
  if (tag.size() == 4 && tag.substr(2) == "CH" && std::isdigit(uint8_t(tag[0])) &&
      std::isdigit(uint8_t(tag[1]))) {
    int n = (tag[0] - '0') * 10 + tag[1] - '0';
    if (n >= 10 && n <= kMaxChannels) return n;
  }
  return 0;
}

inline std::string TagOfChannels(int channels) {
  if (channels == 4) return "M.K.";
  if (channels < 10) return std::to_string(channels) + "CHN";
  return std::to_string(channels) + "CH";
}

// Reads a module; returns an empty string, or what makes the bytes no module
// this reader takes.
inline std::string Read(const std::vector<uint8_t>& bytes, Module& m) {
  constexpr size_t kHeader = 20 + kSamples * 30 + 2 + 128 + 4;
  if (bytes.size() < kHeader)
    return "is too short for a ProTracker module (" + std::to_string(bytes.size()) + " bytes)";
  std::string tag(bytes.begin() + 1080, bytes.begin() + 1084);
  m.channels = ChannelsOfTag(tag);
  if (m.channels == 0) {
    std::string shown;
    for (char c : tag) shown += (c >= 0x20 && c < 0x7F) ? c : '?';
    return "has the tag \"" + shown +
           "\", which is none of M.K., M!K!, FLT4, 1CHN..9CHN, 10CH..16CH (a 15-sample module or another "
           "tracker's format?)";
  }
  auto text = [&bytes](size_t at, size_t n) {
    std::string s(bytes.begin() + long(at), bytes.begin() + long(at + n));
    s = s.substr(0, s.find('\0'));
    for (char& c : s)
      if (uint8_t(c) < 0x20 || uint8_t(c) >= 0x7F) c = ' ';
    return s;
  };
  auto word = [&bytes](size_t at) { return uint32_t(bytes[at] << 8 | bytes[at + 1]); };
  m.title = text(0, 20);
  for (int s = 0; s < kSamples; ++s) {
    size_t at = 20 + size_t(s) * 30;
    Sample& sample = m.samples[size_t(s)];
    sample.name = text(at, 22);
    sample.data.resize(word(at + 22) * 2);
    int ft = bytes[at + 24] & 0x0F;
    sample.finetune = int8_t(ft >= 8 ? ft - 16 : ft);
    sample.volume = std::min<uint8_t>(bytes[at + 25], 64);
    sample.loop_start = word(at + 26) * 2;
    sample.loop_length = word(at + 28) * 2;
  }
  size_t length = bytes[950];
  if (length == 0 || length > 128)
    return "has a song length of " + std::to_string(length) + "; it must be 1..128";
  m.restart = bytes[951];
  m.orders.assign(bytes.begin() + 952, bytes.begin() + 952 + long(length));
  int patterns = 0;
  for (int i = 0; i < 128; ++i) patterns = std::max(patterns, bytes[952 + size_t(i)] + 1);
  size_t cell_bytes = size_t(patterns) * kRows * size_t(m.channels) * 4;
  if (bytes.size() < kHeader + cell_bytes)
    return "ends inside its patterns (" + std::to_string(patterns) + " patterns need " +
           std::to_string(kHeader + cell_bytes) + " bytes, the file has " + std::to_string(bytes.size()) +
           ")";
  size_t at = kHeader;
  m.patterns.assign(size_t(patterns), std::vector<Cell>(size_t(kRows * m.channels)));
  for (auto& pattern : m.patterns)
    for (Cell& c : pattern) {
      c.sample = uint8_t((bytes[at] & 0xF0) | bytes[at + 2] >> 4);
      c.period = uint16_t((bytes[at] & 0x0F) << 8 | bytes[at + 1]);
      c.effect = bytes[at + 2] & 0x0F;
      c.param = bytes[at + 3];
      at += 4;
    }
  for (Sample& s : m.samples) {
    // A module cut short keeps what it has of its samples, as trackers do.
    size_t n = std::min(s.data.size(), bytes.size() - at);
    if (n < s.data.size()) {
      m.cut_samples.push_back("sample " + std::to_string(&s - m.samples.data() + 1) + " (\"" + s.name +
                              "\"): the file ends after " + std::to_string(n) + " of its " +
                              std::to_string(s.data.size()) + " bytes");
    }
    s.data.resize(n);
    std::copy(bytes.begin() + long(at), bytes.begin() + long(at + n),
              reinterpret_cast<uint8_t*>(s.data.data()));
    at += n;
  }
  return "";
}

inline std::vector<uint8_t> Write(const Module& m) {
  std::vector<uint8_t> out;
  auto text = [&out](const std::string& s, size_t n) {
    for (size_t i = 0; i < n; ++i) out.push_back(i < s.size() ? uint8_t(s[i]) : 0);
  };
  auto word = [&out](uint32_t v) {
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
  };
  text(m.title, 20);
  for (const Sample& s : m.samples) {
    text(s.name, 22);
    word(uint32_t(s.data.size() / 2));
    out.push_back(uint8_t(s.finetune & 0x0F));
    out.push_back(s.volume);
    bool loops = s.loop_length > 2;
    word(loops ? s.loop_start / 2 : 0);
    word(loops ? s.loop_length / 2 : 1);
  }
  out.push_back(uint8_t(m.orders.size()));
  out.push_back(m.restart);
  for (int i = 0; i < 128; ++i) out.push_back(i < int(m.orders.size()) ? m.orders[size_t(i)] : 0);
  text(TagOfChannels(m.channels), 4);
  for (const auto& pattern : m.patterns)
    for (const Cell& c : pattern) {
      out.push_back(uint8_t((c.sample & 0xF0) | (c.period >> 8 & 0x0F)));
      out.push_back(uint8_t(c.period));
      out.push_back(uint8_t((c.sample & 0x0F) << 4 | (c.effect & 0x0F)));
      out.push_back(c.param);
    }
  for (const Sample& s : m.samples)
    for (size_t i = 0; i < s.data.size() / 2 * 2; ++i) out.push_back(uint8_t(s.data[i]));
  return out;
}

}  // namespace protracker
