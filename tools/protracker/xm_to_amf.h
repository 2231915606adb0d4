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
#include <tuple>
#include <vector>

#include "playout.h"
#include "report.h"
#include "to_amf.h"
#include "xm.h"
#include "xm_envelopes.h"
#include "xm_samples.h"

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

// FastTracker 2's period of a note (0-based from C-0, relative note added)
// and finetune: 64 to a semitone on the linear table, the Amiga's periods
// times four (C-4 1,712) on the other.
inline double XmPeriod(bool linear, int note, int finetune) {
  if (linear) return 7680 - note * 64 - finetune / 2.0;
  return 1712 * std::exp2(-(note - 48 + finetune / 128.0) / 12);
}

// How much higher a period plays than another: the ratio of their frequencies.
inline double Raise(bool linear, double from, double to) {
  return linear ? std::exp2((from - to) / 768) : from / to;
}

struct Memories {
  uint8_t porta_up = 0, porta_down = 0, fine_up = 0, fine_down = 0, extra_up = 0, extra_down = 0;
  uint8_t tone_speed = 0, volume_slide = 0, global_slide = 0, panning_slide = 0, tremor = 0, retrig = 0;
  uint8_t vibrato_speed = 0, vibrato_depth = 0;
};

struct ChannelState {
  // FastTracker 2's side.
  int instrument = -1, sample = -1, note = 0;
  double period = 0, target = 0;
  int volume = 0, panning = 128;
  Voice voice;
  Memories memory;
  int tremor_position = 0, retrig_count = 0;
  // The kit's side: what its player holds after the events given so far.
  int kit_instrument = -1, kit_period = 0, kit_target = 0, kit_tone_speed = 0, kit_volume = 64,
      kit_panning = 0;
  double ideal = 0;  // the kit period the slides so far would reach, unrounded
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

// The slide and cut whose course over the row comes nearest the wanted one.
inline VolumeFit FitVolumes(const std::vector<int>& wanted, int speed) {
  const int ticks = int(wanted.size());
  VolumeFit best;
  best.error = -1;
  bool constant = std::all_of(wanted.begin(), wanted.end(), [&](int v) { return v == wanted[0]; });
  if (constant) return {0, 0, 0};
  for (int cut = 0; cut < speed; ++cut)
    for (int slide = -15; slide <= 15; ++slide) {
      std::vector<int> got = KitVolumes(wanted[0], slide, cut, ticks, speed);
      int error = 0;
      for (int t = 0; t < ticks; ++t) error += std::abs(got[size_t(t)] - wanted[size_t(t)]);
      if (best.error < 0 || error < best.error) best = {slide, cut, error};
    }
  return best;
}

class Converter : public protracker::Source {
 public:
  explicit Converter(const Module& m) : m_(m), channels_(size_t(m.channels)) {}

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
    if (out_.song.instruments.empty()) out_.song.instruments.push_back({});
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
      first_row_ = false;
      put(0, 0x81, uint8_t(speed_));
      put(0, 0x95, protracker::AmfTempo(report_, at, std::max(m_.bpm, 32), told_tempos_));
    }
    const int ticks = speed_ * (1 + delay);
    std::vector<Row> rows(size_t(m_.channels));
    for (int c = 0; c < m_.channels; ++c) {
      Place p = at;
      p.channel = c;
      rows[size_t(c)] = {p, m_.at(at.pattern, at.row, c)};
      Begin(rows[size_t(c)]);
    }
    std::vector<std::vector<int>> volumes(size_t(m_.channels), std::vector<int>(size_t(ticks)));
    std::vector<int> first_panning(size_t(m_.channels));
    std::vector<bool> panning_moves(size_t(m_.channels), false);
    for (int t = 0; t < ticks; ++t) {
      for (int c = 0; c < m_.channels; ++c) Tick(rows[size_t(c)], t);
      for (int c = 0; c < m_.channels; ++c) {
        ChannelState& ch = channels_[size_t(c)];
        const Instrument* in = InstrumentOf(ch);
        double v = ch.sample < 0 || rows[size_t(c)].muted ? 0 : ch.voice.Volume(in, ch.volume) * global_ / 64;
        volumes[size_t(c)][size_t(t)] = int(std::lround(v));
        int panning = std::clamp(ch.voice.Panning(in, ch.panning), 0, 255);
        if (t == 0) first_panning[size_t(c)] = panning;
        if (panning != first_panning[size_t(c)]) panning_moves[size_t(c)] = true;
        ch.voice.Advance(in);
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
  // One channel's cell on the row being played, and what the row did with it.
  struct Row {
    Place place;
    Cell cell;
    bool note = false, tone = false, muted = false;
    int note_tick = 0;       // the tick the note, instrument and volume column take effect
    double period_from = 0;  // the period once the row's note has taken effect
    bool slides = false;     // the row slides the pitch by other means than tone portamento
    bool vibrato = false;
  };

  const Instrument* InstrumentOf(const ChannelState& ch) const {
    return ch.instrument >= 0 ? &m_.instruments[size_t(ch.instrument)] : nullptr;
  }
  const Sample* SampleOf(const ChannelState& ch) const {
    const Instrument* in = InstrumentOf(ch);
    return in && ch.sample >= 0 ? &in->samples[size_t(ch.sample)] : nullptr;
  }

  // What the row's cell asks for before its ticks run.
  void Begin(Row& r) {
    const Cell& cell = r.cell;
    r.tone = cell.effect == 0x3 || cell.effect == 0x5 || (cell.volume >> 4) == 0xF;
    r.note = cell.note >= 1 && cell.note <= kNotes;
    r.note_tick = cell.effect == 0xE && cell.param >> 4 == 0xD ? cell.param & 0x0F : 0;
    ChannelState& ch = channels_[size_t(r.place.channel)];
    r.period_from = ch.period;
  }

  // The row's note, instrument and volume column, on the tick they take effect.
  void Start(Row& r) {
    ChannelState& ch = channels_[size_t(r.place.channel)];
    const Cell& cell = r.cell;
    if (cell.instrument) {
      ch.instrument = cell.instrument <= m_.instruments.size() ? cell.instrument - 1 : -1;
      if (ch.instrument < 0) ch.sample = -1;
    }
    if (cell.note == kKeyOff) ch.voice.KeyOff(InstrumentOf(ch), ch.volume);
    const Instrument* in = InstrumentOf(ch);
    if (r.note && in) {
      int s = in->sample_map[size_t(cell.note - 1)];
      int sample = s < int(in->samples.size()) ? s : -1;
      if (r.tone && ch.period > 0 && ch.sample >= 0) {
        const Sample& playing = in->samples[size_t(ch.sample)];
        ch.target = XmPeriod(m_.linear, cell.note - 1 + playing.relative_note, playing.finetune);
      } else {
        ch.sample = sample;
        ch.note = cell.note;
        ch.target = 0;
        ch.tremor_position = 0;
        if (const Sample* played = SampleOf(ch)) {
          ch.period = XmPeriod(m_.linear, cell.note - 1 + played->relative_note, played->finetune);
          ch.voice.Trigger();
        } else {
          ch.period = 0;
        }
      }
    } else if (r.note) {
      ch.sample = -1;
    }
    if (cell.instrument && SampleOf(ch)) {
      ch.volume = SampleOf(ch)->volume;
      ch.panning = SampleOf(ch)->panning;
      ch.voice.Trigger();
    }
    r.period_from = ch.period;
    uint8_t v = cell.volume, x = v & 0x0F;
    if (v >= 0x10 && v <= 0x50) ch.volume = v - 0x10;
    switch (v >> 4) {
      case 0x8:
        ch.volume = std::max(ch.volume - x, 0);
        break;
      case 0x9:
        ch.volume = std::min(ch.volume + x, 64);
        break;
      case 0xA:
        if (x) ch.memory.vibrato_speed = x;
        break;
      case 0xB:
        if (x) ch.memory.vibrato_depth = x;
        r.vibrato = true;
        break;
      case 0xC:
        ch.panning = x << 4;
        break;
      case 0xF:
        if (x) ch.memory.tone_speed = uint8_t(x << 4);
        break;
      default:
        break;
    }
  }

  void SlidePeriod(ChannelState& ch, Row& r, double delta) {
    if (ch.period <= 0) return;
    ch.period = std::clamp(ch.period + delta, 1.0, 32000.0);
    r.slides = true;
  }

  // One tick of FastTracker 2 on the channel: the first of the row (and of
  // each pattern delay's repeat) runs the row's once-only effects.
  void Tick(Row& r, int t) {
    ChannelState& ch = channels_[size_t(r.place.channel)];
    const Cell& cell = r.cell;
    const uint8_t e = cell.effect, xy = cell.param, x = xy >> 4, y = xy & 0x0F;
    const int in_row = t % speed_;
    const bool first = in_row == 0;
    if (t == r.note_tick && r.note_tick < speed_) Start(r);
    if (first) {
      if (t == 0) Once(r, ch);
      // The fine slides act on the first tick of the row and of each repeat.
      uint8_t v = cell.volume;
      if (t > 0 && (v >> 4) == 0x8) ch.volume = std::max(ch.volume - (v & 15), 0);
      if (t > 0 && (v >> 4) == 0x9) ch.volume = std::min(ch.volume + (v & 15), 64);
      if (e == 0xE && x == 0x1) SlidePeriod(ch, r, -4.0 * Memo(ch.memory.fine_up, y));
      if (e == 0xE && x == 0x2) SlidePeriod(ch, r, 4.0 * Memo(ch.memory.fine_down, y));
      if (e == 0x21 && x == 0x1) SlidePeriod(ch, r, -1.0 * Memo(ch.memory.extra_up, y));
      if (e == 0x21 && x == 0x2) SlidePeriod(ch, r, 1.0 * Memo(ch.memory.extra_down, y));
      if (e == 0xE && x == 0xA) ch.volume = std::min(ch.volume + y, 64);
      if (e == 0xE && x == 0xB) ch.volume = std::max(ch.volume - y, 0);
      if (t == 0) return;
    }
    uint8_t v = cell.volume, vx = v & 15;
    switch (v >> 4) {
      case 0x6:
        ch.volume = std::max(ch.volume - vx, 0);
        break;
      case 0x7:
        ch.volume = std::min(ch.volume + vx, 64);
        break;
      case 0xD:
        ch.panning = std::max(ch.panning - vx, 0);
        break;
      case 0xE:
        ch.panning = std::min(ch.panning + vx, 255);
        break;
      default:
        break;
    }
    if (r.tone && ch.target > 0 && ch.period > 0) {
      double step = 4.0 * ch.memory.tone_speed;
      ch.period = ch.period < ch.target ? std::min(ch.period + step, ch.target)
                                        : std::max(ch.period - step, ch.target);
    }
    switch (e) {
      case 0x1:
        SlidePeriod(ch, r, -4.0 * ch.memory.porta_up);
        break;
      case 0x2:
        SlidePeriod(ch, r, 4.0 * ch.memory.porta_down);
        break;
      case 0x5:
      case 0x6:
      case 0xA: {
        uint8_t s = ch.memory.volume_slide;
        ch.volume = s >> 4 ? std::min(ch.volume + (s >> 4), 64) : std::max(ch.volume - (s & 15), 0);
        break;
      }
      case 0x11: {
        uint8_t s = ch.memory.global_slide;
        global_ = s >> 4 ? std::min(global_ + (s >> 4), 64) : std::max(global_ - (s & 15), 0);
        break;
      }
      case 0x19: {
        uint8_t s = ch.memory.panning_slide;
        ch.panning = s >> 4 ? std::min(ch.panning + (s >> 4), 255) : std::max(ch.panning - (s & 15), 0);
        break;
      }
      case 0x1D: {
        uint8_t on = (ch.memory.tremor >> 4) + 1, off = (ch.memory.tremor & 15) + 1;
        r.muted = ch.tremor_position >= on;
        ch.tremor_position = (ch.tremor_position + 1) % (on + off);
        break;
      }
      case 0x14:
        if (in_row == xy) ch.voice.KeyOff(InstrumentOf(ch), ch.volume);
        break;
      case 0x1B:
        if (y && ++ch.retrig_count >= (ch.memory.retrig & 15)) {
          ch.retrig_count = 0;
          ch.volume = Retriggered(ch.volume, ch.memory.retrig >> 4);
        }
        break;
      case 0xE:
        if (x == 0xC && in_row == y) ch.volume = 0;
        break;
      default:
        break;
    }
  }

  // Effects are written 0..9 and A..Z; a number past Z by its value.
  static std::string EffectName(uint8_t e) {
    if (e < 36) return std::string(1, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[e]);
    return std::to_string(e) + " (a number past Z)";
  }

  static uint8_t Memo(uint8_t& memory, uint8_t value) {
    if (value) memory = value;
    return memory;
  }

  // Rxy's volume change at each retrigger.
  static int Retriggered(int volume, int how) {
    static const int kAdd[16] = {0, -1, -2, -4, -8, -16, 0, 0, 0, 1, 2, 4, 8, 16, 0, 0};
    switch (how) {
      case 6:
        volume = volume * 2 / 3;
        break;
      case 7:
        volume /= 2;
        break;
      case 0xE:
        volume = volume * 3 / 2;
        break;
      case 0xF:
        volume *= 2;
        break;
      default:
        volume += kAdd[how];
    }
    return std::clamp(volume, 0, 64);
  }

  // The row's effects that act once, on its first tick.
  void Once(Row& r, ChannelState& ch) {
    const uint8_t e = r.cell.effect, xy = r.cell.param, x = xy >> 4, y = xy & 0x0F;
    switch (e) {
      case 0x1:
        Memo(ch.memory.porta_up, xy);
        break;
      case 0x2:
        Memo(ch.memory.porta_down, xy);
        break;
      case 0x3:
        Memo(ch.memory.tone_speed, xy);
        break;
      case 0x4:
        if (x) ch.memory.vibrato_speed = x;
        if (y) ch.memory.vibrato_depth = y;
        r.vibrato = true;
        break;
      case 0x6:
        r.vibrato = true;
        [[fallthrough]];
      case 0x5:
      case 0xA:
        Memo(ch.memory.volume_slide, xy);
        break;
      case 0x8:
        ch.panning = xy;
        break;
      case 0xC:
        ch.volume = std::min<int>(xy, 64);
        break;
      case 0xE:
        if (x == 0xC && y == 0) ch.volume = 0;
        break;
      case 0x10:
        global_ = std::min<int>(xy, 64);
        break;
      case 0x11:
        Memo(ch.memory.global_slide, xy);
        break;
      case 0x14:
        if (xy == 0) ch.voice.KeyOff(InstrumentOf(ch), ch.volume);
        break;
      case 0x15:
        ch.voice.volume_envelope.SetPosition(xy);
        ch.voice.panning_envelope.SetPosition(xy);
        break;
      case 0x19:
        Memo(ch.memory.panning_slide, xy);
        break;
      case 0x1B:
        Memo(ch.memory.retrig, xy);
        break;
      case 0x1D:
        Memo(ch.memory.tremor, xy);
        break;
      default:
        break;
    }
  }

  // How many of the kit's periods one of FastTracker 2's is worth at the channel's pitch.
  double KitPerXmPeriod(const ChannelState& ch) const {
    if (ch.period <= 0 || ch.kit_period <= 0) return 0.25;
    return m_.linear ? ch.kit_period * std::log(2.0) / 768 : ch.kit_period / ch.period;
  }

  template <typename Put>
  void EmitPitchAndNote(Row& r, Put put, int ticks, int delay, const std::vector<int>& volumes) {
    ChannelState& ch = channels_[size_t(r.place.channel)];
    const Cell& cell = r.cell;
    // A speed of 0 keeps to the kit's memory, which holds the last one given (or none, as here).
    const int tone_speed =
        ch.memory.tone_speed
            ? std::clamp(int(std::lround(ch.memory.tone_speed * 4 * KitPerXmPeriod(ch))), 1, 255)
            : 0;
    if (r.tone && ch.kit_period > 0) put(0x86, uint8_t(tone_speed));
    if (r.note_tick) put(0x91, uint8_t(r.note_tick));
    if (r.note && ch.sample >= 0 && r.note_tick < speed_) {
      const Sample& s = *SampleOf(ch);
      int note = cell.note - 1 + s.relative_note + 12;
      int kit = kit_.Of(ch.instrument, ch.sample);
      if (note < 0 || note > 0x7E) {
        report_.Lose(r.place, "a note outside the kit's notes", "it is left out");
      } else if (r.tone && ch.kit_period > 0) {
        put(uint8_t(note), 0xFF);
        ch.kit_target = KitNotePeriod(note);
      } else if (!r.tone || ch.kit_period == 0) {
        if (kit != ch.kit_instrument || cell.instrument) put(0x80, uint8_t(kit));
        ch.kit_instrument = kit;
        put(uint8_t(note), uint8_t(volumes[size_t(r.note_tick)]));
        ch.kit_volume = volumes[size_t(r.note_tick)];
        ch.kit_period = KitNotePeriod(note);
        ch.kit_target = 0;
        ch.ideal = ch.kit_period;
        r.period_from = ch.period;
      }
    }
    if (r.vibrato && ch.memory.vibrato_depth) {
      // The depth is in FastTracker 2's periods; the kit's are worth more or less at each pitch.
      int depth = std::clamp(int(std::lround(ch.memory.vibrato_depth * 4 * KitPerXmPeriod(ch))), 1, 15);
      put(0x88, uint8_t(ch.memory.vibrato_speed << 4 | depth));
    }
    if (cell.effect == 0 && cell.param) put(0x8B, cell.param);
    const int slide_ticks = ticks - 1, firsts = 1 + delay;
    if (r.tone && ch.kit_target > 0) {
      const int speed = tone_speed ? tone_speed : ch.kit_tone_speed;
      ch.kit_tone_speed = speed;
      for (int t = 0; t < slide_ticks; ++t) {
        int p = ch.kit_period, goal = ch.kit_target;
        ch.kit_period = p < goal ? std::min(p + speed, goal) : std::max(p - speed, goal);
      }
      if (ch.kit_period == ch.kit_target) ch.kit_target = 0;
      ch.ideal = ch.kit_period;
      return;
    }
    if (!r.slides || ch.kit_period <= 0 || r.period_from <= 0) return;
    ch.ideal /= Raise(m_.linear, r.period_from, ch.period);
    int delta = int(std::lround(ch.ideal)) - ch.kit_period;
    if (delta == 0) return;
    bool coarse = cell.effect == 0x1 || cell.effect == 0x2;
    int each = coarse && slide_ticks > 0 ? std::clamp(delta / slide_ticks, -255, 255) : 0;
    int rest = std::clamp(int(std::lround(double(delta - each * slide_ticks) / firsts)), -15, 15);
    if (each) put(each < 0 ? 0x84 : 0x85, uint8_t(std::abs(each)));
    if (rest) put(0x93, uint8_t(rest < 0 ? -rest << 4 : rest));
    int p = ch.kit_period;
    for (int t = 0; t < ticks; ++t) {
      if (t % speed_ == 0) p = KitSlid(p, rest);
      if (t > 0) p = KitSlid(p, each);
    }
    ch.kit_period = p;
    if (std::abs(p - ch.ideal) > 1) {
      report_.Approximate(r.place, "pitch slide beyond the kit's range",
                          "the kit's slides stop at periods 113 and 856 (its B-3 and C-1)");
      ch.ideal = p;
    }
  }

  template <typename Put>
  void EmitVolume(Row& r, Put put, const std::vector<int>& wanted) {
    ChannelState& ch = channels_[size_t(r.place.channel)];
    if (r.note_tick) {
      // The delayed note sets its own volume; until then the row holds the one before.
      if (r.note_tick < speed_ && r.note && ch.sample >= 0) return;
      if (ch.kit_volume != wanted[0]) put(0x83, uint8_t(wanted[0]));
      ch.kit_volume = wanted[0];
      return;
    }
    if (ch.kit_volume != wanted[0]) put(0x83, uint8_t(wanted[0]));
    VolumeFit fit = FitVolumes(wanted, speed_);
    if (fit.slide) put(0x82, uint8_t(fit.slide > 0 ? fit.slide << 4 : -fit.slide));
    if (fit.cut) put(0x90, uint8_t(fit.cut));
    ch.kit_volume = KitVolumes(wanted[0], fit.slide, fit.cut, int(wanted.size()), speed_).back();
    if (fit.error > int(wanted.size()) && told_volume_.insert({r.place.position, r.place.channel}).second)
      report_.Approximate(r.place, "volume within a row (envelope, tremor, fadeout, global volume)",
                          "followed by the kit's volume slide or cut, within " +
                              std::to_string(fit.error / int(wanted.size()) + 1) + " a tick on average");
  }

  template <typename Put>
  void EmitPanning(Row& r, Put put, int panning, bool moves) {
    ChannelState& ch = channels_[size_t(r.place.channel)];
    int kit = int(std::lround((panning - 127.5) * 63 / 127.5));
    if (kit != ch.kit_panning) put(0x96, uint8_t(int8_t(kit)));
    ch.kit_panning = kit;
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
      case 0x9:
        put(0x8E, xy);
        break;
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
  std::vector<ChannelState> channels_;
  int speed_ = 6, global_ = 64;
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

// A FastTracker 2 module file's bytes, converted. Throws std::runtime_error
// naming the file when the bytes are no module this reader takes, or when
// the song does not fit the kit's format.
inline Conversion ConvertXm(const std::string& path, const std::vector<uint8_t>& bytes) {
  Module module;
  if (std::string problem = Read(bytes, module); !problem.empty())
    throw std::runtime_error(path + ": " + problem);
  Conversion converted;
  try {
    converted = ToAmf(module);
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(path + ": " + e.what());
  }
  converted.positions = int(module.orders.size());
  return converted;
}

}  // namespace xm
