// A FastTracker 2 channel's envelopes and fadeout as the song plays them, tick
// by tick: the kit's player has neither, so the conversion follows them and
// bakes their outcome into the channel's volume and panning events.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "lib/tracker/xm.h"

namespace xm {

constexpr int kFadeoutFull = 32768;

// One envelope's place: its tick counter, held at the sustain point while
// the key is down, sent back to the loop's start at its end.
class EnvelopePlayer {
 public:
  void Restart() { tick_ = 0; }
  void SetPosition(int tick) { tick_ = tick; }

  // The value at the current tick (0..64); an envelope that is off gives `off`.
  int Value(const Envelope& e, int off) const {
    if (!e.on || e.points.empty()) return off;
    if (tick_ <= e.points.front().tick) return e.points.front().value;
    for (size_t i = 1; i < e.points.size(); ++i) {
      const Envelope::Point &a = e.points[i - 1], &b = e.points[i];
      if (tick_ <= b.tick) return a.value + (b.value - a.value) * (tick_ - a.tick) / (b.tick - a.tick);
    }
    return e.points.back().value;
  }

  // Moves on by one tick.
  void Advance(const Envelope& e, bool key_down) {
    if (!e.on || e.points.empty()) return;
    if (key_down && e.sustains && tick_ == e.points[e.sustain].tick) return;
    ++tick_;
    if (e.loops && tick_ >= e.points[e.loop_end].tick &&
        !(key_down && e.sustains && e.sustain == e.loop_end)) {
      tick_ = e.points[e.loop_start].tick;
    }
    if (tick_ > e.points.back().tick + 1) tick_ = e.points.back().tick + 1;
  }

 private:
  int tick_ = 0;
};

// What the envelopes, fadeout and key make of a channel's volume and panning.
struct Voice {
  EnvelopePlayer volume_envelope, panning_envelope;
  bool key_down = false;
  int fadeout = kFadeoutFull;

  void Trigger() {
    volume_envelope.Restart();
    panning_envelope.Restart();
    key_down = true;
    fadeout = kFadeoutFull;
  }

  // Key off: the envelopes leave their sustain and the fadeout starts; an
  // instrument without a volume envelope falls silent at once.
  void KeyOff(const Instrument* in, int& volume) {
    key_down = false;
    if (!in || !in->volume_envelope.on) volume = 0;
  }

  // Output volume 0..64 (before the global volume), as a fraction.
  double Volume(const Instrument* in, int volume) const {
    if (!in) return volume;
    double env = volume_envelope.Value(in->volume_envelope, 64) / 64.0;
    return volume * env * fadeout / double(kFadeoutFull);
  }

  // Output panning 0..255: the envelope swings it around the channel's, as
  // far as the nearer side allows.
  int Panning(const Instrument* in, int panning) const {
    if (!in) return panning;
    int env = panning_envelope.Value(in->panning_envelope, 32);
    return panning + (env - 32) * (128 - std::abs(panning - 128)) / 32;
  }

  void Advance(const Instrument* in) {
    if (!in) return;
    if (!key_down) fadeout = fadeout > in->fadeout ? fadeout - in->fadeout : 0;
    volume_envelope.Advance(in->volume_envelope, key_down);
    panning_envelope.Advance(in->panning_envelope, key_down);
  }
};

}  // namespace xm
