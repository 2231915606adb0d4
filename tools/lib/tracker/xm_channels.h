// A FastTracker 2 module's channels followed tick by tick as FastTracker 2
// plays them: each channel's volume (volume column, slides, tremor, key off,
// envelope, fadeout), panning (slides, envelope) and period on either
// frequency table, and the song's global volume. The conversion reads from
// them what the kit's events must carry (xm_to_amf.h).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "lib/tracker/report.h"
#include "lib/tracker/xm.h"
#include "lib/tracker/xm_envelopes.h"

namespace xm {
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
  uint8_t fine_volume_up = 0, fine_volume_down = 0;
  uint8_t tone_speed = 0, volume_slide = 0, global_slide = 0, panning_slide = 0, tremor = 0, retrig = 0;
  uint8_t vibrato_speed = 0, vibrato_depth = 0;
};

// One channel as FastTracker 2 holds it.
struct Followed {
  int instrument = -1, note = 0;
  int sample = -1, sample_of = -1;  // the sample playing, and the instrument it is of
  double period = 0, target = 0;
  int volume = 0, panning = 128;
  Voice voice;
  Memories memory;
  int tremor_position = 0, retrig_count = 0;
};

// One channel's cell on the row being played, and what the row did with it.
struct Row {
  protracker::Place place;
  Cell cell;
  bool note = false, tone = false, muted = false;
  int note_tick = 0;       // the tick the note, instrument and volume column take effect
  double period_from = 0;  // the period once the row's note has taken effect
  bool slides = false;     // the row slides the pitch by other means than tone portamento
  bool vibrato = false;
};

class Channels {
 public:
  explicit Channels(const Module& m) : m_(m), channels_(size_t(m.channels)) {}

  Followed& at(int channel) { return channels_[size_t(channel)]; }
  void set_speed(int speed) { speed_ = speed; }

  // The output volume 0..64 of the tick, and the panning 0..255.
  double Volume(const Row& r) const {
    const Followed& ch = channels_[size_t(r.place.channel)];
    if (ch.sample < 0 || r.muted) return 0;
    return ch.voice.Volume(InstrumentOf(ch), ch.volume) * global_ / 64;
  }
  int Panning(const Row& r) const {
    const Followed& ch = channels_[size_t(r.place.channel)];
    return std::clamp(ch.voice.Panning(InstrumentOf(ch), ch.panning), 0, 255);
  }
  void Advance(const Row& r) {
    Followed& ch = channels_[size_t(r.place.channel)];
    ch.voice.Advance(InstrumentOf(ch));
  }

  const Instrument* InstrumentOf(const Followed& ch) const {
    return ch.instrument >= 0 ? &m_.instruments[size_t(ch.instrument)] : nullptr;
  }
  const Sample* SampleOf(const Followed& ch) const {
    if (ch.sample < 0 || ch.sample_of < 0) return nullptr;
    return &m_.instruments[size_t(ch.sample_of)].samples[size_t(ch.sample)];
  }

  // What the row's cell asks for before its ticks run.
  void Begin(Row& r) {
    const Cell& cell = r.cell;
    r.tone = cell.effect == 0x3 || cell.effect == 0x5 || (cell.volume >> 4) == 0xF;
    r.note = cell.note >= 1 && cell.note <= kNotes;
    r.note_tick = cell.effect == 0xE && cell.param >> 4 == 0xD ? cell.param & 0x0F : 0;
    Followed& ch = channels_[size_t(r.place.channel)];
    r.period_from = ch.period;
  }

 private:
  // The row's note, instrument and volume column, on the tick they take effect.
  void Start(Row& r) {
    Followed& ch = channels_[size_t(r.place.channel)];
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
      if (r.tone && ch.period > 0 && SampleOf(ch)) {
        const Sample& playing = *SampleOf(ch);
        ch.target = XmPeriod(m_.linear, cell.note - 1 + playing.relative_note, playing.finetune);
      } else {
        ch.sample = sample;
        ch.sample_of = ch.instrument;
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

  void SlidePeriod(Followed& ch, Row& r, double delta) {
    if (ch.period <= 0) return;
    ch.period = std::clamp(ch.period + delta, 1.0, 32000.0);
    r.slides = true;
  }

 public:
  // One tick of FastTracker 2 on the channel: the first of the row (and of
  // each pattern delay's repeat) runs the row's once-only effects.
  void Tick(Row& r, int t) {
    Followed& ch = channels_[size_t(r.place.channel)];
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
      if (e == 0xE && x == 0xA) ch.volume = std::min(ch.volume + Memo(ch.memory.fine_volume_up, y), 64);
      if (e == 0xE && x == 0xB) ch.volume = std::max(ch.volume - Memo(ch.memory.fine_volume_down, y), 0);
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

 private:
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
  void Once(Row& r, Followed& ch) {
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

  const Module& m_;
  std::vector<Followed> channels_;
  int speed_ = 6, global_ = 64;
};

}  // namespace detail
}  // namespace xm
