// A ProTracker module converted into an AMF song: the song played out into
// straight patterns (playout.h), effects mapped onto ours, and what cannot be
// carried reported with its position, row and channel (report.h).
#pragma once

#include <algorithm>
#include <cmath>
#include <ostream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "lib/tracker/amf_song.h"
#include "lib/tracker/playout.h"
#include "lib/tracker/protracker.h"
#include "lib/tracker/report.h"

namespace protracker {

constexpr double kPalRateAtC2 = 7093789.2 / (2 * 428);  // 8,287 Hz
constexpr uint32_t kMaxSampleBytes = 65535;             // the kit holds a sample in one 64 KB block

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
  Report report;
  int loop_pattern = -1;  // the pattern the song loops back to
  int positions = 0;      // the module's song length
};

// A tempo of the module as the player's nearest, its difference reported.
inline uint8_t AmfTempo(Report& report, const Place& p, int bpm, std::set<int>& told) {
  int tempo = NearestTempo(bpm);
  double wanted = bpm * 0.4, got = AmfTicksPerSecond(tempo);
  if (std::abs(got - wanted) > 1e-9 && told.insert(bpm).second) {
    std::ostringstream line;
    line.precision(2);
    line << std::fixed << bpm << " (" << wanted << " ticks a second) plays as tempo " << tempo << " ("
         << int(got) << " ticks a second), " << (got - wanted) / wanted * 100 << "%";
    report.Approximate(p, "tempo", line.str());
  }
  return uint8_t(tempo);
}

namespace detail {

// ProTracker's finetune is folded into each sample's rate, so its periods are
// finetune 0's, scaled by the finetune's ratio. A slide of xx periods on the
// Amiga's finetuned periods is a slide of xx times that ratio on ours: whole
// periods each tick, what the row's ticks leave over as a fine slide on its
// first tick, and the fraction left after that carried into the channel's
// next row, so that the slide's course stays within a period or so of the
// Amiga's.
inline double FinetuneRatio(int finetune) { return std::exp2(finetune / 96.0); }

// A slide of `amount` finetuned periods in ours, 1..most, the channel's carry updated.
inline uint8_t SlideInOurPeriods(uint8_t amount, int finetune, double& carry, int most) {
  if (amount == 0 || finetune == 0) return amount;
  double wanted = amount * FinetuneRatio(finetune) + carry;
  int got = std::clamp(int(std::lround(wanted)), 1, most);
  carry = wanted - got;
  return uint8_t(got);
}

// 1xx or 2xx of `amount` finetuned periods over a row of `speed` ticks and
// `delay` repeats, in ours: whole periods each tick after the first (84h,
// 85h) and the rest at once (93h, acting on each repeat's first tick too).
struct SlideParts {
  int each, rest;
};
inline SlideParts FinetunedSlide(uint8_t amount, int finetune, int speed, int delay, double& carry) {
  const int ticks = std::max(speed * (1 + delay) - 1, 1), firsts = 1 + delay;
  double wanted = amount * FinetuneRatio(finetune) * ticks + carry;
  int each = std::clamp(int(wanted / ticks), 0, 255);
  int rest = std::clamp(int(std::lround((wanted - each * ticks) / firsts)), 0, 15);
  carry = wanted - each * ticks - rest * firsts;
  return {each, rest};
}

class Converter : public Source {
 public:
  explicit Converter(const Module& m)
      : m_(m), sample_(size_t(m.channels), 0), carry_(size_t(m.channels), 0) {}

  Conversion Run() {
    Samples();
    out_.loop_pattern = Playout(*this, out_.song).Run();
    return std::move(out_);
  }

  int Channels() const override { return m_.channels; }
  int Positions() const override { return int(m_.orders.size()); }
  int PatternAt(int position) const override { return m_.orders[size_t(position)]; }
  int Restart() const override { return m_.restart; }
  int Rows(int) const override { return kRows; }

