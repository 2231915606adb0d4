// The intro's memory, as the module tools see it: what the kit's reader
// takes of the heap for a song, what the program leaves it, and a song made
// to fit by resampling its longest samples down.
#pragma once

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "kit/kit.h"
#include "lib/tracker/amf_song.h"
#include "lib/tracker/report.h"
#include "vga/vga.h"

namespace protracker {

// The heap of the intro's machine (pc::MachineConfig's heap_bytes); of it the
// kit takes its output ring, mixer and voices when it starts, at most
// kKitReserveBytes at its largest format, before the module is read; the
// screen buffer is taken after it. Tests hold both to the machine and kit.
constexpr uint32_t kIntroHeapBytes = 409600;
constexpr uint32_t kKitReserveBytes = 24 * 1024;
constexpr uint32_t kModuleLoadBytes = kIntroHeapBytes - kKitReserveBytes;
constexpr uint32_t kModuleHeldBytes = kModuleLoadBytes - kScreenBufferBytes;
// A sample is never resampled below this rate to fit.
constexpr uint32_t kMinFittedRate = 2000;

struct ModuleHeap {
  uint32_t peak = 0;     // while the reader reads: its tables, tracks and scratch
  uint32_t held = 0;     // once it has read: tables, tracks and samples
  uint32_t samples = 0;  // of `held`
  uint32_t scratch = 0;  // of `peak`: the track map and stored-track table
};

// What LoadModule takes of the heap for the song as amfsong::Write lays it
// out: the record and its tables, a block per distinct track (its events and
// end event), the track map and stored-track table it frees before the
// samples, and a block per sample.
inline ModuleHeap HeapOf(const amfsong::Song& song) {
  std::map<std::vector<amfsong::Event>, int> distinct;
  for (const auto& pattern : song.patterns)
    for (int c = 0; c < song.channels; ++c) distinct.emplace(pattern[size_t(c)], 0);
  const uint32_t stored = uint32_t(distinct.size());
  uint32_t tables =
      uint32_t(sizeof(ModuleRecord) + song.patterns.size() * sizeof(PatternRecord) +
               song.instruments.size() * sizeof(InstrumentRecord) + (stored + 1) * sizeof(TrackRecord*));
  uint32_t tracks = 0;
  for (const auto& [events, unused] : distinct)
    tracks += uint32_t(sizeof(TrackRecord) + sizeof(TrackEvent) * (events.size() + 1));
  uint32_t scratch = 2 * stored + (stored + 1) * uint32_t(sizeof(TrackRecord*));
  ModuleHeap heap;
  for (const amfsong::Instrument& in : song.instruments) heap.samples += uint32_t(in.data.size());
  heap.scratch = scratch;
  heap.held = tables + tracks + heap.samples;
  heap.peak = std::max(tables + tracks + scratch, heap.held);
  return heap;
}

inline bool Fits(const ModuleHeap& heap) {
  return heap.peak <= kModuleLoadBytes && heap.held <= kModuleHeldBytes;
}

namespace detail {

// The sample at `ratio` of its length: each new byte the mean of the bytes it
// stands for, which keeps what it cannot hold from folding back as noise.
inline std::vector<uint8_t> Resampled(const std::vector<uint8_t>& data, size_t length) {
  std::vector<uint8_t> out(length);
  const double step = double(data.size()) / double(length);
  for (size_t i = 0; i < length; ++i) {
    size_t from = size_t(double(i) * step), to = std::max(from + 1, size_t(double(i + 1) * step));
    to = std::min(to, data.size());
    uint32_t sum = 0;
    for (size_t k = from; k < to; ++k) sum += data[k];
    out[i] = uint8_t((sum + (to - from) / 2) / (to - from));
  }
  return out;
}

}  // namespace detail

// Fits the song into the intro's memory: while it would not load, the longest
// sample that is still above kMinFittedRate is shortened, by as much as the
// song is over but at most to half its length, each sample resampled once
// from its original at the end. Every change is reported with the sample's
// new length and rate, and sample offsets into it are scaled to match.
// Throws std::runtime_error with the sizes and the limit when the song cannot
// be fitted.
inline void FitMemory(amfsong::Song& song, Report& report) {
  ModuleHeap heap = HeapOf(song);
  if (Fits(heap)) return;
  auto refuse = [&heap](const std::string& why) {
    throw std::runtime_error(
        "the module needs " + std::to_string(heap.held) + " bytes of the intro's memory once loaded (" +
        std::to_string(heap.samples) + " of samples, " + std::to_string(heap.held - heap.samples) +
        " of patterns and tracks) and " + std::to_string(heap.peak) + " while loading; the intro leaves " +
        std::to_string(kModuleHeldBytes) + " and " + std::to_string(kModuleLoadBytes) + ", and " + why);
  };
  const uint32_t fixed = heap.held - heap.samples;
  if (fixed + heap.scratch > kModuleLoadBytes || fixed > kModuleHeldBytes)
    refuse("its patterns and tracks alone do not fit");
  std::vector<size_t> length(song.instruments.size());
  for (size_t i = 0; i < length.size(); ++i) length[i] = song.instruments[i].data.size();
  // Once loaded the song holds more than while loading, and must leave room for the screen.
  uint32_t excess = heap.held - kModuleHeldBytes;
  while (excess > 0) {
    size_t longest = length.size();
    for (size_t i = 0; i < length.size(); ++i) {
      const amfsong::Instrument& in = song.instruments[i];
      double rate = double(in.rate) * double(length[i]) / double(std::max<size_t>(in.data.size(), 1));
      if (length[i] > 1 && rate / 2 >= kMinFittedRate &&
          (longest == length.size() || length[i] > length[longest]))
        longest = i;
    }
    if (longest == length.size())
      refuse("resampling every sample down to " + std::to_string(kMinFittedRate) +
             " Hz does not free enough");
    size_t cut = std::min<size_t>(excess, length[longest] / 2);
    length[longest] -= cut;
    excess -= uint32_t(cut);
  }
  // Sample offsets (8Eh) land where they did in the sound: each channel's
  // instrument followed through the patterns in their order.
  std::vector<double> ratio(length.size(), 1.0);
  for (size_t i = 0; i < length.size(); ++i)
    if (length[i] != song.instruments[i].data.size())
      ratio[i] = double(length[i]) / double(song.instruments[i].data.size());
  std::vector<int> instrument(size_t(song.channels), -1);
  for (auto& pattern : song.patterns)
    for (int c = 0; c < song.channels; ++c)
      for (amfsong::Event& e : pattern[size_t(c)]) {
        if (e.command == 0x80 && e.argument < length.size()) instrument[size_t(c)] = e.argument;
        int i = instrument[size_t(c)];
        if (e.command == 0x8E && e.argument && i >= 0 && ratio[size_t(i)] < 1)
          e.argument = uint8_t(std::max(1L, std::lround(e.argument * ratio[size_t(i)])));
      }
  for (size_t i = 0; i < length.size(); ++i) {
    if (ratio[i] == 1.0) continue;
    amfsong::Instrument& in = song.instruments[i];
    const size_t before = in.data.size();
    const uint16_t before_rate = in.rate;
    in.data = detail::Resampled(in.data, length[i]);
    in.rate = uint16_t(std::lround(in.rate * ratio[i]));
    if (in.loop_end) {
      in.loop_start = uint32_t(std::lround(in.loop_start * ratio[i]));
      in.loop_end = std::min(uint32_t(std::lround(in.loop_end * ratio[i])), uint32_t(length[i]));
      if (in.loop_start >= in.loop_end) in.loop_end = in.loop_start = 0;
    }
    report.Approximate("instrument " + std::to_string(i + 1) + " (\"" + in.name + "\")",
                       "sample resampled to fit the intro's memory",
                       "from " + std::to_string(before) + " bytes at " + std::to_string(before_rate) +
                           " Hz to " + std::to_string(length[i]) + " bytes at " + std::to_string(in.rate) +
                           " Hz; sample offsets into it scaled to match");
  }
}

}  // namespace protracker
