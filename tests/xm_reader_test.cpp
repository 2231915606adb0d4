// The FastTracker 2 reader on files written here: the header, patterns and
// instruments read as written (every packing of a cell), 8- and 16-bit
// delta-coded samples decoded, loops (a ping-pong one unrolled) as the kit's,
// finetune and relative note as the kit's rate and notes (moved by octaves
// into the kit's slides' reach), a sample longer
// than the kit holds resampled, an envelope's course tick by tick, and every
// refusal with its message.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "lib/tracker/xm.h"
#include "lib/tracker/xm_envelopes.h"
#include "lib/tracker/xm_to_amf.h"
#include "xm_fixture.h"
#include "xm_writer.h"

namespace {

using xmfixture::At;
using xmfixture::kC4;

// Reads a little-endian 16-bit number, low byte first. Nothing checks the length, so at + 1 must
// lie within the vector.
uint32_t Get16(const std::vector<uint8_t>& b, size_t at) { return uint32_t(b[at] | b[at + 1] << 8); }
// The counterpart of Get16. It overwrites two bytes in place, so the file keeps its size and the
// offsets behind them stay right; bits of v above the 16th are dropped.
void Set16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}

// A round trip: the module is written to bytes, read back into an empty one and compared field by
// field. An empty string from xm::Read means success, anything else is the refusal's message.
TEST(XmReader, ReadsTheHeaderPatternsAndInstrumentsAsWritten) {
  xm::Module m = xmfixture::SmallModule(2, 3, 20);
  // The order list differs from the patterns' own sequence and repeats one, so a reader that took
  // orders for a plain count would fail. The restart is a place in this list, here its last entry.
  m.orders = {1, 0, 1};
  m.restart = 2;
  m.linear = false;
  m.speed = 4;
  m.bpm = 140;
  // Every packing of a cell: each field alone, all five (written unpacked), none.
  const std::vector<xm::Cell> cells = {{49, 0, 0, 0, 0},    {0, 1, 0, 0, 0},       {0, 0, 0x40, 0, 0},
                                       {0, 0, 0, 0xC, 0},   {0, 0, 0, 0, 0x20},    {97, 1, 0x1F, 0x1D, 0x21},
                                       {12, 1, 0, 0x21, 0}, {96, 0, 0xF4, 0x3, 1}, {}};
  // Cell i goes to row i, channel i % 3, so the nine cells fall on all three channels with empty
  // cells between them. Only pattern 1 is filled; pattern 0 stays empty.
  for (size_t i = 0; i < cells.size(); ++i) At(m, 1, int(i), int(i % 3)) = cells[i];
  xm::Instrument& in = m.instruments[0];
  in.volume_envelope.on = in.volume_envelope.sustains = in.volume_envelope.loops = true;
  // Each point is a tick and a value. The sustain and the loop's start and end below are indexes
  // into this list, not ticks: sustain 2 is the point at tick 25.
  in.volume_envelope.points = {{0, 64}, {10, 30}, {25, 50}, {300, 0}};
  in.volume_envelope.sustain = 2;
  in.volume_envelope.loop_start = 1;
  in.volume_envelope.loop_end = 2;
  in.panning_envelope.on = true;
  in.panning_envelope.points = {{0, 0}, {5, 64}};
  in.fadeout = 0x0FFF;
  in.vibrato_type = 1;
  in.vibrato_sweep = 2;
  in.vibrato_depth = 3;
  in.vibrato_rate = 4;
  in.samples.push_back(xmfixture::Sine(8));
  in.samples[1].panning = 17;
  in.samples[1].relative_note = -7;
  in.samples[1].finetune = -100;
  in.samples[1].volume = 33;
  // The map has one entry for each of the format's 96 notes, counted from 0, so 95 is the highest
  // note. Setting the last entry alone shows that the map is read to its end.
  in.sample_map[95] = 1;
  xm::Module read;
  ASSERT_EQ(xm::Read(xmwrite::Write(m), read), "");
  EXPECT_EQ(read.title, "fixture");
  EXPECT_EQ(read.channels, 3);
  EXPECT_EQ(read.orders, m.orders);
  EXPECT_EQ(read.restart, 2);
  EXPECT_FALSE(read.linear);
  EXPECT_EQ(read.speed, 4);
  EXPECT_EQ(read.bpm, 140);
  ASSERT_EQ(read.patterns.size(), 2u);
  EXPECT_EQ(read.patterns[1].rows, 20);
  EXPECT_EQ(read.patterns[1].cells, m.patterns[1].cells);
  EXPECT_EQ(read.patterns[0].cells, m.patterns[0].cells) << "an empty pattern, stored without bytes";
  const xm::Instrument& got = read.instruments.at(0);
  const xm::Envelope& v = got.volume_envelope;
  EXPECT_TRUE(v.on && v.sustains && v.loops);
  ASSERT_EQ(v.points.size(), 4u);
  EXPECT_EQ(v.points[3].tick, 300);
  EXPECT_EQ(v.points[1].value, 30);
  EXPECT_EQ(v.sustain, 2);
  EXPECT_EQ(v.loop_start, 1);
  EXPECT_EQ(v.loop_end, 2);
  EXPECT_TRUE(got.panning_envelope.on && !got.panning_envelope.sustains && !got.panning_envelope.loops);
  EXPECT_EQ(got.panning_envelope.points.size(), 2u);
  EXPECT_EQ(got.fadeout, 0x0FFF);
  // Each of the four fields takes a decimal digit of its own, 1 + 2 * 10 + 3 * 100 + 4 * 1000, so
  // two fields swapped would change the sum.
  EXPECT_EQ(got.vibrato_type + got.vibrato_sweep * 10 + got.vibrato_depth * 100 + got.vibrato_rate * 1000,
            4321);
  EXPECT_EQ(got.sample_map, in.sample_map);
  ASSERT_EQ(got.samples.size(), 2u);
  const xm::Sample& second = got.samples[1];
  EXPECT_EQ(second.panning, 17);
  EXPECT_EQ(second.relative_note, -7);
  EXPECT_EQ(second.finetune, -100);
  EXPECT_EQ(second.volume, 33);
  EXPECT_EQ(second.loop, xm::Loop::kForward);
  EXPECT_EQ(second.loop_length, 8u);
}

