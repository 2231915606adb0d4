// The machine's sound card on its own: the formats each model takes, the
// Pro's mixer bits, playing on the virtual clock, the count of stale bytes,
// the recording, and the conversion to the host device's format.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "host/common/resampler.h"
#include "host/headless/wav.h"
#include "sound_fixture.h"

namespace {

using Model = pc::SoundCardModel;

// DMA channel 1 over `count` + 1 bytes at `linear`: masked, auto-initialised
// reads, address, page, count, unmasked.
void ProgramChannel1(uint32_t linear, uint16_t count) {
  for (auto [port, value] : std::initializer_list<std::pair<uint16_t, uint8_t>>{{0x0A, 0x05},
                                                                                {0x0B, 0x59},
                                                                                {0x0C, 0},
                                                                                {0x02, uint8_t(linear)},
                                                                                {0x02, uint8_t(linear >> 8)},
                                                                                {0x83, uint8_t(linear >> 16)},
                                                                                {0x03, uint8_t(count)},
                                                                                {0x03, uint8_t(count >> 8)},
                                                                                {0x0A, 0x01}})
    pc::OutPort(port, value);
}

// Tests the emulated card from three sides: a bare pc::SoundCard for the formats it accepts, a
// whole machine driven through DMA calls and mixer ports, and the host classes that record or
// convert what was played. The machine tests start DMA on a ring, move the virtual clock on, and
// then check positions, counts or bytes, which come out exact because no real time is involved.
// The setting's names in this first test are case-sensitive: "sb16" names a model and "SB16" none.
TEST(SoundCard, NamesOfTheSetting) {
  static const struct {
    const char* name;
    std::optional<Model> model;
  } kCases[] = {{"none", Model::None},
                {"sb", Model::SoundBlaster},
                {"sbpro", Model::SoundBlasterPro},
                {"sb16", Model::SoundBlaster16},
                {"pas", Model::ProAudioSpectrum},
                {"pasplus", Model::ProAudioSpectrumPlus},
                {"pas16", Model::ProAudioSpectrum16},
                {"aria", Model::Aria},
                {"SB16", std::nullopt},
                {"gus", std::nullopt},
                {"", std::nullopt}};
  for (const auto& c : kCases) EXPECT_EQ(pc::SoundCardModelByName(c.name), c.model) << c.name;
}

// Each card as the machine's card table describes it: the kit's detection
// finds it where its jumpers usually put it, with its rates, and its driver
// plays the table's widest format on it.
TEST(SoundCard, EachModelIsFoundAndPlaysAsItsTableEntrySays) {
  static const uint8_t contents[4096] = {};
  for (const pc::CardModelFacts& facts : pc::kCardModels) {
    SCOPED_TRACE(facts.setting);
    SoundMachine m(facts.model);
    uint8_t* ring = HeapCopy(contents, sizeof contents);
    SoundCardInfo card;
    const bool started = StartCardOnRing(facts.model, ring, sizeof contents, 8000, card);
    ASSERT_EQ(started, facts.model != Model::None);
    if (!started) continue;
    EXPECT_EQ(card.Port, facts.port);
    EXPECT_EQ(card.Irq, facts.irq);
    EXPECT_EQ(card.Dma, facts.dma16 ? facts.dma16 : facts.dma8);
    EXPECT_EQ(card.MinRate, facts.min_rate);
    EXPECT_EQ(card.MaxRate, facts.max_rate);
    m.WaitFrames(2);
    EXPECT_EQ(m.output.format.sample_bytes, facts.sample_bytes);
    EXPECT_EQ(m.output.format.channels, facts.stereo ? 2 : 1);
    EXPECT_NEAR(double(m.output.format.rate), 8000.0, 8000 * 0.01);  // as near as the card's clock comes
    StopCard(card);
    EXPECT_FALSE(m.machine.sound.stream().running());
  }
}

// A DSP takes only the commands of its version: a later version's transfer
// command starts nothing, as a format the card cannot play.
TEST(SoundCard, ADspIgnoresTheTransferCommandsOfLaterVersions) {
  static const struct {
    const char* what;
    uint16_t version;
    std::vector<uint8_t> commands;  // after the 8-bit channel 1 is set up
    bool plays;
  } kCases[] = {
      {"1.05 knows no auto-initialised mode", 0x105, {0x40, 0xA5, 0x48, 0xFF, 0x07, 0x1C}, false},
      {"1.05 plays single-cycle blocks", 0x105, {0x40, 0xA5, 0x14, 0xFF, 0x07}, true},
      {"2.00 knows no high speed", 0x200, {0x40, 0xE9, 0x48, 0xFF, 0x07, 0x90}, false},
      {"2.01 plays at high speed", 0x201, {0x40, 0xE9, 0x48, 0xFF, 0x07, 0x90}, true},
      {"3.02 knows no 16-bit transfer", 0x302, {0x41, 0x56, 0x22, 0xC6, 0x00, 0xFF, 0x07}, false},
      {"4.05 takes 8-bit samples by C6h", 0x405, {0x41, 0x56, 0x22, 0xC6, 0x00, 0xFF, 0x07}, true},
  };
  static const uint8_t contents[4096] = {};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    pc::MachineConfig config = ConfigWithSound(Model::SoundBlaster);
    config.dsp_version = c.version;
    TestMachine m(config);
    const uint32_t linear = pc::LinearAddress(HeapCopy(contents, sizeof contents));
    ProgramChannel1(linear, 0x0FFF);
    for (uint8_t value : c.commands) pc::OutPort(0x22C, value);
    EXPECT_EQ(m.machine.sound.stream().running(), c.plays);
  }
}

