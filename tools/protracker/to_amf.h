// A ProTracker module converted into an AMF song. The AMF format has no
// order list and its pattern break always starts row 0 of the next pattern,
// so the song is played out: from position 0, row by row, taking pattern
// breaks to a row, position jumps and pattern loops, until a position is
// entered at a row it was entered at before; the song then jumps back there,
// as the module loops. Every stretch of rows entered at one position becomes
// one or more patterns (64 rows each, a shorter last one closed by a pattern
// break). Effects map onto ours; what cannot be carried is reported with its
// position, row and channel.
#pragma once

#include <algorithm>
#include <cmath>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "amf_song.h"
#include "protracker.h"

namespace protracker {

constexpr double kPalRateAtC2 = 7093789.2 / (2 * 428);  // 8,287 Hz
constexpr uint32_t kMaxSampleBytes = 65535;             // the kit holds a sample in one 64 KB block
constexpr int kMaxPatterns = 255;

// The tick rate the player runs at for a tempo.
inline int AmfTicksPerSecond(int tempo) { return tempo * 2 / 5; }

// The AMF tempo whose tick rate is nearest the module's BPM x 2 / 5.
inline int NearestTempo(int bpm) {
  double wanted = bpm * 0.4;
  int best = bpm;
  for (int t = 32; t <= 255; ++t) {
    double off = std::abs(AmfTicksPerSecond(t) - wanted),
           best_off = std::abs(AmfTicksPerSecond(best) - wanted);
    if (off < best_off - 1e-9) best = t;
  }
  return best;
}

// The note number (48 = C-1) nearest a period, by pitch.
inline int NoteOfPeriod(uint16_t period) { return 48 + int(std::lround(12 * std::log2(856.0 / period))); }

struct Conversion {
  amfsong::Song song;
  std::vector<std::string> losses;  // one line each
  std::vector<std::string> notes;   // what was changed without loss (the tempo's rounding)
  int loop_pattern = -1;            // the pattern the song loops back to
  int positions = 0;                // the module's song length
};

namespace detail {

struct Place {
  int position, pattern, row, channel;
  std::string Text() const {
    std::ostringstream out;
    out << "position " << position << " (pattern " << pattern << "), row " << row;
    if (channel >= 0) out << ", channel " << channel + 1;
    return out.str();
  }
};

class Converter {
 public:
  explicit Converter(const Module& m) : m_(m) {}

  Conversion Run() {
    Samples();
    PlayOut();
    return std::move(out_);
  }

 private:
  void Lose(const Place& p, const std::string& what) {
    std::string line = p.Text() + ": " + what;
    if (reported_.insert(line).second) out_.losses.push_back(line);
  }

  void Samples() {
    out_.losses.insert(out_.losses.end(), m_.cut_samples.begin(), m_.cut_samples.end());
    out_.song.name = m_.title;
    out_.song.channels = m_.channels;
    // The Amiga's channels 1 and 4 play left, 2 and 3 right; further ones follow the same pattern.
    for (int c = 0; c < m_.channels; ++c)
      out_.song.panning[size_t(c)] = int8_t((c % 4 == 0 || c % 4 == 3) ? -63 : 63);
    for (int s = 0; s < kSamples; ++s) {
      const Sample& in = m_.samples[size_t(s)];
      amfsong::Instrument ins;
      ins.name = in.name.substr(0, 32);
      ins.volume = in.volume;
      ins.rate = uint16_t(std::lround(kPalRateAtC2 * std::exp2(in.finetune / 96.0)));
      size_t n = in.data.size();
      if (n > kMaxSampleBytes) {
        out_.losses.push_back("sample " + std::to_string(s + 1) + " (\"" + in.name + "\") is " +
                              std::to_string(n) + " bytes; the kit takes 65,535, the rest is cut off");
        n = kMaxSampleBytes;
      }
      for (size_t i = 0; i < n; ++i) ins.data.push_back(uint8_t(in.data[i]) ^ 0x80);
      if (in.loop_length > 2 && in.loop_start < n) {
        ins.loop_start = in.loop_start;
        ins.loop_end = uint32_t(std::min<size_t>(in.loop_start + in.loop_length, n));
      }
      out_.song.instruments.push_back(std::move(ins));
    }
    while (!out_.song.instruments.empty() && out_.song.instruments.back().data.empty() &&
           out_.song.instruments.back().name.empty())
      out_.song.instruments.pop_back();
  }

