// The ProTracker converter and writer on small modules written here: each
// mapped effect's course on the player, the song played out into straight
// patterns (a break to a row, a jump, a pattern loop, the end), the tempo's
// rounding, what is reported as not carried, and a round trip of one of our
// modules through a ProTracker module that plays the same output.
#include "lib/tracker/protracker.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "content_fixture.h"
#include "kit/kit.h"
#include "kit/mixer.h"
#include "kit/player.h"
#include "lib/tracker/amf_song.h"
#include "lib/tracker/from_amf.h"
#include "lib/tracker/to_amf.h"
#include "machine_fixture.h"
#include "tracker_trace.h"

namespace {

using protracker::Cell;

// One looping 32-byte sine cycle at finetune 0 in sample 1 (volume 40).
protracker::Module SmallModule(int patterns = 1, int channels = 4) {
  protracker::Module m;
  m.title = "fixture";
  m.channels = channels;
  for (int i = 0; i < 32; ++i)
    m.samples[0].data.push_back(int8_t(std::lround(100 * std::sin(i * M_PI / 16))));
  m.samples[0].volume = 40;
  m.samples[0].loop_start = 0;
  // The loop covers the whole sample, so a note keeps sounding for as long as a test traces it.
  m.samples[0].loop_length = 32;
  m.samples[0].name = "sine";
  // Position p plays pattern p, and each pattern starts as 64 empty rows for every channel.
  for (int p = 0; p < patterns; ++p) {
    m.orders.push_back(uint8_t(p));
    m.patterns.emplace_back(size_t(64 * channels));
  }
  return m;
}

using ConverterTest = TrackerTrace;

TEST_F(ConverterTest, EachEffectRunsItsCourseOverTheRowOnThePlayer) {
  // Row 0 plays C-2 (period 428) with sample 1 (volume 40); the effect is on
  // row 1, whose six ticks are traced on channel 1.
  using Trace = std::vector<Tick>;
  struct Case {
    const char* name;
    Cell cell;
    std::vector<int> periods, volumes;  // per tick; empty: not looked at
    // For what a list of numbers can't express, such as whether the note restarted; it is given
    // the six ticks of row 1.
    std::function<void(const Trace&)> check = nullptr;
    // Raised for the sample offset case, whose 9xx argument 1 means byte 256, past the end of a
    // 32-byte sample.
    size_t sample_bytes = 32;
  };
  const std::vector<int> plain(6, 428), full(6, 40);
  // Continuous slides leave the row's first tick alone and move on the other five: 1xx with 4 goes
  // from 428 to 428 - 5 x 4 = 408. Fine slides (E1x, E2x, EAx, EBx) move once, on the first tick.
  // Tone portamento stops at its target: 412, 396, then 381 where another 16 would give 380.
  // Arpeggio repeats every three ticks: the note, 4 semitones up, 7 semitones up.
  const Case cases[] = {
      {"0xy arpeggio", {0, 0, 0x0, 0x47}, {428, 339, 285, 428, 339, 285}, full},
      {"1xx portamento up", {0, 0, 0x1, 0x04}, {428, 424, 420, 416, 412, 408}, full},
      {"2xx portamento down", {0, 0, 0x2, 0x04}, {428, 432, 436, 440, 444, 448}, full},
      {"3xx tone portamento to D-2",
       {381, 0, 0x3, 0x10},
       {428, 412, 396, 381, 381, 381},
       full,
       [](const Trace& t) {
         // The cell names a note, but under tone portamento that is a target to slide to, so the
         // count of starts must not move.
         EXPECT_EQ(t[5].channel.Starts, t[0].channel.Starts) << "the note does not restart";
       }},
      {"4xy vibrato",
       {0, 0, 0x4, 0x48},
       {},
       full,
       [](const Trace& t) {
         // The first tick still has the plain period. For the third, only a departure from it is
         // required, so the vibrato's exact depth is not pinned here.
         EXPECT_EQ(t[0].channel.OutputPeriod, 428);
         EXPECT_NE(t[2].channel.OutputPeriod, 428);
       }},
      {"5xy tone portamento (no speed yet) and volume slide",
       {381, 0, 0x5, 0x02},
       plain,
       {40, 38, 36, 34, 32, 30}},
      {"6xy vibrato and volume slide", {0, 0, 0x6, 0x20}, {}, {40, 42, 44, 46, 48, 50}},
      {"7xy tremolo",
       {0, 0, 0x7, 0x48},
       plain,
       {},
       [](const Trace& t) {
         EXPECT_EQ(t[0].channel.OutputVolume, 40);
         EXPECT_NE(t[2].channel.OutputVolume, 40);
       }},
      {"8xx panning, right",
       {0, 0, 0x8, 0xFF},
       plain,
       full,
       [](const Trace& t) { EXPECT_EQ(t[0].channel.Panning, 63); }},
      {"8xx panning, left",
       {0, 0, 0x8, 0x00},
       plain,
       full,
       [](const Trace& t) { EXPECT_EQ(t[0].channel.Panning, -63); }},
      {"9xx sample offset",
       {428, 0, 0x9, 0x01},
       plain,
       full,
       [](const Trace& t) { EXPECT_EQ(t[0].channel.Offset, 256u); },
       1024},
      {"Axy volume slide down", {0, 0, 0xA, 0x02}, plain, {40, 38, 36, 34, 32, 30}},
      {"Axy volume slide up", {0, 0, 0xA, 0x30}, plain, {40, 43, 46, 49, 52, 55}},
      {"Cxx volume", {0, 0, 0xC, 0x10}, plain, std::vector<int>(6, 16)},
      {"E1x fine portamento up", {0, 0, 0xE, 0x13}, std::vector<int>(6, 425), full},
      {"E2x fine portamento down", {0, 0, 0xE, 0x23}, std::vector<int>(6, 431), full},
      {"E9x retrigger every 2 ticks",
       {0, 0, 0xE, 0x92},
       plain,
       full,
       [](const Trace& t) {
         // The row's restarts fall on ticks 2 and 4. The subtraction is brought back to a byte so
         // that the difference holds even if the count wraps past 255.
         EXPECT_EQ(uint8_t(t[5].channel.Starts - t[0].channel.Starts), 2);
         EXPECT_EQ(uint8_t(t[2].channel.Starts - t[1].channel.Starts), 1);
       }},
      {"EAx fine volume slide up", {0, 0, 0xE, 0xA3}, plain, std::vector<int>(6, 43)},
      {"EBx fine volume slide down", {0, 0, 0xE, 0xB3}, plain, std::vector<int>(6, 37)},
      {"ECx note cut at tick 3", {0, 0, 0xE, 0xC3}, plain, {40, 40, 40, 0, 0, 0}},
      {"EDx note delay to tick 2", {381, 0, 0xE, 0xD2}, {428, 428, 381, 381, 381, 381}, full},
      {"EEx pattern delay of a row",
       {0, 0, 0xE, 0xE1},
       plain,
       full,
       [](const Trace& t) { EXPECT_EQ(t[5].song.Row, 1); }},
      {"Fxx speed", {0, 0, 0xF, 0x03}, {}, {}, [](const Trace& t) { EXPECT_EQ(t[0].song.Speed, 3); }},
      {"Fxx tempo", {0, 0, 0xF, 0x96}, {}, {}, [](const Trace& t) { EXPECT_EQ(t[0].song.Tempo, 150); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    protracker::Module m = SmallModule();
    // Growing the sample by repeating its last 32 bytes keeps the sine unbroken. The loop length
    // is then set to the new size, so the longer sample loops as a whole.
    while (m.samples[0].data.size() < c.sample_bytes)
      m.samples[0].data.push_back(m.samples[0].data[m.samples[0].data.size() - 32]);
    m.samples[0].loop_length = uint32_t(c.sample_bytes);
    m.at(0, 0, 0) = {428, 1, 0, 0};
    m.at(0, 1, 0) = c.cell;
    protracker::Conversion converted = protracker::ToAmf(m);
    EXPECT_TRUE(converted.report.losses.empty());
    Play(converted.song);
    // At the initial speed, row 0 lasts six ticks. Running exactly those makes the next tick the
    // first of row 1, where the effect stands.
    Run(6);
    Trace row;
    for (int tick = 0; tick < 6; ++tick) {
      // State is read after each tick has run, so entry 0 already shows what the effect did on the
      // row's first tick. Index 0 is the channel that reports call channel 1.
      Run(1);
      row.push_back({PlayerSong(), PlayerChannel(0)});
    }
    for (size_t i = 0; i < c.periods.size(); ++i)
      EXPECT_EQ(row[i].channel.OutputPeriod, c.periods[i]) << "tick " << i;
    for (size_t i = 0; i < c.volumes.size(); ++i)
      EXPECT_EQ(row[i].channel.OutputVolume, c.volumes[i]) << "tick " << i;
    if (c.check) c.check(row);
    // The cases share one fixture object, so each is torn down by hand before the next loads its
    // song. The test framework calls TearDown once more after the body, by which time module_ is
    // null.
    TearDown();
    module_ = nullptr;
  }
}

TEST_F(ConverterTest, TheSongIsPlayedOutIntoStraightPatternsAndLoopsWhereItRepeats) {
  // Position 0 plays pattern 0 to a break at row 1 into row 16 of position 1;
  // pattern 1 loops rows 16..17 twice more, then jumps back to position 0.
  protracker::Module m = SmallModule(2);
  m.at(0, 0, 0) = {428, 1, 0, 0};
  // The break's argument is two decimal digits, not a hexadecimal number: 0x16 means row 16, not
  // 22.
  m.at(0, 1, 1) = {0, 0, 0xD, 0x16};
  m.at(1, 16, 0) = {404, 1, 0xE, 0x60};
  // The loop's count is of repeats, so 2 plays rows 16 and 17 three times in all.
  m.at(1, 17, 0) = {0, 0, 0xE, 0x62};
  m.at(1, 20, 2) = {0, 0, 0xB, 0x00};
  protracker::Conversion converted = protracker::ToAmf(m);
  ASSERT_EQ(converted.song.patterns.size(), 2u);
  // The song repeats from its very beginning, so the loop goes to converted pattern 0.
  EXPECT_EQ(converted.loop_pattern, 0);
  // Lists the rows at which a command occurs in one converted track. Commands 60 and 61 are the
  // notes of periods 428 and 404; 0x8C is the pattern break and 0x8D the jump.
  auto rows_of = [](const std::vector<amfsong::Event>& track, uint8_t command) {
    std::vector<int> rows;
    for (const auto& e : track)
      if (e.command == command) rows.push_back(e.row);
    return rows;
  };
  // Pattern 0: rows 0..1, then a break.
  EXPECT_EQ(rows_of(converted.song.patterns[0][0], 60), std::vector<int>{0});
  // The source has its break on channel 2 and its jump on channel 3, yet both are looked for in
  // the first track: the converter writes its own there, at the end of the rows it played out.
  EXPECT_EQ(rows_of(converted.song.patterns[0][0], 0x8C), std::vector<int>{1});
  // Pattern 1: rows 16, 17 three times, then 18..20; the note at 0, 2, 4; the jump back at 8.
  EXPECT_EQ(rows_of(converted.song.patterns[1][0], 61), (std::vector<int>{0, 2, 4}));
  EXPECT_EQ(rows_of(converted.song.patterns[1][0], 0x8D), std::vector<int>{8});

  // On the player: after pattern 1's 9 rows the song is back at pattern 0.
  Play(converted.song);
  // The two patterns have 2 and 9 rows of six ticks, so these 66 ticks end on the last tick of
  // pattern 1's last row. One more tick must land on row 0 of pattern 0, which shows that the jump
  // leaves no gap and skips nothing.
  Run(6 * (2 + 9));
  EXPECT_EQ(PlayerSong().Pattern, 1);
  Run(1);
  EXPECT_EQ(PlayerSong().Pattern, 0);
  EXPECT_EQ(PlayerSong().Row, 0);
}

TEST_F(ConverterTest, ALongPatternLoopSpillsIntoASecondPattern) {
  protracker::Module m = SmallModule(1);
  m.at(0, 0, 0) = {428, 1, 0xE, 0x60};
  m.at(0, 1, 0) = {0, 0, 0xE, 0x62};  // rows 0, 1 three times, then 2..63: 68 rows in all
  protracker::Conversion converted = protracker::ToAmf(m);
  // The 68 rows played out don't fit one pattern of 64, so the first is filled and the other 4 go
  // into a second.
  ASSERT_EQ(converted.song.patterns.size(), 2u);
  int breaks = 0, last = 0;
  for (const auto& e : converted.song.patterns[1][0]) {
    if (e.command == 0x8C) ++breaks;
    if (e.command == 0x8D) last = e.row;
  }
  // The second pattern is short, but the jump back already ends it, so no break may stand there as
  // well.
  EXPECT_EQ(breaks, 0);
  EXPECT_EQ(last, 3);  // the second pattern's 4 rows end with the jump back
}

TEST(Converter, TheTempoIsTheOneWhoseTickRateIsNearestAndItsDifferenceIsReported) {
  struct Case {
    uint8_t bpm;
    int tempo;
    const char* note;  // empty: exact
  };
  // ProTracker's tick rate is tempo x 2 / 5 a second, and the differences listed are those of a
  // whole number of ticks: 126 asks for 50.4 and 50 is 0.79% less, 128 asks for 51.2 against 51,
  // 33 asks for 13.2 against 13. At 125 the rate is exactly 50 and nothing is reported.
  const Case cases[] = {{125, 125, ""}, {126, 126, "-0.79%"}, {128, 128, "-0.39%"}, {33, 33, "-1.52%"}};
  for (const Case& c : cases) {
    protracker::Module m = SmallModule();
    m.at(0, 0, 0) = {0, 0, 0xF, c.bpm};
    protracker::Conversion converted = protracker::ToAmf(m);
    const auto& track = converted.song.patterns[0][0];
    // This has to stop the test, since the track's first event is read next.
    ASSERT_FALSE(track.empty());
    // In the converted song, 0x95 is the tempo command and its argument is the tempo itself.
    EXPECT_EQ(track[0].command, 0x95);
    EXPECT_EQ(track[0].argument, c.tempo) << int(c.bpm);
    // An empty note means the conversion must be exact, so the report may not hold an
    // approximation at all.
    if (*c.note) {
      ASSERT_EQ(converted.report.approximations.size(), 1u) << int(c.bpm);
      EXPECT_NE(converted.report.approximations[0].find(c.note), std::string::npos)
          << converted.report.approximations[0];
    } else {
      EXPECT_TRUE(converted.report.approximations.empty()) << int(c.bpm);
    }
  }
}

TEST(Converter, WhatCannotBeCarriedIsReportedWithItsRowAndChannel) {
  // Cells are addressed from 0, while reports count rows from 0 and channels from 1: the cell at
  // row 4, channel index 5 is reported as row 4, channel 6. Eight channels also let the test reach
  // past the usual four.
  protracker::Module m = SmallModule(1, 8);
  m.at(0, 3, 0) = {428, 1, 0xE, 0x41};  // vibrato waveform
  m.at(0, 4, 5) = {0, 0, 0xE, 0x31};    // glissando
  m.at(0, 5, 7) = {0, 0, 0xE, 0xF2};    // invert loop
  m.at(0, 6, 2) = {0, 0, 0xE, 0x53};    // finetune for one note
  m.samples[1].data.assign(70000, 0);   // longer than the kit takes
  protracker::Conversion converted = protracker::ToAmf(m);
  const char* expected[] = {"row 3, channel 1: E4x",
                            "row 4, channel 6: E3x",
                            "row 5, channel 8: EFx",
                            "row 6, channel 3: E5x",
                            "sample 2",
                            "65,535"};
  // The lines are joined so that the search depends neither on their order nor on how many facts
  // share a line.
  std::string all;
  for (const auto& line : converted.report.losses) all += line + "\n";
  for (const char* e : expected) EXPECT_NE(all.find(e), std::string::npos) << e << " in\n" << all;
  // The long sample is cut at the limit rather than dropped: 65,535 of its 70,000 bytes remain.
  EXPECT_EQ(converted.song.instruments[1].data.size(), 65535u);
  EXPECT_EQ(converted.song.channels, 8);

  // A file that ends inside its samples keeps what it has and says so.
  std::vector<uint8_t> bytes = protracker::Write(SmallModule());
  // Sample data comes last in a ProTracker file, so taking 12 bytes off the end shortens the sine
  // from 32 bytes to 20 and leaves the header still promising 32.
  bytes.resize(bytes.size() - 12);
  protracker::Module cut;
  // The empty string means success: a file cut short is still read, and the shortfall appears
  // later, in the conversion's losses.
  ASSERT_EQ(protracker::Read(bytes, cut), "");
  protracker::Conversion short_one = protracker::ToAmf(cut);
  ASSERT_EQ(short_one.report.losses.size(), 1u);
  EXPECT_NE(short_one.report.losses[0].find("sample 1 (\"sine\"): the file ends after 20 of its 32 bytes"),
            std::string::npos)
      << short_one.report.losses[0];
  EXPECT_EQ(short_one.song.instruments[0].data.size(), 20u);
}

TEST(Converter, TheFileReaderTakesEveryTagAndRefusesOthers) {
  struct Case {
    const char* tag;
    int channels;
  };
  // A channel count of 0 marks a tag that the reader must refuse.
  const Case cases[] = {{"M.K.", 4},  {"M!K!", 4},  {"FLT4", 4}, {"6CHN", 6}, {"8CHN", 8},
                        {"12CH", 12}, {"16CH", 16}, {"17CH", 0}, {"FLT8", 0}, {"XXXX", 0}};
  for (const Case& c : cases) {
    // A refused tag still needs a well-formed file around it, so those cases are written with four
    // channels and the tag alone is at fault.
    protracker::Module m = SmallModule(1, c.channels ? c.channels : 4);
    m.at(0, 0, 0) = {428, 1, 0xC, 0x20};
    std::vector<uint8_t> bytes = protracker::Write(m);
    // The tag stands at byte 1080, after the title (20 bytes), 31 sample headers of 30 bytes, the
    // song length and restart bytes, and 128 positions. Writing over it lets tags be tried that
    // share a channel count, such as the three for four channels.
    std::copy(c.tag, c.tag + 4, bytes.begin() + 1080);
    protracker::Module back;
    std::string problem = protracker::Read(bytes, back);
    if (c.channels == 0) {
      EXPECT_NE(problem.find("none of M.K."), std::string::npos) << c.tag;
      // A refused file leaves no module worth looking at, so the checks on its contents are passed
      // over.
      continue;
    }
    ASSERT_EQ(problem, "") << c.tag;
    EXPECT_EQ(back.channels, c.channels);
    // The cell has a period, a sample, an effect and an argument, so a field lost or shifted in
    // the four packed bytes would show.
    EXPECT_EQ(back.at(0, 0, 0), (Cell{428, 1, 0xC, 0x20}));
    EXPECT_EQ(back.samples[0].data, m.samples[0].data);
    EXPECT_EQ(back.samples[0].loop_length, 32u);
  }
}

// One of our modules, within what ProTracker holds (one effect a row, rates of
// finetune steps, the Amiga's panning), written out and converted back,
// plays the same output byte for byte.
TEST_F(ConverterTest, OurModuleWrittenAsProTrackerAndConvertedBackPlaysTheSame) {
  protracker::Module m = SmallModule(2, 6);
  m.samples[1] = m.samples[0];
  // The second sample has the same data but another finetune and volume, so the output also
  // depends on those surviving the trip.
  m.samples[1].finetune = -3;
  m.samples[1].volume = 64;
  const Cell cells[][4] = {
      {{428, 1, 0x0, 0x37}, {0, 0, 0, 0}, {0, 0, 0xA, 0x01}, {453, 0, 0x3, 0x08}},
      {{320, 2, 0x4, 0x46}, {0, 0, 0xE, 0x91}, {0, 0, 0xC, 0x20}, {0, 0, 0xE, 0xA2}},
      {{0, 0, 0x1, 0x02}, {226, 1, 0x9, 0x01}, {0, 0, 0xE, 0xD2}, {0, 0, 0xF, 0x03}},
  };
  // The first index repeats every 3 rows and the second every 4, so within 12 rows each channel
  // meets all twelve cells, and neighbouring channels are at different places in the cycle.
  for (int p = 0; p < 2; ++p)
    for (int row = 0; row < 64; ++row)
      for (int c = 0; c < 6; ++c) m.at(p, row, c) = cells[(row + c + p) % 3][(row * 7 + c) % 4];
  // The break ends the last position after 41 rows, so the song restarts from a shortened pattern.
  m.at(1, 40, 0) = {0, 0, 0xD, 0x00};
  // Row 1 already sets speed 3 on another channel, and that would carry over into the next pass.
  // Setting 6 here gives row 0 the same length on every pass.
  m.at(0, 0, 5) = {0, 0, 0xF, 0x06};
  protracker::Conversion first = protracker::ToAmf(m);
  ASSERT_TRUE(first.report.losses.empty());
  Play(first.song);
  // A pass is row 0 at 6 ticks and 104 rows at 3, or 318 ticks, so these 654 ticks go through the
  // song twice and into a third pass. The return to the beginning is therefore compared too.
  std::vector<uint8_t> original = Run(6 * 104 + 30);
  // The export reads the module that was just played, so it must come before the teardown and
  // before module_ is cleared.
  protracker::Export exported = protracker::FromAmf(*module_);
  EXPECT_TRUE(exported.differences.empty())
      << exported.differences[0] << " (of " << exported.differences.size() << ")";
  TearDown();
  module_ = nullptr;

  protracker::Module reread;
  // Going through the file's bytes, not just the module in memory, puts the writer's packing and
  // the reader's unpacking into the round trip.
  ASSERT_EQ(protracker::Read(protracker::Write(exported.module), reread), "");
  EXPECT_EQ(reread.channels, 6);
  protracker::Conversion second = protracker::ToAmf(reread);
  Play(second.song);
  std::vector<uint8_t> round_trip = Run(6 * 104 + 30);
  ASSERT_EQ(round_trip.size(), original.size());
  // Comparing inside EXPECT_TRUE keeps a failure from printing two long buffers of sound.
  EXPECT_TRUE(round_trip == original);
}

}  // namespace

namespace {

// modrender on a ProTracker module: the WAV in each card's format, at the
// rate asked for within the card's range, and the song's length and loop.
TEST(Modrender, RendersAProTrackerModuleInTheCardsFormatAndTellsItsLength) {
  content::fs::path dir = content::ScratchDir("modrender");
  content::WriteModule(dir / "two.mod", content::TwoNoteModule());
  struct Case {
    const char* options;
    uint32_t rate;
    int channels, bits;
  };
  // With no options the result is 44100 Hz, stereo, 16 bits. The last case asks for a rate below
  // that card's range and expects the lowest it has, 4000, rather than a refusal.
  const Case cases[] = {{"--card sb", 22050, 1, 8},
                        {"--card sbpro --rate 11025", 11025, 2, 8},
                        {"", 44100, 2, 16},
                        {"--card aria --rate 2000", 4000, 2, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    std::string wav = (dir / "two.wav").string(), said = (dir / "said.txt").string();
    // What the tool prints goes to a file of its own, read back at the end of the case for the
    // length and the loop. The WAV is written to the same path in every case.
    content::Run run = content::Shell(
        content::Tool("modrender") + " " + (dir / "two.mod").string() + " " + wav + " " + c.options, said);
    ASSERT_EQ(run.status, 0) << run.errors;
    std::vector<uint8_t> bytes = content::ReadBytes(wav);
    // A file of 44 bytes or fewer would be a header without sound, and the fixed offsets read next
    // need the whole header.
    ASSERT_GT(bytes.size(), 44u);
    // A WAV header is little-endian, with the channels at byte 22, the rate at 24 and the bits per
    // sample at 34. Three of the rate's four bytes are enough for the rates used here.
    EXPECT_EQ(bytes[22], c.channels);
    EXPECT_EQ(uint32_t(bytes[24] | bytes[25] << 8 | bytes[26] << 16), c.rate);
    EXPECT_EQ(bytes[34], c.bits);
    // 64 rows of 6 ticks at 50 ticks a second: 7.68 s, then the song starts again.
    size_t frames = (bytes.size() - 44) / size_t(c.channels * c.bits / 8);
    // The length must be exact to the frame: at 22050 Hz, 7.68 s is 169,344 frames. A frame is one
    // sample for every channel, 4 bytes in 16-bit stereo.
    EXPECT_EQ(frames, size_t(std::lround(7.68 * c.rate)));
    std::vector<uint8_t> text = content::ReadBytes(said);
    EXPECT_NE(
        std::string(text.begin(), text.end()).find("the song plays 7.68 s, then loops back to pattern 0"),
        std::string::npos);
  }
  // A failed ASSERT returns before this line, so the folder is then not removed here.
  content::fs::remove_all(dir);
}

}  // namespace
