// A Scream Tracker 3 module converted into an AMF song: the song played out
// into straight patterns (playout.h), its notes, effects and effect memory
// mapped onto ours, and what cannot be carried reported with its place
// (report.h).
//
// Pitch: ST3's C-4 plays a sample at its C4 speed, as the kit's note 60
// plays at `SampleRate`, so a note of octave o is the kit's 12 (o + 1) plus
// its semitone. The kit slides periods only within C-1..B-3 (notes 48..83,
// ST3's octaves 3 to 5), so each instrument is moved by whole octaves, its
// rate doubled or halved for each, to where most of its notes fall in that
// range. ST3's periods are in units of a quarter of the kit's at a C4 speed
// of 8,363 Hz: a slide of one unit is `SampleRate` / 33,452 of our periods.
#pragma once

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "lib/tracker/amf_song.h"
#include "lib/tracker/playout.h"
#include "lib/tracker/report.h"
#include "lib/tracker/s3m.h"
#include "lib/tracker/to_amf.h"

namespace protracker {

namespace s3m_detail {

constexpr double kUnitsAtRate = 4 * 8363.0;  // ST3's period units per kit period, times the rate
constexpr int kLowestSlidNote = 48, kHighestSlidNote = 83;

inline char Letter(uint8_t effect) { return char('A' + effect - 1); }

// The octaves (-3..3) an instrument's notes move by so that most of them
// fall where the kit slides pitch, its rate still within 16 bits.
inline int OctaveShift(const std::map<int, int>& notes_per_octave, uint32_t c2spd) {
  int best = 0, best_count = -1;
  for (int shift : {0, 1, -1, 2, -2, 3, -3}) {
    double rate = std::ldexp(double(c2spd), shift);
    if (rate > 65535 || rate < 1) continue;
    int count = 0;
    for (const auto& [octave, n] : notes_per_octave)
      if (octave - shift >= 3 && octave - shift <= 5) count += n;
    if (count > best_count) {
      best = shift;
      best_count = count;
    }
  }
  return best;
}

class Converter : public Source {
 public:
  explicit Converter(const s3m::Module& m)
      : m_(m),
        instrument_(size_t(m.channels), 0),
        note_(size_t(m.channels), -1),
        memory_(size_t(m.channels), 0),
        porta_memory_(size_t(m.channels), 0),
        vibrato_memory_(size_t(m.channels), 0),
        carry_(size_t(m.channels), 0),
        cut_(size_t(m.channels), false),
        speed_(m.speed) {}

  Conversion Run() {
    Instruments();
    out_.loop_pattern = Playout(*this, out_.song).Run();
    return std::move(out_);
  }

  int Channels() const override { return m_.channels; }
  int Positions() const override { return int(m_.orders.size()); }
  int PatternAt(int position) const override {
    const uint8_t order = m_.orders[size_t(position)];
    return order < m_.patterns.size() ? order : -1;
  }
  int Restart() const override { return 0; }
  int Rows(int) const override { return s3m::kRows; }

  Flow FlowAt(int pattern, int row) const override {
    Flow flow;
    for (int c = 0; c < m_.channels; ++c) {
      const s3m::Cell& cell = m_.at(pattern, row, c);
      if (cell.effect == kJump) {
        flow.jump = cell.param;
      } else if (cell.effect == kBreak) {
        int to = (cell.param >> 4) * 10 + (cell.param & 0x0F);
        flow.break_row = to > 63 ? 0 : to;
      } else if (cell.effect == kSpecial && cell.param >> 4 == 0xB) {
        flow.loops.push_back({c, cell.param & 0x0F});
      }
    }
    return flow;
  }

  void Emit(const Place& at, int out_row, Tracks& pattern) override {
    // Effect memory first, for the whole row: the speed and pattern delay it
    // leads to decide how many ticks the row's slides have.
    std::vector<uint8_t> param(size_t(m_.channels));
    delay_ = 0;
    for (int c = 0; c < m_.channels; ++c) {
      const s3m::Cell& cell = m_.at(at.pattern, at.row, c);
      param[size_t(c)] = Remembered(c, cell);
      if (cell.effect == kSpeed && cell.param) speed_ = cell.param;
      if (cell.effect == kSpecial && param[size_t(c)] >> 4 == 0xE) delay_ = param[size_t(c)] & 0x0F;
    }
    for (int c = 0; c < m_.channels; ++c) {
      Place p = at;
      p.channel = c;
      auto& track = pattern[size_t(c)];
      auto put = [&](uint8_t command, uint8_t argument) {
        track.push_back({uint8_t(out_row), command, argument});
      };
      if (first_row_ && c == 0) {
        if (m_.speed != 6) put(0x81, m_.speed);
        if (m_.tempo != 125) put(0x95, AmfTempo(report_, p, m_.tempo, told_tempos_));
      }
      Translate(p, m_.at(at.pattern, at.row, c), param[size_t(c)], put);
    }
    first_row_ = false;
  }

