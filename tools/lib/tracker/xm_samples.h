// A FastTracker 2 module's samples as the kit's instruments: each sample an
// instrument's map plays becomes an instrument of its own, its data 8-bit
// unsigned, a ping-pong loop unrolled into a forward one, its finetune in the
// instrument's rate and its relative note in the notes played, moved by
// octaves where that brings them within the kit's slides.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "lib/tracker/amf_song.h"
#include "lib/tracker/memory.h"
#include "lib/tracker/report.h"
#include "lib/tracker/xm.h"

namespace xm {

constexpr double kRateAtC4 = 8363;         // a sample's rate at C-4 with relative note and finetune 0
constexpr uint32_t kMaxKitSample = 65535;  // the kit holds a sample in one 64 KB block

// The rate at the kit's note 60 for a finetune: C-4 of relative note 0 plays
// there, so the relative note moves the notes instead.
inline uint16_t RateOfFinetune(int finetune) {
  return uint16_t(std::lround(kRateAtC4 * std::exp2(finetune / (128.0 * 12))));
}

// The data of a sample as the kit plays it. A ping-pong loop runs forward to
// its end and back again: the way back (its end points not played twice) is
// appended, and the loop covers both ways. A sample longer than the kit
// holds is resampled to fit, at a rate as much lower.
inline amfsong::Instrument KitInstrument(const Sample& s, const std::string& place,
                                         protracker::Report& report, double& length_ratio) {
  length_ratio = 1;
  amfsong::Instrument in;
  in.name = s.name.substr(0, 32);
  in.volume = s.volume;
  in.rate = RateOfFinetune(s.finetune);
  std::vector<int8_t> data = s.data;
  const uint32_t start = s.loop_start;
  uint32_t end = uint32_t(std::min<uint64_t>(uint64_t(start) + s.loop_length, data.size()));
  bool loops = s.loop != Loop::kNone && s.loop_length > 0 && start < data.size();
  if (loops && s.loop == Loop::kPingPong) {
    data.resize(end);
    for (uint32_t i = end - 1; i > start + 1; --i) {
      int8_t back = data[i - 1];
      data.push_back(back);
    }
    end = uint32_t(data.size());
  } else if (loops) {
    data.resize(end);  // nothing past a loop's end is ever played
  }
  for (int8_t v : data) in.data.push_back(uint8_t(v) ^ 0x80);
  if (loops && start < end) {
    in.loop_start = start;
    in.loop_end = end;
  }
  if (in.data.size() > kMaxKitSample) {
    // Cut short, it would lose its end and loop; resampled, only its highest tones.
    const double ratio = length_ratio = double(kMaxKitSample) / double(in.data.size());
    const size_t before = in.data.size();
    const uint16_t before_rate = in.rate;
    in.data = protracker::detail::Resampled(in.data, kMaxKitSample);
    in.rate = uint16_t(std::max(1L, std::lround(in.rate * ratio)));
    if (in.loop_end) {
      in.loop_start = uint32_t(std::lround(in.loop_start * ratio));
      in.loop_end = std::min(uint32_t(std::lround(in.loop_end * ratio)), kMaxKitSample);
      if (in.loop_start >= in.loop_end) in.loop_start = in.loop_end = 0;
    }
    report.Approximate(place, "sample longer than 65,535 bytes",
                       "resampled from " + std::to_string(before) + " bytes" +
                           (s.loop == Loop::kPingPong ? " (its loop unrolled)" : "") + " at " +
                           std::to_string(before_rate) + " Hz to 65,535 at " + std::to_string(in.rate) +
                           " Hz; sample offsets into it scaled to match");
  }
  return in;
}

// The kit's notes (60: C-4 of relative note 0) each sample of each
// instrument is played at, as the patterns name them in the song's order: a
// note without an instrument number plays the channel's last instrument.
inline std::map<std::pair<int, int>, std::vector<int>> NotesOfSamples(const Module& m) {
  std::map<std::pair<int, int>, std::vector<int>> notes;
  std::vector<int> instrument(size_t(m.channels), -1);
  for (uint8_t order : m.orders) {
    const Pattern& p = m.patterns[order];
    for (int row = 0; row < p.rows; ++row)
      for (int c = 0; c < m.channels; ++c) {
        const Cell& cell = m.at(order, row, c);
        if (cell.instrument)
          instrument[size_t(c)] = cell.instrument <= m.instruments.size() ? cell.instrument - 1 : -1;
        const int i = instrument[size_t(c)];
        if (cell.note < 1 || cell.note > kNotes || i < 0) continue;
        const Instrument& in = m.instruments[size_t(i)];
        const int s = in.sample_map[size_t(cell.note - 1)];
        if (s < int(in.samples.size()))
          notes[{i, s}].push_back(cell.note - 1 + in.samples[size_t(s)].relative_note + 12);
      }
  }
  return notes;
}

// The octaves to move a sample's notes down by, its rate up by as many, so
// that more of them lie where the kit's slides reach (its notes 48..83, as
// its periods 856..113) and its pitches are finest: none unless that brings
// more notes in.
inline int OctavesToFit(const std::vector<int>& notes, uint16_t rate) {
  auto outside = [&notes](int octaves) {
    return std::count_if(notes.begin(), notes.end(),
                         [octaves](int n) { return n - 12 * octaves < 48 || n - 12 * octaves > 83; });
  };
  int best = 0;
  for (int octaves : {1, -1, 2, -2, 3, -3}) {
    const double moved = rate * std::exp2(octaves);
    if (moved < 1 || moved > 65535) continue;
    if (outside(octaves) < outside(best)) best = octaves;
  }
  return best;
}

// The kit's instruments of a module: one for each (instrument, sample) that
// a sample map names, in the order of the instruments and their samples.
class KitInstruments {
 public:
  void Build(const Module& m, amfsong::Song& song, protracker::Report& report) {
    const auto notes = NotesOfSamples(m);
    for (size_t i = 0; i < m.instruments.size(); ++i) {
      const Instrument& in = m.instruments[i];
      std::vector<bool> mapped(in.samples.size(), false);
      for (uint8_t s : in.sample_map)
        if (s < in.samples.size()) mapped[s] = true;
      for (size_t s = 0; s < in.samples.size(); ++s) {
        if (!mapped[s]) continue;
        std::string place =
            "instrument " + std::to_string(i + 1) + " (\"" + in.name + "\"), sample " + std::to_string(s + 1);
        index_[{int(i), int(s)}] = int(song.instruments.size());
        double ratio = 1;
        amfsong::Instrument made = KitInstrument(in.samples[s], place, report, ratio);
        auto played = notes.find({int(i), int(s)});
        const int octaves = played == notes.end() ? 0 : OctavesToFit(played->second, made.rate);
        made.rate = uint16_t(std::lround(made.rate * std::exp2(octaves)));
        song.instruments.push_back(std::move(made));
        length_ratio_.push_back(ratio);
        octaves_.push_back(octaves);
      }
    }
  }
  // How much shorter the kit's instrument is than its sample (1: not resampled).
  double LengthRatio(int kit) const {
    return kit >= 0 && kit < int(length_ratio_.size()) ? length_ratio_[size_t(kit)] : 1.0;
  }

  // The octaves the kit's instrument plays its sample's notes lower, at a rate as much higher.
  int Octaves(int kit) const { return kit >= 0 && kit < int(octaves_.size()) ? octaves_[size_t(kit)] : 0; }

  // The kit's instrument for a sample of an instrument, or -1.
  int Of(int instrument, int sample) const {
    auto it = index_.find({instrument, sample});
    return it == index_.end() ? -1 : it->second;
  }

 private:
  std::map<std::pair<int, int>, int> index_;
  std::vector<double> length_ratio_;
  std::vector<int> octaves_;
};

}  // namespace xm