// The Pro's DSP plays 8-bit blocks; its mixer's register 0Eh decides mono or
// stereo and whether the output filter smooths them.
TEST(SoundCard, TheProsMixerDecidesStereoAndTheFilter) {
  // A ring of the loudest, fastest square wave the card can play.
  static uint8_t contents[2048];
  for (size_t i = 0; i < sizeof contents; ++i) contents[i] = (i / 2) % 2 ? 0xFF : 0x00;
  static const struct {
    uint8_t control;  // mixer register 0Eh
    uint8_t channels;
    bool filtered;
  } kCases[] = {{0x00, 1, true}, {0x02, 2, true}, {0x20, 1, false}, {0x22, 2, false}};
  for (const auto& c : kCases) {
    SoundMachine m(Model::SoundBlasterPro);
    uint8_t* ring = HeapCopy(contents, sizeof contents);
    const uint32_t linear = pc::LinearAddress(ring);
    pc::OutPort(0x224, 0x0E);
    pc::OutPort(0x225, c.control);
    ProgramChannel1(linear, 0x07FF);
    // 22,050 samples a second: time constant 211; blocks of 1,024 bytes; auto-init.
    for (uint8_t value : {0x40, 211, 0x48, 0xFF, 0x03, 0x1C}) pc::OutPort(0x22C, value);
    m.WaitFrames(5);
    EXPECT_EQ(m.output.format.channels, c.channels) << int(c.control);
    int low = 255, high = 0;
    for (size_t i = 200; i < m.output.bytes.size(); ++i) {
      low = std::min<int>(low, m.output.bytes[i]);
      high = std::max<int>(high, m.output.bytes[i]);
    }
    if (c.filtered) {
      EXPECT_LT(high - low, 200) << int(c.control);
    } else {
      EXPECT_EQ(high - low, 255) << int(c.control);
    }
  }
}

