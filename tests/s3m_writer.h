// Small Scream Tracker 3 modules for the tests and the fuzzer's seeds,
// written in the file's layout: the header, the orders, the parapointers,
// the channels' panning, 80-byte instruments, packed patterns and the sample
// data as given (8- or 16-bit, signed or unsigned, mono or stereo).
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "lib/tracker/s3m.h"

namespace s3m_writer {

// Builds a whole module in memory from plain fields. A caller fills a File with orders, Sample
// records and patterns of 64 by 32 cells, switches channels on with Enable and hands it to Write.
// Write lays down the fixed header, reserves the pointer table, then appends each aligned block
// and patches its position back in, with Packed compressing the patterns on the way. Values go out
// as given and are not checked against one another.
struct Sample {
  std::string name;
  uint8_t type = 1;            // 1 sample, 2 AdLib, 0 empty
  std::vector<uint8_t> bytes;  // as stored: words little-endian, a stereo sample's left then right
  bool wide = false, stereo = false, loop = false;
  uint32_t loop_start = 0, loop_end = 0, c2spd = 8363;
  uint8_t volume = 64;
};

// A looping 32-byte cycle of a sine, signed, named "sine".
inline Sample LoopingSine() {
  Sample sine;
  sine.name = "sine";
  // The peaks stay within a signed byte: i = 8 gives 120, and i = 24 gives -120, stored as 136.
  for (int i = 0; i < 32; ++i)
    sine.bytes.push_back(uint8_t(int8_t(std::lround(120 * std::sin(i * M_PI / 16)))));
  sine.loop = true;
  sine.loop_end = 32;
  return sine;
}

struct File {
  std::string title = "fixture";
  uint16_t format = 1;  // 1 signed, 2 unsigned samples
  uint16_t flags = 0, version = 0x1320;
  uint8_t global_volume = 64, speed = 6, tempo = 125, master = 0xB0;  // stereo
  std::array<uint8_t, 32> channels;
  std::vector<uint8_t> pans;  // 32 bytes written (default pan 252) when not empty
  std::vector<uint8_t> orders;
  std::vector<Sample> samples;
  std::vector<std::vector<s3m::Cell>> patterns;  // 64 rows x 32 channels each
  File() { channels.fill(255); }
  // The pattern must have been added first, and no range is checked. Row 2, channel 3 is cell 67.
  s3m::Cell& at(int pattern, int row, int channel) {
    return patterns[size_t(pattern)][size_t(row * 32 + channel)];
  }
  void AddPattern() { patterns.emplace_back(size_t(64 * 32)); }
};

// The first `n` channels enabled, alternately left and right.
inline void Enable(File& f, int n) {
  // Channels 0 to 3 get 0, 8, 1 and 9, and from channel 16 the values repeat. `n` must not exceed
  // 32; channels past it keep their value.
  for (int c = 0; c < n; ++c) f.channels[size_t(c)] = uint8_t(c % 2 ? 8 + c / 2 % 8 : c / 2 % 8);
}

// The first two bytes give the block's length, low byte first, and count themselves: a pattern
// with nothing in it is 2 + 64 row ends = 66 bytes.
inline std::vector<uint8_t> Packed(const std::vector<s3m::Cell>& cells) {
  std::vector<uint8_t> out = {0, 0};
  for (int row = 0; row < 64; ++row) {
    for (int c = 0; c < 32; ++c) {
      const s3m::Cell& cell = cells[size_t(row * 32 + c)];
      uint8_t what = uint8_t(c);
      if (cell.note != s3m::kNoNote || cell.instrument) what |= 32;
      if (cell.volume != s3m::kNoVolume) what |= 64;
      if (cell.effect || cell.param) what |= 128;
      // A cell with nothing to say is left out. For channel 0 its byte would be 0, which is the
      // mark that ends a row.
      if (what == c) continue;
      out.push_back(what);
      if (what & 32) out.insert(out.end(), {cell.note, cell.instrument});
      if (what & 64) out.push_back(cell.volume);
      if (what & 128) out.insert(out.end(), {cell.effect, cell.param});
    }
    out.push_back(0);
  }
  out[0] = uint8_t(out.size());
  out[1] = uint8_t(out.size() >> 8);
  return out;
}

inline std::vector<uint8_t> Write(const File& f) {
  std::vector<uint8_t> out(0x60, 0);
  auto put16 = [&out](size_t at, uint32_t v) {
    out[at] = uint8_t(v);
    out[at + 1] = uint8_t(v >> 8);
  };
  // Pads to a 16-byte boundary and returns the position in 16-byte units, as the pointers store
  // it: size 100 grows to 112 and gives 7.
  auto align = [&out] {
    while (out.size() % 16) out.push_back(0);
    return out.size() / 16;
  };
  // Stopping at 27 characters keeps a closing zero before the byte at 0x1C.
  for (size_t i = 0; i < f.title.size() && i < 27; ++i) out[i] = uint8_t(f.title[i]);
  out[0x1C] = 0x1A;
  out[0x1D] = 16;
  put16(0x20, uint32_t(f.orders.size()));
  put16(0x22, uint32_t(f.samples.size()));
  put16(0x24, uint32_t(f.patterns.size()));
  put16(0x26, f.flags);
  put16(0x28, f.version);
  put16(0x2A, f.format);
  std::copy_n("SCRM", 4, out.begin() + 0x2C);
  out[0x30] = f.global_volume;
  out[0x31] = f.speed;
  out[0x32] = f.tempo;
  out[0x33] = f.master;
  out[0x35] = f.pans.empty() ? 0 : 252;
  std::copy(f.channels.begin(), f.channels.end(), out.begin() + 0x40);
  out.insert(out.end(), f.orders.begin(), f.orders.end());
  // The blocks' positions are not known yet, so the table is reserved here and filled as each one
  // is placed, samples first and then patterns.
  const size_t pointers = out.size();
  out.resize(out.size() + 2 * (f.samples.size() + f.patterns.size()));
  out.insert(out.end(), f.pans.begin(), f.pans.end());
  // Offsets, not pointers, because `out` may reallocate as it grows.
  std::vector<size_t> records;
  for (size_t i = 0; i < f.samples.size(); ++i) {
    put16(pointers + 2 * i, uint32_t(align()));
    records.push_back(out.size());
    const Sample& s = f.samples[i];
    std::vector<uint8_t> r(0x50, 0);
    r[0] = s.type;
    auto put32 = [&r](size_t at, uint32_t v) {
      for (int k = 0; k < 4; ++k) r[at + size_t(k)] = uint8_t(v >> (8 * k));
    };
    const size_t frame = (s.wide ? 2 : 1) * (s.stereo ? 2 : 1);
    // The length counts frames, not bytes: 400 bytes of 16-bit stereo are 100.
    put32(0x10, uint32_t(s.bytes.size() / frame));
    put32(0x14, s.loop_start);
    put32(0x18, s.loop_end);
    r[0x1C] = s.volume;
    r[0x1F] = uint8_t((s.loop ? 1 : 0) | (s.stereo ? 2 : 0) | (s.wide ? 4 : 0));
    put32(0x20, s.c2spd);
    for (size_t k = 0; k < s.name.size() && k < 27; ++k) r[0x30 + k] = uint8_t(s.name[k]);
    std::copy_n(s.type >= 2 ? "SCRI" : "SCRS", 4, r.begin() + 0x4C);
    out.insert(out.end(), r.begin(), r.end());
  }
  for (size_t i = 0; i < f.patterns.size(); ++i) {
    put16(pointers + 2 * (f.samples.size() + i), uint32_t(align()));
    std::vector<uint8_t> packed = Packed(f.patterns[i]);
    out.insert(out.end(), packed.begin(), packed.end());
  }
  for (size_t i = 0; i < f.samples.size(); ++i) {
    const size_t at = align();
    // The 24-bit position is split high, low, middle: 0x012345 is stored as 01 45 23.
    out[records[i] + 0x0D] = uint8_t(at >> 16);
    out[records[i] + 0x0E] = uint8_t(at);
    out[records[i] + 0x0F] = uint8_t(at >> 8);
    out.insert(out.end(), f.samples[i].bytes.begin(), f.samples[i].bytes.end());
  }
  return out;
}

}  // namespace s3m_writer