  // One row of the module, as events for our player on row `row` of a pattern.
  void Row(const Place& at, int out_row, std::vector<std::vector<amfsong::Event>>& pattern) {
    for (int c = 0; c < m_.channels; ++c) {
      const Cell& cell = m_.at(at.pattern, at.row, c);
      Place p = at;
      p.channel = c;
      auto& track = pattern[size_t(c)];
      auto put = [&](uint8_t command, uint8_t argument) {
        track.push_back({uint8_t(out_row), command, argument});
      };
      if (cell.sample > 0 && cell.sample <= kSamples) put(0x80, uint8_t(cell.sample - 1));
      uint8_t x = cell.param >> 4, y = cell.param & 0x0F;
      // Effects that decide how the note starts come before it (the player sorts them anyway).
      switch (cell.effect) {
        case 0x3:
          put(0x86, cell.param);
          break;
        case 0x5:
          put(0x87, cell.param);
          break;
        case 0x9:
          put(0x8E, cell.param);
          break;
        default:
          break;
      }
      if (cell.period) {
        int note = NoteOfPeriod(cell.period);
        if (note < 0 || note > 0x7E) {
          Lose(p, "the period " + std::to_string(cell.period) +
                      " lies outside every note; the note is left out");
        } else {
          put(uint8_t(note), 0xFF);
        }
      }
      switch (cell.effect) {
        case 0x0:
          if (cell.param) put(0x8B, cell.param);
          break;
        case 0x1:
          put(0x84, cell.param);
          break;
        case 0x2:
          put(0x85, cell.param);
          break;
        case 0x4:
          put(0x88, cell.param);
          break;
        case 0x6:
          put(0x89, cell.param);
          break;
        case 0x7:
          put(0x8A, cell.param);
          break;
        case 0x8:
          put(0x96, uint8_t(int8_t(std::lround((cell.param - 127.5) * 63 / 127.5))));
          break;
        case 0xA:
          put(0x82, cell.param);
          break;
        case 0xC:
          put(0x83, std::min<uint8_t>(cell.param, 64));
          break;
        case 0xF:
          if (cell.param == 0)
            Lose(p, "F00 (stop the song) is not carried; the song plays on");
          else if (cell.param < 0x20)
            put(0x81, cell.param);
          else
            put(0x95, Tempo(p, cell.param));
          break;
        case 0xE:
          Extended(p, x, y, put);
          break;
        default:
          break;  // 3, 5, 9 above; B and D are the song's flow
      }
    }
  }

  template <typename Put>
  void Extended(const Place& p, uint8_t x, uint8_t y, Put put) {
    switch (x) {
      case 0x0:
        Lose(p, "E0x (the Amiga's filter) is not carried");
        break;
      case 0x1:
        put(0x93, uint8_t(y << 4));
        break;
      case 0x2:
        put(0x93, y);
        break;
      case 0x3:
        Lose(p, "E3x (glissando) is not carried; tone portamento slides smoothly");
        break;
      case 0x4:
        Lose(p, "E4x (vibrato waveform) is not carried; the vibrato is a sine");
        break;
      case 0x5:
        Lose(p, "E5x (finetune for one note) is not carried; the sample's finetune holds");
        break;
      case 0x6:
        break;  // pattern loop: the song's flow
      case 0x7:
        Lose(p, "E7x (tremolo waveform) is not carried; the tremolo is a sine");
        break;
      case 0x8:
        Lose(p, "E8x (an effect ProTracker does not play) is not carried");
        break;
      case 0x9:
        put(0x8F, y);
        break;
      case 0xA:
        put(0x92, uint8_t(y << 4));
        break;
      case 0xB:
        put(0x92, y);
        break;
      case 0xC:
        put(0x90, y);
        break;
      case 0xD:
        put(0x91, y);
        break;
      case 0xE:
        put(0x94, y);
        break;
      case 0xF:
        Lose(p, "EFx (invert loop) is not carried");
        break;
    }
  }

  uint8_t Tempo(const Place& p, uint8_t bpm) {
    int tempo = NearestTempo(bpm);
    double wanted = bpm * 0.4, got = AmfTicksPerSecond(tempo);
    if (std::abs(got - wanted) > 1e-9 && reported_tempos_.insert(bpm).second) {
      std::ostringstream line;
      line.precision(2);
      line << std::fixed << p.Text() << ": tempo " << int(bpm) << " (" << wanted
           << " ticks a second) plays as tempo " << tempo << " (" << int(got) << " ticks a second), "
           << (got - wanted) / wanted * 100 << "%";
      out_.notes.push_back(line.str());
    }
    return uint8_t(tempo);
  }