TEST(SoundCard, PlaysOnTheVirtualClockAndCountsWhatItReplays) {
  static const uint8_t contents[1000] = {};
  SoundMachine m(Model::SoundBlaster16);
  uint8_t* ring = HeapCopy(contents, sizeof contents);
  SoundCardInfo card;
  ASSERT_TRUE(
      StartCardOnRing(Model::SoundBlaster16, ring, sizeof contents, 10000, card, [](SoundCardInfo& info) {
        info.SampleBytes = 1;  // 100 ms around the ring
        info.Stereo = 0;
      }));
  const int64_t start = m.Now();
  m.machine.WaitUntil(start + 50'000'000);
  EXPECT_EQ(DmaChannelPosition(PlayChannel, sizeof contents), 500u);
  EXPECT_EQ(m.machine.sound.stale_bytes(), 0u);
  // Refill what was played: the second time round is fresh up to there.
  pc::DmaWritten(ring, 500);
  m.machine.WaitUntil(start + 150'000'000);
  EXPECT_EQ(DmaChannelPosition(PlayChannel, sizeof contents), 500u);
  EXPECT_EQ(m.machine.sound.stale_bytes(), 0u);
  // A write that wraps at the ring's end: 500..899 come round unwritten.
  pc::DmaWritten(ring + 900, 600);
  m.machine.WaitUntil(start + 250'000'000);
  EXPECT_EQ(m.machine.sound.stale_bytes(), 400u);
  EXPECT_EQ(m.output.bytes.size(), 2500u);
  EXPECT_EQ(m.machine.sound.Report(), "the sound card played 2500 bytes, 400 of them stale");
  StopCard(card);
  m.machine.WaitUntil(start + 350'000'000);
  EXPECT_EQ(m.output.bytes.size(), 2500u);
}

// Writes and plays that start and end inside and across the 64-byte words
// the written marks are kept in, and wrap at rings that fill their last word
// or not: the stale count is the one a flag per byte gives, and the bytes
// played are the ring's.
TEST(SoundCard, StaleBytesAcrossTheMarksWords) {
  static const struct {
    uint32_t ring;
    uint32_t write_at, write_length;  // after the first lap is played
    uint32_t play_frames;             // per call, mono 8-bit
  } kCases[] = {{64, 3, 60, 7},          {65, 60, 10, 64},   {1000, 900, 600, 333}, {1000, 0, 1000, 1},
                {4096, 100, 3000, 4096}, {127, 126, 2, 200}, {1, 0, 1, 3},          {200, 63, 2, 65}};
  for (const auto& c : kCases) {
    std::vector<uint8_t> ring(c.ring);
    for (uint32_t i = 0; i < c.ring; ++i) ring[i] = uint8_t(i * 7 + 1);
    pc::PlayFormat format;
    format.rate = 8000;
    pc::DmaStream stream;
    stream.Start(ring.data(), c.ring, format);
    std::vector<bool> written(c.ring, true);
    uint32_t at = 0;
    uint64_t expected_stale = 0;
    std::vector<uint8_t> out;
    auto play = [&](uint32_t frames) {
      out.resize(frames);
      stream.Play(out.data(), frames);
      for (uint32_t i = 0; i < frames; ++i, at = (at + 1) % c.ring) {
        ASSERT_EQ(out[i], ring[at]) << c.ring << " at " << at;
        if (!written[at]) ++expected_stale;
        written[at] = false;
      }
    };
    for (uint32_t played = 0; played < c.ring; played += c.play_frames) play(c.play_frames);
    EXPECT_EQ(stream.stale_bytes(), expected_stale) << c.ring;
    stream.MarkWritten(c.write_at, c.write_length);
    for (uint32_t i = 0; i < std::min(c.write_length, c.ring); ++i) written[(c.write_at + i) % c.ring] = true;
    for (uint32_t played = 0; played < 2 * c.ring; played += c.play_frames) play(c.play_frames);
    EXPECT_EQ(stream.stale_bytes(), expected_stale) << c.ring << " " << c.write_at << " " << c.write_length;
    EXPECT_GT(expected_stale, 0u) << c.ring;
  }
}