 private:
  static constexpr uint8_t kSpeed = 1, kJump = 2, kBreak = 3, kVolumeSlide = 4, kSlideDown = 5, kSlideUp = 6,
                           kTonePortamento = 7, kVibrato = 8, kTremor = 9, kArpeggio = 10,
                           kVibratoVolume = 11, kPortamentoVolume = 12, kOffset = 15, kRetrigger = 17,
                           kTremolo = 18, kSpecial = 19, kTempo = 20, kFineVibrato = 21, kGlobalVolume = 22,
                           kPanning = 24;

  // ST3 keeps one parameter for most effects of a channel: a zero takes the
  // last nonzero one, whichever of them set it.
  uint8_t Remembered(int c, const s3m::Cell& cell) {
    static constexpr uint8_t kShared[] = {kVolumeSlide,   kSlideDown,        kSlideUp,   kTremor,  kArpeggio,
                                          kVibratoVolume, kPortamentoVolume, kRetrigger, kTremolo, kSpecial};
    if (std::find(std::begin(kShared), std::end(kShared), cell.effect) == std::end(kShared))
      return cell.param;
    uint8_t& last = memory_[size_t(c)];
    if (cell.param) last = cell.param;
    return last;
  }

  void Instruments() {
    for (const s3m::Loss& loss : m_.losses) report_.Lose(loss.place, loss.kind, loss.what);
    out_.song.name = m_.title.substr(0, 32);
    out_.song.channels = m_.channels;
    for (int c = 0; c < m_.channels; ++c) out_.song.panning[size_t(c)] = m_.panning[size_t(c)];
    if (m_.global_volume < 64)
      report_.Lose("the header", "global volume",
                   std::to_string(m_.global_volume) + " of 64; the song plays at full volume");
    // Each instrument's notes by octave, as the channels carry them through the patterns.
    std::vector<std::map<int, int>> octaves(m_.instruments.size());
    for (const auto& pattern : m_.patterns) {
      std::vector<int> last(size_t(m_.channels), 0);
      for (size_t k = 0; k < pattern.size(); ++k) {
        const s3m::Cell& cell = pattern[k];
        int& ins = last[k % size_t(m_.channels)];
        if (cell.instrument) ins = cell.instrument;
        if (cell.note < s3m::kNoteCut && ins > 0 && size_t(ins) <= octaves.size())
          ++octaves[size_t(ins - 1)][cell.note >> 4];
      }
    }
    for (size_t i = 0; i < m_.instruments.size(); ++i) {
      const s3m::Instrument& in = m_.instruments[i];
      const std::string where = "instrument " + std::to_string(i + 1) + " (\"" + in.name + "\")";
      amfsong::Instrument ins;
      ins.name = in.name.substr(0, 32);
      ins.volume = in.volume;
      if (in.adlib) report_.Lose(where, "AdLib instrument", "silent");
      if (in.stereo) report_.Approximate(where, "stereo sample", "its left channel plays");
      uint32_t c2spd = in.c2spd;
      if (c2spd > 65535) {
        report_.Approximate(where, "C4 speed above 65,535 Hz", std::to_string(c2spd) + " plays as 65,535");
        c2spd = 65535;
      }
      if (c2spd == 0) {
        if (!in.data.empty()) report_.Lose(where, "C4 speed of 0", "plays at 8,363 Hz");
        c2spd = 8363;
      }
      shift_.push_back(OctaveShift(octaves[i], c2spd));
      ins.rate = uint16_t(std::lround(std::ldexp(double(c2spd), shift_.back())));
      size_t n = in.data.size();
      if (n > kMaxSampleBytes) {
        report_.Lose(where, "sample longer than 65,535 bytes",
                     std::to_string(n) + " bytes; the kit takes 65,535, the rest is cut off");
        n = kMaxSampleBytes;
      }
      ins.data.assign(in.data.begin(), in.data.begin() + long(n));
      if (in.loop_end && in.loop_start < n) {
        ins.loop_start = in.loop_start;
        ins.loop_end = uint32_t(std::min<size_t>(in.loop_end, n));
      }
      out_.song.instruments.push_back(std::move(ins));
    }
    while (!out_.song.instruments.empty() && out_.song.instruments.back().data.empty() &&
           out_.song.instruments.back().name.empty())
      out_.song.instruments.pop_back();
  }