  // Plays the order list out into straight patterns.
  void PlayOut() {
    std::map<std::pair<int, int>, int> entered;  // (position, row) -> first pattern made for it
    int position = 0, row = 0;
    std::vector<int> loop_row(size_t(m_.channels), 0), loop_count(size_t(m_.channels), 0);
    while (true) {
      if (position >= int(m_.orders.size())) position = m_.restart < m_.orders.size() ? m_.restart : 0;
      auto seen = entered.find({position, row});
      if (seen != entered.end()) {
        out_.loop_pattern = seen->second;
        break;
      }
      entered[{position, row}] = int(out_.song.patterns.size());
      int pattern = m_.orders[size_t(position)];
      // One stretch: rows from `row` until a break, a jump or the pattern's end.
      std::vector<std::vector<amfsong::Event>> current(size_t(m_.channels));
      int out_row = 0;
      int next_position = position + 1, next_row = 0;
      for (;;) {
        Place at{position, pattern, row, -1};
        Row(at, out_row, current);
        bool jump = false, brk = false, looped = false;
        int jump_to = 0, break_to = 0;
        for (int c = 0; c < m_.channels; ++c) {
          const Cell& cell = m_.at(pattern, row, c);
          if (cell.effect == 0xB) {
            jump = true;
            jump_to = cell.param;
          } else if (cell.effect == 0xD) {
            brk = true;
            break_to = (cell.param >> 4) * 10 + (cell.param & 0x0F);
            if (break_to > 63) break_to = 0;
          } else if (cell.effect == 0xE && (cell.param >> 4) == 0x6) {
            int y = cell.param & 0x0F;
            if (y == 0) {
              loop_row[size_t(c)] = row;
            } else if (loop_count[size_t(c)] == 0) {
              loop_count[size_t(c)] = y;
              looped = true;
              next_row = loop_row[size_t(c)];
            } else if (--loop_count[size_t(c)] > 0) {
              looped = true;
              next_row = loop_row[size_t(c)];
            }
          }
        }
        if (out_row == kRows - 1 && (looped || (!jump && !brk && row < kRows - 1))) {
          Flush(current, out_row, false);
          out_row = -1;
        }
        if (looped) {
          row = next_row;
          ++out_row;
          continue;
        }
        if (jump || brk) {
          next_position = jump ? jump_to : position + 1;
          next_row = brk ? break_to : 0;
          break;
        }
        if (row == kRows - 1) break;
        ++row;
        ++out_row;
      }
      if (out_row >= 0) Flush(current, out_row, out_row < kRows - 1);
      position = next_position;
      row = next_row;
      std::fill(loop_row.begin(), loop_row.end(), 0);
    }
    // Back to where the song repeats: a jump on the last row of the last pattern.
    auto& last = out_.song.patterns.back();
    bool has_break = false;
    for (auto& track : last)
      for (auto& e : track)
        if (e.command == 0x8C) {
          e.command = 0x8D;
          e.argument = uint8_t(out_.loop_pattern);
          has_break = true;
        }
    if (!has_break) last[0].push_back({uint8_t(kRows - 1), 0x8D, uint8_t(out_.loop_pattern)});
  }

  // Closes the pattern made of rows 0..last; a short one breaks after its last row.
  void Flush(std::vector<std::vector<amfsong::Event>>& pattern, int last, bool short_pattern) {
    // Pattern loops that take each other's counts can keep a stretch going for
    // ever, so the limit holds for every pattern made, not only at a position.
    if (int(out_.song.patterns.size()) >= kMaxPatterns)
      throw std::runtime_error("the song plays out into more than 255 patterns before it repeats");
    if (short_pattern) pattern[0].push_back({uint8_t(last), 0x8C, 0});
    for (auto& track : pattern)
      std::stable_sort(track.begin(), track.end(),
                       [](const auto& a, const auto& b) { return a.row < b.row; });
    out_.song.patterns.push_back(pattern);
    for (auto& track : pattern) track.clear();
  }

  const Module& m_;
  Conversion out_;
  std::set<std::string> reported_;
  std::set<int> reported_tempos_;
};

}  // namespace detail

inline Conversion ToAmf(const Module& m) { return detail::Converter(m).Run(); }

// A ProTracker module file's bytes, converted; what changed or was lost goes
// to `report`, a line each after the file's name. Throws std::runtime_error
// naming the file when the bytes are no module this reader takes.
inline Conversion ConvertModule(const std::string& path, const std::vector<uint8_t>& bytes,
                                std::ostream& report, const std::string& what = "") {
  Module module;
  if (std::string problem = Read(bytes, module); !problem.empty())
    throw std::runtime_error(path + ": " + what + problem);
  Conversion converted;
  try {
    converted = ToAmf(module);
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(path + ": " + e.what());
  }
  converted.positions = int(module.orders.size());
  for (const std::string& line : converted.notes) report << path << ": " << line << "\n";
  for (const std::string& line : converted.losses) report << path << ": not carried: " << line << "\n";
  return converted;
}

}  // namespace protracker