// A file that cannot be opened gives an empty vector, which then fails the caller's size check.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST(SoundCard, TheRecordingHoldsExactlyWhatTheCardPlayed) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("wav-test-" + std::to_string(getpid()));
  fs::create_directories(dir);
  static uint8_t ring[4000];
  for (size_t i = 0; i < sizeof ring; ++i) ring[i] = uint8_t(i * 7);
  // 10,000 Hz: a rate every card's clock divides to exactly.
  static const struct {
    Model model;
    uint8_t bytes;
    bool stereo;
  } kCases[] = {{Model::SoundBlaster16, 2, true}, {Model::SoundBlaster, 1, false}, {Model::None, 1, false}};
  for (const auto& c : kCases) {
    std::string path = (dir / "audio.wav").string();
    fs::remove(path);
    {
      auto recorder = host::CreateWavRecorder(dir.string());
      TestMachine m(ConfigWithSound(c.model));
      m.machine.sound.Connect(recorder.get());
      SoundCardInfo card;
      bool started = StartCardOnRing(c.model, HeapCopy(ring, sizeof ring), sizeof ring, 10000, card);
      EXPECT_EQ(started, c.model != Model::None);
      m.machine.WaitUntil(m.Now() + 1'000'000'000);
      if (started) StopCard(card);
    }
    if (c.model == Model::None) {
      EXPECT_FALSE(fs::exists(path));
      continue;
    }
    std::vector<uint8_t> wav = ReadFile(path);
    uint32_t frame = c.bytes * (c.stereo ? 2 : 1);
    ASSERT_EQ(wav.size(), 44u + 10000 * frame);
    auto u16 = [&](size_t at) { return uint32_t(wav[at] | wav[at + 1] << 8); };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    EXPECT_EQ(u32(4), wav.size() - 8);
    EXPECT_EQ(u16(20), 1u);
    EXPECT_EQ(u16(22), c.stereo ? 2u : 1u);
    EXPECT_EQ(u32(24), 10000u);
    EXPECT_EQ(u32(28), 10000u * frame);
    EXPECT_EQ(u16(32), frame);
    EXPECT_EQ(u16(34), 8u * c.bytes);
    EXPECT_EQ(u32(40), 10000u * frame);
    for (size_t i = 0; i < 10000u * frame; ++i) ASSERT_EQ(wav[44 + i], ring[i % sizeof ring]) << i;
  }
  fs::remove_all(dir);
}

TEST(SoundCard, TheHostConversionKeepsLevelsAndRates) {
  static const struct {
    pc::PlayFormat format;
    // Eight-bit samples are unsigned around 0x80, so 0xC0 is 64 above the middle and becomes 64 *
    // 256. Sixteen-bit samples are signed and little-endian: CC ED is 0xEDCC, or -0x1234. Mono
    // goes to both sides.
    std::vector<uint8_t> frame;
    int16_t left, right;
  } kCases[] = {{{22050, 1, 1}, {0xC0}, 64 * 256, 64 * 256},
                {{22050, 1, 2}, {0x00, 0xFF}, -32768, 127 * 256},
                {{44100, 2, 2}, {0x34, 0x12, 0xCC, 0xED}, 0x1234, -0x1234},
                {{44100, 2, 1}, {0x00, 0x80}, -32768, -32768}};
  for (const auto& c : kCases) {
    for (uint32_t device_rate : {44100u, 48000u, 22050u}) {
      host::Resampler resampler;
      resampler.Reset(c.format.rate, device_rate);
      uint32_t out_frames = 0, in_frames = 0;
      std::vector<int16_t> out;
      for (int call = 0; call < 100; ++call) {  // a second in callbacks of about 10 ms
        // The division rounds down: 22050 gives 220 frames a call, so the totals are counted
        // instead of assumed.
        uint32_t n = device_rate / 100;
        // The need can differ between calls. From 22050 to 48000, 480 output frames take 220.5
        // input frames; a constant 220 would end 50 frames short after 100 calls.
        uint32_t need = resampler.InputFrames(n);
        std::vector<uint8_t> in;
        for (uint32_t i = 0; i < need; ++i) in.insert(in.end(), c.frame.begin(), c.frame.end());
        // The output has two interleaved channels even when the source is mono.
        std::vector<int16_t> chunk(2 * n);
        resampler.Run(in.data(), c.format, chunk.data(), n);
        out.insert(out.end(), chunk.begin(), chunk.end());
        out_frames += n;
        in_frames += need;
      }
      EXPECT_NEAR(double(in_frames), double(out_frames) * c.format.rate / device_rate, 1.0) << device_rate;
      // The input never changes, so by the last frame the output must equal its level exactly,
      // whatever the two rates are.
      EXPECT_EQ(out[out.size() - 2], c.left);
      EXPECT_EQ(out[out.size() - 1], c.right);
    }
  }
}

}  // namespace
