// A tracker's song played out into the kit's straight patterns. The kit's
// format has no order list and its pattern break always starts row 0 of the
// next pattern, so the song is played from its first position, row by row,
// taking pattern breaks to a row, position jumps and pattern loops, until a
// position is entered at a row it was entered at before; the song then jumps
// back there, as the module loops. Every stretch of rows entered at one
// position becomes one or more patterns (64 rows each, a shorter last one
// closed by a pattern break). The tracker's format gives its rows' events
// and flow through a `Source`.
#pragma once

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "lib/tracker/amf_song.h"
#include "lib/tracker/report.h"

namespace protracker {

constexpr int kAmfRows = 64;
constexpr int kMaxPatterns = 255;

using Tracks = std::vector<std::vector<amfsong::Event>>;

// What a row does to the song's order.
struct Flow {
  int jump = -1;       // the position the song goes on at; -1 none
  int break_row = -1;  // the row the next position starts at; -1 none
  struct Loop {
    int channel, count;  // count 0: the loop starts at this row
  };
  std::vector<Loop> loops;
};

class Source {
 public:
  virtual ~Source() = default;
  virtual int Channels() const = 0;
  virtual int Positions() const = 0;
  virtual int PatternAt(int position) const = 0;  // -1: a position the song skips
  virtual int Restart() const = 0;                // where the song goes on after its last position
  virtual int Rows(int pattern) const = 0;
  virtual Flow FlowAt(int pattern, int row) const = 0;
  // The row's events for the kit's player, on row `out_row` of `tracks`.
  virtual void Emit(const Place& at, int out_row, Tracks& tracks) = 0;
};

class Playout {
 public:
  Playout(Source& source, amfsong::Song& song) : source_(source), song_(song) {}

  // Appends the played-out patterns to the song; returns the pattern it loops back to.
  int Run() {
    const int channels = source_.Channels();
    std::map<std::pair<int, int>, int> entered;  // (position, row) -> first pattern made for it
    int position = NextPlayed(0), row = 0;
    // Each channel's pattern loop, as ProTracker keeps it: the row it starts
    // at and the passes left. An E6x whose count is used up arms it again.
    std::vector<int> loop_row(size_t(channels), 0), loop_count(size_t(channels), 0);
    std::string last_loop;  // where the last pattern loop jumped back, for the refusal
    while (true) {
      auto seen = entered.find({position, row});
      if (seen != entered.end()) {
        Close(seen->second);
        return seen->second;
      }
      entered[{position, row}] = int(song_.patterns.size());
      const int pattern = source_.PatternAt(position), rows = source_.Rows(pattern);
      if (row >= rows) row = 0;
      // One stretch: rows from `row` until a break, a jump or the pattern's end.
      Tracks current = Tracks(size_t(channels));
      int out_row = 0, next_position = position + 1, next_row = 0;
      for (;;) {
        Place at{position, pattern, row, -1};
        source_.Emit(at, out_row, current);
        Flow flow = source_.FlowAt(pattern, row);
        bool looped = false;
        int loop_to = 0;
        for (const Flow::Loop& loop : flow.loops) {
          size_t c = size_t(loop.channel);
          if (loop.count == 0) {
            loop_row[c] = row;
          } else if (loop_count[c] == 0) {
            loop_count[c] = loop.count;
            looped = true;
            loop_to = loop_row[c];
          } else if (--loop_count[c] > 0) {
            looped = true;
            loop_to = loop_row[c];
          }
          if (looped) last_loop = Place{position, pattern, row, loop.channel}.Text();
        }
        bool leaves = flow.jump >= 0 || flow.break_row >= 0;
        if (out_row == kAmfRows - 1 && (looped || (!leaves && row < rows - 1))) {
          Flush(current, out_row, false, last_loop);
          out_row = -1;
        }
        if (looped) {
          row = loop_to;
          ++out_row;
          continue;
        }
        if (leaves) {
          next_position = flow.jump >= 0 ? flow.jump : position + 1;
          next_row = flow.break_row >= 0 ? flow.break_row : 0;
          break;
        }
        if (row == rows - 1) break;
        ++row;
        ++out_row;
      }
      if (out_row >= 0) Flush(current, out_row, out_row < kAmfRows - 1, last_loop);
      position = NextPlayed(next_position);
      row = next_row;
      std::fill(loop_row.begin(), loop_row.end(), 0);
    }
  }

 private:
  // The first position from `position` on that plays a pattern, past the
  // end going on at the restart position.
  int NextPlayed(int position) {
    const int n = source_.Positions();
    if (position >= n || position < 0) position = source_.Restart() < n ? source_.Restart() : 0;
    for (int tries = 0; tries <= n; ++tries) {
      if (source_.PatternAt(position) >= 0) return position;
      position = position + 1 < n ? position + 1 : 0;
    }
    throw std::runtime_error("the song has no position that plays a pattern");
  }

  // Back to where the song repeats: a jump on the last row of the last pattern.
  void Close(int loop_pattern) {
    auto& last = song_.patterns.back();
    bool has_break = false;
    for (auto& track : last)
      for (auto& e : track)
        if (e.command == 0x8C) {
          e.command = 0x8D;
          e.argument = uint8_t(loop_pattern);
          has_break = true;
        }
    if (!has_break) last[0].push_back({uint8_t(kAmfRows - 1), 0x8D, uint8_t(loop_pattern)});
  }

  // Closes the pattern made of rows 0..last; a short one breaks after its last row.
  void Flush(Tracks& pattern, int last, bool short_pattern, const std::string& last_loop) {
    // Pattern loops that take each other's counts can keep a stretch going for
    // ever, so the limit holds for every pattern made, not only at a position.
    if (int(song_.patterns.size()) >= kMaxPatterns)
      throw std::runtime_error("the song plays out into more than 255 patterns before it repeats" +
                               (last_loop.empty()
                                    ? std::string()
                                    : " (the last pattern loop went back at " + last_loop +
                                          "; loops that re-arm each other's counts never end)"));
    if (short_pattern) pattern[0].push_back({uint8_t(last), 0x8C, 0});
    for (auto& track : pattern)
      std::stable_sort(track.begin(), track.end(),
                       [](const auto& a, const auto& b) { return a.row < b.row; });
    song_.patterns.push_back(pattern);
    for (auto& track : pattern) track.clear();
  }

  Source& source_;
  amfsong::Song& song_;
};

}  // namespace protracker
