// A song in the kit's AMF format, as the module tools build it: instruments
// with their samples, and patterns of per-channel events. Write() lays it out
// as a version 9 file (channel count and panning in the header, 59-byte
// instrument records), sharing identical tracks. A channel without events in
// a pattern gets a track that holds only its end event, shared by all such
// channels: the player silences a channel with no track at all, while in a
// tracker the note before rings on through an empty column.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "lib/little_endian.h"

namespace amfsong {

struct Event {
  uint8_t row, command, argument;
  bool operator<(const Event& o) const {
    return row != o.row ? row < o.row : command != o.command ? command < o.command : argument < o.argument;
  }
  bool operator==(const Event&) const = default;
};

struct Instrument {
  std::string name;
  std::vector<uint8_t> data;  // 8-bit unsigned PCM
  uint16_t rate = 8287;       // Hz at note 60
  uint8_t volume = 64;
  uint32_t loop_start = 0, loop_end = 0;  // bytes, end exclusive; 0: no loop
};

struct Song {
  std::string name;
  int channels = 4;
  std::array<int8_t, 16> panning{};
  std::vector<Instrument> instruments;
  std::vector<std::vector<std::vector<Event>>> patterns;  // [pattern][channel] events in row order
};

using little_endian::Put16;

// The format's counts are bytes and 16-bit numbers: a song beyond them is
// refused rather than written with the low bits of its count.
inline void CheckCounts(const Song& song) {
  if (song.channels < 1 || song.channels > 16)
    throw std::runtime_error("the song has " + std::to_string(song.channels) +
                             " channels; the kit plays 1..16");
  if (song.patterns.empty() || song.patterns.size() > 255)
    throw std::runtime_error("the song has " + std::to_string(song.patterns.size()) +
                             " patterns; the format holds 1..255");
  if (song.instruments.size() > 255)
    throw std::runtime_error("the song has " + std::to_string(song.instruments.size()) +
                             " instruments; the format holds 255");
  for (const Instrument& in : song.instruments)
    if (in.data.size() > 65535)
      throw std::runtime_error("the instrument \"" + in.name + "\" has " + std::to_string(in.data.size()) +
                               " bytes of sample; the kit holds 65,535");
}

inline std::vector<uint8_t> Write(const Song& song) {
  CheckCounts(song);
  std::vector<uint8_t> out = {'A', 'M', 'F', 9};
  for (size_t i = 0; i < 32; ++i) out.push_back(i < song.name.size() ? uint8_t(song.name[i]) : 0);
  out.push_back(uint8_t(song.instruments.size()));
  out.push_back(uint8_t(song.patterns.size()));
  // Slots: one per distinct non-empty track, numbered in order of first use.
  std::map<std::vector<Event>, uint16_t> slot_of;
  std::vector<const std::vector<Event>*> stored;
  std::vector<uint16_t> table;
  for (const auto& pattern : song.patterns)
    for (int c = 0; c < song.channels; ++c) {
      const std::vector<Event>& track = pattern[size_t(c)];
      auto [it, fresh] = slot_of.emplace(track, uint16_t(stored.size() + 1));
      if (fresh) stored.push_back(&it->first);
      table.push_back(it->second);
    }
  if (stored.size() > 65535)
    throw std::runtime_error("the song has " + std::to_string(stored.size()) +
                             " distinct tracks; the format holds 65,535");
  Put16(out, uint32_t(stored.size()));
  out.push_back(uint8_t(song.channels));
  for (int c = 0; c < 16; ++c) out.push_back(uint8_t(song.panning[size_t(c)]));
  for (uint16_t slot : table) Put16(out, slot);
  uint32_t sample = 0;
  for (const Instrument& in : song.instruments) {
    bool has = !in.data.empty();
    out.push_back(1);
    for (size_t i = 0; i < 32; ++i) out.push_back(i < in.name.size() ? uint8_t(in.name[i]) : 0);
    for (int i = 0; i < 13; ++i) out.push_back(0);
    Put16(out, has ? ++sample : 0);
    Put16(out, 0);
    Put16(out, uint32_t(in.data.size()));
    Put16(out, in.rate);
    out.push_back(in.volume);
    Put16(out, in.loop_end ? in.loop_start : 0);
    Put16(out, in.loop_end ? in.loop_end : 0xFFFF);
  }
  for (size_t s = 1; s <= stored.size(); ++s) Put16(out, uint32_t(s));
  for (const auto* track : stored) {
    Put16(out, uint32_t(track->size() + 1));
    out.push_back(0);
    for (const Event& e : *track) {
      out.push_back(e.row);
      out.push_back(e.command);
      out.push_back(e.argument);
    }
    out.insert(out.end(), {0xFF, 0xFF, 0xFF});
  }
  for (const Instrument& in : song.instruments) out.insert(out.end(), in.data.begin(), in.data.end());
  return out;
}

}  // namespace amfsong