  Flow FlowAt(int pattern, int row) const override {
    Flow flow;
    for (int c = 0; c < m_.channels; ++c) {
      const Cell& cell = m_.at(pattern, row, c);
      if (cell.effect == 0xB) {
        flow.jump = cell.param;
      } else if (cell.effect == 0xD) {
        int to = (cell.param >> 4) * 10 + (cell.param & 0x0F);
        flow.break_row = to > 63 ? 0 : to;
      } else if (cell.effect == 0xE && (cell.param >> 4) == 0x6) {
        flow.loops.push_back({c, cell.param & 0x0F});
      }
    }
    return flow;
  }

  // One row of the module, as events for our player on row `out_row` of a pattern.
  void Emit(const Place& at, int out_row, Tracks& pattern) override {
    delay_ = 0;
    for (int c = 0; c < m_.channels; ++c) {
      const Cell& cell = m_.at(at.pattern, at.row, c);
      if (cell.effect == 0xF && cell.param && cell.param < 0x20) speed_ = cell.param;
      if (cell.effect == 0xE && cell.param >> 4 == 0xE) delay_ = cell.param & 0x0F;
    }
    for (int c = 0; c < m_.channels; ++c) {
      const Cell& cell = m_.at(at.pattern, at.row, c);
      Place p = at;
      p.channel = c;
      auto& track = pattern[size_t(c)];
      auto put = [&](uint8_t command, uint8_t argument) {
        track.push_back({uint8_t(out_row), command, argument});
      };
      if (cell.sample > 0 && cell.sample <= kSamples) {
        put(0x80, uint8_t(cell.sample - 1));
        sample_[size_t(c)] = cell.sample;
      }
      uint8_t x = cell.param >> 4, y = cell.param & 0x0F;
      if (cell.effect == 0x1 || cell.effect == 0x2) {
        PitchSlide(c, cell.effect == 0x1, cell.param, put);
      }
      // Effects that decide how the note starts come before it (the player sorts them anyway).
      switch (cell.effect) {
        case 0x3: {
          // The slide stops at its goal, so its speed is only rounded: no carry.
          double no_carry = 0;
          int s = sample_[size_t(c)];
          put(0x86, SlideInOurPeriods(cell.param, s ? m_.samples[size_t(s - 1)].finetune : 0, no_carry, 255));
          break;
        }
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
        if (note < 0 || note > 0x7E)
          report_.Lose(p, "a period outside every note",
                       std::to_string(cell.period) + "; the note is left out");
        else
          put(uint8_t(note), 0xFF);
      }
      switch (cell.effect) {
        case 0x0:
          if (cell.param) put(0x8B, cell.param);
          break;
        case 0x1:
        case 0x2:
          break;  // above
        case 0x4:
          put(0x88, Vibrato(c, cell.param));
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
            report_.Lose(p, "F00 (stop the song)", "the song plays on");
          else if (cell.param < 0x20)
            put(0x81, cell.param);
          else
            put(0x95, AmfTempo(report_, p, cell.param, told_tempos_));
          break;
        case 0xE:
          Extended(p, x, y, put);
          break;
        default:
          break;  // 3, 5, 9 above; B and D are the song's flow
      }
    }
  }

