// The sound kit against each card the machine can have: detection, the start
// and its results, the rate and format the card is started with, the closing
// procedures, the channel and volume bounds, silence, and that the card never
// plays a byte twice over a long run polled as the intro polls.
#include "kit/kit.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "kit/mixer.h"
#include "kit/player.h"
#include "module_writer.h"
#include "music/music.h"
#include "pc/clock.h"
#include "scratch_disk.h"
#include "sound_fixture.h"

namespace {

using Model = pc::SoundCardModel;
constexpr Model kModels[] = {Model::None,
                             Model::SoundBlaster,
                             Model::SoundBlasterPro,
                             Model::SoundBlaster16,
                             Model::ProAudioSpectrum,
                             Model::ProAudioSpectrumPlus,
                             Model::ProAudioSpectrum16,
                             Model::Aria};

// Runs `body` as a program with the exit chain installed, so that the kit's
// closing procedures run when it ends.
int RunKit(SoundMachine& m, const std::function<void()>& body) {
  return m.Run([&] {
    InstallExitHandlers();
    body();
  });
}

// Probes on a machine of its own that is gone on return, so a test can carry the description to a
// different machine. When the machine does not answer the id, CardId comes back 0.
SoundCardInfo Detected(Model model, uint8_t id) {
  SoundMachine m(model);
  SoundCardInfo card;
  DetectCardType(card, id);
  return card;
}

TEST(Kit, DetectionFindsTheFamiliesEachCardAnswers) {
  // The card ids probed, then what each machine reports for them.
  constexpr uint8_t kProbed[] = {1, 2, 6, 3, 4, 5, 8, 0, 7};
  // A card answers for its family and not only for its own id. The Sound Blasters answer each id
  // up to their own, so the 16 is found as 1, 2 and 6. A Pro Audio Spectrum asked for 3, 4 or 5
  // reports the id it really has. Ids 0 and 7 find nothing on every machine.
  static const struct {
    Model model;
    uint8_t detected;
    uint8_t found[9];
  } kCases[] = {
      {Model::None, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {Model::SoundBlaster, 1, {1, 0, 0, 0, 0, 0, 0, 0, 0}},
      {Model::SoundBlasterPro, 2, {1, 2, 0, 0, 0, 0, 0, 0, 0}},
      {Model::SoundBlaster16, 6, {1, 2, 6, 0, 0, 0, 0, 0, 0}},
      {Model::ProAudioSpectrum, 3, {0, 0, 0, 3, 3, 3, 0, 0, 0}},
      {Model::ProAudioSpectrumPlus, 4, {0, 0, 0, 4, 4, 4, 0, 0, 0}},
      {Model::ProAudioSpectrum16, 5, {0, 0, 0, 5, 5, 5, 0, 0, 0}},
      {Model::Aria, 8, {0, 0, 0, 0, 0, 0, 8, 0, 0}},
  };
  for (const auto& c : kCases) {
    SoundMachine m(c.model);
    SoundCardInfo card;
    // Filled with a value no expected result has, so a field that detection leaves unwritten fails
    // the test instead of passing as a zero.
    std::memset(&card, 0xEE, sizeof card);
    EXPECT_EQ(DetectSoundCard(card), c.detected ? 0 : -1);
    EXPECT_EQ(card.CardId, c.detected) << ModelName(c.model);
    for (size_t i = 0; i < sizeof kProbed; ++i) {
      std::memset(&card, 0xEE, sizeof card);
      DetectCardType(card, kProbed[i]);
      EXPECT_EQ(card.CardId, c.found[i]) << ModelName(c.model) << " probed for " << int(kProbed[i]);
      // A failed probe must clear the rate limit as well as the id, since the fill above would
      // otherwise show through here.
      if (card.CardId == 0) {
        EXPECT_EQ(card.MaxRate, 0);
      }
    }
  }
}

TEST(Kit, CardsDescribeThemselves) {
  // The rate limits listed here are the ones the start keeps to. The 22,050 of the first two cards
  // is why a request for 44,000 plays at 22,050 in the rate test below.
  static const struct {
    Model model;
    const char* name;
    uint16_t port, max_rate;
    uint8_t irq, dma, stereo, sample_bytes;
    uint16_t version;
  } kCases[] = {
      {Model::SoundBlaster, "Sound Blaster", 0x220, 22050, 5, 1, 0, 1, 0x0201},
      {Model::SoundBlasterPro, "Sound Blaster Pro", 0x220, 22050, 5, 1, 1, 1, 0x0302},
      {Model::SoundBlaster16, "Sound Blaster 16", 0x220, 44100, 5, 5, 1, 2, 0x0405},
      {Model::ProAudioSpectrum, "Pro Audio Spectrum", 0x388, 44100, 7, 3, 1, 1, 1},
      {Model::ProAudioSpectrumPlus, "Pro Audio Spectrum Plus", 0x388, 44100, 7, 3, 1, 1, 1},
      {Model::ProAudioSpectrum16, "Pro Audio Spectrum 16", 0x388, 44100, 7, 3, 1, 2, 1},
      {Model::Aria, "Aria", 0x290, 44100, 10, 5, 1, 2, 0x0100},
  };
  for (const auto& c : kCases) {
    SoundMachine m(c.model);
    SoundCardInfo card;
    DetectSoundCard(card);
    EXPECT_STREQ(card.CardName, c.name);
    EXPECT_EQ(card.Port, c.port) << c.name;
    EXPECT_EQ(card.MinRate, 4000) << c.name;
    EXPECT_EQ(card.MaxRate, c.max_rate) << c.name;
    EXPECT_EQ(card.Irq, c.irq) << c.name;
    EXPECT_EQ(card.Dma, c.dma) << c.name;
    EXPECT_EQ(card.Stereo, c.stereo) << c.name;
    EXPECT_EQ(card.SampleBytes, c.sample_bytes) << c.name;
    EXPECT_EQ(card.Version, c.version) << c.name;
  }
}

TEST(Kit, StartsOnlyWhereItsDriverFindsTheCard) {
  // The card descriptions, each from a machine that has the card.
  static const struct {
    uint8_t id;
    Model home;
  } kCards[] = {{1, Model::SoundBlaster},
                {2, Model::SoundBlasterPro},
                {6, Model::SoundBlaster16},
                {3, Model::ProAudioSpectrum},
                {4, Model::ProAudioSpectrumPlus},
                {5, Model::ProAudioSpectrum16},
                {8, Model::Aria},
                {0, Model::SoundBlaster16},
                {7, Model::SoundBlaster16}};
  auto family = [](Model m) {
    switch (m) {
      case Model::SoundBlaster:
      case Model::SoundBlasterPro:
        return 1;
      case Model::SoundBlaster16:
        return 6;
      case Model::ProAudioSpectrum:
      case Model::ProAudioSpectrumPlus:
      case Model::ProAudioSpectrum16:
        return 3;
      case Model::Aria:
        return 8;
      default:
        return 0;
    }
  };
  for (const auto& c : kCards) {
    SoundCardInfo card = Detected(c.home, c.id);
    card.CardId = c.id;
    for (Model model : kModels) {
      int f = family(model);
      int16_t expected = -2;
      if ((c.id == 1 || c.id == 2) && (f == 1 || f == 6)) expected = 0;
      if (c.id == 6 && f == 6) expected = 0;
      if (c.id >= 3 && c.id <= 5 && f == 3) expected = 0;
      if (c.id == 8 && f == 8) expected = 0;
      SoundMachine m(model);
      int16_t result = 1;
      RunKit(m, [&] { result = StartSoundKit(card, 22000, 2048, 1, true); });
      EXPECT_EQ(result, expected) << "card " << int(c.id) << " on " << ModelName(model);
    }
  }
}

TEST(Kit, StartFailsWhenTheHeapCannotHoldTheMixerOrThePlayer) {
  SoundCardInfo card = Detected(Model::SoundBlaster16, 6);
  // 44,100 samples a second over 70.086 frames a second is 629.2 a frame, and four frames round up
  // to 2,517 samples of 4 bytes, or 10,068 bytes. The accumulator adds 4,096.
  const uint32_t ring = 2517 * 4, accumulator = 512 * 2 * 4;  // four frames of 44,100 Hz 16-bit stereo
  // Each heap runs out at a different allocation. 10,067 bytes are one short of the ring, and
  // 14,163 hold the ring but are one short of the accumulator; both give -4. 14,164 hold the two
  // exactly and leave nothing for the player, which gives -5.
  static const struct {
    uint32_t heap;
    int16_t result;
  } kCases[] = {{ring - 1, -4}, {ring + accumulator - 1, -4}, {ring + accumulator, -5}, {409600, 0}};
  for (const auto& c : kCases) {
    SoundMachine m(Model::SoundBlaster16);
    // The limit is set before the start, which is what takes the memory. The card was detected on
    // another machine, so that step does not feel the small heap.
    m.machine.runtime.set_heap_free(c.heap);
    int16_t result = 1;
    RunKit(m, [&] { result = StartSoundKit(card, 44100, 2048, 1, true); });
    EXPECT_EQ(result, c.result) << c.heap;
    // Whatever was taken is given back when the program ends.
    EXPECT_EQ(m.machine.runtime.heap_free(), c.heap);
    EXPECT_FALSE(m.machine.sound.stream().running());
  }
}

TEST(Kit, TheCardPlaysAtTheRateKeptInRangeAndInItsFormat) {
  static const struct {
    Model model;
    uint8_t id;
    uint16_t rate, options;
    uint32_t played_rate;
    uint8_t sample_bytes, channels;
    uint32_t ring;  // bytes
  } kCases[] = {
      // A DSP before the 16 plays 1 MHz / (256 - time constant) samples a
      // second of every channel: 22,050 and 22,000 mono are both 1 MHz / 45,
      // 22,050 stereo is 1 MHz / 23 / 2, 16,000 stereo 1 MHz / 31 / 2.
      {Model::SoundBlaster, 1, 44000, 1, 22222, 1, 1, 2048},
      {Model::SoundBlaster, 1, 22000, 1, 22222, 1, 1, 2048},
      {Model::SoundBlasterPro, 2, 44000, 1, 21739, 1, 2, 2482},
      {Model::SoundBlaster16, 6, 44000, 1, 44000, 2, 2, 10048},
      {Model::SoundBlaster16, 1, 44000, 1, 22222, 1, 1, 2048},
      {Model::SoundBlaster16, 2, 16000, 1, 16129, 1, 2, 2048},
      // The Pro Audio Spectrum's 1,193,180 Hz timer divided for every sample
      // of either channel: by 14 x 2 for 44,000 stereo, 149 x 2 for 4,000
      // stereo, 149 for 8,000 mono.
      {Model::ProAudioSpectrum, 3, 44000, 1, 42614, 1, 2, 4866},
      {Model::ProAudioSpectrum16, 5, 1000, 1, 4004, 2, 2, 2048},
      {Model::ProAudioSpectrum16, 5, 8000, 5, 8008, 2, 1, 2048},
      {Model::Aria, 8, 18000, 1, 18000, 2, 2, 4112},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(ModelName(c.model)) + " card " + std::to_string(c.id) + " at " +
                 std::to_string(c.rate));
    SoundCardInfo card = Detected(c.model, c.id);
    SoundMachine m(c.model);
    RunKit(m, [&] {
      ASSERT_EQ(StartSoundKit(card, c.rate, 2048, c.options, true), 0);
      EXPECT_EQ(MixerRate(), c.played_rate);
      ASSERT_EQ(StartOutput(), 0);
      EXPECT_EQ(m.machine.sound.stream().length(), c.ring);
      m.WaitFrames(70);
      PollPlayer();
    });
    EXPECT_EQ(m.output.format.rate, c.played_rate);
    EXPECT_EQ(m.output.format.sample_bytes, c.sample_bytes);
    EXPECT_EQ(m.output.format.channels, c.channels);
    // A second's worth was played, all of it silence.
    EXPECT_NEAR(double(m.output.bytes.size()), double(c.played_rate * c.sample_bytes * c.channels),
                0.02 * c.played_rate * 4);
    uint8_t silence = c.sample_bytes == 2 ? 0x00 : 0x80;
    for (uint8_t b : m.output.bytes) ASSERT_EQ(b, silence);
  }
}

TEST(Kit, TheProSwitchesItsMixerToStereoWithTheFilterOff) {
  SoundCardInfo card = Detected(Model::SoundBlasterPro, 2);
  SoundMachine m(Model::SoundBlasterPro);
  uint8_t control = 0;
  RunKit(m, [&] {
    pc::OutPort(0x224, 0x0E);
    pc::OutPort(0x225, 0x11);
    ASSERT_EQ(StartSoundKit(card, 22050, 2048, 1, true), 0);
    StartOutput();
    pc::OutPort(0x224, 0x0E);
    control = pc::InPort(0x225);
  });
  EXPECT_EQ(control, 0x33);
}

TEST(Kit, ClosingLeavesTheCardStoppedAndTheHeapWhole) {
  SoundCardInfo card = Detected(Model::SoundBlaster16, 6);
  SoundMachine m(Model::SoundBlaster16);
  uint32_t heap_before = m.machine.runtime.heap_free();
  bool running_inside = false;
  RunKit(m, [&] {
    ASSERT_EQ(StartSoundKit(card, 44000, 2048, 1, true), 0);
    StartOutput();
    m.WaitFrames(10);
    PollPlayer();
    running_inside = m.machine.sound.stream().running();
    // The program ends by Halt with the card still playing and nothing in the body stopping it, so
    // the checks below see the work of the exit chain alone.
    pc::Halt(0);
  });
  EXPECT_TRUE(running_inside);
  EXPECT_FALSE(m.machine.sound.stream().running());
  EXPECT_EQ(m.machine.runtime.heap_free(), heap_before);
  // The card was released: its DSP answers a reset as a fresh card does.
  pc::Install(&m.machine);
  // A DSP reset is a 1 and then a 0 written to port 226h, and a DSP that is ready answers AAh at
  // port 22Ah.
  pc::OutPort(0x226, 1);
  pc::OutPort(0x226, 0);
  EXPECT_EQ(pc::InPort(0x22A), 0xAA);
}

TEST(Kit, OpenChannelsTakesOneToThirtyTwo) {
  // The counts lie on both sides of each bound. This test starts no kit, and a count in range
  // still gives 0.
  static const struct {
    uint8_t count;
    int16_t result;
  } kCases[] = {{0, -1}, {1, 0}, {4, 0}, {32, 0}, {33, -1}, {255, -1}};
  for (const auto& c : kCases) EXPECT_EQ(OpenChannels(c.count, 1, nullptr), c.result) << int(c.count);
}

// A started SB16 kit playing one voice of a constant level; the level the
// card played after each step.
struct LevelProbe {
  std::vector<int32_t> levels;
  void Run(const std::vector<std::function<void()>>& steps, Model model = Model::SoundBlaster16,
           uint8_t id = 6) {
    SoundCardInfo card = Detected(model, id);
    SoundMachine m(model);
    static uint8_t sample[65535];
    std::memset(sample, 0x80 + 100, sizeof sample);
    RunKit(m, [&] {
      ASSERT_EQ(StartSoundKit(card, 22000, 2048, 1, true), 0);
      StartOutput();
      OpenChannels(4, 1, nullptr);
      VoiceSetRate(0, 1000u << 16);
      VoiceSetVolume(0, 64);
      VoiceStart(0, sample, sizeof sample, 0, sizeof sample, 0);
      for (const auto& step : steps) {
        step();
        for (int i = 0; i < 10; ++i) {
          m.WaitFrames(1);
          PollPlayer();
        }
        m.WaitFrames(4);  // the card plays what the last poll mixed
        const auto& bytes = m.output.bytes;
        if (m.output.format.sample_bytes == 2) {
          levels.push_back(int16_t(uint16_t(bytes[bytes.size() - 4] | bytes[bytes.size() - 3] << 8)));
        } else {
          levels.push_back(int32_t(bytes.back()) - 128);
        }
      }
    });
  }
};

TEST(Kit, MasterVolumeTakesZeroToSixtyFour) {
  LevelProbe probe;
  probe.Run({[] {}, [] { SetMasterVolume(32); }, [] { SetMasterVolume(65); }, [] { SetMasterVolume(255); },
             [] { SetMasterVolume(0); }, [] { SetMasterVolume(64); }});
  ASSERT_EQ(probe.levels.size(), 6u);
  int32_t full = probe.levels[0];
  EXPECT_NEAR(full, 100 * 256 / 4, 2);  // one of four channels, centred: its whole share on the left
  EXPECT_NEAR(probe.levels[1], full / 2, 2);
  EXPECT_EQ(probe.levels[2], probe.levels[1]);
  EXPECT_EQ(probe.levels[3], probe.levels[1]);
  EXPECT_EQ(probe.levels[4], 0);
  EXPECT_EQ(probe.levels[5], full);
}

TEST(Kit, SilenceOutputLetsWhatWasMixedPlayThenOnlySilence) {
  // A voice sounds and is mixed; SilenceOutput returns once the card has
  // played out the sound mixed ahead of it (the lead: two to four displayed
  // frames of it, the last poll having just run). From then on, with no
  // poll, the card goes round the ring playing only the silence value.
  static uint8_t sample[65535];
  std::memset(sample, 0x80 + 100, sizeof sample);
  for (auto [model, id] :
       {std::pair{Model::SoundBlaster16, uint8_t(6)}, std::pair{Model::SoundBlaster, uint8_t(1)}}) {
    SCOPED_TRACE(ModelName(model));
    SoundCardInfo card = Detected(model, id);
    SoundMachine m(model);
    const uint8_t silence = id == 6 ? 0x00 : 0x80;
    const size_t frame_bytes = id == 6 ? 4 : 1;
    size_t display_frame = 0;  // the card's rate: 22,000 Hz, or on the first card the time constant's 22,222
    auto silent = [&](size_t frame) {
      for (size_t b = 0; b < frame_bytes; ++b)
        if (m.output.bytes[frame * frame_bytes + b] != silence) return false;
      return true;
    };
    size_t loud = 0, played_on = 0, before = 0, after = 0;
    RunKit(m, [&] {
      ASSERT_EQ(StartSoundKit(card, 22000, 2048, 1, true), 0);
      display_frame = MixerRate() / 70;
      StartOutput();
      OpenChannels(1, 1, nullptr);
      VoiceSetRate(0, 1000u << 16);
      VoiceStart(0, sample, sizeof sample, 0, sizeof sample, 0);
      for (int i = 0; i < 10; ++i) {
        m.WaitFrames(1);
        PollPlayer();
      }
      before = m.output.bytes.size() / frame_bytes;
      SilenceOutput();
      after = m.output.bytes.size() / frame_bytes;
      for (size_t f = 0; f < before; ++f) loud += !silent(f);
      while (before + played_on < after && !silent(before + played_on)) ++played_on;
      m.WaitFrames(30);
      for (size_t f = before + played_on; f < m.output.bytes.size() / frame_bytes; ++f)
        ASSERT_TRUE(silent(f)) << f - before;
    });
    EXPECT_GT(loud, 500u);
    EXPECT_GE(played_on, 2 * display_frame);
    EXPECT_LE(played_on, 4 * display_frame + 4);
  }
}

TEST(Kit, PollPlayerDoesNothingBeforeTheStart) {
  SoundMachine m(Model::SoundBlaster16);
  RunKit(m, [&] {
    PollPlayer();
    m.WaitFrames(2);
    PollPlayer();
  });
  EXPECT_TRUE(m.output.bytes.empty());
  EXPECT_EQ(m.machine.sound.stale_bytes(), 0u);
}

// Polled once a frame, and once a timer tick as the logo's hold polls, for
// `seconds`; returns the stale bytes the card played.
uint64_t StaleOverRun(Model model, uint8_t id, uint16_t rate, int frames_per_poll, double seconds) {
  // The expectations here do not end the run, so a failed start shows up in the played-bytes check
  // as well as in its own.
  SoundCardInfo card = Detected(model, id);
  SoundMachine m(model);
  uint64_t played = 0;
  RunKit(m, [&] {
    EXPECT_EQ(StartSoundKit(card, rate, 2048, 1, true), 0);
    StartOutput();
    // The run is counted in frames, about 70 to the second, and the loop steps by the frames
    // between polls. Polling less often therefore leaves the length of the run unchanged.
    int frames = int(seconds * 70);
    for (int i = 0; i < frames; i += frames_per_poll) {
      m.WaitFrames(frames_per_poll);
      PollPlayer();
    }
    // The tick word has 16 bits and may wrap during the wait. The difference is cut to 16 bits
    // too, so from FFF0h to 0024h it is still 52.
    uint16_t start = pc::BiosTickWord();
    while (uint16_t(pc::BiosTickWord() - start) < 52) PollPlayer();
    played = m.machine.sound.stream().played_bytes();
  });
  // Guards against a card that has no stale bytes because it hardly played. Half the requested
  // rate is the floor because the 8-bit mono card plays 22,050 bytes a second when 44,000 is asked
  // for.
  EXPECT_GT(played, uint64_t(seconds * rate / 2));
  return m.machine.sound.stale_bytes();
}

TEST(Kit, NoStaleOutputOverALongRunAtEveryCardAndRate) {
  static const struct {
    Model model;
    uint8_t id;
  } kCards[] = {{Model::SoundBlaster, 1},       {Model::SoundBlasterPro, 2},
                {Model::SoundBlaster16, 6},     {Model::SoundBlaster16, 1},
                {Model::ProAudioSpectrum, 3},   {Model::ProAudioSpectrumPlus, 4},
                {Model::ProAudioSpectrum16, 5}, {Model::Aria, 8}};
  for (const auto& c : kCards) {
    for (uint16_t rate : {4000, 8000, 12000, 16000, 18000, 22000, 44000}) {
      EXPECT_EQ(StaleOverRun(c.model, c.id, rate, 1, 5.0), 0u)
          << ModelName(c.model) << " " << int(c.id) << " " << rate;
    }
  }
  // Polled only every fifth frame, the SB16's ring of four frames runs dry.
  EXPECT_GT(StaleOverRun(Model::SoundBlaster16, 6, 44000, 5, 2.0), 0u);
}

// An output with a clock of its own whose card the test plays, as a host's
// audio thread would: it decides when the card takes its bytes and when it
// reads them.
struct PulledOutput : pc::SoundOutput {
  bool Start(pc::DmaStream& started) override {
    stream = &started;
    return true;
  }
  void Stop() override { stream = nullptr; }
  void Write(const uint8_t*, size_t, const pc::PlayFormat&) override {}
  pc::DmaStream* stream = nullptr;
};

TEST(Kit, NeverWritesWhatTheCardHasTakenAndNotYetReadAtEveryCardAndRate) {
  // A late host: the card plays on for a while without a poll, then takes a
  // displayed frame of sound and holds it while the program polls, or
  // silences the output, before it reads what it took. Whatever the lead
  // left, no byte of what was taken changes before it is read.
  static uint8_t noise[65535];
  uint32_t seed = 1;
  for (uint8_t& byte : noise) byte = uint8_t((seed = seed * 1103515245 + 12345) >> 24);
  static const struct {
    Model model;
    uint8_t id;
  } kCards[] = {{Model::SoundBlaster, 1},       {Model::SoundBlasterPro, 2},
                {Model::SoundBlaster16, 6},     {Model::SoundBlaster16, 1},
                {Model::ProAudioSpectrum, 3},   {Model::ProAudioSpectrumPlus, 4},
                {Model::ProAudioSpectrum16, 5}, {Model::Aria, 8}};
  static const struct {
    const char* name;
    void (*act)();
  } kActions[] = {{"PollPlayer", PollPlayer}, {"SilenceOutput", SilenceOutput}};
  for (const auto& c : kCards) {
    for (uint16_t rate : {4000, 8000, 12000, 16000, 18000, 22000, 44000}) {
      SoundCardInfo card = Detected(c.model, c.id);
      SoundMachine m(c.model);
      PulledOutput output;
      m.machine.sound.Connect(&output);
      RunKit(m, [&] {
        ASSERT_EQ(StartSoundKit(card, rate, 2048, 1, true), 0);
        StartOutput();
        OpenChannels(1, 1, nullptr);
        VoiceSetRate(0, 12345u << 16 | 0x4321);
        VoiceStart(0, noise, sizeof noise, 0, sizeof noise, 0);
        ASSERT_NE(output.stream, nullptr);
        pc::DmaStream& stream = *output.stream;
        const uint32_t frame_bytes = stream.format().frame_bytes(), length = stream.length();
        const uint32_t display_frame =
            uint32_t(int64_t(stream.format().rate) * pc::FrameStart(1) / pc::kNanosecondsPerSecond);
        std::vector<uint8_t> out, taken;
        auto play = [&](uint32_t frames) {
          out.resize(size_t(frames) * frame_bytes);
          stream.Play(out.data(), frames);
        };
        for (const auto& action : kActions) {
          for (uint32_t quarters = 0; quarters <= 16; ++quarters) {
            SCOPED_TRACE(std::string(ModelName(c.model)) + " " + std::to_string(c.id) + " at " +
                         std::to_string(rate) + ", " + action.name + " after " + std::to_string(quarters) +
                         " quarter frames");
            for (int i = 0; i < 3; ++i) {  // the lead mixed in full
              play(display_frame);
              PollPlayer();
            }
            play(quarters * display_frame / 4);
            const uint32_t from = stream.position();
            taken.resize(size_t(display_frame) * frame_bytes);
            for (size_t i = 0; i < taken.size(); ++i) taken[i] = stream.ring()[(from + i) % length];
            stream.Take(display_frame);
            action.act();
            out.resize(taken.size());
            stream.Read(out.data());
            size_t changed = 0;
            for (size_t i = 0; i < taken.size(); ++i) changed += out[i] != taken[i];
            ASSERT_EQ(changed, 0u);
          }
        }
      });
    }
  }
}

TEST(Kit, PollsWhileAnotherThreadReadsTheCardWithoutARace) {
  // A second thread plays the card as a host's audio thread does, up to the
  // frames due by the machine's clock; each frame the program waits until
  // the card's position shows it has taken them and polls at once, while the
  // thread may still be reading. They meet only through the stream, so a
  // ThreadSanitizer build sees any write of the poll that is not ordered
  // after the card's read of the same byte.
  static const struct {
    Model model;
    uint8_t id;
    uint16_t rate;
  } kCases[] = {
      {Model::SoundBlaster, 1, 22000}, {Model::ProAudioSpectrum, 3, 4000}, {Model::SoundBlaster16, 6, 44000}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(ModelName(c.model)) + " at " + std::to_string(c.rate));
    SoundCardInfo card = Detected(c.model, c.id);
    SoundMachine m(c.model);
    PulledOutput output;
    m.machine.sound.Connect(&output);
    uint32_t due = 0, frame_bytes = 0;
    RunKit(m, [&] {
      ASSERT_EQ(StartSoundKit(card, c.rate, 2048, 1, true), 0);
      StartOutput();
      ASSERT_NE(output.stream, nullptr);
      pc::DmaStream& stream = *output.stream;
      frame_bytes = stream.format().frame_bytes();
      const int64_t started = m.Now();
      std::atomic<uint32_t> frames_due{0};
      std::atomic<bool> done{false};
      std::thread player([&] {
        std::vector<uint8_t> out(size_t(stream.format().rate) * frame_bytes);
        uint32_t played = 0;
        while (!done.load(std::memory_order_relaxed)) {
          const uint32_t until = frames_due.load(std::memory_order_relaxed);
          if (until == played) {
            std::this_thread::yield();
            continue;
          }
          stream.Play(out.data(), until - played);
          played = until;
        }
      });
      for (int i = 0; i < 140; ++i) {
        m.WaitFrames(1);
        due = uint32_t((m.Now() - started) * stream.format().rate / pc::kNanosecondsPerSecond);
        frames_due.store(due, std::memory_order_relaxed);
        const uint32_t taken = uint32_t(uint64_t(due) * frame_bytes % stream.length());
        while (m.machine.sound.stream().position() != taken) std::this_thread::yield();
        PollPlayer();
      }
      done.store(true, std::memory_order_relaxed);
      player.join();
    });
    EXPECT_EQ(m.machine.sound.stream().played_bytes(), uint64_t(due) * frame_bytes);
    EXPECT_EQ(m.machine.sound.stale_bytes(), 0u);
  }
}