  // The channel's instrument's rate in the song, which sets what a period unit is.
  double UnitsToPeriods(int c) const {
    const int ins = instrument_[size_t(c)];
    const double rate = ins > 0 && size_t(ins) <= out_.song.instruments.size()
                            ? out_.song.instruments[size_t(ins - 1)].rate
                            : 8363.0;
    return rate / kUnitsAtRate;
  }

  template <typename Put>
  void Translate(const Place& p, const s3m::Cell& cell, uint8_t param, Put put) {
    const size_t c = size_t(p.channel);
    const uint8_t x = param >> 4, y = param & 0x0F;
    if (cell.instrument) {
      if (cell.instrument > m_.instruments.size()) {
        report_.Lose(p, "an instrument the module does not have",
                     std::to_string(cell.instrument) + "; left out");
      } else {
        put(0x80, uint8_t(cell.instrument - 1));
        instrument_[c] = cell.instrument;
      }
    }
    // Effects that decide how the note starts come before it.
    if (cell.effect == kTonePortamento || cell.effect == kPortamentoVolume) TonePortamento(p, cell, put);
    if (cell.effect == kOffset) put(0x8E, param);
    if (cell.effect == kSpecial && x == 0xD) put(0x91, y);
    Note(p, cell, put);
    if (cell.note == s3m::kNoNote && cell.volume <= 64) put(0x83, cell.volume);
    if (cell.volume != s3m::kNoVolume && cell.volume > 64)
      report_.Approximate(p, "volume above 64", std::to_string(cell.volume) + " plays as 64");
    switch (cell.effect) {
      case 0:
      case kJump:
      case kBreak:
      case kTonePortamento:
      case kOffset:
        break;  // the song's flow, or above
      case kSpeed:
        if (param) put(0x81, param);
        break;
      case kVolumeSlide:
        VolumeSlide(p, param, put);
        break;
      case kSlideDown:
      case kSlideUp:
        PitchSlide(p, cell.effect == kSlideUp, param, put);
        break;
      case kVibrato:
      case kFineVibrato:
        Vibrato(p, cell.effect == kFineVibrato, param, put);
        break;
      case kTremor:
        report_.Lose(p, "Ixy (tremor)", "the note sounds through");
        break;
      case kArpeggio:
        if (param) put(0x8B, param);
        break;
      case kVibratoVolume:
        Vibrato(p, false, 0, put);
        VolumeSlide(p, param, put);
        break;
      case kPortamentoVolume:
        VolumeSlide(p, param, put);
        break;
      case kRetrigger:
        if (y) put(0x8F, y);
        if (x != 0 && x != 8)
          report_.Approximate(p, "Qxy (retrigger with a volume change)", "retriggers at the same volume");
        break;
      case kTremolo:
        put(0x8A, param);
        break;
      case kSpecial:
        Special(p, x, y, put);
        break;
      case kTempo:
        if (param >= 0x21)
          put(0x95, AmfTempo(report_, p, param, told_tempos_));
        else
          report_.Lose(p, "Txx below 21h (a tempo slide of later trackers)",
                       "Scream Tracker 3 ignores it too");
        break;
      case kGlobalVolume:
        report_.Lose(p, "Vxx (global volume)", "the song's volume holds");
        break;
      case kPanning:
        if (param <= 0x80)
          put(0x96, uint8_t(int8_t(std::clamp(int(std::lround((param - 64) * 63 / 64.0)), -63, 63))));
        else
          report_.Lose(p, "Xxx beyond 80h (surround)", "the panning holds");
        break;
      default:
        report_.Lose(p, std::string(1, Letter(cell.effect)) + "xx (no effect of Scream Tracker 3)",
                     "not carried");
        break;
    }
  }

