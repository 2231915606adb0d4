// Builds AMF modules in memory, byte by byte as the reader takes them, for
// tests, benchmarks and the fuzzer's seeds. `Layout` is the raw file: every
// count, slot and stored track as given, so tests can also write damaged
// files. `Song` is the convenient form for player tests: patterns of
// per-channel events, one stored track per non-empty channel and pattern.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "lib/little_endian.h"

namespace amf {

struct Event {
  uint8_t row, command, argument;
};

struct Instrument {
  uint8_t kind = 1;
  std::string name;
  uint32_t sample_ref = 0;  // counted from 1; 0 none
  uint32_t length = 0;      // 16 bits are written in the 59-byte form
  uint16_t rate = 8448;
  uint8_t volume = 64;
  uint32_t loop_start = 0;
  uint32_t loop_end = 0;  // 59-byte form: FFFFh also means no loop
};

struct Layout {
  uint8_t version = 8;
  std::string name = "test";
  uint8_t instrument_count_override = 0;  // nonzero: written instead of the real count
  uint8_t channel_count = 4;              // written in versions 9 and 10
  std::array<int8_t, 16> panning{};       // versions 9 and 10
  std::vector<Instrument> instruments;
  std::vector<std::vector<uint16_t>> patterns;  // one slot number per channel
  std::vector<uint16_t> track_map;              // one entry per slot; its size is TrackCount
  std::vector<std::vector<Event>> tracks;       // stored tracks, end events included
  uint8_t version1_extra = 0xEE;                // the 3 bytes version 1 keeps after each track's events
  std::vector<std::vector<uint8_t>> samples;    // sample blocks in sample-number order
};

inline bool WideInstruments(uint8_t version) { return version >= 10; }
inline bool HasChannelHeader(uint8_t version) { return version >= 9; }

// Where each part of the file begins, for tests that cut files short.
struct Sections {
  size_t pattern_table, instruments, track_map, tracks, samples, end;
};

using little_endian::Put16;
using little_endian::Put32;
using little_endian::PutText;

inline std::vector<uint8_t> Write(const Layout& m, Sections* sections = nullptr) {
  std::vector<uint8_t> out = {'A', 'M', 'F', m.version};
  PutText(out, m.name, 32);
  out.push_back(m.instrument_count_override ? m.instrument_count_override : uint8_t(m.instruments.size()));
  out.push_back(uint8_t(m.patterns.size()));
  Put16(out, uint32_t(m.track_map.size()));
  if (HasChannelHeader(m.version)) {
    out.push_back(m.channel_count);
    for (int8_t p : m.panning) out.push_back(uint8_t(p));
  }
  Sections s{};
  s.pattern_table = out.size();
  for (const auto& pattern : m.patterns)
    for (uint16_t slot : pattern) Put16(out, slot);
  s.instruments = out.size();
  for (const Instrument& in : m.instruments) {
    out.push_back(in.kind);
    PutText(out, in.name, 32);
    PutText(out, "", 13);
    Put32(out, in.sample_ref);
    if (WideInstruments(m.version)) {
      Put32(out, in.length);
      Put16(out, in.rate);
      out.push_back(in.volume);
      Put32(out, in.loop_start);
      Put32(out, in.loop_end);
    } else {
      Put16(out, in.length);
      Put16(out, in.rate);
      out.push_back(in.volume);
      Put16(out, in.loop_start);
      Put16(out, in.loop_end);
    }
  }
  s.track_map = out.size();
  for (uint16_t entry : m.track_map) Put16(out, entry);
  s.tracks = out.size();
  for (const auto& track : m.tracks) {
    Put16(out, uint32_t(track.size()));
    out.push_back(0);
    for (const Event& e : track) {
      out.push_back(e.row);
      out.push_back(e.command);
      out.push_back(e.argument);
    }
    if (m.version == 1 && !track.empty())
      for (int i = 0; i < 3; ++i) out.push_back(m.version1_extra);
  }
  s.samples = out.size();
  for (const auto& sample : m.samples) out.insert(out.end(), sample.begin(), sample.end());
  s.end = out.size();
  if (sections) *sections = s;
  return out;
}

// A sample of `length` bytes: a square wave of the given period in bytes,
// 8-bit unsigned around 80h.
inline std::vector<uint8_t> SquareSample(size_t length, size_t period = 32, uint8_t amplitude = 96) {
  std::vector<uint8_t> s(length);
  for (size_t i = 0; i < length; ++i)
    s[i] = uint8_t((i % period) < period / 2 ? 0x80 + amplitude : 0x80 - amplitude);
  return s;
}

// ---- The convenient form -----------------------------------------------------

struct Song {
  uint8_t version = 9;
  uint8_t channel_count = 4;
  std::array<int8_t, 16> panning{};
  std::vector<Instrument> instruments;  // sample_ref set by the caller
  std::vector<std::vector<uint8_t>> samples;
  // patterns[p][c]: the channel's events, in row order, without the end event.
  std::vector<std::vector<std::vector<Event>>> patterns;
};

inline Layout ToLayout(const Song& song) {
  Layout m;
  m.version = song.version;
  m.channel_count = song.channel_count;
  m.panning = song.panning;
  m.instruments = song.instruments;
  m.samples = song.samples;
  for (const auto& pattern : song.patterns) {
    std::vector<uint16_t> slots(song.channel_count, 0);
    for (size_t c = 0; c < pattern.size() && c < song.channel_count; ++c) {
      if (pattern[c].empty()) continue;
      std::vector<Event> track = pattern[c];
      track.push_back({0xFF, 0xFF, 0xFF});
      m.tracks.push_back(track);
      m.track_map.push_back(uint16_t(m.tracks.size()));
      slots[c] = uint16_t(m.track_map.size());
    }
    m.patterns.push_back(slots);
  }
  return m;
}

inline std::vector<uint8_t> Write(const Song& song) { return Write(ToLayout(song)); }

inline bool SaveFile(const std::string& path, const std::vector<uint8_t>& bytes,
                     const std::vector<uint8_t>& prefix = {}) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = (prefix.empty() || std::fwrite(prefix.data(), 1, prefix.size(), f) == prefix.size()) &&
            (bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size());
  return std::fclose(f) == 0 && ok;
}

}  // namespace amf