TEST(Kit, ANoteIsHeardWithinTheLeadOfThePollThatStartedIt) {
  // A square at row 4 after silence; polled once a frame. The note is mixed
  // ahead of the card by the poll that runs its row, and the card plays it
  // at most the lead (four displayed frames) plus a frame later.
  amf::Song song;
  song.version = 9;
  song.channel_count = 1;
  song.instruments = {{1, "square", 1, 2048, 8448, 64, 0, 2048}};
  song.samples = {amf::SquareSample(2048)};
  song.patterns = {{{{4, 0x80, 0}, {4, 60, 64}}}};
  std::string path =
      (std::filesystem::temp_directory_path() / ("kit-lead-" + std::to_string(getpid()))).string();
  scratch::WriteAll(path, amf::Write(song));
  static const struct {
    Model model;
    uint8_t id;
  } kCards[] = {{Model::SoundBlaster, 1},
                {Model::SoundBlasterPro, 2},
                {Model::SoundBlaster16, 6},
                {Model::ProAudioSpectrum16, 5},
                {Model::Aria, 8}};
  const int64_t frame_ns = pc::FrameStart(1);
  for (const auto& c : kCards) {
    for (uint16_t rate : {4000, 22000, 44000}) {
      SCOPED_TRACE(std::string(ModelName(c.model)) + " at " + std::to_string(rate));
      SoundCardInfo card = Detected(c.model, c.id);
      SoundMachine m(c.model);
      int64_t started = 0, poll_time = -1;
      RunKit(m, [&] {
        ASSERT_EQ(StartSoundKit(card, rate, 2048, 1, true), 0);
        StartOutput();
        started = m.machine.Now();
        ModuleRecord* module = LoadModule(path.c_str(), 0);
        ASSERT_NE(module, nullptr);
        OpenChannels(module->ChannelCount, 1, nullptr);
        PlayModule(module, 1);
        for (int i = 0; i < 70; ++i) {
          m.WaitFrames(1);
          PollPlayer();
          if (poll_time < 0 && PlayerChannel(0).Starts > 0) poll_time = m.machine.Now();
        }
      });
      ASSERT_GE(poll_time, 0);
      const auto& out = m.output;
      const uint32_t frame_bytes = out.format.frame_bytes();
      const uint8_t silence = out.format.sample_bytes == 2 ? 0 : 0x80;
      size_t first = 0;
      while (first < out.bytes.size() && out.bytes[first] == silence) ++first;
      ASSERT_LT(first, out.bytes.size());
      int64_t heard = started + int64_t(first / frame_bytes) * pc::kNanosecondsPerSecond / out.format.rate;
      EXPECT_GE(heard, poll_time);
      EXPECT_LE(heard - poll_time, 5 * frame_ns);
      EXPECT_EQ(m.machine.sound.stale_bytes(), 0u);
    }
  }
  std::filesystem::remove(path);
}

