// ProTracker modules as ProTracker plays them, traced on the kit's player
// tick by tick (period, volume, row): a note ringing through a pattern whose
// column is empty, the position after a pattern loop, loops in turn on one
// channel and loops that never end, the format's pattern limit, and slides
// on a finetuned sample.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "lib/tracker/amf_song.h"
#include "lib/tracker/protracker.h"
#include "lib/tracker/to_amf.h"
#include "tracker_trace.h"

namespace {

using protracker::Cell;

// A looping 32-byte sine in sample 1 (volume 40), `patterns` played in order.
protracker::Module Sine(int patterns, int channels = 4) {
  protracker::Module m;
  m.channels = channels;
  for (int i = 0; i < 32; ++i)
    m.samples[0].data.push_back(int8_t(std::lround(100 * std::sin(i * M_PI / 16))));
  m.samples[0].volume = 40;
  m.samples[0].loop_length = 32;
  for (int p = 0; p < patterns; ++p) {
    m.orders.push_back(uint8_t(p));
    m.patterns.emplace_back(size_t(64 * channels));
  }
  return m;
}

using ProTrackerMends = TrackerTrace;

TEST_F(ProTrackerMends, TheSongFollowsProTrackerTickByTick) {
  struct Case {
    const char* name;
    std::function<void(protracker::Module&)> make;
    int skip, step;                            // ticks before the trace, and between its samples
    std::vector<int> rows, periods, sounding;  // channel 1's, per sample; empty: not looked at
  };
  const Case cases[] = {
      {"a note rings on through a pattern whose column is empty",
       [](protracker::Module& m) {
         m.at(0, 0, 0) = {428, 1, 0, 0};
         m.at(1, 0, 1) = {404, 1, 0, 0};  // pattern 1 has events only on channel 2
       },
       6 * 63 + 5,
       1,
       {63, 0, 0},
       {428, 428, 428},
       {1, 1, 1}},
      {"after a pattern loop the next position starts at its row 0",
       [](protracker::Module& m) {
         m.at(0, 0, 0) = {428, 1, 0, 0};
         m.at(0, 32, 0) = {0, 0, 0xE, 0x60};
         m.at(0, 33, 0) = {0, 0, 0xE, 0x61};  // rows 32, 33 twice, then 34..63: 66 rows
         m.at(1, 0, 0) = {381, 1, 0, 0};
         m.at(1, 32, 0) = {339, 1, 0, 0};
       },
       6 * 65 + 5,
       1,
       {1, 0, 0},
       {428, 381, 381},
       {}},
      {"two pattern loops in turn on one channel each run their count",
       [](protracker::Module& m) {
         m.at(0, 0, 0) = {428, 1, 0xE, 0x60};
         m.at(0, 1, 0) = {404, 1, 0xE, 0x61};
         m.at(0, 2, 0) = {381, 1, 0xE, 0x60};
         m.at(0, 3, 0) = {360, 1, 0xE, 0x61};
         m.at(0, 4, 0) = {339, 1, 0, 0};
       },
       0,
       6,
       {},
       {428, 404, 428, 404, 381, 360, 381, 360, 339},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    protracker::Module m = Sine(2);
    c.make(m);
    protracker::Conversion converted = protracker::ToAmf(m);
    Play(converted.song);
    Run(c.skip);
    size_t n = std::max({c.rows.size(), c.periods.size(), c.sounding.size()});
    std::vector<Tick> trace;
    for (size_t i = 0; i < n; ++i) {
      trace.push_back(Trace(1, 0)[0]);
      Run(c.step - 1);
    }
    for (size_t i = 0; i < c.rows.size(); ++i) EXPECT_EQ(trace[i].song.Row, c.rows[i]) << "sample " << i;
    for (size_t i = 0; i < c.periods.size(); ++i)
      EXPECT_EQ(trace[i].channel.OutputPeriod, c.periods[i]) << "sample " << i;
    for (size_t i = 0; i < c.sounding.size(); ++i)
      EXPECT_EQ(trace[i].channel.Sounding, c.sounding[i] != 0) << "sample " << i;
    Stop();
  }
}

// 2xx, 1xx and E2x on a sample of finetune +6: the pitch heard each tick keeps
// within a period of ProTracker's, whose periods are the finetuned table's
// (C-2 is 410 there), however long the slide.
TEST_F(ProTrackerMends, SlidesOnAFinetunedSampleKeepToTheAmigasPitch) {
  struct Case {
    const char* name;
    Cell slide;
    int per_tick, per_row;  // ProTracker's periods, each tick but the first, and on tick 0
  };
  const Case cases[] = {
      {"2xx portamento down", {0, 0, 0x2, 0x04}, 4, 0},
      {"1xx portamento up", {0, 0, 0x1, 0x03}, -3, 0},
      {"E2x fine portamento down", {0, 0, 0xE, 0x25}, 0, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    protracker::Module m = Sine(1);
    m.samples[0].finetune = 6;
    m.at(0, 0, 0) = {428, 1, 0, 0};
    for (int row = 1; row <= 12; ++row) m.at(0, row, 0) = c.slide;
    protracker::Conversion converted = protracker::ToAmf(m);
    const double rate = converted.song.instruments[0].rate, amiga = 7093789.2 / 2;
    Play(converted.song);
    int amiga_period = 410;
    double worst = 0;  // in the Amiga's periods
    for (int tick = 0; tick < 13 * 6; ++tick) {
      Tick t = Trace(1, 0)[0];
      if (tick >= 6) amiga_period += tick % 6 ? c.per_tick : c.per_row;
      double heard = amiga * t.channel.OutputPeriod / (rate * 428);
      worst = std::max(worst, std::abs(heard - amiga_period));
    }
    EXPECT_LT(worst, 1.5) << "periods from ProTracker's pitch at worst";
    Stop();
  }
}

// 4xy on finetuned samples: ProTracker's vibrato swings the finetuned
// period by sine x y / 128 of the Amiga's periods (whole periods), so its depth in ours is y
// times the finetune's ratio, to the nearest the effect's four bits hold.
TEST_F(ProTrackerMends, VibratoOnAFinetunedSampleSwingsAsDeepAsTheAmigas) {
  struct Case {
    int finetune, amiga_c2;  // the sample's finetune, and C-2 in its table
    uint8_t vibrato;
  };
  const Case cases[] = {{7, 407, 0x4C}, {-8, 453, 0x4C}, {7, 407, 0x86}, {-8, 453, 0x8F}};
  for (const Case& c : cases) {
    SCOPED_TRACE("finetune " + std::to_string(c.finetune) + ", vibrato " + std::to_string(c.vibrato));
    protracker::Module m = Sine(1);
    m.samples[0].finetune = int8_t(c.finetune);
    m.at(0, 0, 0) = {428, 1, 0, 0};
    for (int row = 1; row <= 16; ++row) m.at(0, row, 0) = {0, 0, 0x4, c.vibrato};
    protracker::Conversion converted = protracker::ToAmf(m);
    const double rate = converted.song.instruments[0].rate, amiga = 7093789.2 / 2;
    Play(converted.song);
    double deepest = 0;  // in the Amiga's periods
    for (int tick = 0; tick < 17 * 6; ++tick) {
      Tick t = Trace(1, 0)[0];
      deepest = std::max(deepest, std::abs(amiga * t.channel.OutputPeriod / (rate * 428) - c.amiga_c2));
    }
    const int amigas = (c.vibrato & 0x0F) * 255 >> 7;  // the sine's peak, 255, as the Amiga shifts it
    EXPECT_NEAR(deepest, amigas, 1.0) << "periods at the vibrato's deepest";
    Stop();
  }
}

// Loops that re-arm each other's counts play for ever: the song is refused
// once it plays out into more than the format's 255 patterns, naming where
// the loop went back; so is a song of 256 patterns in any other way.
TEST(ProTrackerLimits, ASongPastTheFormatsPatternCountIsRefusedNeverCut) {
  protracker::Module endless = Sine(1);
  endless.at(0, 0, 1) = {0, 0, 0xE, 0x60};
  endless.at(0, 1, 1) = {0, 0, 0xE, 0x61};
  endless.at(0, 2, 1) = {0, 0, 0xE, 0x61};
  protracker::Module long_loops = Sine(64);  // each position loops its 64 rows 4 times: 256 patterns
  for (int p = 0; p < 64; ++p) {
    long_loops.at(p, 0, 0) = {0, 0, 0xE, 0x60};
    long_loops.at(p, 63, 0) = {0, 0, 0xE, 0x63};
  }
  struct Case {
    const char* name;
    protracker::Module m;
    const char* said;
  };
  const Case cases[] = {
      {"loops that never end", endless, "position 0 (pattern 0), row 2, channel 2; loops that re-arm"},
      {"long loops at every position", long_loops, "more than 255 patterns"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      protracker::ToAmf(c.m);
      ADD_FAILURE() << "converted";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.said), std::string::npos) << e.what();
    }
  }
  protracker::Module fits = Sine(64);  // 63 x 4 + 3 = 255 patterns: the most there are
  for (int p = 0; p < 63; ++p) {
    fits.at(p, 0, 0) = {0, 0, 0xE, 0x60};
    fits.at(p, 63, 0) = {0, 0, 0xE, 0x63};
  }
  fits.at(63, 2, 0) = {0, 0, 0xD, 0x00};
  fits.at(63, 3, 0) = {0, 0, 0xB, 0x00};  // never reached: the break comes first
  fits.orders = std::vector<uint8_t>(fits.orders.begin(), fits.orders.begin() + 63);
  fits.orders.insert(fits.orders.end(), {63, 63, 63});
  EXPECT_EQ(protracker::ToAmf(fits).song.patterns.size(), 255u);

  amfsong::Song too_many;
  too_many.patterns.assign(256, protracker::Tracks(4));
  EXPECT_THROW(amfsong::Write(too_many), std::runtime_error);
}

}  // namespace
