// Scream Tracker 3 modules in memory, read from their file format: a 96-byte
// header ("SCRM" at 44, type 16), the order list, 16-bit parapointers (file
// offsets in 16-byte units) to the instruments and the patterns, and the
// channels' panning when the header asks for it; instruments of 80 bytes
// with their sample data (8- or 16-bit, signed or unsigned, mono or stereo);
// packed patterns of 64 rows. Numbers are little-endian. The reader keeps
// the enabled sample channels, at most the kit's 16, and turns every sample
// into the kit's 8-bit unsigned form.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "lib/tracker/module_bytes.h"

namespace s3m {

constexpr int kRows = 64;
constexpr int kFileChannels = 32;
constexpr int kKitChannels = 16;
constexpr size_t kHeaderBytes = 0x60;
constexpr size_t kInstrumentBytes = 0x50;
// The format's own bounds: order bytes 0..253 name patterns, so at most 254
// patterns; instrument numbers in a cell are a byte, of which ST3 uses 1..99.
constexpr int kMaxOrders = 256, kMaxInstruments = 99, kMaxPatterns = 254;
constexpr uint8_t kSkipOrder = 254, kEndOrder = 255;
constexpr uint8_t kNoNote = 255, kNoteCut = 254, kNoVolume = 255;

struct Cell {
  uint8_t note = kNoNote;  // octave << 4 | semitone, or kNoteCut, kNoNote
  uint8_t instrument = 0;  // 1..99, 0: none
  uint8_t volume = kNoVolume;
  uint8_t effect = 0;  // 1..26 for A..Z, 0: none
  uint8_t param = 0;
  bool operator==(const Cell&) const = default;
};

struct Instrument {
  std::string name;
  bool adlib = false;         // an FM instrument: no sample the kit can play
  bool stereo = false;        // its right half left out
  std::vector<uint8_t> data;  // 8-bit unsigned, the left of a stereo sample
  uint8_t volume = 64;
  uint32_t loop_start = 0, loop_end = 0;  // samples; loop_end 0: no loop
  uint32_t c2spd = 8363;                  // Hz at C-4
};

// What the reader could not take whole, in the report's terms.
struct Loss {
  std::string place, kind, what;
};

struct Module {
  std::string title;
  std::vector<uint8_t> orders;  // up to the first end marker, skip markers kept
  std::vector<Instrument> instruments;
  int channels = 0;                         // the enabled sample channels taken, in file order
  std::vector<int> file_channel;            // each taken channel's number in the file, 0..31
  std::vector<int8_t> panning;              // each taken channel's, -63..63
  std::vector<std::vector<Cell>> patterns;  // 64 rows x channels each
  uint8_t speed = 6, tempo = 125, global_volume = 64;
  bool fast_volume_slides = false;  // ST3.00's, or the header's flag: slides on tick 0 too
  std::vector<Loss> losses;         // what the reader left out or cut, for the report
  Cell& at(int pattern, int row, int channel) {
    return patterns[size_t(pattern)][size_t(row * channels + channel)];
  }
  const Cell& at(int pattern, int row, int channel) const {
    return patterns[size_t(pattern)][size_t(row * channels + channel)];
  }
};

// Panning 0..15 (ST3's nibble, 7 and 8 either side of the centre) onto the kit's -63..63.
inline int8_t PanOfNibble(int nibble) {
  return int8_t(std::clamp(int(std::lround((nibble * 2 - 15) * 63 / 15.0)), -63, 63));
}

namespace detail {

using Bytes = protracker::ModuleBytes;

// One sample's data in the kit's form: the high byte of 16-bit words, the
// left of a stereo pair (stored as the left block, then the right), signed
// data moved to unsigned.
inline std::vector<uint8_t> KitSample(const Bytes& in, size_t at, size_t frames, bool wide, bool is_signed) {
  std::vector<uint8_t> out(frames);
  for (size_t i = 0; i < frames; ++i) {
    uint8_t v = wide ? in.Byte(at + 2 * i + 1) : in.Byte(at + i);
    out[i] = is_signed ? uint8_t(v ^ 0x80) : v;
  }
  return out;
}

inline std::string ReadInstrument(const Bytes& in, size_t at, int number, bool is_signed, Instrument& ins,
                                  std::vector<Loss>& losses) {
  const std::string where = "instrument " + std::to_string(number);
  if (!in.Has(at, kInstrumentBytes))
    return "has its " + where + " at byte " + std::to_string(at) + ", past the file's end";
  ins.name = in.Text(at + 0x30, 28);
  const std::string named = where + " (\"" + ins.name + "\")";
  const uint8_t type = in.Byte(at);
  if (type >= 2) {
    ins.adlib = true;
    return "";
  }
  ins.volume = uint8_t(std::min<uint32_t>(in.Byte(at + 0x1C), 64));
  ins.c2spd = in.Long(at + 0x20);
  if (type == 0) return "";
  if (in.Byte(at + 0x1E) != 0) {
    losses.push_back({named, "packed sample", "the instrument is silent"});
    return "";
  }
  const uint8_t flags = in.Byte(at + 0x1F);
  const bool stereo = flags & 2, wide = flags & 4;
  const size_t offset = size_t(in.Byte(at + 0x0D) << 16 | in.Word(at + 0x0E)) * 16;
  const size_t frames = in.Long(at + 0x10), frame_bytes = wide ? 2 : 1;
  if (frames > 0 && offset > in.size())
    return "has the sample of " + named + " at byte " + std::to_string(offset) + ", past the file's end (" +
           std::to_string(in.size()) + " bytes)";
  // A file cut short keeps what it has of the sample, as trackers do.
  const size_t left = offset < in.size() ? (in.size() - offset) / frame_bytes : 0;
  size_t kept = std::min(frames, left);
  if (kept < frames)
    losses.push_back({named, "sample cut short",
                      "the file ends after " + std::to_string(kept) + " of its " + std::to_string(frames) +
                          " frames; played as far as it goes"});
  ins.data = KitSample(in, offset, kept, wide, is_signed);
  ins.stereo = stereo;
  if (flags & 1) {
    ins.loop_start = std::min<uint32_t>(in.Long(at + 0x14), uint32_t(kept));
    ins.loop_end = std::min<uint32_t>(in.Long(at + 0x18), uint32_t(kept));
    if (ins.loop_end <= ins.loop_start) ins.loop_start = ins.loop_end = 0;
  }
  return "";
}

// A packed pattern: per row, bytes of what follows for one channel (bits 0-4
// the channel, 32 note and instrument, 64 volume, 128 effect and parameter),
// a 0 ending the row.
inline std::string ReadPattern(const Bytes& in, size_t at, int number, const std::vector<int>& taken_of_file,
                               int channels, std::vector<Cell>& cells) {
  const std::string where = "pattern " + std::to_string(number);
  cells.assign(size_t(kRows * channels), Cell{});
  if (at == 0) return "";  // a parapointer of 0: an empty pattern
  if (!in.Has(at, 2)) return "has its " + where + " at byte " + std::to_string(at) + ", past the file's end";
  const size_t length = in.Word(at);
  if (length < 2 || !in.Has(at, length))
    return "has " + where + " of " + std::to_string(length) + " packed bytes at byte " + std::to_string(at) +
           ", which the file (" + std::to_string(in.size()) + " bytes) does not hold";
  size_t p = at + 2;
  const size_t end = at + length;
  auto cut = [&] { return "ends " + where + " inside a row's data"; };
  for (int row = 0; row < kRows; ++row) {
    for (;;) {
      if (p >= end) return cut();
      const uint8_t what = in.Byte(p++);
      if (what == 0) break;
      const size_t need = (what & 32 ? 2 : 0) + (what & 64 ? 1 : 0) + (what & 128 ? 2 : 0);
      if (end - p < need) return cut();
      Cell cell;
      if (what & 32) {
        cell.note = in.Byte(p);
        cell.instrument = in.Byte(p + 1);
        p += 2;
      }
      if (what & 64) cell.volume = in.Byte(p++);
      if (what & 128) {
        cell.effect = in.Byte(p);
        cell.param = in.Byte(p + 1);
        p += 2;
      }
      const int kit = taken_of_file[size_t(what & 31)];
      if (kit >= 0) cells[size_t(row * channels + kit)] = cell;
    }
  }
  return "";
}

}  // namespace detail

// The channels a file enables for samples (settings 0..15: 0-7 left, 8-15
// right); settings 16..31 are AdLib channels, bit 7 a disabled channel.
inline bool SampleChannel(uint8_t setting) { return setting < 16; }

// Reads a module; returns an empty string, or what makes the bytes no module
// this reader takes.
inline std::string Read(const std::vector<uint8_t>& bytes, Module& m) {
  const detail::Bytes in(bytes);
  if (!in.Has(0, kHeaderBytes) || in.Text(0x2C, 4) != "SCRM")
    return "has no \"SCRM\" at byte 44 (" + std::to_string(bytes.size()) + " bytes)";
  if (in.Byte(0x1D) != 16)
    return "is of type " + std::to_string(in.Byte(0x1D)) + "; a Scream Tracker 3 module is 16";
  const size_t orders = in.Word(0x20), instruments = in.Word(0x22), patterns = in.Word(0x24);
  if (orders > kMaxOrders) return "has " + std::to_string(orders) + " orders; the format holds 256";
  if (instruments > kMaxInstruments)
    return "has " + std::to_string(instruments) + " instruments; the format holds 99";
  if (patterns > kMaxPatterns) return "has " + std::to_string(patterns) + " patterns; the format holds 254";
  const uint32_t format = in.Word(0x2A);
  if (format != 1 && format != 2)
    return "has the sample format " + std::to_string(format) + "; it is 1 (signed) or 2 (unsigned)";
  const size_t pointers = kHeaderBytes + orders, pans = pointers + 2 * (instruments + patterns);
  const bool has_pans = in.Byte(0x35) == 252;
  if (!in.Has(0, pans + (has_pans ? 32 : 0)))
    return "ends inside its order list and parapointers (" + std::to_string(bytes.size()) + " bytes)";
  m.title = in.Text(0, 28);
  m.global_volume = uint8_t(std::min<uint32_t>(in.Byte(0x30), 64));
  if (in.Byte(0x31) != 0 && in.Byte(0x31) != 255) m.speed = in.Byte(0x31);
  if (in.Byte(0x32) >= 33) m.tempo = in.Byte(0x32);
  m.fast_volume_slides = in.Word(0x28) == 0x1300 || (in.Word(0x26) & 0x40);
  const bool stereo = in.Byte(0x33) & 0x80;

  // The channels: the enabled sample channels, or of more than the kit's 16
  // those that carry anything, which is checked once the patterns are read.
  std::vector<int> taken_of_file(kFileChannels, -1);
  for (int c = 0; c < kFileChannels; ++c) {
    const uint8_t setting = in.Byte(0x40 + size_t(c));
    if (!SampleChannel(setting)) continue;
    taken_of_file[size_t(c)] = m.channels++;
    m.file_channel.push_back(c);
    int nibble = setting < 8 ? 3 : 12;
    if (has_pans && (in.Byte(pans + size_t(c)) & 0x20)) nibble = in.Byte(pans + size_t(c)) & 0x0F;
    m.panning.push_back(stereo ? PanOfNibble(nibble) : 0);
  }
  for (int c = 0; c < kFileChannels; ++c) {
    const uint8_t setting = in.Byte(0x40 + size_t(c));
    if (setting >= 16 && setting < 32)
      m.losses.push_back({"channel " + std::to_string(c + 1), "AdLib channel", "its notes are not played"});
  }
  if (m.channels == 0) return "enables no sample channel";

  for (size_t i = 0; i < orders && in.Byte(kHeaderBytes + i) != kEndOrder; ++i)
    m.orders.push_back(in.Byte(kHeaderBytes + i));
  if (std::none_of(m.orders.begin(), m.orders.end(), [patterns](uint8_t o) { return o < patterns; }))
    return "has no order that plays one of its " + std::to_string(patterns) + " patterns";
  const bool is_signed = format == 1;
  m.instruments.resize(instruments);
  for (size_t i = 0; i < instruments; ++i) {
    const size_t at = in.Word(pointers + 2 * i) * size_t(16);
    if (at == 0) continue;  // no instrument
    std::string problem = detail::ReadInstrument(in, at, int(i + 1), is_signed, m.instruments[i], m.losses);
    if (!problem.empty()) return problem;
  }
  m.patterns.resize(patterns);
  for (size_t i = 0; i < patterns; ++i) {
    const size_t at = in.Word(pointers + 2 * (instruments + i)) * size_t(16);
    std::string problem = detail::ReadPattern(in, at, int(i), taken_of_file, m.channels, m.patterns[i]);
    if (!problem.empty()) return problem;
  }
  if (m.channels > kKitChannels) {
    // Only channels that carry a note or an effect count against the kit's limit.
    std::vector<bool> used(size_t(m.channels), false);
    for (const auto& pattern : m.patterns)
      for (size_t k = 0; k < pattern.size(); ++k)
        if (pattern[k] != Cell{}) used[k % size_t(m.channels)] = true;
    if (std::none_of(used.begin(), used.end(), [](bool u) { return u; })) used[0] = true;  // a silent song
    const int n = int(std::count(used.begin(), used.end(), true));
    if (n > kKitChannels) return "uses " + std::to_string(n) + " sample channels; the kit plays at most 16";
    Module kept = m;
    kept.channels = n;
    kept.file_channel.clear();
    kept.panning.clear();
    for (int c = 0; c < m.channels; ++c)
      if (used[size_t(c)]) {
        kept.file_channel.push_back(m.file_channel[size_t(c)]);
        kept.panning.push_back(m.panning[size_t(c)]);
      }
    for (size_t p = 0; p < m.patterns.size(); ++p) {
      kept.patterns[p].assign(size_t(kRows * n), Cell{});
      for (int row = 0; row < kRows; ++row)
        for (int c = 0, k = 0; c < m.channels; ++c)
          if (used[size_t(c)]) kept.at(int(p), row, k++) = m.at(int(p), row, c);
    }
    m = std::move(kept);
  }
  return "";
}

}  // namespace s3m
