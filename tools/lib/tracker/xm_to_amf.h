// A FastTracker 2 module converted into an AMF song. The song is played out
// into straight patterns (playout.h), and while it plays the conversion
// follows each channel as FastTracker 2 would, tick by tick: its volume
// (volume column, slides, tremor, key off, envelope, fadeout, global volume),
// its panning (panning slides and envelope) and its pitch (slides on either
// frequency table). Each row then gets the kit's events that come nearest:
// the volume set on the row's first tick and a slide or a cut for the ticks
// after, the panning set once a row, the pitch slid so that it ends the row
// where FastTracker 2's does. What cannot be carried is reported (report.h).
#pragma once

#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "lib/tracker/playout.h"
#include "lib/tracker/report.h"
#include "lib/tracker/to_amf.h"
#include "lib/tracker/xm.h"
#include "lib/tracker/xm_channels.h"
#include "lib/tracker/xm_samples.h"

namespace xm {

using protracker::Conversion;
using protracker::Place;
using protracker::Report;

// The kit's period of a note, as its player computes it (module-format.md).
inline int KitNotePeriod(int note) {
  const uint16_t* table = protracker::kPeriods;
  if (note < 48) {
    int octaves = (48 - note + 11) / 12;
    return table[note + 12 * octaves - 48] << octaves;
  }
  if (note < 84) return table[note - 48];
  int octaves = (note - 48 - 24) / 12;
  return (table[note - 12 * octaves - 48] + (1 << (octaves - 1))) >> octaves;
}

// The kit's per-tick slides stop at these periods, unless a period already lies beyond.
constexpr int kShortestSlid = 113, kLongestSlid = 856;

inline int KitSlid(int period, int delta) {
  int shortest = std::min(period, kShortestSlid), longest = std::max(period, kLongestSlid);
  return std::clamp(period + delta, shortest, longest);
}

namespace detail {

// What the kit's player holds on a channel after the events given so far.
struct KitSide {
  int instrument = -1, period = 0, target = 0, tone_speed = 0, volume = 64, panning = 0;
  double ideal = 0;  // the period the slides so far would reach, unrounded
};

// The kit's player over one row's ticks 1.. (the first ticks of a pattern
// delay's repeats included): a volume slide and a note cut, as it runs them.
inline std::vector<int> KitVolumes(int first, int slide, int cut, int ticks, int speed) {
  std::vector<int> out(static_cast<size_t>(ticks));
  int v = first;
  bool cut_pending = cut > 0;
  out[0] = v;
  for (int t = 1; t < ticks; ++t) {
    if (slide) v = std::clamp(v + slide, 0, 64);
    if (cut_pending && t % speed == cut) {
      v = 0;
      cut_pending = false;
    }
    out[size_t(t)] = v;
  }
  return out;
}

struct VolumeFit {
  int slide = 0, cut = 0, error = 0;
};

// The slide or cut whose course over the row comes nearest the wanted one.
// Only a few are tried, so that a row of many ticks costs no more than a
// few passes over them: the slides around the row's mean slope and that of
// its first tick, and a cut where the volume first falls to nothing.
inline VolumeFit FitVolumes(const std::vector<int>& wanted, int speed) {
  const int ticks = int(wanted.size());
  if (std::all_of(wanted.begin(), wanted.end(), [&](int v) { return v == wanted[0]; })) return {0, 0, 0};
  const int mean = ticks > 1 ? int(std::lround(double(wanted.back() - wanted[0]) / (ticks - 1))) : 0;
  std::vector<std::pair<int, int>> tried;  // slide, cut
  for (int slide = mean - 1; slide <= mean + 1; ++slide) tried.push_back({std::clamp(slide, -15, 15), 0});
  if (ticks > 1) tried.push_back({std::clamp(wanted[1] - wanted[0], -15, 15), 0});  // a slide that ends early
  for (int t = 1; t < std::min(ticks, speed); ++t)
    if (wanted[size_t(t)] == 0) {
      tried.push_back({0, t});
      break;
    }
  VolumeFit best{0, 0, -1};
  for (auto [slide, cut] : tried) {
    std::vector<int> got = KitVolumes(wanted[0], slide, cut, ticks, speed);
    int error = 0;
    for (int t = 0; t < ticks; ++t) error += std::abs(got[size_t(t)] - wanted[size_t(t)]);
    if (best.error < 0 || error < best.error) best = {slide, cut, error};
  }
  return best;
}

class Converter : public protracker::Source {
 public:
  explicit Converter(const Module& m) : m_(m), follow_(m), kits_(size_t(m.channels)) {}

