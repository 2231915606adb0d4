// The FastTracker 2 converter on small modules written here, played by the
// kit's player: each effect family's course over a row (volume column,
// effects, E-commands, global volume, key off, tremor, multi retrigger),
// envelopes, fadeout and Lxx baked into the channel's volume and panning, sample
// maps split into instruments, the song's order with patterns of other
// lengths than 64 rows, and the form in which losses are reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "lib/tracker/xm_to_amf.h"
#include "tracker_trace.h"
#include "xm_fixture.h"

namespace {

using xm::Cell;
using xmfixture::At;
using xmfixture::kC4;
using xmfixture::kD4;

using XmConverterTest = TrackerTrace;
using Ticks = std::vector<Tick>;

// Looks for the text anywhere in a line, since report lines also carry the place and further
// details around the kind.
bool Has(const std::vector<std::string>& lines, const std::string& part) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

TEST_F(XmConverterTest, EachEffectFamilyRunsItsCourseOverTheRowOnThePlayer) {
  // Row 0 plays C-4 (the kit's note 60, period 428) at volume 40; the effect
  // is on row 1, whose six ticks are traced.
  struct Case {
    const char* name;
    Cell cell;
    std::vector<int> periods, volumes;  // per tick; empty: not looked at
    // Left empty for cases whose lists say enough. It gets the six ticks of row 1, with index 0 as
    // the row's first tick.
    std::function<void(const Ticks&)> check = nullptr;
    const char* approximated = nullptr;  // the kind the report must name, if any
    int tolerance = 0;                   // on the volumes
    // Selects the period table: the same 1xx with value 4 ends the row at 398 on the linear table
    // and at 408 on the Amiga one.
    bool amiga = false;
    // The 9xx case starts 256 bytes into the sample, which the default 32 points could not hold,
    // so it asks for 1024.
    size_t points = 32;  // of the looping sine
  };
  // The values of a row on which nothing happens, for the cases that change just the other
  // quantity.
  const std::vector<int> plain(6, 428), full(6, 40);
  // Builds a check of the row's first tick. The kit's panning runs from -63 at the left to 63 at
  // the right in these cases.
  auto panning_is = [](int want) {
    return [want](const Ticks& t) { EXPECT_EQ(t[0].channel.Panning, want); };
  };
  // A cell holds note, instrument, volume column, effect and value. On the linear table a slide of
  // 4 moves 16 units a tick, 80 over the five ticks after the first, or 1.25 semitones: 428
  // becomes 398 going up and 460 going down. The 32 periods down do not divide by five ticks, so 2
  // are taken at once and 6 on each later tick. Fine slides act once: E13 moves 12 units, giving
  // 423, and X13 moves 3, giving 427.
  const Case cases[] = {
      {"volume column: set volume", {0, 0, 0x30, 0, 0}, plain, std::vector<int>(6, 32)},
      {"volume column: slide down", {0, 0, 0x62, 0, 0}, plain, {40, 38, 36, 34, 32, 30}},
      {"volume column: slide up", {0, 0, 0x73, 0, 0}, plain, {40, 43, 46, 49, 52, 55}},
      {"volume column: fine slide down", {0, 0, 0x83, 0, 0}, plain, std::vector<int>(6, 37)},
      {"volume column: fine slide up", {0, 0, 0x93, 0, 0}, plain, std::vector<int>(6, 43)},
      {"volume column: panning", {0, 0, 0xCF, 0, 0}, plain, full, panning_is(56)},
      {"volume column: panning slide", {0, 0, 0xE4, 0, 0}, plain, full, nullptr, "panning within a row"},
      {"volume column: vibrato speed and depth (4xy sets the speed)",
       {0, 0, 0xB8, 0x4, 0x40},
       {},
       full,
       [](const Ticks& t) {
         // The first tick must still be at the plain period; the swing shows from a later one. Its
         // exact course is left open, which is why the list of periods is empty.
         EXPECT_EQ(t[0].channel.OutputPeriod, 428);
         EXPECT_NE(t[2].channel.OutputPeriod, 428);
       }},
      {"volume column: tone portamento to D-4", {kD4, 0, 0xF1, 0, 0}, {428, 403, 381, 381, 381, 381}, full},
      {"0xy arpeggio", {0, 0, 0, 0x0, 0x47}, {428, 339, 285, 428, 339, 285}, full},
      {"1xx portamento up, linear table", {0, 0, 0, 0x1, 0x04}, {428, 422, 416, 410, 404, 398}, full},
      {"1xx portamento up, Amiga table",
       {0, 0, 0, 0x1, 0x04},
       {428, 424, 420, 416, 412, 408},
       full,
       nullptr,
       nullptr,
       0,
       true},
      {"2xx portamento down, linear table", {0, 0, 0, 0x2, 0x04}, {430, 436, 442, 448, 454, 460}, full},
      {"3xx tone portamento to D-4",
       {kD4, 0, 0, 0x3, 0x10},
       {428, 403, 381, 381, 381, 381},
       full,
       [](const Ticks& t) { EXPECT_EQ(t[5].channel.Starts, t[0].channel.Starts) << "no restart"; }},
      {"4xy vibrato",
       {0, 0, 0, 0x4, 0x48},
       {},
       full,
       [](const Ticks& t) {
         EXPECT_EQ(t[0].channel.OutputPeriod, 428);
         EXPECT_NE(t[2].channel.OutputPeriod, 428);
       }},
      {"5xy tone portamento (no speed yet) and volume slide",
       {kD4, 0, 0, 0x5, 0x02},
       plain,
       {40, 38, 36, 34, 32, 30}},
      {"6xy vibrato (no depth yet) and volume slide", {0, 0, 0, 0x6, 0x20}, plain, {40, 42, 44, 46, 48, 50}},
      {"7xy tremolo",
       {0, 0, 0, 0x7, 0x48},
       plain,
       {},
       [](const Ticks& t) {
         // The tremolo is looked for in the volume that is put out, unchanged on the first tick
         // and moved by the third.
         EXPECT_EQ(t[0].channel.OutputVolume, 40);
         EXPECT_NE(t[2].channel.OutputVolume, 40);
       }},
      {"8xx panning, right", {0, 0, 0, 0x8, 0xFF}, plain, full, panning_is(63)},
      {"8xx panning, left", {0, 0, 0, 0x8, 0x00}, plain, full, panning_is(-63)},
      {"9xx sample offset",
       {kC4, 0, 0, 0x9, 0x01},
       plain,
       full,
       [](const Ticks& t) { EXPECT_EQ(t[0].channel.Offset, 256u); },
       nullptr,
       0,
       false,
       1024},
      {"Axy volume slide down", {0, 0, 0, 0xA, 0x02}, plain, {40, 38, 36, 34, 32, 30}},
      {"Axy volume slide up", {0, 0, 0, 0xA, 0x30}, plain, {40, 43, 46, 49, 52, 55}},
      {"Cxx volume", {0, 0, 0, 0xC, 0x10}, plain, std::vector<int>(6, 16)},
      {"E1x fine portamento up", {0, 0, 0, 0xE, 0x13}, std::vector<int>(6, 423), full},
      {"E2x fine portamento down", {0, 0, 0, 0xE, 0x23}, std::vector<int>(6, 433), full},
      {"X1x extra fine portamento up", {0, 0, 0, 0x21, 0x13}, std::vector<int>(6, 427), full},
      {"X2x extra fine portamento down", {0, 0, 0, 0x21, 0x23}, std::vector<int>(6, 429), full},
      {"E9x retrigger every 2 ticks",
       {0, 0, 0, 0xE, 0x92},
       plain,
       full,
       [](const Ticks& t) { EXPECT_EQ(uint8_t(t[5].channel.Starts - t[0].channel.Starts), 2); }},
      {"EAx fine volume slide up", {0, 0, 0, 0xE, 0xA3}, plain, std::vector<int>(6, 43)},
      {"EBx fine volume slide down", {0, 0, 0, 0xE, 0xB3}, plain, std::vector<int>(6, 37)},
      {"ECx note cut at tick 3", {0, 0, 0, 0xE, 0xC3}, plain, {40, 40, 40, 0, 0, 0}},
      {"EDx note delay to tick 2", {kD4, 0, 0, 0xE, 0xD2}, {428, 428, 381, 381, 381, 381}, full},
      {"EEx pattern delay of a row",
       {0, 0, 0, 0xE, 0xE1},
       plain,
       full,
       [](const Ticks& t) { EXPECT_EQ(t[5].song.Row, 1); }},
      {"Fxx speed", {0, 0, 0, 0xF, 0x03}, {}, {}, [](const Ticks& t) { EXPECT_EQ(t[0].song.Speed, 3); }},
      {"Fxx tempo", {0, 0, 0, 0xF, 0x96}, {}, {}, [](const Ticks& t) { EXPECT_EQ(t[0].song.Tempo, 150); }},
      {"Gxx global volume", {0, 0, 0, 0x10, 0x20}, plain, std::vector<int>(6, 20)},
      {"Hxy global volume slide down",
       {0, 0, 0, 0x11, 0x02},
       plain,
       {40, 39, 38, 36, 35, 34},
       nullptr,
       nullptr,
       1},
      {"Kxx key off at tick 3, no envelope", {0, 0, 0, 0x14, 0x03}, plain, {40, 40, 40, 0, 0, 0}},
      {"Pxy panning slide", {0, 0, 0, 0x19, 0xF0}, plain, full, nullptr, "panning within a row"},
      {"Rxy multi retrigger every 2 ticks, volume - 1",
       {0, 0, 0, 0x1B, 0x12},
       plain,
       {40, 40, 39, 39, 38, 38},
       [](const Ticks& t) { EXPECT_EQ(uint8_t(t[5].channel.Starts - t[0].channel.Starts), 2); },
       nullptr,
       2},
      {"Txy tremor, 2 ticks on and 2 off", {0, 0, 0, 0x1D, 0x11}, plain, {}, nullptr, "volume within a row"},
  };
  // Each case builds, converts and plays a module of its own, so no effect memory or slide carries
  // over to the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    xm::Module m = xmfixture::SmallModule();
    m.instruments[0].samples[0] = xmfixture::Sine(c.points);
    m.linear = !c.amiga;
    // The indices are pattern, row and channel. The note is on row 0 so that the effect on row 1
    // meets a note already sounding.
    At(m, 0, 0, 0) = {kC4, 1, 0, 0, 0};
    At(m, 0, 1, 0) = c.cell;
    protracker::Conversion converted = xm::ToAmf(m);
    // Nothing may be lost in any case, not even where the course is approximated; a case without a
    // named approximation must report none.
    EXPECT_TRUE(converted.report.losses.empty()) << converted.report.Summary();
    if (c.approximated)
      EXPECT_TRUE(Has(converted.report.approximations, c.approximated)) << converted.report.Summary();
    else
      EXPECT_TRUE(converted.report.approximations.empty()) << converted.report.Summary();
    Play(converted.song);
    // Plays the six ticks of row 0 unrecorded, so the next tick is the first of row 1.
    Run(6);
    Ticks row;
    for (int tick = 0; tick < 6; ++tick) {
      Run(1);
      row.push_back({PlayerSong(), PlayerChannel(0)});
    }
    for (size_t i = 0; i < c.periods.size(); ++i)
      EXPECT_EQ(row[i].channel.OutputPeriod, c.periods[i]) << "tick " << i;
    // With the default tolerance of 0 the volume must match exactly. The global volume slide needs
    // 1 for rounding: 40 * 62 / 64 is 38.75 on its second tick, where the list says 39.
    for (size_t i = 0; i < c.volumes.size(); ++i)
      EXPECT_NEAR(row[i].channel.OutputVolume, c.volumes[i], c.tolerance) << "tick " << i;
    if (c.check) c.check(row);
    // Frees the module and stops the mixer before the next case, which writes its song to the same
    // path and starts the player again.
    Stop();
  }
}

