// The Scream Tracker 3 reader and converter on small modules written here
// (s3m_writer.h): each effect family's course on the kit's player, the
// effect memory ST3 shares, the samples of every stored format in the kit's
// form, the song's order with its skip and end markers, jumps, breaks and
// loops, the reader's refusals, the report of what is not carried, and the
// tools on a module file.
#include "lib/tracker/s3m.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "content_fixture.h"
#include "lib/tracker/convert.h"
#include "lib/tracker/files.h"
#include "lib/tracker/s3m_to_amf.h"
#include "s3m_writer.h"
#include "tracker_trace.h"

namespace {

using s3m::Cell;

// Notes as the format packs them: the octave in the high four bits, the semitone in the low four.
// D4 is thus 0x42, two semitones above C4.
constexpr uint8_t C4 = 0x40, D4 = 0x42, C6 = 0x60;

// Effects by letter.
constexpr uint8_t Fx(char letter) { return uint8_t(letter - 'A' + 1); }

// Four channels, one pattern; instrument 1 a looping 32-byte sine cycle of
// volume 40, stored 8-bit signed.
s3m_writer::File SmallFile(int patterns = 1) {
  s3m_writer::File f;
  s3m_writer::Enable(f, 4);
  s3m_writer::Sample sine;
  sine.name = "sine";
  // 32 samples a cycle make 1024 samples exactly 32 cycles, so the loop joins without a click.
  // Negative values are stored in two's complement: -100 becomes the byte 156.
  for (int i = 0; i < 1024; ++i)
    sine.bytes.push_back(uint8_t(int8_t(std::lround(100 * std::sin(i * M_PI / 16)))));
  // Leaves room on both sides for the volume slides below, which reach 55 upwards and 0 downwards
  // without being clipped halfway.
  sine.volume = 40;
  sine.loop = true;
  // The end is exclusive: 1024 loops the whole sample.
  sine.loop_end = 1024;
  f.samples.push_back(sine);
  // The order list plays each pattern once, in sequence; tests that need another order replace it.
  for (int p = 0; p < patterns; ++p) {
    f.orders.push_back(uint8_t(p));
    f.AddPattern();
  }
  return f;
}

// Goes through the file's bytes rather than handing over the writer's structure, so whatever a
// test puts in the file has to survive being stored and parsed too.
protracker::Conversion Converted(const s3m_writer::File& f) {
  return protracker::ConvertS3m("fixture.s3m", s3m_writer::Write(f));
}

// The volume column stays empty, so a note with an instrument sounds at the instrument's own
// volume. Effect 0 means none, since the letters count from 1.
Cell Note(uint8_t note, uint8_t instrument = 0, uint8_t effect = 0, uint8_t param = 0) {
  return {note, instrument, s3m::kNoVolume, effect, param};
}
// With neither note nor instrument in the cell, the effect acts on the note already sounding.
Cell Effect(char letter, uint8_t param) { return {s3m::kNoNote, 0, s3m::kNoVolume, Fx(letter), param}; }

using S3mConverterTest = TrackerTrace;

// Every case is a module of its own, converted and played from the start, so no effect memory
// passes from one case to the next. The expected numbers are what the player puts out, in the
// kit's periods and volumes, not what the converter writes.
TEST_F(S3mConverterTest, EachEffectFamilyRunsItsCourseOverTheRowOnThePlayer) {
  // Row 0 plays C-4 (our period 428) with instrument 1 (volume 40); row 1
  // holds `before`, row 2 the effect, whose six ticks are traced on channel 1.
  using Trace = std::vector<Tick>;
  struct Case {
    const char* name;
    Cell cell;
    // Compared with the output values, which include passing changes such as vibrato and arpeggio,
    // not with the base period and volume.
    std::vector<int> periods, volumes;  // per tick; empty: not looked at
    // For what two lists of numbers cannot show: restarts, panning, the sample offset, speed and
    // tempo, or a range instead of an exact value.
    std::function<void(const Trace&)> check = nullptr;
    // Gives the effect something to remember or go on with. D04 here takes the volume from 40 to
    // 20 over row 1, so D00 on row 2 starts at 20 and ends at 0.
    Cell before = {};
    // Runs after the cells are placed, so it can change the header, the instrument or the note of
    // row 0.
    std::function<void(s3m_writer::File&)> adjust = nullptr;
  };
  // What a case expects of the side its effect must leave alone.
  const std::vector<int> plain(6, 428), full(6, 40);
  auto same = [](int v) { return std::vector<int>(6, v); };
  // Ordinary slides skip tick 0, so a row of six ticks makes five steps: D30 goes from 40 to 40 +
  // 5 * 3 = 55. Fine slides act once, at tick 0, and hold for the row. Tone portamento stops at
  // its target: G10 steps 428, 412, 396 and then 381, the period of D-4, where a full step of 16
  // would give 380.
  const Case cases[] = {
      {"Axx speed", Effect('A', 3), {}, {}, [](const Trace& t) { EXPECT_EQ(t[0].song.Speed, 3); }},
      {"Dx0 volume slide up", Effect('D', 0x30), plain, {40, 43, 46, 49, 52, 55}},
      {"D0y volume slide down", Effect('D', 0x04), plain, {40, 36, 32, 28, 24, 20}},
      {"DxF fine volume slide up", Effect('D', 0x4F), plain, same(44)},
      {"DFy fine volume slide down", Effect('D', 0xF4), plain, same(36)},
      {"D00 takes the last parameter",
       Effect('D', 0x00),
       plain,
       {20, 16, 12, 8, 4, 0},
       nullptr,
       Effect('D', 0x04)},
      {"D0y on tick 0 as well, with fast volume slides",
       Effect('D', 0x04),
       plain,
       {36, 32, 28, 24, 20, 16},
       nullptr,
       {},
       [](s3m_writer::File& f) { f.flags = 0x40; }},
      {"Exx portamento down", Effect('E', 0x04), {428, 432, 436, 440, 444, 448}, full},
      {"Fxx portamento up", Effect('F', 0x04), {428, 424, 420, 416, 412, 408}, full},
      {"F00 takes E's parameter: ST3 shares it",
       Effect('F', 0x00),
       {448, 444, 440, 436, 432, 428},
       full,
       nullptr,
       Effect('E', 0x04)},
      {"EFx fine portamento down", Effect('E', 0xF2), same(430), full},
      {"FFx fine portamento up", Effect('F', 0xF2), same(426), full},
      {"EEx extra-fine portamento down, four of which make one period", Effect('E', 0xE4), same(429), full},
      {"EEx of half a period twice: one period over the two rows", Effect('E', 0xE2), same(429), full,
       nullptr, Effect('E', 0xE2)},
      {"Exx at twice the C4 speed slides twice our periods",
       Effect('E', 0x04),
       {428, 436, 444, 452, 460, 468},
       full,
       nullptr,
       {},
       [](s3m_writer::File& f) { f.samples[0].c2spd = 16726; }},
      {"Exx on a note of octave 6: its instrument an octave down at twice the rate",
       Effect('E', 0x04),
       {214, 222, 230, 238, 246, 254},
       full,
       nullptr,
       {},
       [](s3m_writer::File& f) { f.at(0, 0, 0).note = C6; }},
      {"Gxx tone portamento to D-4",
       Note(D4, 0, Fx('G'), 0x10),
       {428, 412, 396, 381, 381, 381},
       full,
       [](const Trace& t) { EXPECT_EQ(t[5].channel.Starts, t[0].channel.Starts) << "no restart"; }},
      {"Hxy vibrato",
       Effect('H', 0x48),
       {},
       full,
       [](const Trace& t) {
         // The wave starts at its centre, so tick 0 still has the plain period; by tick 2 it must
         // have moved clearly away.
         EXPECT_EQ(t[0].channel.OutputPeriod, 428);
         EXPECT_GT(std::abs(t[2].channel.OutputPeriod - 428), 2);
       }},
      {"Uxy fine vibrato, a quarter as deep",
       Effect('U', 0x48),
       {},
       full,
       [](const Trace& t) {
         // A quarter of 15 is just under 4, hence the upper bound. The lower bound makes sure
         // there is any vibrato at all.
         int deepest = 0;
         for (const Tick& k : t) deepest = std::max(deepest, std::abs(k.channel.OutputPeriod - 428));
         EXPECT_TRUE(deepest > 0 && deepest <= 4) << deepest << ", Hxy of the same digits: 15";
       }},
      {"Jxy arpeggio", Effect('J', 0x47), {428, 339, 285, 428, 339, 285}, full},
      {"Kxy vibrato on and volume slide",
       Effect('K', 0x02),
       {},
       {40, 38, 36, 34, 32, 30},
       [](const Trace& t) { EXPECT_NE(t[2].channel.OutputPeriod, t[2].channel.Period); },
       Effect('H', 0x48)},
      {"Lxy tone portamento on and volume slide",
       Effect('L', 0x02),
       {408, 404, 400, 396, 392, 388},
       {40, 38, 36, 34, 32, 30},
       nullptr,
       Note(D4, 0, Fx('G'), 0x04)},
      {"Oxx sample offset", Note(C4, 0, Fx('O'), 0x01), plain, full,
       [](const Trace& t) { EXPECT_EQ(t[0].channel.Offset, 256u); }},
      {"Qxy retrigger every 2 ticks", Effect('Q', 0x02), plain, full,
       [](const Trace& t) { EXPECT_EQ(uint8_t(t[5].channel.Starts - t[1].channel.Starts), 2); }},
      {"Rxy tremolo",
       Effect('R', 0x48),
       plain,
       {},
       [](const Trace& t) {
         // As with vibrato, the first tick is at the centre of the wave, and only later ticks
         // differ from the volume of 40.
         EXPECT_EQ(t[0].channel.OutputVolume, 40);
         EXPECT_NE(t[2].channel.OutputVolume, 40);
       }},
      {"S8x panning, right", Effect('S', 0x8F), plain, full,
       [](const Trace& t) { EXPECT_EQ(t[0].channel.Panning, 63); }},
      {"Xxx panning, left", Effect('X', 0x00), plain, full,
       [](const Trace& t) { EXPECT_EQ(t[0].channel.Panning, -63); }},
      {"SCx note cut at tick 3", Effect('S', 0xC3), plain, {40, 40, 40, 0, 0, 0}},
      {"SDx note delay to tick 2", Note(D4, 0, Fx('S'), 0xD2), {428, 428, 381, 381, 381, 381}, full},
      {"SEx pattern delay of a row", Effect('S', 0xE1), plain, full,
       [](const Trace& t) { EXPECT_EQ(t[5].song.Row, 2); }},
      {"Txx tempo", Effect('T', 0x96), {}, {}, [](const Trace& t) { EXPECT_EQ(t[0].song.Tempo, 150); }},
      {"a volume in the volume column", Cell{s3m::kNoNote, 0, 20, 0, 0}, plain, same(20)},
      {"a note cut (^^)", Note(s3m::kNoteCut), {}, same(0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s3m_writer::File f = SmallFile();
    f.at(0, 0, 0) = Note(C4, 1);
    f.at(0, 1, 0) = c.before;
    f.at(0, 2, 0) = c.cell;
    if (c.adjust) c.adjust(f);
    protracker::Conversion converted = Converted(f);
    // A loss reported here would mean the effect was dropped, whatever the trace happens to show.
    EXPECT_TRUE(converted.report.losses.empty()) << converted.report.Summary();
    Play(converted.song);
    // Rows 0 and 1 at six ticks each. The next tick is the first of row 2, so speed and tempo
    // effects there cannot shift where the trace begins.
    Run(12);
    // The qualified name is needed, as the local alias Trace hides the fixture's method.
    Trace row = TrackerTrace::Trace(6, 0);
    for (size_t i = 0; i < c.periods.size(); ++i)
      EXPECT_EQ(row[i].channel.OutputPeriod, c.periods[i]) << "tick " << i;
    for (size_t i = 0; i < c.volumes.size(); ++i)
      EXPECT_EQ(row[i].channel.OutputVolume, c.volumes[i]) << "tick " << i;
    if (c.check) c.check(row);
    // Ends playback while the converted song still exists; it goes away at the end of this round.
    Stop();
  }
}

// Signed samples move up by 128, so -128 becomes 0x00 and 0 becomes 0x80. Of 16-bit samples,
// stored low byte first, only the high byte is kept: 0x0034 signed gives 0x80, and 0x7FFF gives
// 0xFF. Stereo samples hold the whole left channel first and then the right, so the first three
// frames are the wanted ones.
TEST(S3mReader, SamplesOfEveryStoredFormatBecomeTheKitsEightBitUnsigned) {
  struct Case {
    const char* name;
    uint16_t format;
    bool wide, stereo;
    std::vector<uint8_t> bytes;
  };
  // The same three levels, -128, 0 and +127 (as 8 bits), in each form.
  const std::vector<uint8_t> want = {0x00, 0x80, 0xFF};
  const Case cases[] = {
      {"8-bit signed", 1, false, false, {0x80, 0x00, 0x7F}},
      {"8-bit unsigned", 2, false, false, {0x00, 0x80, 0xFF}},
      {"16-bit signed", 1, true, false, {0x00, 0x80, 0x34, 0x00, 0xFF, 0x7F}},
      {"16-bit unsigned", 2, true, false, {0x00, 0x00, 0x12, 0x80, 0xFF, 0xFF}},
      {"8-bit signed stereo: the left", 1, false, true, {0x80, 0x00, 0x7F, 0x11, 0x22, 0x33}},
      {"16-bit unsigned stereo: the left",
       2,
       true,
       true,
       {0x00, 0x00, 0x00, 0x80, 0x00, 0xFF, 1, 2, 3, 4, 5, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s3m_writer::File f = SmallFile();
    // Signed or unsigned is a setting of the whole file, while width and stereo belong to each
    // sample.
    f.format = c.format;
    f.samples[0].bytes = c.bytes;
    f.samples[0].wide = c.wide;
    f.samples[0].stereo = c.stereo;
    f.samples[0].loop = true;
    f.samples[0].loop_start = 1;
    // Loop points count frames, not bytes: they come out as 1 and 3 for the 16-bit cases too,
    // whose three frames take six bytes.
    f.samples[0].loop_end = 3;
    f.samples[0].c2spd = 22050;
    protracker::Conversion converted = Converted(f);
    ASSERT_EQ(converted.song.instruments.size(), 1u);
    const amfsong::Instrument& in = converted.song.instruments[0];
    EXPECT_EQ(in.data, want);
    EXPECT_EQ(in.rate, 22050);
    EXPECT_EQ(in.loop_start, 1u);
    EXPECT_EQ(in.loop_end, 3u);
    // Leaving out the right channel is reported as an approximation; narrowing 16 bits to 8 is
    // not.
    EXPECT_EQ(converted.report.approximations.size(), c.stereo ? 1u : 0u) << converted.report.Summary();
  }
}

// Panning is in the kit's range, from -63 at the left to 63 at the right. Without pans in the
// header, a channel set to left or right comes out at 38 to its side, not at the extreme.
TEST(S3mReader, TheHeadersChannelsPanningSpeedAndTempoCarry) {
  struct Case {
    const char* name;
    std::function<void(s3m_writer::File&)> adjust;
    int channels;
    std::vector<int> panning;
    // Only as many events as are listed get compared, so an empty list checks nothing.
    std::vector<amfsong::Event> first_events;  // channel 1's on row 0, before its note
  };
  const Case cases[] = {
      {"left and right by the channels' settings", [](s3m_writer::File&) {}, 4, {-38, 38, -38, 38}, {}},
      {"mono", [](s3m_writer::File& f) { f.master = 0x30; }, 4, {0, 0, 0, 0}, {}},
      {"the header's pans where their bit is set",
       [](s3m_writer::File& f) {
         // Bit 0x20 marks a pan as given, and the low four bits hold it: 0x20 is 0, fully left,
         // and 0x2F is 15, fully right. The fourth channel's 0 has no such bit either, so it keeps
         // its 38.
         f.pans.assign(32, 0);
         f.pans[0] = 0x20;
         f.pans[1] = 0x2F;
         f.pans[2] = 0x07;  // no bit: the channel's default
       },
       4,
       {-63, 63, -38, 38},
       {}},
      {"disabled and AdLib channels are left out",
       [](s3m_writer::File& f) {
         // Takes out the second and fourth channels, both on the right. The first and third remain
         // and close up, which is why both pans are -38.
         f.channels[1] = 0x81;
         f.channels[3] = 0x10;
       },
       2,
       {-38, -38},
       {}},
      {"speed and tempo at the start",
       [](s3m_writer::File& f) {
         // These become events on row 0, ahead of the note: 0x81 carries the speed and 0x95 the
         // tempo.
         f.speed = 3;
         f.tempo = 150;
       },
       4,
       {-38, 38, -38, 38},
       {{0, 0x81, 3}, {0, 0x95, 150}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s3m_writer::File f = SmallFile();
    f.at(0, 0, 0) = Note(C4, 1);
    c.adjust(f);
    protracker::Conversion converted = Converted(f);
    // Stops here on a wrong count, as the loop below uses the expected count to index the panning.
    ASSERT_EQ(converted.song.channels, c.channels);
    for (int ch = 0; ch < c.channels; ++ch)
      EXPECT_EQ(converted.song.panning[size_t(ch)], c.panning[size_t(ch)]);
    const auto& track = converted.song.patterns[0][0];
    std::vector<amfsong::Event> first(track.begin(), track.begin() + long(c.first_events.size()));
    EXPECT_EQ(first, c.first_events);
  }
}

// Each case breaks one thing in the bytes of an otherwise good file and looks for the part of the
// message that names it. The offsets depend on the layout the writer gives SmallFile. Parapointers
// count 16-byte steps, so 0xFFF0 points to byte 65520 * 16 = 1048320.
TEST(S3mReader, RefusesWhatItCannotReadWithItsReason) {
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
    // Part of the message is enough, so the wording around it may change.
    std::string reason;  // empty: taken
  };
  // Low byte first, as the format stores its words.
  auto word = [](std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
  };
  // SmallFile's layout: 1 order, so the instrument's parapointer at 0x61, the pattern's at 0x63.
  const Case cases[] = {
      {"whole", [](std::vector<uint8_t>&) {}, ""},
      {"cut inside the header", [](std::vector<uint8_t>& b) { b.resize(50); }, "has no \"SCRM\" at byte 44"},
      {"another type", [](std::vector<uint8_t>& b) { b[0x1D] = 17; }, "is of type 17"},
      {"too many orders", [&](std::vector<uint8_t>& b) { word(b, 0x20, 257); },
       "257 orders; the format holds 256"},
      {"too many instruments", [&](std::vector<uint8_t>& b) { word(b, 0x22, 100); }, "100 instruments"},
      {"too many patterns", [&](std::vector<uint8_t>& b) { word(b, 0x24, 255); }, "255 patterns"},
      {"an unknown sample format", [&](std::vector<uint8_t>& b) { word(b, 0x2A, 3); }, "sample format 3"},
      {"orders past the end",
       [&](std::vector<uint8_t>& b) {
         // The list starts at byte 96, so 250 orders would end at byte 346, beyond the 256 bytes
         // that are left.
         word(b, 0x20, 250);
         b.resize(0x100);
       },
       "ends inside its order list"},
      {"an instrument past the end", [&](std::vector<uint8_t>& b) { word(b, 0x61, 0xFFF0); },
       "has its instrument 1 at byte 1048320, past the file's end"},
      {"a sample past the end", [](std::vector<uint8_t>& b) { b[0x70 + 0x0D] = 0x7F; },
       "past the file's end"},
      {"a pattern past the end", [&](std::vector<uint8_t>& b) { word(b, 0x63, 0xFFF0); },
       "has its pattern 0 at byte 1048320, past the file's end"},
      {"a pattern longer than the file",
       [&](std::vector<uint8_t>& b) { word(b, size_t(b[0x63] | b[0x64] << 8) * 16, 0xFFFF); },
       "pattern 0 of 65535 packed bytes"},
      {"a pattern whose rows end early",
       [&](std::vector<uint8_t>& b) { word(b, size_t(b[0x63] | b[0x64] << 8) * 16, 10); },
       "ends pattern 0 inside a row's data"},
      {"no order that plays a pattern", [](std::vector<uint8_t>& b) { b[0x60] = s3m::kEndOrder; },
       "has no order that plays one of its 1 patterns"},
      {"no sample channel", [](std::vector<uint8_t>& b) { std::fill_n(b.begin() + 0x40, 32, 255); },
       "enables no sample channel"},
  };
  s3m_writer::File f = SmallFile();
  f.at(0, 0, 0) = Note(C4, 1);
  // Something on the very last row and channel, so the pattern has to be read to its end. Each of
  // the 64 rows takes at least one byte, which is why a length of 10 runs out early.
  f.at(0, 63, 3) = Effect('D', 0x04);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Written afresh for every case, so that damage does not add up.
    std::vector<uint8_t> bytes = s3m_writer::Write(f);
    c.damage(bytes);
    s3m::Module m;
    std::string problem = s3m::Read(bytes, m);
    // Needs its own branch: searching for an empty text succeeds in any message, so the whole file
    // would pass even if it were refused.
    if (c.reason.empty())
      EXPECT_EQ(problem, "");
    else
      EXPECT_NE(problem.find(c.reason), std::string::npos) << problem;
  }

  // Of more than 16 enabled channels, those that carry anything count.
  struct Wide {
    // Enabled channels are those the header switches on; used ones also have a note in the
    // pattern.
    int enabled, used;
    bool taken;
  };
  for (const Wide w : {Wide{20, 16, true}, Wide{20, 17, false}, Wide{32, 3, true}}) {
    SCOPED_TRACE(std::to_string(w.enabled) + " enabled, " + std::to_string(w.used) + " used");
    s3m_writer::File many = SmallFile();
    s3m_writer::Enable(many, w.enabled);
    // Fills from the last enabled channel downwards, one row each. With 20 enabled and 16 used,
    // the notes are in channels 5 to 20, so a reader that simply kept the first 16 would lose
    // some.
    for (int ch = 0; ch < w.used; ++ch) many.at(0, ch, w.enabled - 1 - ch) = Note(C4, 1);
    s3m::Module m;
    std::string problem = s3m::Read(s3m_writer::Write(many), m);
    if (w.taken) {
      EXPECT_EQ(problem, "");
      EXPECT_EQ(m.channels, w.used);
      // Row 0 has its note in the highest file channel, so finding it in the last column shows
      // that the used channels close up in their order.
      EXPECT_EQ(m.at(0, 0, w.used - 1), Note(C4, 1)) << "the last file channel is the last taken";
    } else {
      EXPECT_NE(problem.find("uses 17 sample channels; the kit plays at most 16"), std::string::npos)
          << problem;
    }
  }
}

TEST(S3mConverter, TheOrderListIsPlayedOutWithItsMarkersJumpsBreaksAndLoops) {
  // Orders 0, skip, 1, end, 0: pattern 0 breaks at row 0 to row 12 of
  // pattern 1 (the skip passed over), which loops rows 12..13 once more and
  // jumps back to the start at row 20; the end marker ends the list.
  s3m_writer::File f = SmallFile(2);
  // Three positions count: the skip marker keeps its place in the numbering, while the end marker
  // and the order after it do not count.
  f.orders = {0, s3m::kSkipOrder, 1, s3m::kEndOrder, 0};
  // The row of a break is written in decimal digits: 0x12 means row 12, not 18.
  f.at(0, 0, 0) = Note(C4, 1, Fx('C'), 0x12);
  // B0 marks the start of the loop and B1 on the next row repeats it once. Both are in the same
  // channel.
  f.at(1, 12, 1) = Effect('S', 0xB0);
  f.at(1, 13, 1) = Effect('S', 0xB1);
  // The jump names a position in the order list, not a pattern.
  f.at(1, 20, 2) = Effect('B', 0x00);
  protracker::Conversion converted = Converted(f);
  EXPECT_EQ(converted.positions, 3);
  EXPECT_EQ(converted.loop_pattern, 0);
  ASSERT_EQ(converted.song.patterns.size(), 2u);
  // Pattern 0: its row 0 only; pattern 1: rows 12, 13, 12, 13, 14..20 (11 rows), then the jump back.
  const auto& first = converted.song.patterns[0][0];
  // The pattern is cut off after its row 0, where the break was; event 0x8C marks that end.
  EXPECT_NE(std::find(first.begin(), first.end(), amfsong::Event{0, 0x8C, 0}), first.end());
  const auto& second = converted.song.patterns[1][0];
  // Rows are numbered as played out, not as in the file: rows 12, 13, 12, 13 and 14 to 20 become 0
  // to 10, so the jump from file row 20 is on row 10.
  EXPECT_NE(std::find(second.begin(), second.end(), amfsong::Event{10, 0x8D, 0}), second.end());
}

// A loss is something left out, an approximation something played differently. Each entry gives
// its place first and then the kind, and the summary counts by kind.
TEST(S3mConverter, WhatCannotBeCarriedIsReportedInTheOneFormAndCounted) {
  s3m_writer::File f = SmallFile();
  s3m_writer::Enable(f, 6);
  // The seventh channel, just after the six enabled ones, so it does not shift the channel numbers
  // in the messages.
  f.channels[6] = 0x10;  // an AdLib channel
  f.global_volume = 32;
  s3m_writer::Sample fm;
  fm.name = "organ";
  fm.type = 2;
  f.samples.push_back(fm);
  // Each effect has a row and a channel of its own, so a message with a wrong place cannot match
  // by chance. Channels count from 0 here and from 1 in the report.
  f.at(0, 3, 0) = Effect('I', 0x21);
  f.at(0, 4, 5) = Effect('V', 0x20);
  f.at(0, 5, 2) = Effect('S', 0x12);
  f.at(0, 6, 3) = Effect('S', 0x31);
  f.at(0, 7, 1) = Effect('M', 0x10);
  f.at(0, 8, 4) = Effect('Q', 0x23);
  // A parameter of 0 repeats the last one, 0x23, so this row has to be reported like the one
  // before.
  f.at(0, 9, 4) = Effect('Q', 0x00);  // the same again, from memory
  protracker::Conversion converted = Converted(f);
  const char* lost[] = {
      "position 0 (pattern 0), row 3, channel 1: Ixy (tremor): the note sounds through",
      "position 0 (pattern 0), row 4, channel 6: Vxx (global volume)",
      "position 0 (pattern 0), row 5, channel 3: S1x (glissando)",
      "position 0 (pattern 0), row 6, channel 4: S3x (vibrato waveform)",
      "position 0 (pattern 0), row 7, channel 2: Mxx (no effect of Scream Tracker 3)",
      "channel 7: AdLib channel",
      "instrument 2 (\"organ\"): AdLib instrument: silent",
      "the header: global volume: 32 of 64",
  };
  // Joined into one text, so the order of the messages does not matter. The count checked
  // afterwards catches any message too many.
  std::string all;
  for (const auto& line : converted.report.losses) all += line + "\n";
  for (const char* e : lost) EXPECT_NE(all.find(e), std::string::npos) << e << " in\n" << all;
  EXPECT_EQ(converted.report.losses.size(), std::size(lost)) << all;
  ASSERT_EQ(converted.report.approximations.size(), 2u);
  EXPECT_EQ(
      converted.report.approximations[1],
      "position 0 (pattern 0), row 9, channel 5: Qxy (retrigger with a volume change): retriggers at the "
      "same volume");
  EXPECT_EQ(converted.report.Summary(),
            "8 not carried (AdLib channel x1, AdLib instrument x1, Ixy (tremor) x1, Mxx (no effect of Scream "
            "Tracker 3) x1, S1x (glissando) x1, S3x (vibrato waveform) x1, Vxx (global volume) x1, global "
            "volume x1), 2 approximated (Qxy (retrigger with a volume change) x2)");

  // A file that ends inside its sample keeps what it has and says so.
  std::vector<uint8_t> bytes = s3m_writer::Write(SmallFile());
  // The sample data is last in the file, at one byte a frame, so taking off 1000 bytes leaves 24
  // of its 1024 frames.
  bytes.resize(bytes.size() - 1000);
  s3m::Module cut;
  // A short sample is no reason to refuse the file: reading succeeds, and the loss shows up in the
  // conversion's report.
  ASSERT_EQ(s3m::Read(bytes, cut), "");
  protracker::Conversion short_one = protracker::S3mToAmf(cut);
  ASSERT_EQ(short_one.report.losses.size(), 1u);
  EXPECT_EQ(
      short_one.report.losses[0],
      "instrument 1 (\"sine\"): sample cut short: the file ends after 24 of its 1024 frames; played as far "
      "as it goes");
}

TEST(S3mTools, ModconvertAndModrenderTakeAnS3mFile) {
  content::fs::path dir = content::ScratchDir("s3m-tools");
  s3m_writer::File f = SmallFile();
  // The title is the very first thing in an S3M file, so these bytes could pass for the kit's own
  // format. The tools must still take the file for what it is.
  f.title = "AMF tune";  // starts as a module of the kit does
  f.at(0, 0, 0) = Note(C4, 1);
  f.at(0, 32, 1) = Note(D4, 1);
  std::vector<uint8_t> bytes = s3m_writer::Write(f);
  const std::string in = (dir / "song.s3m").string(), said = (dir / "said.txt").string();
  protracker::WriteFile(in, bytes);
  struct Case {
    std::string command, says;
    // Looks at the file the command wrote, so it runs only after the command has succeeded.
    std::function<void()> check;
  };
  const Case cases[] = {
      {content::Tool("modconvert") + " " + in + " " + (dir / "song.amf").string(),
       "song.s3m: 4 channels, 1 positions played out into 1 patterns, looping back to pattern 0",
       [&] {
         std::vector<uint8_t> amf = content::ReadBytes(dir / "song.amf");
         // Guards the next line, which reads the first three bytes.
         ASSERT_GT(amf.size(), 4u);
         EXPECT_EQ(std::string(amf.begin(), amf.begin() + 3), "AMF");
       }},
      {content::Tool("modrender") + " " + in + " " + (dir / "song.wav").string() + " --card sb",
       "the song plays 7.68 s, then loops back to pattern 0",
       [&] {
         // One pattern of 64 rows at 6 ticks of 0.02 s, the tick length at tempo 125, lasts 7.68
         // s. At 22050 one-byte samples a second that is 169344 bytes after the 44-byte WAV
         // header.
         std::vector<uint8_t> wav = content::ReadBytes(dir / "song.wav");
         EXPECT_EQ(wav.size() - 44, size_t(std::lround(7.68 * 22050)));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    content::Run run = content::Shell(c.command, said);
    ASSERT_EQ(run.status, 0) << run.errors;
    std::vector<uint8_t> out = content::ReadBytes(said);
    // Searches both output streams, so it does not matter on which one a tool prints its line.
    const std::string text = std::string(out.begin(), out.end()) + run.errors;
    EXPECT_NE(text.find(c.says), std::string::npos) << text;
    c.check();
  }
  // Reached only if both commands exit with 0; after a failed one the test returns early and the
  // folder stays.
  content::fs::remove_all(dir);
}

}  // namespace
