// The module player against small songs written by tests/module_writer.h,
// driven as PollPlayer drives it and followed through its state after every
// tick: timing in output frames, each effect's course over a row, and the
// song's order (breaks, jumps, pattern delay, the loop and the stop).
#include "kit/player.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "effects_song.h"
#include "host/headless/wav.h"
#include "kit/kit.h"
#include "kit/mixer.h"
#include "machine_fixture.h"
#include "module_writer.h"
#include "music/music.h"
#include "pc/pc.h"

namespace {

using amf::Event;

// One recorded tick: the frame count before it and a copy of the player's state just after it.
// Tests index the trace by tick number, so at speed 6 entry 6 is tick 0 of row 1.
struct TickTrace {
  uint64_t frame;  // the output frame at which the tick ran
  PlayerSongState song;
  PlayerChannelState channel[4];
};

bool operator==(const PlayerChannelState& a, const PlayerChannelState& b) {
  return a.Instrument == b.Instrument && a.Note == b.Note && a.Period == b.Period &&
         a.OutputPeriod == b.OutputPeriod && a.Volume == b.Volume && a.OutputVolume == b.OutputVolume &&
         a.Panning == b.Panning && a.Sounding == b.Sounding && a.Starts == b.Starts && a.Offset == b.Offset;
}
// Compares the song's position, its pace and four channels. Playing is left out because Run
// records a tick only while it is set.
bool operator==(const TickTrace& a, const TickTrace& b) {
  return a.frame == b.frame && a.song.Pattern == b.song.Pattern && a.song.Row == b.song.Row &&
         a.song.Tick == b.song.Tick && a.song.Speed == b.song.Speed && a.song.Tempo == b.song.Tempo &&
         a.channel[0] == b.channel[0] && a.channel[1] == b.channel[1] && a.channel[2] == b.channel[2] &&
         a.channel[3] == b.channel[3];
}

// Instrument 0: a looping square at 8,448 Hz, volume 48; instrument 1: the
// same sample, volume 30; instrument 2: no sample.
amf::Song BaseSong() {
  // The first two instruments both name sample 1, so one entry in samples serves them; the third
  // names sample 0 and has length 0. Channel 0's panning of -63 is the default that the effects
  // table expects.
  amf::Song song;
  song.version = 9;
  song.channel_count = 4;
  song.panning = {-63, 63, 20, -20};
  song.instruments = {{1, "square", 1, 4096, 8448, 48, 0, 4096},
                      {1, "quiet", 1, 4096, 8448, 30, 0, 4096},
                      {1, "none", 0, 0, 8448, 64, 0, 0}};
  song.samples = {amf::SquareSample(4096)};
  return song;
}

// Fills channel 0 only; the song's other three channels get no events.
std::vector<std::vector<Event>> OneChannel(std::vector<Event> events) { return {events}; }

// Holds one mixer, one loaded module and a count of mixed frames for a test. SetUp starts the
// mixer at 44100; a test may restart it at another rate, then calls Play and Run. Play may be
// called repeatedly, and each call releases the module before it.
class PlayerTest : public ::testing::Test {
 protected:
  void SetUp() override { StartMixer(44100); }
  void TearDown() override {
    // The player stops first, then the voices that read the module's samples, and only then is the
    // module freed; the mixer goes last.
    StopModule();
    VoicesStop();
    if (module_) FreeModule(module_);
    MixerStop();
    std::remove(path_.c_str());
  }

  void StartMixer(uint32_t rate) {
    // SetUp has already started the mixer when a test calls this for another rate, so voices and
    // mixer are stopped before the new start.
    VoicesStop();
    MixerStop();
    ASSERT_TRUE(MixerStart({rate, 2, true, false}));
    ASSERT_TRUE(VoicesStart());
    MixerSetChannels(4);
  }

  // A stopped voice fades out over the mixer's ramp, still reading its
  // sample: the voices go before the module they play is released.
  void Play(const amf::Song& song, uint16_t options = 0) {
    StopModule();
    ASSERT_TRUE(VoicesStart());
    MixerSetChannels(4);
    if (module_) FreeModule(module_);
    // LoadModule takes a path, so the song goes through a file, written over at each Play and
    // removed in TearDown.
    ASSERT_TRUE(amf::SaveFile(path_, amf::Write(song)));
    module_ = LoadModule(path_.c_str(), 0);
    ASSERT_NE(module_, nullptr) << ModuleError;
    ASSERT_EQ(PlayModule(module_, options), 0);
    // The count restarts with the song, so its first tick is at frame 0 and traces of separate
    // plays can be compared.
    frame_ = 0;
  }