TEST_F(XmConverterTest, AnEffectWithoutItsValueTakesTheLastOne) {
  // C-4 on row 0; the effect with its value on row 1, without it on row 2, whose ticks are
  // traced. 1xx goes on from where row 1 ended (398, by 3 at once and 5 a tick, to 370: where
  // FastTracker 2's slide of 16 a tick on the linear table ends the row); 3xx keeps its speed
  // of 6 periods a tick and its goal, D-4.
  struct Case {
    const char* name;
    Cell given, again;
    std::vector<int> periods, volumes;
  };
  // The lists are for row 2 and build on row 1. Axy has already gone from 40 to 30 there and goes
  // on to 20. EAx adds 3 on both rows, giving 46, and EBx takes 3 twice, giving 34. E1x has moved
  // 24 units in total, from 428 to 419. For 3xx the last step from 386 would reach 380 and is
  // stopped at the goal, 381.
  const Case cases[] = {
      {"Axy", {0, 0, 0, 0xA, 0x02}, {0, 0, 0, 0xA, 0x00}, std::vector<int>(6, 428), {30, 28, 26, 24, 22, 20}},
      {"EAx", {0, 0, 0, 0xE, 0xA3}, {0, 0, 0, 0xE, 0xA0}, std::vector<int>(6, 428), std::vector<int>(6, 46)},
      {"EBx", {0, 0, 0, 0xE, 0xB3}, {0, 0, 0, 0xE, 0xB0}, std::vector<int>(6, 428), std::vector<int>(6, 34)},
      {"E1x", {0, 0, 0, 0xE, 0x13}, {0, 0, 0, 0xE, 0x10}, std::vector<int>(6, 419), std::vector<int>(6, 40)},
      {"1xx",
       {0, 0, 0, 0x1, 0x04},
       {0, 0, 0, 0x1, 0x00},
       {395, 390, 385, 380, 375, 370},
       std::vector<int>(6, 40)},
      {"3xx",
       {kD4, 0, 0, 0x3, 0x04},
       {0, 0, 0, 0x3, 0x00},
       {398, 392, 386, 381, 381, 381},
       std::vector<int>(6, 40)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    xm::Module m = xmfixture::SmallModule();
    At(m, 0, 0, 0) = {kC4, 1, 0, 0, 0};
    At(m, 0, 1, 0) = c.given;
    At(m, 0, 2, 0) = c.again;
    Play(xm::ToAmf(m).song);
    // Twelve ticks are rows 0 and 1 at speed 6; the loop then reads row 2 from its first tick.
    Run(12);
    for (size_t i = 0; i < 6; ++i) {
      Run(1);
      EXPECT_EQ(PlayerChannel(0).OutputPeriod, c.periods[i]) << "tick " << i;
      EXPECT_EQ(PlayerChannel(0).OutputVolume, c.volumes[i]) << "tick " << i;
    }
    Stop();
  }
}

TEST_F(XmConverterTest, TheSongStartsAtTheHeadersSpeedAndBpm) {
  struct Case {
    int speed, bpm;
    int played_speed, played_tempo;
  };
  // A speed outside 1..31 is 6; a BPM is taken within 32..255, and 32 (12.8 ticks a second)
  // plays as the kit's tempo 33 (13 ticks a second), the nearest.
  const Case cases[] = {{3, 150, 3, 150}, {6, 125, 6, 125}, {0, 1000, 6, 255}, {31, 20, 31, 33}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.speed) + ", " + std::to_string(c.bpm));
    xm::Module m = xmfixture::SmallModule();
    m.speed = c.speed;
    m.bpm = c.bpm;
    Play(xm::ToAmf(m).song);
    // One tick is enough: the starting speed and tempo must be in force before an effect could
    // change them, and the module sets none in its rows.
    Run(1);
    EXPECT_EQ(PlayerSong().Speed, c.played_speed);
    EXPECT_EQ(PlayerSong().Tempo, c.played_tempo);
    Stop();
  }
}