TEST(XmReader, DecodesDeltaCoded8And16BitSamples) {
  xm::Module m = xmfixture::SmallModule();
  xm::Sample& narrow = m.instruments[0].samples[0];
  // The file stores each point as its difference from the one before, modulo 256. These jumps pass
  // the range of a signed byte: from 127 to -128 is -255, stored as 1, and the decoder has to wrap
  // the same way.
  narrow.data = {0, 100, -100, 127, -128, 5, -1};
  narrow.loop = xm::Loop::kNone;
  m.instruments[0].samples.push_back(narrow);
  xmwrite::WideSamples wide;
  // Indexed by instrument, then sample. The empty list leaves the first sample at 8 bits; the
  // second is written with these 16-bit points in place of its own data. The high byte rounds
  // down, not towards zero: 30000 gives 117, -30000 gives -118, and 255 gives 0.
  wide.points = {{{}, {0, 30000, -30000, 256, -256, 32767, -32768, 255}}};
  xm::Module read;
  ASSERT_EQ(xm::Read(xmwrite::Write(m, wide), read), "");
  ASSERT_EQ(read.instruments.size(), 1u);
  ASSERT_EQ(read.instruments[0].samples.size(), 2u);
  EXPECT_EQ(read.instruments[0].samples[0].data, (std::vector<int8_t>{0, 100, -100, 127, -128, 5, -1}));
  EXPECT_FALSE(read.instruments[0].samples[0].sixteen_bit);
  // A 16-bit point keeps its high byte.
  EXPECT_EQ(read.instruments[0].samples[1].data, (std::vector<int8_t>{0, 117, -118, 1, -1, 127, -128, 0}));
  EXPECT_TRUE(read.instruments[0].samples[1].sixteen_bit);
}