  template <typename Put>
  void Note(const Place& p, const s3m::Cell& cell, Put put) {
    const size_t c = size_t(p.channel);
    if (cell.note == s3m::kNoteCut) {
      put(0x83, 0);
      cut_[c] = true;
      return;
    }
    if (cell.note == s3m::kNoNote) return;
    const int octave = cell.note >> 4, semitone = cell.note & 0x0F;
    const int ins = instrument_[c];
    const int shift = ins > 0 && size_t(ins) <= shift_.size() ? shift_[size_t(ins - 1)] : 0;
    const int note = 12 * (octave + 1 - shift) + semitone;
    if (semitone > 11 || note < 0 || note > 0x7E) {
      report_.Lose(p, "a note outside the kit's",
                   "octave " + std::to_string(octave) + ", semitone " + std::to_string(semitone) +
                       "; the note is left out");
      return;
    }
    if (cut_[c] && !cell.instrument && cell.volume == s3m::kNoVolume)
      report_.Approximate(p, "a note after a note cut (^^)", "it starts at volume 0, where the cut left it");
    cut_[c] = false;
    note_[c] = note;
    put(uint8_t(note), cell.volume == s3m::kNoVolume ? 0xFF : std::min<uint8_t>(cell.volume, 64));
  }

  template <typename Put>
  void VolumeSlide(const Place& p, uint8_t param, Put put) {
    const uint8_t x = param >> 4, y = param & 0x0F;
    if (param == 0) return;
    if (y == 0xF && x) {
      put(0x92, uint8_t(x << 4));
    } else if (x == 0xF && y) {
      put(0x92, y);
    } else {
      if (x && y) report_.Approximate(p, "Dxy with both digits", "slides down by y");
      const uint8_t slide = y ? y : uint8_t(x << 4);
      put(0x82, slide);
      if (m_.fast_volume_slides) put(0x92, slide);
    }
  }

  // The row's ticks after its first, its pattern delay's repeats included.
  int SlideTicks() const { return speed_ * (1 + delay_) - 1; }

  bool OutsideSlides(int c) const {
    return note_[size_t(c)] >= 0 &&
           (note_[size_t(c)] < kLowestSlidNote || note_[size_t(c)] > kHighestSlidNote);
  }

  // Exx and Fxx in our periods: xx times 4 units each tick after the first,
  // the fine ones (Fx, Ex) x times 4 or x units at once; whole periods each
  // tick and the rest on the row's first ticks, the fraction carried on.
  template <typename Put>
  void PitchSlide(const Place& p, bool up, uint8_t param, Put put) {
    const size_t c = size_t(p.channel);
    if (param == 0) return;
    if (OutsideSlides(p.channel))
      report_.Approximate(p, "a pitch slide beyond C-3..B-5 of its instrument's octaves",
                          "the kit slides within C-1..B-3 of its periods and stops there");
    const bool fine = param >= 0xE0;
    const double units = param >= 0xF0 ? 4.0 * (param & 0x0F) : fine ? double(param & 0x0F) : 4.0 * param;
    const double per = units * UnitsToPeriods(p.channel);
    const int ticks = fine ? 1 : SlideTicks(), firsts = 1 + delay_;
    if (ticks <= 0) return;
    const double exact = per * (fine ? 1 : ticks);
    if (std::abs(exact - std::round(exact)) > 1e-9)
      report_.Approximate(p, std::string(1, up ? 'F' : 'E') + "xx in fractions of our periods",
                          "whole periods, the rest carried to the channel's next slide");
    const double wanted = exact + carry_[c];
    int each = 0;
    if (!fine) each = std::clamp(int(wanted / ticks), 0, 255);
    const int rest = std::clamp(int(std::lround((wanted - each * ticks) / (fine ? 1 : firsts))), 0, 15);
    carry_[c] = wanted - each * ticks - rest * (fine ? 1 : firsts);
    if (std::abs(carry_[c]) > 1) {
      report_.Approximate(p, std::string(1, up ? 'F' : 'E') + "xx faster than the kit slides",
                          "slides as fast as it can");
      carry_[c] = 0;
    }
    if (each) put(up ? 0x84 : 0x85, uint8_t(each));
    if (rest) put(0x93, uint8_t(up ? rest << 4 : rest));
  }

  template <typename Put>
  void TonePortamento(const Place& p, const s3m::Cell& cell, Put put) {
    uint8_t& speed = porta_memory_[size_t(p.channel)];
    if (cell.effect == kTonePortamento && cell.param) speed = cell.param;
    if (speed == 0) return;
    if (OutsideSlides(p.channel))
      report_.Approximate(p, "a pitch slide beyond C-3..B-5 of its instrument's octaves",
                          "the kit slides within C-1..B-3 of its periods and stops there");
    const double exact = 4.0 * speed * UnitsToPeriods(p.channel);
    const int got = std::clamp(int(std::lround(exact)), 1, 255);
    if (std::abs(exact - got) > 1e-9)
      report_.Approximate(p, "Gxx speed in fractions of our periods", "rounded to whole periods a tick");
    put(0x86, uint8_t(got));
  }