  Conversion Run() {
    for (const std::string& cut : m_.cut_samples)
      report_.Lose(cut, "sample cut short", "played as far as it goes");
    out_.song.name = m_.title;
    out_.song.channels = m_.channels;
    kit_.Build(m_, out_.song, report_);
    for (size_t i = 0; i < m_.instruments.size(); ++i) {
      const Instrument& in = m_.instruments[i];
      if (in.vibrato_depth && in.vibrato_rate)
        report_.Lose("instrument " + std::to_string(i + 1) + " (\"" + in.name + "\")", "auto-vibrato",
                     "the notes play without it");
    }
    speed_ = m_.speed >= 1 && m_.speed < 32 ? m_.speed : 6;
    out_.loop_pattern = protracker::Playout(*this, out_.song).Run();
    return std::move(out_);
  }

  int Channels() const override { return m_.channels; }
  int Positions() const override { return int(m_.orders.size()); }
  int PatternAt(int position) const override { return m_.orders[size_t(position)]; }
  int Restart() const override { return m_.restart; }
  int Rows(int pattern) const override { return m_.patterns[size_t(pattern)].rows; }

  protracker::Flow FlowAt(int pattern, int row) const override {
    protracker::Flow flow;
    for (int c = 0; c < m_.channels; ++c) {
      const Cell& cell = m_.at(pattern, row, c);
      if (cell.effect == 0xB) {
        flow.jump = cell.param;
      } else if (cell.effect == 0xD) {
        flow.break_row = (cell.param >> 4) * 10 + (cell.param & 0x0F);
      } else if (cell.effect == 0xE && (cell.param >> 4) == 0x6) {
        flow.loops.push_back({c, cell.param & 0x0F});
      }
    }
    return flow;
  }

  void Emit(const Place& at, int out_row, protracker::Tracks& tracks) override {
    int delay = 0;
    for (int c = 0; c < m_.channels; ++c) {
      const Cell& cell = m_.at(at.pattern, at.row, c);
      if (cell.effect == 0xF && cell.param && cell.param < 0x20) speed_ = cell.param;
      if (cell.effect == 0xE && cell.param >> 4 == 0xE) delay = cell.param & 0x0F;
    }
    auto put = [&](int c, uint8_t command, uint8_t argument) {
      tracks[size_t(c)].push_back({uint8_t(out_row), command, argument});
    };
    if (first_row_) {
      // The kit starts every song at speed 6 and tempo 125; a song that starts so needs no
      // event, which would set them again each time the song loops back to its start.
      first_row_ = false;
      if (speed_ != 6) put(0, 0x81, uint8_t(speed_));
      // FastTracker 2 plays 32..255 BPM, whatever the header says.
      uint8_t tempo = protracker::AmfTempo(report_, at, std::clamp(m_.bpm, 32, 255), told_tempos_);
      if (tempo != 125) put(0, 0x95, tempo);
    }
    const int ticks = speed_ * (1 + delay);
    follow_.set_speed(speed_);
    std::vector<Row> rows(size_t(m_.channels));
    for (int c = 0; c < m_.channels; ++c) {
      Place p = at;
      p.channel = c;
      rows[size_t(c)] = {p, m_.at(at.pattern, at.row, c)};
      follow_.Begin(rows[size_t(c)]);
    }
    std::vector<std::vector<int>> volumes(size_t(m_.channels), std::vector<int>(size_t(ticks)));
    std::vector<int> first_panning(size_t(m_.channels));
    std::vector<bool> panning_moves(size_t(m_.channels), false);
    for (int t = 0; t < ticks; ++t) {
      // Every channel's effects run before any output is read: a global volume counts on all of them.
      for (Row& r : rows) follow_.Tick(r, t);
      for (int c = 0; c < m_.channels; ++c) {
        const Row& r = rows[size_t(c)];
        volumes[size_t(c)][size_t(t)] = int(std::lround(follow_.Volume(r)));
        int panning = follow_.Panning(r);
        if (t == 0) first_panning[size_t(c)] = panning;
        if (panning != first_panning[size_t(c)]) panning_moves[size_t(c)] = true;
        follow_.Advance(r);
      }
    }
    for (int c = 0; c < m_.channels; ++c) {
      Row& r = rows[size_t(c)];
      auto channel_put = [&](uint8_t command, uint8_t argument) { put(c, command, argument); };
      EmitPitchAndNote(r, channel_put, ticks, delay, volumes[size_t(c)]);
      EmitVolume(r, channel_put, volumes[size_t(c)]);
      EmitPanning(r, channel_put, first_panning[size_t(c)], panning_moves[size_t(c)]);
      EmitOthers(r, channel_put);
    }
  }