TEST(Kit, PlaysALoadedModuleThroughTheCard) {
  // Two channels panned apart: a square on the left at note 60, and from row
  // 8 one on the right an octave up.
  amf::Song song;
  song.version = 9;
  song.channel_count = 2;
  song.panning = {-63, 63};
  song.instruments = {{1, "square", 1, 2048, 8448, 64, 0, 2048}};
  song.samples = {amf::SquareSample(2048)};
  song.patterns = {{{{0, 0x80, 0}, {0, 60, 64}}, {{8, 0x80, 0}, {8, 72, 64}}}};
  std::string path =
      (std::filesystem::temp_directory_path() / ("kit-song-" + std::to_string(getpid()))).string();
  scratch::WriteAll(path, amf::Write(song));
  SoundCardInfo card = Detected(Model::SoundBlaster16, 6);
  SoundMachine m(Model::SoundBlaster16);
  RunKit(m, [&] {
    ASSERT_EQ(StartSoundKit(card, 44000, 2048, 1, true), 0);
    StartOutput();
    ModuleRecord* module = LoadModule(path.c_str(), 0);
    ASSERT_NE(module, nullptr);
    OpenChannels(module->ChannelCount, 1, nullptr);
    PlayModule(module, 1);
    for (int i = 0; i < 170; ++i) {
      m.WaitFrames(1);
      PollPlayer();
    }
  });
  std::filesystem::remove(path);
  EXPECT_EQ(m.machine.sound.stale_bytes(), 0u);
  // Frames as left and right levels; count each side's sign changes over a
  // second from 1.2 s, when both channels play.
  const auto& bytes = m.output.bytes;
  const size_t from = 52800, to = from + 44000;
  ASSERT_GT(bytes.size(), to * 4);
  size_t crossings[2] = {0, 0};
  for (size_t f = from; f < to; ++f) {
    for (int side = 0; side < 2; ++side) {
      auto at = [&](size_t frame) {
        return int16_t(uint16_t(bytes[frame * 4 + 2 * side] | bytes[frame * 4 + 2 * side + 1] << 8));
      };
      crossings[side] += (at(f - 1) < 0) != (at(f) < 0);
    }
  }
  // A 32-byte period at 8,448 Hz is 264 Hz: 528 sign changes a second, twice that an octave up.
  EXPECT_NEAR(double(crossings[0]), 528, 2);
  EXPECT_NEAR(double(crossings[1]), 1056, 2);
}

}  // namespace