  // Drives the player as PollPlayer does, mixing in stretches of `stretch`
  // frames, until `ticks` ticks ran or the song stopped.
  std::vector<TickTrace> Run(size_t ticks, uint32_t stretch = 4096) {
    std::vector<TickTrace> trace;
    // Four bytes for each output frame, which must hold the format StartMixer asks for; a wider
    // format needs a larger buffer.
    std::vector<uint8_t> out(size_t(stretch) * 4);
    while (trace.size() < ticks) {
      uint32_t remaining = stretch;
      while (remaining > 0 && trace.size() < ticks) {
        // Zero means that a tick is due before the next frame is mixed. The tick uses up no
        // frames, so the loop asks again with the same remaining count.
        uint32_t k = PlayerFramesUntilTick();
        if (k == 0) {
          PlayerTick();
          // The tick that ends the song is not recorded, so the length of the trace is the number
          // of ticks that really played: 128 for two patterns of 64 rows at speed 1.
          if (!PlayerSong().Playing) return trace;
          TickTrace t{frame_, PlayerSong(), {}};
          for (uint8_t c = 0; c < 4; ++c) t.channel[c] = PlayerChannel(c);
          trace.push_back(t);
          continue;
        }
        // Mixing never passes the next tick. With 882 frames a tick and a stretch of 4096, ticks
        // run at 0, 882, 1764, 2646 and 3528; the last 568 frames end the stretch, and the next
        // one mixes 314 more before the tick at 4410.
        uint32_t m = remaining < k ? remaining : k;
        MixerRender(out.data(), m);
        PlayerAdvance(m);
        frame_ += m;
        remaining -= m;
      }
      // UINT32_MAX means that no tick will come. The trace could not grow any more, and without
      // this return the outer loop would not end.
      if (PlayerFramesUntilTick() == UINT32_MAX) return trace;
    }
    return trace;
  }