 private:
  // Effects are written 0..9 and A..Z; a number past Z by its value.
  static std::string EffectName(uint8_t e) {
    if (e < 36) return std::string(1, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[e]);
    return std::to_string(e) + " (a number past Z)";
  }

  // How many of the kit's periods one of FastTracker 2's is worth at the channel's pitch.
  double KitPerXmPeriod(const Followed& ch, const KitSide& played) const {
    if (ch.period <= 0 || played.period <= 0) return 0.25;
    return m_.linear ? played.period * std::log(2.0) / 768 : played.period / ch.period;
  }

  template <typename Put>
  void EmitPitchAndNote(Row& r, Put put, int ticks, int delay, const std::vector<int>& volumes) {
    Followed& ch = follow_.at(r.place.channel);
    KitSide& played = kits_[size_t(r.place.channel)];
    const Cell& cell = r.cell;
    // A speed of 0 keeps to the kit's memory, which holds the last one given (or none, as here).
    const int tone_speed =
        ch.memory.tone_speed
            ? std::clamp(int(std::lround(ch.memory.tone_speed * 4 * KitPerXmPeriod(ch, played))), 1, 255)
            : 0;
    if (r.tone && played.period > 0) put(0x86, uint8_t(tone_speed));
    if (r.note_tick) put(0x91, uint8_t(r.note_tick));
    if (r.note && follow_.SampleOf(ch) && r.note_tick < speed_) {
      const Sample& s = *follow_.SampleOf(ch);
      const int instrument = kit_.Of(ch.sample_of, ch.sample);
      const int note = cell.note - 1 + s.relative_note + 12 - 12 * kit_.Octaves(instrument);
      if (note < 0 || note > 0x7E) {
        report_.Lose(r.place, "a note outside the kit's notes", "it is left out");
      } else if (r.tone && played.period > 0) {
        put(uint8_t(note), 0xFF);
        played.target = KitNotePeriod(note);
      } else if (!r.tone || played.period == 0) {
        if (instrument != played.instrument || cell.instrument) put(0x80, uint8_t(instrument));
        played.instrument = instrument;
        put(uint8_t(note), uint8_t(volumes[size_t(r.note_tick)]));
        played.volume = volumes[size_t(r.note_tick)];
        played.period = KitNotePeriod(note);
        played.target = 0;
        played.ideal = played.period;
        r.period_from = ch.period;
      }
    }
    if (r.vibrato && ch.memory.vibrato_depth) {
      // The depth is in FastTracker 2's periods; the kit's are worth more or less at each pitch.
      int depth =
          std::clamp(int(std::lround(ch.memory.vibrato_depth * 4 * KitPerXmPeriod(ch, played))), 1, 15);
      put(0x88, uint8_t(ch.memory.vibrato_speed << 4 | depth));
    }
    if (cell.effect == 0 && cell.param) put(0x8B, cell.param);
    const int slide_ticks = ticks - 1, firsts = 1 + delay;
    if (r.tone && played.target > 0) {
      const int speed = tone_speed ? tone_speed : played.tone_speed;
      played.tone_speed = speed;
      for (int t = 0; t < slide_ticks; ++t) {
        int p = played.period, goal = played.target;
        played.period = p < goal ? std::min(p + speed, goal) : std::max(p - speed, goal);
      }
      if (played.period == played.target) played.target = 0;
      played.ideal = played.period;
      return;
    }
    if (!r.slides || played.period <= 0 || r.period_from <= 0) return;
    played.ideal /= Raise(m_.linear, r.period_from, ch.period);
    int delta = int(std::lround(played.ideal)) - played.period;
    if (delta == 0) return;
    bool coarse = cell.effect == 0x1 || cell.effect == 0x2;
    int each = coarse && slide_ticks > 0 ? std::clamp(delta / slide_ticks, -255, 255) : 0;
    int rest = std::clamp(int(std::lround(double(delta - each * slide_ticks) / firsts)), -15, 15);
    if (each) put(each < 0 ? 0x84 : 0x85, uint8_t(std::abs(each)));
    if (rest) put(0x93, uint8_t(rest < 0 ? -rest << 4 : rest));
    int p = played.period;
    for (int t = 0; t < ticks; ++t) {
      if (t % speed_ == 0) p = KitSlid(p, rest);
      if (t > 0) p = KitSlid(p, each);
    }
    played.period = p;
    if (std::abs(p - played.ideal) > 1) {
      report_.Approximate(r.place, "pitch slide beyond the kit's range",
                          "the kit's slides stop at periods 113 and 856 (its B-3 and C-1)");
      played.ideal = p;
    }
  }