 private:
  void Samples() {
    for (const std::string& cut : m_.cut_samples)
      report_.Lose(cut, "sample cut short", "played as far as it goes");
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
      ins.rate = uint16_t(std::lround(kPalRateAtC2 * FinetuneRatio(in.finetune)));
      size_t n = in.data.size();
      if (n > kMaxSampleBytes) {
        report_.Lose("sample " + std::to_string(s + 1) + " (\"" + in.name + "\")",
                     "sample longer than 65,535 bytes",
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

  // 1xx or 2xx in ours (see FinetuneRatio): the row's ticks after its first,
  // its repeats' ticks included, each slide whole periods, and the rest on the
  // first ticks by a fine slide.
  template <typename Put>
  void PitchSlide(int c, bool up, uint8_t amount, Put put) {
    int s = sample_[size_t(c)];
    int finetune = s ? m_.samples[size_t(s - 1)].finetune : 0;
    if (amount == 0 || finetune == 0) {
      put(up ? 0x84 : 0x85, amount);
      return;
    }
    SlideParts parts = FinetunedSlide(amount, finetune, speed_, delay_, carry_[size_t(c)]);
    if (parts.each) put(up ? 0x84 : 0x85, uint8_t(parts.each));
    if (parts.rest) put(0x93, uint8_t(up ? parts.rest << 4 : parts.rest));
  }

  // 4xy's depth is in the Amiga's finetuned periods: in ours it is y times
  // the finetune's ratio, to the nearest the effect's four bits hold.
  uint8_t Vibrato(int c, uint8_t param) {
    int s = sample_[size_t(c)], depth = param & 0x0F;
    int finetune = s ? m_.samples[size_t(s - 1)].finetune : 0;
    if (depth == 0 || finetune == 0) return param;
    depth = std::clamp(int(std::lround(depth * FinetuneRatio(finetune))), 1, 15);
    return uint8_t((param & 0xF0) | depth);
  }

  // A slide amount in the Amiga's finetuned periods, in ours (see FinetuneRatio).
  uint8_t Slide(int c, uint8_t amount, int most) {
    int s = sample_[size_t(c)];
    return SlideInOurPeriods(amount, s ? m_.samples[size_t(s - 1)].finetune : 0, carry_[size_t(c)], most);
  }

  template <typename Put>
  void Extended(const Place& p, uint8_t x, uint8_t y, Put put) {
    switch (x) {
      case 0x0:
        report_.Lose(p, "E0x (the Amiga's filter)", "not carried");
        break;
      case 0x1:
        if (y) put(0x93, uint8_t(Slide(p.channel, y, 15) << 4));
        break;
      case 0x2:
        if (y) put(0x93, Slide(p.channel, y, 15));
        break;
      case 0x3:
        report_.Lose(p, "E3x (glissando)", "tone portamento slides smoothly");
        break;
      case 0x4:
        report_.Lose(p, "E4x (vibrato waveform)", "the vibrato is a sine");
        break;
      case 0x5:
        report_.Lose(p, "E5x (finetune for one note)", "the sample's finetune holds");
        break;
      case 0x6:
        break;  // pattern loop: the song's flow
      case 0x7:
        report_.Lose(p, "E7x (tremolo waveform)", "the tremolo is a sine");
        break;
      case 0x8:
        report_.Lose(p, "E8x (an effect ProTracker does not play)", "not carried");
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
        report_.Lose(p, "EFx (invert loop)", "not carried");
        break;
    }
  }

  const Module& m_;
  Conversion out_;
  Report& report_ = out_.report;
  std::vector<int> sample_;    // each channel's last sample number
  std::vector<double> carry_;  // each channel's slide fraction (FinetuneRatio)
  int speed_ = 6, delay_ = 0;  // the row's speed and pattern delay, as the song reaches it
  std::set<int> told_tempos_;
};

}  // namespace detail

inline Conversion ToAmf(const Module& m) { return detail::Converter(m).Run(); }

// A module file's bytes read by `read` into a `Module` and converted by
// `convert`, for every format. Throws std::runtime_error naming the file when
// the bytes are no module the reader takes (`what` before the reader's
// reason), or when the song does not fit the kit's format.
template <typename Module, typename Read, typename Convert>
Conversion ReadAndConvert(const std::string& path, const std::vector<uint8_t>& bytes, const std::string& what,
                          Read read, Convert convert) {
  Module module;
  if (std::string problem = read(bytes, module); !problem.empty())
    throw std::runtime_error(path + ": " + what + problem);
  Conversion converted;
  try {
    converted = convert(module);
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(path + ": " + e.what());
  }
  converted.positions = int(module.orders.size());
  return converted;
}

// A ProTracker module file's bytes, converted (ReadAndConvert).
inline Conversion ConvertProTracker(const std::string& path, const std::vector<uint8_t>& bytes,
                                    const std::string& what = "") {
  return ReadAndConvert<Module>(
      path, bytes, what, [](const std::vector<uint8_t>& b, Module& m) { return Read(b, m); }, ToAmf);
}

}  // namespace protracker
