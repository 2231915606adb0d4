// FastTracker 2 modules (.xm, version 0104h) in memory, read from their file
// format: a header ("Extended Module: ", the title, 1Ah, the tracker's name,
// the version, the header's size, song length, restart, channels, patterns,
// instruments, the frequency-table flag, default speed and BPM, 256 orders),
// the patterns (each a header and packed cells: a byte with the high bit set
// tells which of note, instrument, volume, effect and parameter follow), then
// the instruments, each a header with its sample map and envelopes, its
// sample headers and its samples' delta-coded 8- or 16-bit data. Numbers are
// little-endian.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "lib/tracker/module_bytes.h"

namespace xm {

constexpr int kMaxChannels = 16;     // the kit's; the format allows 32
constexpr int kFormatChannels = 32;  // what a file may declare
constexpr int kMaxOrders = 256;
constexpr int kMaxPatterns = 256;
constexpr int kMaxRows = 256;
constexpr int kMaxInstruments = 128;
constexpr int kMaxSamples = 16;  // an instrument's
constexpr int kEnvelopePoints = 12;
constexpr int kNotes = 96;
constexpr uint8_t kKeyOff = 97;

struct Cell {
  uint8_t note = 0;        // 1..96 (C-0..B-7), 97 key off, 0 none
  uint8_t instrument = 0;  // 1..128, 0 none
  uint8_t volume = 0;      // the volume column, 0 none
  uint8_t effect = 0, param = 0;
  bool operator==(const Cell&) const = default;
};

struct Pattern {
  int rows = 64;
  std::vector<Cell> cells;  // rows x channels
};

struct Envelope {
  struct Point {
    uint16_t tick;
    uint8_t value;  // 0..64
  };
  std::vector<Point> points;  // 2..12 when on
  uint8_t sustain = 0, loop_start = 0, loop_end = 0;
  bool on = false, sustains = false, loops = false;
};

enum class Loop { kNone, kForward, kPingPong };

struct Sample {
  std::string name;
  std::vector<int8_t> data;  // decoded; a 16-bit sample keeps its high byte
  bool sixteen_bit = false;
  uint32_t loop_start = 0, loop_length = 0;  // in sample points
  Loop loop = Loop::kNone;
  uint8_t volume = 64;    // 0..64
  int8_t finetune = 0;    // 1/128 of a semitone
  uint8_t panning = 128;  // 0 left .. 255 right
  int8_t relative_note = 0;
};

struct Instrument {
  std::string name;
  std::array<uint8_t, kNotes> sample_map{};  // the sample each note plays, 0-based
  Envelope volume_envelope, panning_envelope;
  uint8_t vibrato_type = 0, vibrato_sweep = 0, vibrato_depth = 0, vibrato_rate = 0;
  uint16_t fadeout = 0;
  std::vector<Sample> samples;
};

struct Module {
  std::string title, tracker;
  int channels = 4;
  std::vector<uint8_t> orders;  // 1..256
  int restart = 0;
  bool linear = true;  // the linear frequency table, else the Amiga's
  int speed = 6, bpm = 125;
  std::vector<Pattern> patterns;
  std::vector<Instrument> instruments;
  std::vector<std::string> cut_samples;  // samples the file ends inside
  const Cell& at(int pattern, int row, int channel) const {
    return patterns[size_t(pattern)].cells[size_t(row * channels + channel)];
  }
};

namespace detail {

using Bytes = protracker::ModuleBytes;

inline std::string Over(const std::string& what, uint32_t n, int most) {
  return "has " + std::to_string(n) + " " + what + "; the format holds at most " + std::to_string(most);
}

inline void ReadEnvelope(const Bytes& b, size_t points_at, size_t info_at, int which, Envelope& e,
                         std::string& problem) {
  // which 0: volume, 1: panning. The counts and flags lie side by side.
  uint8_t count = b.Byte(info_at + size_t(which));
  e.sustain = b.Byte(info_at + 2 + 3 * size_t(which));
  e.loop_start = b.Byte(info_at + 3 + 3 * size_t(which));
  e.loop_end = b.Byte(info_at + 4 + 3 * size_t(which));
  uint8_t type = b.Byte(info_at + 8 + size_t(which));
  e.on = type & 1;
  e.sustains = type & 2;
  e.loops = type & 4;
  if (count > kEnvelopePoints) {
    problem = "has an envelope of " + std::to_string(count) + " points; the format holds 1..12";
    return;
  }
  if (count == 0) e.on = false;  // switched on without a point to follow: nothing to do
  if (!e.on) return;
  for (int i = 0; i < count; ++i) {
    size_t at = points_at + size_t(which) * 48 + size_t(i) * 4;
    e.points.push_back({uint16_t(b.Word(at)), uint8_t(std::min<uint32_t>(b.Word(at + 2), 64))});
    if (i > 0 && e.points[size_t(i)].tick <= e.points[size_t(i) - 1].tick) {
      problem = "has an envelope whose points do not rise in time";
      return;
    }
  }
  if (e.sustain >= count) e.sustains = false;
  if (e.loop_start >= count || e.loop_end >= count || e.loop_start > e.loop_end) e.loops = false;
}

}  // namespace detail

// Reads a module; returns an empty string, or what makes the bytes no module
// this reader takes.
inline std::string Read(const std::vector<uint8_t>& bytes, Module& m) {
  using detail::Over;
  const detail::Bytes b(bytes);
  constexpr size_t kFixed = 60;
  static const char kMagic[] = "Extended Module: ";
  if (bytes.size() < 17 || !std::equal(kMagic, kMagic + 17, bytes.begin()))
    return "is no FastTracker 2 module";
  if (bytes.size() < kFixed + 20) return "ends inside its header";
  if (b.Byte(37) != 0x1A) return "lacks the 1Ah byte after its title";
  uint32_t version = b.Word(58);
  if (version != 0x0104)
    return "has the version " + std::to_string(version >> 8) + "." + std::to_string(version & 0xFF) +
           "; this reader takes 1.4 (0104h)";
  m.title = b.Text(17, 20);
  m.tracker = b.Text(38, 20);
  const uint32_t header = b.Long(60);
  if (header < 20 + kMaxOrders || b.Left(60) < header) return "ends inside its header";
  const uint32_t length = b.Word(64), channels = b.Word(68), patterns = b.Word(70), instruments = b.Word(72);
  if (length < 1 || length > kMaxOrders) return "has a song length of " + std::to_string(length) + "; 1..256";
  if (channels < 1 || channels > kFormatChannels)
    return "has " + std::to_string(channels) + " channels; the format holds 1..32";
  if (channels > kMaxChannels)
    return "has " + std::to_string(channels) + " channels; the kit plays at most 16";
  if (patterns > kMaxPatterns) return Over("patterns", patterns, kMaxPatterns);
  if (instruments > kMaxInstruments) return Over("instruments", instruments, kMaxInstruments);
  m.channels = int(channels);
  m.restart = int(b.Word(66));
  m.linear = b.Word(74) & 1;
  m.speed = int(b.Word(76));
  m.bpm = int(b.Word(78));
  m.orders.assign(bytes.begin() + 80, bytes.begin() + 80 + long(length));
  size_t at = 60 + header;
  for (uint32_t p = 0; p < patterns; ++p) {
    if (b.Left(at) < 9) return "ends inside the header of pattern " + std::to_string(p);
    uint32_t head = b.Long(at), rows = b.Word(at + 5), packed = b.Word(at + 7);
    if (head < 9 || b.Left(at) < head) return "ends inside the header of pattern " + std::to_string(p);
    if (b.Byte(at + 4) != 0) return "has pattern " + std::to_string(p) + " packed in an unknown way";
    if (rows < 1 || rows > kMaxRows)
      return "has pattern " + std::to_string(p) + " of " + std::to_string(rows) + " rows; 1..256";
    at += head;
    if (b.Left(at) < packed) return "ends inside pattern " + std::to_string(p);
    Pattern pattern;
    pattern.rows = int(rows);
    pattern.cells.resize(rows * channels);
    // An empty pattern is stored with no bytes at all.
    size_t i = at, end = at + packed;
    for (size_t cell = 0; packed && cell < pattern.cells.size(); ++cell) {
      if (i >= end) return "has pattern " + std::to_string(p) + " whose cells end before its rows";
      uint8_t what = b.Byte(i);
      Cell& c = pattern.cells[cell];
      uint8_t* fields[5] = {&c.note, &c.instrument, &c.volume, &c.effect, &c.param};
      if (what & 0x80) {
        ++i;
      } else {
        what = 0x1F;
      }
      for (int f = 0; f < 5; ++f)
        if (what & (1 << f)) {
          if (i >= end) return "has pattern " + std::to_string(p) + " whose cells end before its rows";
          *fields[f] = b.Byte(i++);
        }
      if (c.note > kKeyOff) c.note = 0;
    }
    at = end;
    m.patterns.push_back(std::move(pattern));
  }
  // Orders may name patterns the file does not hold: they play 64 empty rows.
  for (uint8_t order : m.orders)
    while (m.patterns.size() <= order) m.patterns.push_back({64, std::vector<Cell>(64 * channels)});
  for (uint32_t n = 0; n < instruments; ++n) {
    const std::string which = "instrument " + std::to_string(n + 1);
    if (b.Left(at) < 29) return "ends inside the header of " + which;
    uint32_t size = b.Long(at), samples = b.Word(at + 27);
    if (size < 29 || b.Left(at) < size) return "ends inside the header of " + which;
    if (samples > kMaxSamples)
      return "has " + which + " with " + std::to_string(samples) + " samples; the format holds at most 16";
    Instrument in;
    in.name = b.Text(at + 4, 22);
    if (samples > 0) {
      if (size < 243) return "has " + which + " whose header is too short for its samples";
      for (int k = 0; k < kNotes; ++k) in.sample_map[size_t(k)] = b.Byte(at + 33 + size_t(k));
      std::string problem;
      detail::ReadEnvelope(b, at + 129, at + 225, 0, in.volume_envelope, problem);
      if (problem.empty()) detail::ReadEnvelope(b, at + 129, at + 225, 1, in.panning_envelope, problem);
      if (!problem.empty()) return "has " + which + " that " + problem;
      in.vibrato_type = b.Byte(at + 235);
      in.vibrato_sweep = b.Byte(at + 236);
      in.vibrato_depth = b.Byte(at + 237);
      in.vibrato_rate = b.Byte(at + 238);
      in.fadeout = uint16_t(b.Word(at + 239));
    }
    const uint32_t sample_header = samples ? b.Long(at + 29) : 0;
    at += size;
    if (samples && (sample_header < 40 || b.Left(at) / sample_header < samples))
      return "ends inside the sample headers of " + which;
    std::vector<uint32_t> stored;
    for (uint32_t s = 0; s < samples; ++s, at += sample_header) {
      Sample sample;
      uint32_t length = b.Long(at);
      sample.loop_start = b.Long(at + 4);
      sample.loop_length = b.Long(at + 8);
      sample.volume = std::min<uint8_t>(b.Byte(at + 12), 64);
      sample.finetune = int8_t(b.Byte(at + 13));
      uint8_t type = b.Byte(at + 14);
      sample.panning = b.Byte(at + 15);
      sample.relative_note = int8_t(b.Byte(at + 16));
      if (b.Byte(at + 17) == 0xAD)
        return "has " + which + " with a sample packed in a way this reader does not take";
      sample.name = b.Text(at + 18, 22);
      sample.sixteen_bit = type & 0x10;
      sample.loop = (type & 3) == 1 ? Loop::kForward : (type & 3) >= 2 ? Loop::kPingPong : Loop::kNone;
      if (sample.sixteen_bit) {
        length /= 2;
        sample.loop_start /= 2;
        sample.loop_length /= 2;
      }
      stored.push_back(length);
      in.samples.push_back(std::move(sample));
    }
    for (uint32_t s = 0; s < samples; ++s) {
      Sample& sample = in.samples[s];
      const size_t width = sample.sixteen_bit ? 2 : 1;
      // A module cut short keeps what it has of its samples, as trackers do.
      const size_t points = std::min<size_t>(stored[s], b.Left(at) / width);
      if (points < stored[s])
        m.cut_samples.push_back(which + ", sample " + std::to_string(s + 1) + " (\"" + sample.name +
                                "\"): the file ends after " + std::to_string(points) + " of its " +
                                std::to_string(stored[s]) + " points");
      sample.data.resize(points);
      int value = 0;
      for (size_t k = 0; k < points; ++k, at += width) {
        if (sample.sixteen_bit) {
          value = int16_t(value + int(b.Word(at)));
          sample.data[k] = int8_t(value >> 8);
        } else {
          value = int8_t(value + b.Byte(at));
          sample.data[k] = int8_t(value);
        }
      }
    }
    m.instruments.push_back(std::move(in));
    if (!m.cut_samples.empty()) {
      if (n + 1 < instruments)
        m.cut_samples.push_back("instruments " + std::to_string(n + 2) + ".." + std::to_string(instruments) +
                                ": the file ends before them");
      break;
    }
  }
  return "";
}

}  // namespace xm