  template <typename Put>
  void EmitVolume(Row& r, Put put, const std::vector<int>& wanted) {
    Followed& ch = follow_.at(r.place.channel);
    KitSide& played = kits_[size_t(r.place.channel)];
    if (r.note_tick) {
      // The delayed note sets its own volume; until then the row holds the one before.
      if (r.note_tick < speed_ && r.note && follow_.SampleOf(ch)) return;
      if (played.volume != wanted[0]) put(0x83, uint8_t(wanted[0]));
      played.volume = wanted[0];
      return;
    }
    if (played.volume != wanted[0]) put(0x83, uint8_t(wanted[0]));
    VolumeFit fit = FitVolumes(wanted, speed_);
    if (fit.slide) put(0x82, uint8_t(fit.slide > 0 ? fit.slide << 4 : -fit.slide));
    if (fit.cut) put(0x90, uint8_t(fit.cut));
    played.volume = KitVolumes(wanted[0], fit.slide, fit.cut, int(wanted.size()), speed_).back();
    if (fit.error > int(wanted.size()) && told_volume_.insert({r.place.position, r.place.channel}).second)
      report_.Approximate(r.place, "volume within a row (envelope, tremor, fadeout, global volume)",
                          "followed by the kit's volume slide or cut, within " +
                              std::to_string(fit.error / int(wanted.size()) + 1) + " a tick on average");
  }

  template <typename Put>
  void EmitPanning(Row& r, Put put, int panning, bool moves) {
    KitSide& played = kits_[size_t(r.place.channel)];
    int kit = int(std::lround((panning - 127.5) * 63 / 127.5));
    if (kit != played.panning) put(0x96, uint8_t(int8_t(kit)));
    played.panning = kit;
    if (moves && told_panning_.insert({r.place.position, r.place.channel}).second)
      report_.Approximate(r.place, "panning within a row (envelope, slide)", "set once a row, at its start");
  }