// The player is given no envelope to run, so the converter has to turn the envelopes into volume
// and panning commands; the test reads the outcome in the channel's state.
TEST_F(XmConverterTest, EnvelopesAndFadeoutAreBakedIntoTheVolumeTickByTick) {
  // C-4 on row 0 at volume 40; a key off on row 2. Two rows (12 ticks) traced from each.
  struct Case {
    const char* name;
    xm::Envelope volume, panning;
    uint16_t fadeout;
    std::vector<int> from_note, from_key_off;  // output volumes
    std::vector<int> panning_at_rows;          // the kit's panning on rows 0..3
    Cell row_1 = {};
  };
  // A negative `sustain` means no sustain point. The index is raised to 0 then, so that -1 does
  // not wrap to 255 in the byte.
  auto envelope = [](std::vector<xm::Envelope::Point> points, int sustain = -1) {
    xm::Envelope e;
    e.on = true;
    e.points = points;
    e.sustains = sustain >= 0;
    e.sustain = uint8_t(std::max(sustain, 0));
    return e;
  };
  // The falling envelope loses 8 of 64 a tick, so volume 40 falls by 5 a tick and is 0 at tick 8.
  // A fadeout of 4096 also takes an eighth a tick. Panning is twice the distance from the middle,
  // 32, held to 63: on row 1 the envelope is at 48, which gives 32. With Lxx the fall starts again
  // at tick 6, so the key off at tick 12 finds volume 10. Without a volume envelope the key off
  // silences the note at once.
  const Case cases[] = {
      {"a falling volume envelope, whole volume slides",
       envelope({{0, 64}, {8, 0}}),
       {},
       0,
       {40, 35, 30, 25, 20, 15, 10, 5, 0, 0, 0, 0},
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       {}},
      {"a sustained envelope held until the key off, then the fadeout",
       envelope({{0, 64}, {2, 64}}, 1),
       {},
       4096,
       std::vector<int>(12, 40),
       {40, 35, 30, 25, 20, 15, 10, 5, 0, 0, 0, 0},
       {}},
      {"a panning envelope, set at each row's start",
       {},
       envelope({{0, 32}, {12, 64}, {24, 0}}),
       0,
       std::vector<int>(12, 40),
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       {0, 32, 63, 0}},
      {"Lxx sends the envelope back to its start",
       envelope({{0, 64}, {8, 0}}),
       {},
       0,
       {40, 35, 30, 25, 20, 15, 40, 35, 30, 25, 20, 15},
       {10, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       {},
       {0, 0, 0, 0x15, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    xm::Module m = xmfixture::SmallModule();
    m.instruments[0].volume_envelope = c.volume;
    m.instruments[0].panning_envelope = c.panning;
    m.instruments[0].fadeout = c.fadeout;
    // 128 is the middle of the sample's panning range, so the panning read below comes from the
    // envelope alone.
    m.instruments[0].samples[0].panning = 128;
    At(m, 0, 0, 0) = {kC4, 1, 0, 0, 0};
    At(m, 0, 1, 0) = c.row_1;
    // Row 2 begins at tick 12, which is why the second half of the trace is compared with the list
    // from the key off.
    At(m, 0, 2, 0) = {xm::kKeyOff, 0, 0, 0, 0};
    protracker::Conversion converted = xm::ToAmf(m);
    Play(converted.song);
    Ticks first;
    // Four rows of six ticks, recorded from the note's first tick.
    for (int tick = 0; tick < 24; ++tick) {
      Run(1);
      first.push_back({PlayerSong(), PlayerChannel(0)});
    }
    for (size_t i = 0; i < 12; ++i) {
      EXPECT_EQ(first[i].channel.OutputVolume, c.from_note[i]) << "tick " << i << " from the note";
      EXPECT_EQ(first[12 + i].channel.OutputVolume, c.from_key_off[i]) << "tick " << i << " from the key off";
    }
    // Panning is compared on the first tick of a row, where the converter sets it; `r * 6` is that
    // tick. A difference of 1 is allowed for rounding.
    for (size_t r = 0; r < c.panning_at_rows.size(); ++r)
      EXPECT_NEAR(first[r * 6].channel.Panning, c.panning_at_rows[r], 1) << "row " << r;
    Stop();
  }
}

TEST_F(XmConverterTest, EachSampleOfASampleMapBecomesAnInstrumentOfItsOwn) {
  // Instrument 1 plays sample 1 below C-4 and sample 2 from it; its third
  // sample is in no note's range. Instrument 2 has one sample.
  xm::Module m = xmfixture::SmallModule();
  xm::Instrument& split = m.instruments[0];
  // The samples have different lengths so that the converted instruments can be told apart by
  // their data.
  split.samples.push_back(xmfixture::Sine(64));
  split.samples.push_back(xmfixture::Sine(16));
  split.samples[1].relative_note = -12;
  // Cell notes count from 1, the map from 0: C-4 is note 49 in a cell and entry 48 here.
  for (int n = 48; n < xm::kNotes; ++n) split.sample_map[size_t(n)] = 1;
  // Adding an element may move the instruments in memory, so `split` must not be used from here
  // on.
  m.instruments.push_back(m.instruments[0]);
  // The copy keeps its first sample, and its map is reset so that no note still points to a sample
  // that is gone.
  m.instruments[1].samples.resize(1);
  m.instruments[1].sample_map.fill(0);
  At(m, 0, 0, 0) = {37, 1, 0, 0, 0};   // C-3: sample 1
  At(m, 0, 1, 0) = {kC4, 0, 0, 0, 0};  // C-4 of the same instrument: sample 2, an octave down
  At(m, 0, 2, 0) = {kC4, 2, 0, 0, 0};  // instrument 2
  // Instrument 1's second sample again; then instrument 2 named without a note, and a tone
  // portamento: the sample playing slides on.
  At(m, 0, 3, 0) = {kC4, 1, 0, 0, 0};
  At(m, 0, 4, 0) = {0, 2, 0, 0, 0};
  At(m, 0, 5, 0) = {kD4, 0, 0, 0x3, 0x10};
  protracker::Conversion converted = xm::ToAmf(m);
  // Two samples of instrument 1 that notes can reach and one of instrument 2 make three; the
  // unmapped sample gets no instrument.
  ASSERT_EQ(converted.song.instruments.size(), 3u);
  // The second instrument must hold the 64-point sine, which shows that samples keep their order
  // and the 16-point one was left out.
  EXPECT_EQ(converted.song.instruments[1].data.size(), 64u);
  Play(converted.song);
  // C-4 is the kit's note 60, and the relative note of -12 makes it 48 on the second sample. On
  // row 4 the instrument number alone must not switch the sample. On row 5 the goal D-4 is 62,
  // lowered in the same way to 50.
  const std::vector<std::pair<int, int>> wanted = {{0, 48}, {1, 48}, {2, 60},
                                                   {1, 48}, {1, 48}, {1, 50}};  // instrument, note
  for (size_t row = 0; row < wanted.size(); ++row) {
    // Reads the state on the row's first tick; the five ticks after the checks complete the row.
    Run(1);
    EXPECT_EQ(PlayerChannel(0).Instrument, wanted[row].first) << "row " << row;
    EXPECT_EQ(PlayerChannel(0).Note, wanted[row].second) << "row " << row;
    Run(5);
  }
}

TEST_F(XmConverterTest, PatternsOfAnyLengthArePlayedOutWithTheirBreaksAndJumps) {
  // Pattern 0 has 100 rows: 64 + 36 of ours. Pattern 1 has 16 rows and
  // breaks at row 3 into row 5 of position 2 (pattern 0 again), which jumps back to position 1 at row 10.
  xm::Module m = xmfixture::SmallModule(1, 2, 100);
  // 16 rows of two channels need 32 cells.
  m.patterns.push_back({16, std::vector<Cell>(32)});
  m.orders = {0, 1, 0};
  At(m, 0, 0, 0) = {kC4, 1, 0, 0, 0};
  // Pattern 0 is played at positions 0 and 2, so this jump ends both visits.
  At(m, 0, 10, 1) = {0, 0, 0, 0xB, 1};
  At(m, 1, 3, 1) = {0, 0, 0, 0xD, 0x05};
  protracker::Conversion converted = xm::ToAmf(m);
  // Position 0: rows 0..10 (a jump on row 10); position 1: rows 0..3; position 2: rows 5..10; back to
  // position 1.
  ASSERT_EQ(converted.song.patterns.size(), 3u);
  // The jump goes back to position 1, whose converted pattern has number 1, so the song repeats
  // from there and not from the start.
  EXPECT_EQ(converted.loop_pattern, 1);
  Play(converted.song);
  // Rows 0 to 10 take 66 ticks, so this stops on the last tick before the jump; one more tick must
  // show the next pattern.
  Run(6 * 11);
  EXPECT_EQ(PlayerSong().Pattern, 0);
  Run(1);
  EXPECT_EQ(PlayerSong().Pattern, 1);
  // Pattern 1 plays four rows. One of their 24 ticks has already run, so this ends on the first
  // tick of position 2.
  Run(6 * 4);
  EXPECT_EQ(PlayerSong().Pattern, 2);
  // Position 2 enters at row 5 and leaves after row 10, six rows, which again ends on the first
  // tick of the following pattern.
  Run(6 * 6);
  EXPECT_EQ(PlayerSong().Pattern, 1);

  xm::Module tall = xmfixture::SmallModule(1, 2, 100);
  At(tall, 0, 0, 0) = {kC4, 1, 0, 0, 0};
  protracker::Conversion long_one = xm::ToAmf(tall);
  ASSERT_EQ(long_one.song.patterns.size(), 2u) << "100 rows: 64 and 36";
  // The second index is the channel. Rows 64 to 99 of the source are rows 0 to 35 here, so the
  // event looked for is on the last row that is played.
  const auto& second = long_one.song.patterns[1][0];
  EXPECT_TRUE(std::any_of(second.begin(), second.end(),
                          [](const amfsong::Event& e) { return e.command == 0x8D && e.row == 35; }));
}

// Each unsupported feature is placed on a row of its own, so the lines show how places are
// counted: positions, patterns and rows from 0, channels and instruments from 1.
TEST(XmConverter, WhatCannotBeCarriedIsReportedInTheOneForm) {
  xm::Module m = xmfixture::SmallModule();
  m.instruments[0].vibrato_depth = 4;
  m.instruments[0].vibrato_rate = 8;
  At(m, 0, 0, 0) = {kC4, 1, 0, 0, 0};
  At(m, 0, 1, 1) = {0, 0, 0, 0xE, 0x31};
  At(m, 0, 2, 0) = {0, 0, 0, 0xE, 0x52};
  At(m, 0, 3, 1) = {0, 0, 0, 0x16, 0x00};  // M: no effect of FastTracker 2
  At(m, 0, 4, 0) = {0, 0, 0, 0x1D, 0x11};
  protracker::Conversion converted = xm::ToAmf(m);
  const std::vector<std::string> lost = {
      "instrument 1 (\"sine\"): auto-vibrato: the notes play without it",
      "position 0 (pattern 0), row 1, channel 2: E3x (glissando): tone portamento slides smoothly",
      "position 0 (pattern 0), row 2, channel 1: E5x (finetune for one note): the sample's finetune holds",
      "position 0 (pattern 0), row 3, channel 2: effect M (none of FastTracker 2's): not carried",
  };
  // Compares text and order: the instrument's loss comes first, then those of the pattern by row.
  EXPECT_EQ(converted.report.losses, lost);
  ASSERT_EQ(converted.report.approximations.size(), 1u);
  // Searching backwards from position 0 can match at the start alone, so this tests the beginning
  // of the line and leaves the rest of its wording open.
  EXPECT_EQ(converted.report.approximations[0].rfind(
                "position 0 (pattern 0), row 4, channel 1: volume within a row", 0),
            0u)
      << converted.report.approximations[0];
  // The summary drops the places and counts the lines of each kind. The kinds are in character
  // order, where capitals precede small letters, so E5x comes before auto-vibrato.
  EXPECT_EQ(
      converted.report.Summary(),
      "4 not carried (E3x (glissando) x1, E5x (finetune for one note) x1, auto-vibrato x1, effect M (none of "
      "FastTracker 2's) x1), 1 approximated (volume within a row (envelope, tremor, fadeout, global volume) "
      "x1)");
}

}  // namespace