  // Hxy and Uxy share the vibrato's memory, digit by digit; ST3's Hxy is as
  // deep as ProTracker's 4xy at 8,363 Hz, Uxy a quarter of it.
  template <typename Put>
  void Vibrato(const Place& p, bool fine, uint8_t param, Put put) {
    uint8_t& last = vibrato_memory_[size_t(p.channel)];
    if (param >> 4) last = uint8_t((last & 0x0F) | (param & 0xF0));
    if (param & 0x0F) last = uint8_t((last & 0xF0) | (param & 0x0F));
    const double exact = (last & 0x0F) * UnitsToPeriods(p.channel) * (fine ? 1 : 4);
    const int depth = std::clamp(int(std::lround(exact)), (last & 0x0F) ? 1 : 0, 15);
    if (std::abs(exact - depth) > 1e-9)
      report_.Approximate(p, std::string(fine ? "Uxy" : "Hxy") + " depth in fractions of our periods",
                          "rounded to " + std::to_string(depth));
    put(0x88, uint8_t((last & 0xF0) | depth));
  }

  template <typename Put>
  void Special(const Place& p, uint8_t x, uint8_t y, Put put) {
    switch (x) {
      case 0x0:
        if (y) report_.Lose(p, "S0x (filter)", "not carried");
        break;
      case 0x1:
        report_.Lose(p, "S1x (glissando)", "tone portamento slides smoothly");
        break;
      case 0x2:
        report_.Lose(p, "S2x (finetune)", "the instrument's C4 speed holds");
        break;
      case 0x3:
        if (y) report_.Lose(p, "S3x (vibrato waveform)", "the vibrato is a sine");
        break;
      case 0x4:
        if (y) report_.Lose(p, "S4x (tremolo waveform)", "the tremolo is a sine");
        break;
      case 0x8:
        put(0x96, uint8_t(s3m::PanOfNibble(y)));
        break;
      case 0xA:
        report_.Lose(p, "SAx (stereo control)", "not carried");
        break;
      case 0xB:
      case 0xD:
        break;  // the song's flow, the note delay above
      case 0xC:
        put(0x90, y);
        break;
      case 0xE:
        put(0x94, y);
        break;
      case 0xF:
        report_.Lose(p, "SFx (funk repeat)", "not carried");
        break;
      default:
        report_.Lose(p, "S" + std::string(1, "0123456789ABCDEF"[x]) + "x (no effect of Scream Tracker 3)",
                     "not carried");
        break;
    }
  }

  const s3m::Module& m_;
  Conversion out_;
  Report& report_ = out_.report;
  std::vector<int> shift_;       // each instrument's octaves (OctaveShift)
  std::vector<int> instrument_;  // each channel's last instrument number
  std::vector<int> note_;        // each channel's last note, ours; -1 none
  std::vector<uint8_t> memory_;  // each channel's shared effect parameter
  std::vector<uint8_t> porta_memory_, vibrato_memory_;
  std::vector<double> carry_;  // each channel's slide fraction, in our periods
  std::vector<bool> cut_;      // a note cut since the channel's last note
  int speed_, delay_ = 0;      // the row's speed and pattern delay, as the song reaches it
  bool first_row_ = true;
  std::set<int> told_tempos_;
};

}  // namespace s3m_detail

inline Conversion S3mToAmf(const s3m::Module& m) { return s3m_detail::Converter(m).Run(); }

inline bool IsS3m(const std::vector<uint8_t>& bytes) {
  return bytes.size() >= 48 && std::equal(bytes.begin() + 44, bytes.begin() + 48, "SCRM");
}

// A Scream Tracker 3 module file's bytes, converted (ReadAndConvert).
inline Conversion ConvertS3m(const std::string& path, const std::vector<uint8_t>& bytes,
                             const std::string& what = "") {
  return ReadAndConvert<s3m::Module>(
      path, bytes, what, [](const std::vector<uint8_t>& b, s3m::Module& m) { return s3m::Read(b, m); },
      S3mToAmf);
}

}  // namespace protracker