  // The effects that carry one for one, and those that do not carry.
  template <typename Put>
  void EmitOthers(Row& r, Put put) {
    const Cell& cell = r.cell;
    const Place& p = r.place;
    const uint8_t e = cell.effect, xy = cell.param, x = xy >> 4, y = xy & 0x0F;
    switch (e) {
      case 0x7:
        put(0x8A, xy);
        break;
      case 0x9: {
        // An offset into a sample resampled to fit lands where it did in the sound.
        double ratio = kit_.LengthRatio(kits_[size_t(p.channel)].instrument);
        put(0x8E, xy ? uint8_t(std::max(1L, std::lround(xy * ratio))) : 0);
        break;
      }
      case 0xF:
        if (xy == 0)
          report_.Lose(p, "F00 (stop the song)", "the song plays on");
        else if (xy < 0x20)
          put(0x81, xy);
        else
          put(0x95, protracker::AmfTempo(report_, p, xy, told_tempos_));
        break;
      case 0x1B:
        if (y) put(0x8F, y);
        break;
      case 0x21:
        if (x != 1 && x != 2) report_.Lose(p, "X" + std::to_string(x) + "y (no such effect)", "not carried");
        break;
      case 0xE:
        switch (x) {
          case 0x0:
            report_.Lose(p, "E0x (the Amiga's filter)", "not carried");
            break;
          case 0x3:
            report_.Lose(p, "E3x (glissando)", "tone portamento slides smoothly");
            break;
          case 0x4:
            if (y & 3) report_.Lose(p, "E4x (vibrato waveform)", "the vibrato is a sine");
            break;
          case 0x5:
            report_.Lose(p, "E5x (finetune for one note)", "the sample's finetune holds");
            break;
          case 0x7:
            if (y & 3) report_.Lose(p, "E7x (tremolo waveform)", "the tremolo is a sine");
            break;
          case 0x8:
          case 0xF:
            report_.Lose(p, "E" + std::string(1, "0123456789ABCDEF"[x]) + "x (no such effect)",
                         "not carried");
            break;
          case 0x9:
            put(0x8F, y);
            break;
          case 0xE:
            put(0x94, y);
            break;
          default:
            break;  // 1, 2, A, B, C: followed; 6 the song's flow; D the note's start
        }
        break;
      default:
        if (e > 0x21 || (e > 0xF && e != 0x10 && e != 0x11 && e != 0x14 && e != 0x15 && e != 0x19 &&
                         e != 0x1B && e != 0x1D && e != 0x21))
          report_.Lose(p, "effect " + EffectName(e) + " (none of FastTracker 2's)", "not carried");
        break;
    }
  }

  const Module& m_;
  Conversion out_;
  Report& report_ = out_.report;
  KitInstruments kit_;
  xm::detail::Channels follow_;
  std::vector<KitSide> kits_;
  int speed_ = 6;
  bool first_row_ = true;
  std::set<int> told_tempos_;
  std::set<std::pair<int, int>> told_volume_, told_panning_;  // (position, channel)
};

}  // namespace detail

inline Conversion ToAmf(const Module& m) { return detail::Converter(m).Run(); }

inline bool IsXm(const std::vector<uint8_t>& bytes) {
  static const char kMagic[] = "Extended Module: ";
  return bytes.size() >= 17 && std::equal(kMagic, kMagic + 17, bytes.begin());
}

// A FastTracker 2 module file's bytes, converted (protracker::ReadAndConvert).
inline Conversion ConvertXm(const std::string& path, const std::vector<uint8_t>& bytes,
                            const std::string& what = "") {
  return protracker::ReadAndConvert<Module>(
      path, bytes, what, [](const std::vector<uint8_t>& b, Module& m) { return Read(b, m); },
      [](const Module& m) { return ToAmf(m); });
}

}  // namespace xm