  TestMachine machine_;
  // The process id keeps test processes that run at the same time from sharing a file.
  std::string path_ = ::testing::TempDir() + "player_" + std::to_string(getpid()) + ".amf";
  // Owned by the fixture: freed by the next Play or by TearDown, and kept after StopModule so that
  // the same module can be played again.
  ModuleRecord* module_ = nullptr;
  uint64_t frame_ = 0;
};

// Row r of a song at a fixed speed and tempo starts at tick r x speed, and
// tick k at frame floor(k x rate / ticks per second).
TEST_F(PlayerTest, TicksAndRowsInOutputFrames) {
  struct Case {
    uint32_t rate;
    uint8_t tempo, speed;  // 0: the module's own, 125 and 6
  } cases[] = {{44100, 0, 0},   {22050, 0, 0},  {11025, 0, 0},  {8000, 0, 3},
               {44100, 150, 4}, {22050, 33, 2}, {44100, 255, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz tempo " + std::to_string(c.tempo));
    StartMixer(c.rate);
    amf::Song song = BaseSong();
    std::vector<Event> events = {{0, 60, 64}};
    if (c.tempo) events.push_back({0, kEffectTempo, c.tempo});
    if (c.speed) events.push_back({0, kEffectSpeed, c.speed});
    song.patterns = {OneChannel(events)};
    Play(song);
    uint32_t tempo = c.tempo ? c.tempo : 125, speed = c.speed ? c.speed : 6;
    uint64_t ticks_per_second = tempo * 2 / 5;
    std::vector<TickTrace> trace = Run(64 * speed);
    ASSERT_EQ(trace.size(), 64u * speed);
    for (size_t k = 0; k < trace.size(); ++k) {
      ASSERT_EQ(trace[k].frame, k * c.rate / ticks_per_second) << "tick " << k;
      ASSERT_EQ(trace[k].song.Row, k / speed);
      ASSERT_EQ(trace[k].song.Tick, k % speed);
    }
  }
}

TEST_F(PlayerTest, TempoAndSpeedChangeWithinTheSong) {
  amf::Song song = BaseSong();
  // Rows 0-1 at tempo 125 speed 6 (882 frames a tick), rows 2-3 at tempo 150
  // (735), row 4 on at speed 2; a 0 argument changes nothing.
  song.patterns = {OneChannel({{0, 60, 64},
                               {1, kEffectTempo, 0},
                               {1, kEffectSpeed, 0},
                               {2, kEffectTempo, 150},
                               {4, kEffectSpeed, 2}})};
  Play(song);
  std::vector<TickTrace> trace = Run(12 + 12 + 4);
  ASSERT_EQ(trace.size(), 28u);
  EXPECT_EQ(trace[6].frame, 6 * 882u);
  EXPECT_EQ(trace[12].frame, 12 * 882u);
  EXPECT_EQ(trace[13].frame, 12 * 882u + 735);
  EXPECT_EQ(trace[24].frame, 12 * 882u + 12 * 735);
  EXPECT_EQ(trace[24].song.Row, 4);
  EXPECT_EQ(trace[26].song.Row, 5);
  EXPECT_EQ(trace[26].song.Speed, 2);
  EXPECT_EQ(trace[26].song.Tempo, 150);
}

// How often and in what stretches the song is mixed changes nothing.
TEST_F(PlayerTest, SameTraceWhateverTheStretch) {
  amf::Song song = BaseSong();
  song.patterns = {
      {{{0, 60, 64},
        {1, kEffectVibrato, 0x46},
        {2, kEffectSpeed, 3},
        {3, 72, 40},
        {3, kEffectTonePortamento, 8},
        {5, kEffectTempo, 97}},
       {{0, kEffectInstrument, 1}, {0, 65, 0xFF}, {2, kEffectArpeggio, 0x37}, {4, kEffectRetrigger, 2}}}};
  StartMixer(11025);
  Play(song, 1);
  std::vector<TickTrace> reference = Run(300, 1);
  ASSERT_EQ(reference.size(), 300u);
  for (uint32_t stretch : {7u, 220u, 221u, 512u, 5000u}) {
    Play(song, 1);
    EXPECT_TRUE(Run(300, stretch) == reference) << "stretch " << stretch;
  }
}

// Each effect on row 1 after note 60 (period 428) at volume 48 on row 0,
// speed 6: the channel's period and volume over the row's six ticks.
TEST_F(PlayerTest, EffectsOverTheTicksOfARow) {
  struct Case {
    const char* name;
    std::vector<Event> row0, row1;  // instrument 0 and note 60 come first on row 0
    // Empty: 428 or 48 throughout.
    std::vector<int> output_period = {}, period = {}, output_volume = {}, volume = {};
    std::vector<int> starts = {};  // sample starts since row 0; empty: 1 throughout
    int panning = -63;
    int offset = 0;
  } cases[] = {
      {"volume slide up",
       {},
       {{1, kEffectVolumeSlide, 0x20}},
       {},
       {},
       {48, 50, 52, 54, 56, 58},
       {48, 50, 52, 54, 56, 58}},
      {"volume slide down",
       {},
       {{1, kEffectVolumeSlide, 0x03}},
       {},
       {},
       {48, 45, 42, 39, 36, 33},
       {48, 45, 42, 39, 36, 33}},
      {"volume slide stops at 64",
       {},
       {{1, kEffectVolumeSlide, 0xF0}},
       {},
       {},
       {48, 63, 64, 64, 64, 64},
       {48, 63, 64, 64, 64, 64}},
      {"portamento up",
       {},
       {{1, kEffectPortamentoUp, 0x10}},
       {428, 412, 396, 380, 364, 348},
       {428, 412, 396, 380, 364, 348}},
      {"portamento down",
       {},
       {{1, kEffectPortamentoDown, 0x20}},
       {428, 460, 492, 524, 556, 588},
       {428, 460, 492, 524, 556, 588}},
      {"portamento up stops at B-3",
       {{0, 82, 0xFF}},
       {{1, kEffectPortamentoUp, 5}},
       {120, 115, 113, 113, 113, 113},
       {120, 115, 113, 113, 113, 113}},
      {"portamento down stops at C-1",
       {{0, 49, 0xFF}},
       {{1, kEffectPortamentoDown, 30}},
       {808, 838, 856, 856, 856, 856},
       {808, 838, 856, 856, 856, 856}},
      {"tone portamento takes the note over",
       {},
       {{1, 72, 0xFF}, {1, kEffectTonePortamento, 0x60}},
       {428, 332, 236, 214, 214, 214},
       {428, 332, 236, 214, 214, 214}},
      {"tone portamento with volume slide",
       {},
       {{1, 62, 0xFF}, {1, kEffectTonePortamento, 0x20}, {1, kEffectTonePortamentoSlide, 0x01}},
       {428, 396, 381, 381, 381, 381},
       {428, 396, 381, 381, 381, 381},
       {48, 47, 46, 45, 44, 43},
       {48, 47, 46, 45, 44, 43}},
      {"vibrato", {}, {{1, kEffectVibrato, 0x48}}, {428, 428, 434, 439, 442, 443}},
      {"vibrato goes on with volume slide",
       {{0, kEffectVibrato, 0x48}},
       {{1, kEffectVibratoSlide, 0x01}},
       {428, 442, 439, 434, 428, 422},
       {},
       {48, 47, 46, 45, 44, 43},
       {48, 47, 46, 45, 44, 43}},
      {"tremolo", {}, {{1, kEffectTremolo, 0x44}}, {}, {}, {48, 48, 54, 59, 62, 63}},
      {"arpeggio", {}, {{1, kEffectArpeggio, 0x47}}, {428, 339, 285, 428, 339, 285}},
      {"sample offset",
       {},
       {{1, 60, 0xFF}, {1, kEffectSampleOffset, 0x02}},
       {},
       {},
       {},
       {},
       {2, 2, 2, 2, 2, 2},
       -63,
       512},
      {"retrigger", {}, {{1, kEffectRetrigger, 2}}, {}, {}, {}, {}, {2, 2, 3, 3, 4, 4}},
      {"note cut", {}, {{1, kEffectNoteCut, 3}}, {}, {}, {48, 48, 48, 0, 0, 0}, {48, 48, 48, 0, 0, 0}},
      {"note delay",
       {},
       {{1, 72, 20}, {1, kEffectNoteDelay, 2}},
       {428, 428, 214, 214, 214, 214},
       {428, 428, 214, 214, 214, 214},
       {48, 48, 20, 20, 20, 20},
       {48, 48, 20, 20, 20, 20},
       {1, 1, 2, 2, 2, 2}},
      {"fine volume slide up",
       {},
       {{1, kEffectFineVolumeSlide, 0x30}},
       {},
       {},
       {51, 51, 51, 51, 51, 51},
       {51, 51, 51, 51, 51, 51}},
      {"fine volume slide down",
       {},
       {{1, kEffectFineVolumeSlide, 0x05}},
       {},
       {},
       {43, 43, 43, 43, 43, 43},
       {43, 43, 43, 43, 43, 43}},
      {"fine portamento up",
       {},
       {{1, kEffectFinePortamento, 0x40}},
       {424, 424, 424, 424, 424, 424},
       {424, 424, 424, 424, 424, 424}},
      {"fine portamento down",
       {},
       {{1, kEffectFinePortamento, 0x03}},
       {431, 431, 431, 431, 431, 431},
       {431, 431, 431, 431, 431, 431}},
      {"volume", {}, {{1, kEffectVolume, 20}}, {}, {}, {20, 20, 20, 20, 20, 20}, {20, 20, 20, 20, 20, 20}},
      {"instrument",
       {},
       {{1, kEffectInstrument, 1}},
       {},
       {},
       {30, 30, 30, 30, 30, 30},
       {30, 30, 30, 30, 30, 30}},
      {"panning", {}, {{1, kEffectPanning, 0xE0}}, {}, {}, {}, {}, {}, -32},
      {"panning beyond full right", {}, {{1, kEffectPanning, 0x50}}, {}, {}, {}, {}, {}, 63},
      {"note 7Fh starts the current note again",
       {{0, 62, 0xFF}},
       {{1, 0x7F, 10}},
       {381, 381, 381, 381, 381, 381},
       {381, 381, 381, 381, 381, 381},
       {10, 10, 10, 10, 10, 10},
       {10, 10, 10, 10, 10, 10},
       {2, 2, 2, 2, 2, 2}},
      {"note keeps the volume",
       {},
       {{1, 64, 0xFF}},
       {339, 339, 339, 339, 339, 339},
       {339, 339, 339, 339, 339, 339},
       {},
       {},
       {2, 2, 2, 2, 2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    amf::Song song = BaseSong();
    std::vector<Event> events = {{0, kEffectInstrument, 0}, {0, 60, 0xFF}};
    for (Event e : c.row0) {
      if (e.command < 0x80)
        events[1] = e;  // the row's note
      else
        events.push_back(e);
    }
    events.insert(events.end(), c.row1.begin(), c.row1.end());
    song.patterns = {OneChannel(events)};
    Play(song);
    std::vector<TickTrace> trace = Run(12);
    ASSERT_EQ(trace.size(), 12u);
    auto or_default = [](const std::vector<int>& v, size_t i, int value) { return v.empty() ? value : v[i]; };
    for (size_t t = 0; t < 6; ++t) {
      const PlayerChannelState& ch = trace[6 + t].channel[0];
      SCOPED_TRACE("tick " + std::to_string(t));
      ASSERT_EQ(trace[6 + t].song.Row, 1);
      EXPECT_EQ(ch.OutputPeriod, or_default(c.output_period, t, 428));
      EXPECT_EQ(ch.Period, or_default(c.period, t, 428));
      EXPECT_EQ(ch.OutputVolume, or_default(c.output_volume, t, 48));
      EXPECT_EQ(ch.Volume, or_default(c.volume, t, 48));
      EXPECT_EQ(ch.Starts, or_default(c.starts, t, 1));
      EXPECT_EQ(ch.Panning, c.panning);
      EXPECT_EQ(ch.Offset, uint32_t(c.offset));
      EXPECT_TRUE(ch.Sounding);
    }
  }
}

// A note on an instrument without a sample, or before any instrument, plays
// nothing; an offset past the end of a sample without loop silences it.
TEST_F(PlayerTest, NotesThatPlayNothing) {
  amf::Song song = BaseSong();
  // Becomes instrument 3, on sample 2: 300 bytes and no loop.
  song.instruments.push_back({1, "short", 2, 300, 8448, 64, 0, 0});
  song.samples.push_back(amf::SquareSample(300));
  // Channel 0 has no instrument, channel 1 one without a sample. Channel 2 plays the short sample,
  // then starts it at 2 x 256 = 512. Channel 3 asks for 40h x 256 = 16384, past its 4096-byte
  // loop. The offset stands after the note in channel 2 and before it in channel 3, and counts in
  // both.
  song.patterns = {{{{0, 60, 64}},
                    {{0, kEffectInstrument, 2}, {0, 60, 64}},
                    {{0, kEffectInstrument, 3}, {0, 60, 64}, {1, 60, 64}, {1, kEffectSampleOffset, 2}},
                    {{0, kEffectInstrument, 0}, {0, 60, 64}, {1, kEffectSampleOffset, 0x40}, {1, 60, 64}}}};
  Play(song);
  std::vector<TickTrace> trace = Run(12);
  ASSERT_EQ(trace.size(), 12u);
  EXPECT_FALSE(trace[0].channel[0].Sounding);
  EXPECT_FALSE(trace[0].channel[1].Sounding);
  EXPECT_TRUE(trace[0].channel[2].Sounding);
  EXPECT_FALSE(trace[6].channel[2].Sounding);  // 512 is past its 300 bytes
  EXPECT_TRUE(trace[6].channel[3].Sounding);   // past the end of a loop: the loop plays
  EXPECT_EQ(trace[6].channel[3].Offset, 0u);
}

// A looping note on two channels in pattern 0; in pattern 1 one channel's
// slot is 0 and the other's beyond the module's tracks: both fall silent at
// the pattern's start over the mixer's release ramp, and stay silent.
TEST_F(PlayerTest, AnEmptySlotSilencesItsChannel) {
  amf::Layout layout;
  layout.version = 9;
  layout.channel_count = 2;
  layout.panning = {-63, 63};
  layout.instruments = {{1, "square", 1, 4096, 8448, 64, 0, 4096}};
  layout.samples = {amf::SquareSample(4096)};
  layout.tracks = {{{0, kEffectInstrument, 0}, {0, 60, 64}, {0xFF, 0xFF, 0xFF}}};
  layout.track_map = {1};
  layout.patterns = {{1, 1}, {0, 2}, {1, 1}};
  ASSERT_TRUE(amf::SaveFile(path_, amf::Write(layout)));
  module_ = LoadModule(path_.c_str(), 0);
  ASSERT_NE(module_, nullptr) << ModuleError;
  MixerSetChannels(2);
  ASSERT_EQ(PlayModule(module_, 0), 0);
  const uint32_t pattern_frames = 64 * 6 * 882;  // 64 rows of 6 ticks at 44,100 / 50 frames
  std::vector<int16_t> out(size_t(pattern_frames) * 2 * 2 + 2 * 2 * 2000);
  std::vector<bool> sounding;
  uint32_t done = 0;
  while (done < out.size() / 2) {
    uint32_t k = PlayerFramesUntilTick();
    if (k == 0) {
      PlayerTick();
      sounding.push_back(PlayerChannel(0).Sounding || PlayerChannel(1).Sounding);
      continue;
    }
    uint32_t m = std::min<uint32_t>(k, uint32_t(out.size() / 2) - done);
    MixerRender(reinterpret_cast<uint8_t*>(&out[size_t(done) * 2]), m);
    PlayerAdvance(m);
    done += m;
  }
  auto loudest = [&](uint32_t from, uint32_t to) {
    int peak = 0;
    for (uint32_t f = from; f < to; ++f)
      peak = std::max({peak, std::abs(out[2 * f]), std::abs(out[2 * f + 1])});
    return peak;
  };
  const uint32_t ramp = 44;  // about a millisecond
  EXPECT_GT(loudest(pattern_frames - 882, pattern_frames), 2000);
  EXPECT_EQ(loudest(pattern_frames + ramp, 2 * pattern_frames), 0);
  // No step of the player's own: the ramp falls from the note's level.
  EXPECT_GT(loudest(pattern_frames, pattern_frames + ramp / 4), 1000);
  ASSERT_GT(sounding.size(), 64u * 6 * 2);
  EXPECT_TRUE(sounding[64 * 6 - 1]);
  for (size_t t = 64 * 6; t < 2 * 64 * 6; ++t) EXPECT_FALSE(sounding[t]) << t;
  EXPECT_TRUE(sounding[2 * 64 * 6]);  // pattern 2 plays the note again
}

// The pattern and row of every row start, at speed 1.
std::vector<std::pair<int, int>> Rows(const std::vector<TickTrace>& trace) {
  std::vector<std::pair<int, int>> rows;
  for (const TickTrace& t : trace) rows.push_back({t.song.Pattern, t.song.Row});
  return rows;
}

TEST_F(PlayerTest, SongOrder) {
  using Rows_ = std::vector<std::pair<int, int>>;
  auto pattern = [](std::vector<Event> events) {
    events.insert(events.begin(), {0, kEffectSpeed, 1});
    return OneChannel(events);
  };
  struct Case {
    const char* name;
    std::vector<std::vector<std::vector<Event>>> patterns;
    uint16_t options;
    size_t ticks;
    Rows_ head;    // the first rows
    size_t total;  // ticks until the song stopped; 0: still playing
  } cases[] = {
      {"break",
       {pattern({{2, kEffectPatternBreak, 0}}), pattern({})},
       0,
       5,
       {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}},
       0},
      {"jump forward",
       {pattern({{1, kEffectJump, 2}}), pattern({}), pattern({})},
       0,
       4,
       {{0, 0}, {0, 1}, {2, 0}, {2, 1}},
       0},
      {"jump and break on one row",
       {pattern({{1, kEffectJump, 2}, {1, kEffectPatternBreak, 0}}), pattern({}), pattern({})},
       0,
       3,
       {{0, 0}, {0, 1}, {2, 0}},
       0},
      {"jump back is the loop", {pattern({}), pattern({{1, kEffectJump, 0}})}, 1, 200, {}, 0},
      {"jump back without the loop is not taken",
       {pattern({}), pattern({{1, kEffectJump, 0}})},
       0,
       200,
       {},
       128},
      {"jump beyond the last pattern ends the song",
       {pattern({{1, kEffectJump, 9}}), pattern({})},
       0,
       200,
       {{0, 0}, {0, 1}},
       2},
      {"stop at the end", {pattern({}), pattern({})}, 0, 200, {}, 128},
      {"loop at the end", {pattern({}), pattern({})}, 1, 200, {}, 0},
      {"pattern delay",
       {pattern({{1, kEffectPatternDelay, 2}})},
       0,
       5,
       {{0, 0}, {0, 1}, {0, 1}, {0, 1}, {0, 2}},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    amf::Song song = BaseSong();
    song.patterns = c.patterns;
    Play(song, c.options);
    std::vector<TickTrace> trace = Run(c.ticks);
    Rows_ rows = Rows(trace);
    ASSERT_GE(rows.size(), c.head.size());
    EXPECT_EQ(Rows_(rows.begin(), rows.begin() + c.head.size()), c.head);
    EXPECT_EQ(trace.size(), c.total ? c.total : c.ticks);
    EXPECT_EQ(PlayerSong().Playing, c.total == 0);
    EXPECT_EQ(PlayerFramesUntilTick() == UINT32_MAX, c.total != 0);
  }
}

// A delayed row reads its events once; its per-tick effects run on through
// every tick of the repeats, tick 0 of each repeat included.
TEST_F(PlayerTest, PatternDelayKeepsTheEffectsRunning) {
  // Row 1 lasts two rows: the note starts once; the fine slide acts on the
  // first tick of the row and again on the first of its repeat, the volume
  // slide on every other tick, that first tick of the repeat included.
  amf::Song song = BaseSong();
  song.patterns = {OneChannel({{0, kEffectInstrument, 0},
                               {0, 60, 0xFF},
                               {1, 60, 0xFF},
                               {1, kEffectPatternDelay, 1},
                               {1, kEffectVolumeSlide, 0x01},
                               {1, kEffectFineVolumeSlide, 0x02}})};
  Play(song);
  std::vector<TickTrace> trace = Run(19);
  ASSERT_EQ(trace.size(), 19u);
  for (size_t t = 0; t < 12; ++t) {
    EXPECT_EQ(trace[6 + t].song.Row, 1);
    EXPECT_EQ(trace[6 + t].channel[0].Volume, t < 6 ? 46 - int(t) : 44 - int(t)) << t;
    EXPECT_EQ(trace[6 + t].channel[0].Starts, 2) << t;  // the note once
  }
  EXPECT_EQ(trace[18].song.Row, 2);
  EXPECT_EQ(trace[18].channel[0].Volume, 33);
}

// Where ProTracker's replayer behaves in its own way, the player does as it
// does. At speed 3, from row 0 on: each tick's period, volume, sample starts
// and the byte the sample last started at.
TEST_F(PlayerTest, EffectsBehaveAsProTrackersDo) {
  struct Tick {
    int period, volume, starts, offset;
    bool operator==(const Tick&) const = default;
  };
  struct Case {
    const char* name;
    std::vector<Event> events;
    std::vector<Tick> ticks;
  } cases[] = {
      {"retrigger on a row without a note restarts on tick 0 as well; E90 does nothing",
       {{0, kEffectInstrument, 0}, {0, 60, 0xFF}, {1, kEffectRetrigger, 2}, {2, kEffectRetrigger, 0}},
       {{428, 48, 1, 0},
        {428, 48, 1, 0},
        {428, 48, 1, 0},
        {428, 48, 2, 0},
        {428, 48, 2, 0},
        {428, 48, 3, 0},
        {428, 48, 3, 0},
        {428, 48, 3, 0},
        {428, 48, 3, 0}}},
      {"a sample offset moves where later notes start, until an instrument",
       {{0, kEffectInstrument, 0},
        {0, 60, 0xFF},
        {0, kEffectSampleOffset, 2},
        {1, 62, 0xFF},  // no instrument, no offset: from 512 again
        {2, 60, 0xFF},
        {2, kEffectSampleOffset, 1},  // a further offset adds: 768
        {3, kEffectInstrument, 0},
        {3, 60, 0xFF},                // an instrument: from the beginning
        {4, kEffectSampleOffset, 4},  // without a note: the next starts at 1024
        {5, 60, 0xFF},
        {6, kEffectRetrigger, 1}},  // a retrigger starts there too
       {{428, 48, 1, 512},  {428, 48, 1, 512},  {428, 48, 1, 512},  {381, 48, 2, 512},  {381, 48, 2, 512},
        {381, 48, 2, 512},  {428, 48, 3, 768},  {428, 48, 3, 768},  {428, 48, 3, 768},  {428, 48, 4, 0},
        {428, 48, 4, 0},    {428, 48, 4, 0},    {428, 48, 4, 0},    {428, 48, 4, 0},    {428, 48, 4, 0},
        {428, 48, 5, 1024}, {428, 48, 5, 1024}, {428, 48, 5, 1024}, {428, 48, 6, 1024}, {428, 48, 7, 1024},
        {428, 48, 8, 1024}}},
      {"tone portamento on a channel that has played no note: nothing sounds",
       {{0, kEffectInstrument, 0}, {0, 60, 0xFF}, {0, kEffectTonePortamento, 8}, {1, 62, 0xFF}},
       {{0, 48, 0, 0}, {0, 48, 0, 0}, {0, 48, 0, 0}, {381, 48, 1, 0}, {381, 48, 1, 0}, {381, 48, 1, 0}}},
      {"pattern delay: fine slides again on each repeat's first tick, slides on it too",
       {{0, kEffectInstrument, 0},
        {0, 60, 0xFF},
        {1, kEffectPatternDelay, 1},
        {1, kEffectFineVolumeSlide, 0x02},
        {1, kEffectFinePortamento, 0x03},
        {1, kEffectPortamentoDown, 1}},
       {{428, 48, 1, 0},
        {428, 48, 1, 0},
        {428, 48, 1, 0},
        {431, 46, 1, 0},
        {432, 46, 1, 0},
        {433, 46, 1, 0},
        {437, 44, 1, 0},
        {438, 44, 1, 0},
        {439, 44, 1, 0},
        {439, 44, 1, 0}}},
      {"note delay with an instrument: its volume at once, on the note still playing",
       {{0, kEffectInstrument, 0},
        {0, 60, 0xFF},
        {1, kEffectInstrument, 1},
        {1, 72, 0xFF},
        {1, kEffectNoteDelay, 2}},
       {{428, 48, 1, 0},
        {428, 48, 1, 0},
        {428, 48, 1, 0},
        {428, 30, 1, 0},
        {428, 30, 1, 0},
        {214, 30, 2, 0}}},
      {"fine slides with a zero argument do nothing: no memory",
       {{0, kEffectInstrument, 0},
        {0, 60, 0xFF},
        {0, kEffectFineVolumeSlide, 0x05},
        {0, kEffectFinePortamento, 0x20},
        {1, kEffectFineVolumeSlide, 0x00},
        {1, kEffectFinePortamento, 0x00}},
       {{426, 43, 1, 0},
        {426, 43, 1, 0},
        {426, 43, 1, 0},
        {426, 43, 1, 0},
        {426, 43, 1, 0},
        {426, 43, 1, 0}}},
      {"arpeggio past B-3 takes the periods that follow ProTracker's table",
       {{0, kEffectInstrument, 0}, {0, 82, 0xFF}, {0, kEffectArpeggio, 0x13}},
       {{120, 48, 1, 0}, {113, 48, 1, 0}, {802, 48, 1, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    amf::Song song = BaseSong();
    std::vector<Event> events = {{0, kEffectSpeed, 3}};
    events.insert(events.end(), c.events.begin(), c.events.end());
    song.patterns = {OneChannel(events)};
    Play(song);
    std::vector<TickTrace> trace = Run(c.ticks.size());
    ASSERT_EQ(trace.size(), c.ticks.size());
    for (size_t t = 0; t < trace.size(); ++t) {
      const PlayerChannelState& ch = trace[t].channel[0];
      Tick got{ch.OutputPeriod, ch.OutputVolume, ch.Starts, int(ch.Offset)};
      if (!ch.Sounding && ch.Starts == 0) got.period = ch.Period;
      EXPECT_TRUE(got == c.ticks[t]) << "tick " << t << ": " << got.period << " " << got.volume << " "
                                     << got.starts << " " << got.offset;
    }
  }
}

TEST_F(PlayerTest, LoopReturnsToTheFirstPattern) {
  amf::Song song = BaseSong();
  song.patterns = {OneChannel({{0, kEffectSpeed, 1}, {0, kEffectInstrument, 0}, {0, 60, 64}}),
                   OneChannel({{1, kEffectJump, 0}})};
  Play(song, 1);
  // At speed 1, which carries over into the second pattern, entries 0 to 63 are pattern 0 and
  // entry 65 is the row with the jump. Entry 66 must be back at the start.
  std::vector<TickTrace> trace = Run(70);
  ASSERT_EQ(trace.size(), 70u);
  EXPECT_EQ(trace[65].song.Pattern, 1);
  EXPECT_EQ(trace[65].song.Row, 1);
  EXPECT_EQ(trace[66].song.Pattern, 0);
  EXPECT_EQ(trace[66].song.Row, 0);
  EXPECT_EQ(trace[66].channel[0].Starts, 2);  // the first row's note again
}

TEST_F(PlayerTest, StopAndPlayAgain) {
  amf::Song song = BaseSong();
  // The portamento leaves the channel's period changed, so a second play matches the first only if
  // PlayModule sets the channel's state back.
  song.patterns = {OneChannel({{0, 60, 64}, {0, kEffectInstrument, 0}, {1, kEffectPortamentoUp, 4}}),
                   OneChannel({{0, 72, 64}})};
  Play(song);
  std::vector<TickTrace> trace = Run(100);
  ASSERT_EQ(trace.size(), 100u);
  StopModule();
  EXPECT_FALSE(PlayerSong().Playing);
  EXPECT_FALSE(PlayerChannel(0).Sounding);
  EXPECT_FALSE(VoiceActive(0));
  EXPECT_EQ(PlayerFramesUntilTick(), UINT32_MAX);
  // Plays the module already loaded, without Play, so the frame count has to be reset by hand.
  ASSERT_EQ(PlayModule(module_, 0), 0);
  frame_ = 0;
  std::vector<TickTrace> again = Run(100);
  EXPECT_TRUE(again == trace);
  // The song is still playing at this point: a null module is refused with -1, and the song that
  // was running ends as well.
  EXPECT_EQ(PlayModule(nullptr, 0), -1);
  EXPECT_FALSE(PlayerSong().Playing);
}

}  // namespace

// ---- The song through the whole kit --------------------------------------------

namespace {

// The first channel of a wave file of 8-bit unsigned or 16-bit signed samples,
// as signed 16-bit values.
struct Wave {
  std::vector<int16_t> first;
  uint32_t rate = 0;
};

// A file that cannot be opened, or is shorter than the 44 bytes of header, gives no samples and
// rate 0, which the caller's check of the rate catches.
Wave ReadWave(const std::string& path) {
  Wave w;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return w;
  std::vector<uint8_t> bytes;
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(f);
  if (bytes.size() < 44) return w;
  // Fields of the plain 44-byte wave header, low byte first: channels at 22, rate at 24, bits per
  // sample at 34. The samples are taken to begin at 44.
  uint32_t channels = bytes[22], bits = bytes[34];
  w.rate = uint32_t(bytes[24] | bytes[25] << 8 | bytes[26] << 16 | bytes[27] << 24);
  size_t frame = channels * bits / 8;
  // Steps a whole frame at a time, 4 bytes for 16-bit stereo, and reads only its first sample; an
  // incomplete frame at the end is dropped. An 8-bit 80h becomes 0 and FFh becomes 32512.
  for (size_t i = 44; i + frame <= bytes.size(); i += frame)
    w.first.push_back(bits == 16 ? int16_t(bytes[i] | bytes[i + 1] << 8) : int16_t((bytes[i] - 128) << 8));
  return w;
}

// Counts upward zero crossings and divides the whole cycles between the first and the last by
// their time. Crossings at 100, 200 and 300 at 22050 Hz are 2 cycles in 200 samples, 220.5 Hz.
// Fewer than two crossings give 0.
double Frequency(const std::vector<int16_t>& s, size_t from, size_t to, uint32_t rate) {
  size_t first = 0, last = 0, crossings = 0;
  for (size_t i = from + 1; i < to && i < s.size(); ++i)
    if (s[i - 1] < 0 && s[i] >= 0) {
      if (crossings++ == 0) first = i;
      last = i;
    }
  return crossings < 2 ? 0 : double(crossings - 1) * rate / double(last - first);
}

int Peak(const std::vector<int16_t>& s, size_t from, size_t to) {
  int peak = 0;
  // Widened to int first, so that -32768 gives 32768. An empty range, or one past the end of the
  // samples, gives 0.
  for (size_t i = from; i < to && i < s.size(); ++i) peak = std::max(peak, std::abs(int(s[i])));
  return peak;
}

// Plays the effects song through the kit on the machine's card, polled once
// per displayed frame as the demo polls, into the card's recording.
Wave PlayThroughTheKit(pc::SoundCardModel model, uint8_t card_id, uint16_t rate) {
  std::string dir = ::testing::TempDir() + "player_kit_" + std::to_string(getpid());
  std::string module_path = dir + "/effects.amf";
  EXPECT_EQ(std::system(("mkdir -p " + dir).c_str()), 0);
  EXPECT_TRUE(amf::SaveFile(module_path, amf::Write(songs::EffectsSong())));
  {
    // The block ends the life of the recorder and the machine before the recording is read back.
    pc::MachineConfig config = TestMachine::DefaultConfig();
    config.sound = model;
    TestMachine machine(config);
    std::unique_ptr<pc::SoundOutput> recorder = host::CreateWavRecorder(dir);
    machine.machine.sound.Connect(recorder.get());
    int code = machine.Run([&] {
      InstallExitHandlers();
      SoundCardInfo card{};
      ASSERT_EQ(DetectSoundCard(card), 0);
      ASSERT_EQ(card.CardId, card_id);
      ASSERT_EQ(StartSoundKit(card, rate, 2048, 1, true), 0);
      ASSERT_EQ(StartOutput(), 0);
      ModuleRecord* module = LoadModule(module_path.c_str(), 0);
      ASSERT_NE(module, nullptr) << ModuleError;
      ASSERT_EQ(OpenChannels(module->ChannelCount, 1, nullptr), 0);
      ASSERT_EQ(PlayModule(module, 0), 0);
      // Bit 3 of port 3DAh is set during vertical retrace. Waiting first for it to clear and then
      // for it to set makes each call last until the next retrace begins, even when called in the
      // middle of one.
      auto next_frame = [] {
        while (pc::InPort(0x3DA) & 8) {
        }
        while (!(pc::InPort(0x3DA) & 8)) {
        }
      };
      // The limit is about 14 seconds at 70 frames a second, so that a song that does not stop
      // fails the check below instead of hanging the test.
      for (int frames = 0; frames < 70 * 14 && PlayerSong().Playing; ++frames) {
        next_frame();
        PollPlayer();
      }
      EXPECT_FALSE(PlayerSong().Playing);
      // Keeps polling for about 0.3 seconds after the song has stopped, so that its end and some
      // silence after it reach the recording.
      for (int frames = 0; frames < 20; ++frames) {
        next_frame();
        PollPlayer();
      }
      SilenceOutput();
      StopModule();
    });
    EXPECT_EQ(code, 0);
    // The recorder is destroyed before the machine, being declared after it, so the machine must
    // let go of it first.
    machine.machine.sound.Connect(nullptr);
  }
  Wave wave = ReadWave(dir + "/audio.wav");
  std::system(("rm -rf " + dir).c_str());
  return wave;
}

}  // namespace

// The effects song's pitch and length in the card's output: notes at their
// pitch, a glide that reaches its goal, a vibrato that swings, and the end
// where the rows and ticks put it.
TEST(PlayerThroughTheKit, EffectsSongPitchAndLength) {
  struct Case {
    pc::SoundCardModel model;
    uint8_t card_id;
    uint16_t asked_rate;
    uint32_t rate;  // the card's clock: the first card's DSP plays 1 MHz / 45 for 22,050
  } cases[] = {{pc::SoundCardModel::SoundBlaster16, kSoundBlaster16, 44100, 44100},
               {pc::SoundCardModel::SoundBlaster, kSoundBlaster, 22050, 22222}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    Wave wave = PlayThroughTheKit(c.model, c.card_id, c.asked_rate);
    ASSERT_EQ(wave.rate, c.rate);
    const std::vector<int16_t>& s = wave.first;
    size_t start = 0;
    while (start < s.size() && std::abs(s[start]) < 200) ++start;
    ASSERT_LT(start, s.size());
    const size_t row = 6 * c.rate / 50;
    EXPECT_NEAR(Frequency(s, start + row, start + 4 * row, c.rate), 264.0, 264.0 * 0.005);
    EXPECT_NEAR(Frequency(s, start + 15 * row, start + 16 * row, c.rate), 528.0, 528.0 * 0.005);
    // Vibrato (rows 16-19) swings the pitch around 264 Hz.
    double low = 1e9, high = 0;
    for (size_t at = start + 17 * row; at < start + 20 * row; at += row / 12) {
      double f = Frequency(s, at, at + row / 6, c.rate);
      low = std::min(low, f);
      high = std::max(high, f);
    }
    EXPECT_LT(low, 258.0);
    EXPECT_GT(high, 270.0);
    size_t end =
        start + songs::kEffectsSongTicksAt50 * c.rate / 50 + songs::kEffectsSongTicksAt60 * c.rate / 60;
    size_t tick60 = c.rate / 60;
    EXPECT_GT(Peak(s, end - 24 * tick60, end - 3 * tick60), 500);  // the coda's last note
    EXPECT_LT(Peak(s, end + c.rate / 200, s.size()), 300);         // and then silence
    EXPECT_GT(s.size(), end + c.rate / 20);
  }
}