TEST(XmReader, LoopsBecomeTheKitsForwardLoopsAPingPongUnrolled) {
  struct Case {
    const char* name;
    xm::Loop loop;
    // In points, for the 16-bit case too.
    uint32_t start, length;
    bool sixteen_bit;
    std::vector<int8_t> data;  // the kit's, before its 80h offset
    // The end is the first point after the loop, so start 2 and length 4 give 2 and 6. Both are 0
    // for a sample without a loop.
    uint32_t loop_start, loop_end;
  };
  // Unrolling a ping-pong loop of n points appends n - 2, since the two turning points sound once
  // each: points 2 3 4 5 are followed by 4 3, and the end moves from 6 to 8. With length 3 one
  // point is appended, giving an end of 5. In the case of length 0xFFFFFFFF, start plus length
  // would wrap to 1 in 32 bits, yet the loop has to end at 8.
  const Case cases[] = {
      {"no loop", xm::Loop::kNone, 2, 4, false, {0, 1, 2, 3, 4, 5, 6, 7}, 0, 0},
      {"forward: nothing after the loop's end", xm::Loop::kForward, 2, 4, false, {0, 1, 2, 3, 4, 5}, 2, 6},
      {"a loop past the sample's end ends with it",
       xm::Loop::kForward,
       2,
       0xFFFFFFFF,
       false,
       {0, 1, 2, 3, 4, 5, 6, 7},
       2,
       8},
      {"ping-pong: the way back appended, its ends not twice",
       xm::Loop::kPingPong,
       2,
       4,
       false,
       {0, 1, 2, 3, 4, 5, 4, 3},
       2,
       8},
      {"ping-pong of a 16-bit sample, its loop in bytes",
       xm::Loop::kPingPong,
       1,
       3,
       true,
       {0, 1, 2, 3, 2},
       1,
       5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    xm::Module m = xmfixture::SmallModule();
    xm::Sample& s = m.instruments[0].samples[0];
    s.data = {0, 1, 2, 3, 4, 5, 6, 7};
    s.loop = c.loop;
    s.loop_start = c.start;
    s.loop_length = c.length;
    xmwrite::WideSamples wide;
    // Multiples of 256, so that their high bytes are the same 0 to 7 as the 8-bit data.
    if (c.sixteen_bit) wide.points = {{{0, 256, 512, 768, 1024, 1280, 1536, 1792}}};
    xm::Module read;
    ASSERT_EQ(xm::Read(xmwrite::Write(m, wide), read), "");
    protracker::Conversion converted = xm::ToAmf(read);
    const amfsong::Instrument& in = converted.song.instruments.at(0);
    std::vector<uint8_t> wanted;
    // Flipping the top bit turns signed points into unsigned ones: -128 becomes 0, 0 becomes 80h
    // and 127 becomes FFh.
    for (int8_t v : c.data) wanted.push_back(uint8_t(v) ^ 0x80);
    EXPECT_EQ(in.data, wanted);
    EXPECT_EQ(in.loop_start, c.loop_start);
    EXPECT_EQ(in.loop_end, c.loop_end);
  }
}

// The module goes straight to xm::ToAmf, without being written and read. Halving gives 8363 / 2 =
// 4181.5, rounded to 4182, and a loop start of 65535 / 2 = 32767.5, rounded to 32768.
TEST(XmReader, ASampleLongerThanTheKitHoldsIsResampledAndItsOffsetsScaled) {
  // 131,070 points looping over their second half: half the length at half the rate.
  xm::Module m = xmfixture::SmallModule();
  xm::Sample& s = m.instruments[0].samples[0];
  s.data.resize(131070);
  for (size_t i = 0; i < s.data.size(); ++i) s.data[i] = int8_t(i % 64 < 32 ? 50 : -50);
  s.loop_start = 65535;
  s.loop_length = 65535;
  At(m, 0, 0, 0) = {kC4, 1, 0, 0x9, 0x80};
  protracker::Conversion converted = xm::ToAmf(m);
  const amfsong::Instrument& in = converted.song.instruments.at(0);
  EXPECT_EQ(in.data.size(), 65535u);
  EXPECT_EQ(in.rate, 4182);
  EXPECT_EQ(in.loop_start, 32768u);
  EXPECT_EQ(in.loop_end, 65535u);
  // Effect 9 with 80h starts at point 80h * 256 = 32,768. In the halved sample that is point
  // 16,384, or 40h * 256, hence the argument 40h.
  const auto& track = converted.song.patterns[0][0];
  EXPECT_TRUE(std::any_of(track.begin(), track.end(),
                          [](const amfsong::Event& e) { return e.command == 0x8E && e.argument == 0x40; }));
  ASSERT_EQ(converted.report.approximations.size(), 1u);
  EXPECT_EQ(
      converted.report.approximations[0],
      "instrument 1 (\"sine\"), sample 1: sample longer than 65,535 bytes: resampled from 131070 bytes at "
      "8363 Hz to 65,535 at 4182 Hz; sample offsets into it scaled to match");
}

TEST(XmReader, FinetuneBecomesTheRateAndTheRelativeNoteTheNotesMovedIntoTheSlidesReach) {
  // The kit's slides reach its notes 48..83; a sample played beyond them has
  // its notes moved by octaves, and its rate by as many the other way.
  struct Case {
    // Finetune counts 128ths of a semitone, the relative note whole semitones.
    int8_t finetune, relative_note;
    std::vector<uint8_t> played;  // FastTracker 2's notes, 49 = C-4
    uint16_t rate;                // at the kit's note 60
    int note;                     // the kit's note of the first played
  };
  // A note's number in the kit is FastTracker 2's plus 11, plus the relative note. So 73 and 80
  // become 84 and 91, both above 83; an octave down they are 72 and 79, and the rate doubles to
  // 16726 to keep the pitch. In the last case 84 lies outside but 48, 49 and 50 inside, so nothing
  // moves. Finetune alone changes the rate: 8363 * 2^(-1/12) is 7894.
  const Case cases[] = {
      {0, 0, {kC4}, 8363, 60},             // C-4 at 8,363 Hz
      {-128, 0, {kC4}, 7894, 60},          // a semitone down
      {64, 0, {kC4}, 8608, 60},            // half a semitone up
      {0, 12, {kC4}, 8363, 72},            // an octave up
      {0, -24, {kC4}, 4182, 48},           // two octaves down: note 36, an octave below the slides
      {0, 0, {73, 80}, 16726, 72},         // C-6 and G-6
      {0, 36, {kC4}, 33452, 72},           // three octaves up, moved two
      {0, 0, {73, 37, 38, 39}, 8363, 84},  // more notes within the slides as they are
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.finetune) + ", " + std::to_string(c.relative_note) + ", " +
                 std::to_string(c.played[0]));
    xm::Module m = xmfixture::SmallModule();
    m.instruments[0].samples[0].finetune = c.finetune;
    m.instruments[0].samples[0].relative_note = c.relative_note;
    // One note a row on channel 0. Only the first names the instrument; the others, with 0, go on
    // with it. Row 0 therefore holds the note that the check below looks for.
    for (size_t k = 0; k < c.played.size(); ++k)
      At(m, 0, int(k), 0) = {c.played[k], uint8_t(k ? 0 : 1), 0, 0, 0};
    protracker::Conversion converted = xm::ToAmf(m);
    EXPECT_EQ(converted.song.instruments[0].rate, c.rate);
    const auto& track = converted.song.patterns[0][0];
    EXPECT_TRUE(std::any_of(track.begin(), track.end(),
                            [&](const amfsong::Event& e) { return e.row == 0 && e.command == c.note; }));
  }
}

