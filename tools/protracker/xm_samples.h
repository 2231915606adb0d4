// A FastTracker 2 module's samples as the kit's instruments: each sample an
// instrument's map plays becomes an instrument of its own, its data 8-bit
// unsigned, a ping-pong loop unrolled into a forward one, its finetune in the
// instrument's rate and its relative note in the notes played.
#pragma once

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "amf_song.h"
#include "report.h"
#include "xm.h"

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
// appended, and the loop covers both ways.
inline amfsong::Instrument KitInstrument(const Sample& s, const std::string& place,
                                         protracker::Report& report) {
  amfsong::Instrument in;
  in.name = s.name.substr(0, 32);
  in.volume = s.volume;
  in.rate = RateOfFinetune(s.finetune);
  std::vector<int8_t> data = s.data;
  uint32_t start = s.loop_start, end = s.loop_start + s.loop_length;
  bool loops = s.loop != Loop::kNone && s.loop_length > 0 && start < data.size();
  if (loops && end > data.size()) end = uint32_t(data.size());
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
  if (data.size() > kMaxKitSample) {
    report.Lose(place, "sample longer than 65,535 bytes",
                std::to_string(data.size()) + " bytes" +
                    (s.loop == Loop::kPingPong ? " with its loop unrolled" : "") +
                    "; the kit takes 65,535, the rest is cut off");
    data.resize(kMaxKitSample);
    end = std::min<uint32_t>(end, kMaxKitSample);
  }
  for (int8_t v : data) in.data.push_back(uint8_t(v) ^ 0x80);
  if (loops && start < end) {
    in.loop_start = start;
    in.loop_end = end;
  }
  return in;
}

// The kit's instruments of a module: one for each (instrument, sample) that
// a sample map names, in the order of the instruments and their samples.
class KitInstruments {
 public:
  void Build(const Module& m, amfsong::Song& song, protracker::Report& report) {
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
        song.instruments.push_back(KitInstrument(in.samples[s], place, report));
      }
    }
  }
  // The kit's instrument for a sample of an instrument, or -1.
  int Of(int instrument, int sample) const {
    auto it = index_.find({instrument, sample});
    return it == index_.end() ? -1 : it->second;
  }

 private:
  std::map<std::pair<int, int>, int> index_;
};

}  // namespace xm