TEST(XmEnvelope, RunsItsCourseTickByTick) {
  struct Case {
    const char* name;
    std::vector<xm::Envelope::Point> points;
    // Indexes into points, not ticks.
    int sustain, loop_start, loop_end;  // -1: none
    int key_off_tick;                   // -1: the key stays down
    std::vector<int> values;
  };
  // In the second case the sustain point is at tick 2, so 32 is held from there. The key off comes
  // before tick 5 is read, which still gives 32; the course then goes on to 16 and 0. In the
  // third, the loop's end at tick 4 and its start have the same value 0, so the course repeats
  // every 4 ticks.
  const Case cases[] = {
      {"points joined by straight lines, the last held",
       {{0, 0}, {4, 64}, {6, 32}},
       -1,
       -1,
       -1,
       -1,
       {0, 16, 32, 48, 64, 48, 32, 32, 32}},
      {"held at the sustain point until the key off",
       {{0, 64}, {2, 32}, {4, 0}},
       1,
       -1,
       -1,
       5,
       {64, 48, 32, 32, 32, 32, 16, 0, 0}},
      {"a loop from its end back to its start",
       {{0, 0}, {2, 64}, {4, 0}},
       -1,
       0,
       2,
       -1,
       {0, 32, 64, 32, 0, 32, 64, 32, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    xm::Instrument in;
    in.volume_envelope.on = true;
    in.volume_envelope.points = c.points;
    in.volume_envelope.sustains = c.sustain >= 0;
    // The flags above carry the -1; max keeps it from becoming index 255 in the cast.
    in.volume_envelope.sustain = uint8_t(std::max(c.sustain, 0));
    in.volume_envelope.loops = c.loop_start >= 0;
    in.volume_envelope.loop_start = uint8_t(std::max(c.loop_start, 0));
    in.volume_envelope.loop_end = uint8_t(std::max(c.loop_end, 0));
    xm::Voice voice;
    voice.Trigger();
    int volume = 64;
    // The order within a tick matters: the key off first, then the volume, then the step. Reading
    // before Advance makes tick 0 the envelope's first point. With a note volume of 64 the result
    // is the envelope's own value.
    for (size_t t = 0; t < c.values.size(); ++t) {
      if (int(t) == c.key_off_tick) voice.KeyOff(&in, volume);
      EXPECT_EQ(voice.Volume(&in, 64), c.values[t]) << "tick " << t;
      voice.Advance(&in);
    }
  }
}

// One valid file is the base; each case spoils a fresh copy of it in one respect, so that its
// refusal can come from that change alone.
TEST(XmReader, RefusesWhatItCannotTakeAndSaysWhy) {
  xm::Module m = xmfixture::SmallModule();
  At(m, 0, 0, 0) = {kC4, 1, 0x40, 0xC, 0x20};
  const std::vector<uint8_t> good = xmwrite::Write(m);
  xm::Module check;
  ASSERT_EQ(xm::Read(good, check), "");
  // The pattern follows the 60 bytes of fixed header and the 276 of song header. Its own header
  // takes 9 bytes, with the packed cells' size at offset 7, and the instrument starts right behind
  // those cells because the module has a single pattern.
  const size_t pattern = 336, instrument = pattern + 9 + Get16(good, pattern + 7);
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> change;
    std::string message;
  };
  const Case cases[] = {
      {"another format", [](auto& b) { b[0] = 'X'; }, "is no FastTracker 2 module"},
      {"cut inside the header", [](auto& b) { b.resize(200); }, "ends inside its header"},
      {"another version", [](auto& b) { b[58] = 0x03; },
       "has the version 1.3; this reader takes 1.4 (0104h)"},
      {"17 channels", [](auto& b) { Set16(b, 68, 17); }, "has 17 channels; the kit plays at most 16"},
      {"33 channels", [](auto& b) { Set16(b, 68, 33); }, "has 33 channels; the format holds 1..32"},
      {"a song length of 0", [](auto& b) { Set16(b, 64, 0); }, "has a song length of 0; 1..256"},
      {"257 patterns", [](auto& b) { Set16(b, 70, 257); }, "has 257 patterns; the format holds at most 256"},
      {"129 instruments", [](auto& b) { Set16(b, 72, 129); },
       "has 129 instruments; the format holds at most 128"},
      {"a pattern of no rows", [](auto& b) { Set16(b, pattern + 5, 0); }, "has pattern 0 of 0 rows; 1..256"},
      {"a pattern of 257 rows", [](auto& b) { Set16(b, pattern + 5, 257); },
       "has pattern 0 of 257 rows; 1..256"},
      {"cut inside a pattern", [&](auto& b) { b.resize(pattern + 12); }, "ends inside pattern 0"},
      {"packed cells that end before the rows", [&](auto& b) { Set16(b, pattern + 7, 3); },
       "whose cells end before its rows"},
      {"cut inside an instrument's header", [&](auto& b) { b.resize(instrument + 100); },
       "ends inside the header of instrument 1"},
      {"17 samples in an instrument", [&](auto& b) { Set16(b, instrument + 27, 17); },
       "has instrument 1 with 17 samples; the format holds at most 16"},
      {"an envelope of 13 points",
       [&](auto& b) {
         // Offset 225 holds the number of volume envelope points and 233 the envelope's flags,
         // whose lowest bit switches it on, so the count belongs to an envelope in use.
         b[instrument + 225] = 13;
         b[instrument + 233] = 1;
       },
       "has an envelope of 13 points; the format holds 1..12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = good;
    c.change(bytes);
    xm::Module read;
    // The message need only contain the wanted text. The second Read runs only when the check
    // fails, to show what was said instead.
    EXPECT_NE(xm::Read(bytes, read).find(c.message), std::string::npos) << xm::Read(bytes, read);
  }
  // Cut inside its sample data, a module keeps what it has, and says so.
  std::vector<uint8_t> cut(good.begin(), good.end() - 10);
  // The sample's 32 bytes are the last in the file, one for each point, so taking 10 away leaves
  // 22. This is no refusal: Read still returns an empty string, and the loss is told in
  // cut_samples.
  xm::Module read;
  ASSERT_EQ(xm::Read(cut, read), "");
  EXPECT_EQ(read.instruments[0].samples[0].data.size(), 22u);
  ASSERT_EQ(read.cut_samples.size(), 1u);
  EXPECT_EQ(read.cut_samples[0],
            "instrument 1, sample 1 (\"sine\"): the file ends after 22 of its 32 points");
}

}  // namespace
