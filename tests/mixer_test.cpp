// The mixer measured in its output: pitch, volume, panning, loops, a
// sample's end, clipping, each output format and the ramps at a note's edges.
#include "kit/mixer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "machine_fixture.h"

namespace {

std::vector<uint8_t> Sine(size_t length, size_t period, int amplitude = 100) {
  std::vector<uint8_t> s(length);
  for (size_t i = 0; i < length; ++i) {
    s[i] = uint8_t(128 + std::lround(amplitude * std::sin(2 * M_PI * double(i) / double(period))));
  }
  return s;
}

// A mixer in memory on a machine's heap, with voices.
struct MixerFixture {
  explicit MixerFixture(MixerFormat format, uint8_t channels = 4) {
    EXPECT_TRUE(MixerStart(format));
    EXPECT_TRUE(VoicesStart());
    MixerSetChannels(channels);
  }
  ~MixerFixture() {
    VoicesStop();
    MixerStop();
  }
  // Output samples as signed values at the output's precision, channels interleaved.
  std::vector<int32_t> Render(uint32_t frames) {
    std::vector<uint8_t> bytes(size_t(frames) * MixerFrameBytes());
    MixerRender(bytes.data(), frames);
    std::vector<int32_t> out;
    if (MixerSilence() == 0) {
      for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        out.push_back(int16_t(uint16_t(bytes[i] | bytes[i + 1] << 8)));
    } else {
      for (uint8_t b : bytes) out.push_back(int32_t(b) - 128);
    }
    return out;
  }
  TestMachine machine;
};

constexpr MixerFormat k16Stereo = {44100, 2, true, true};
constexpr MixerFormat k16Mono = {44100, 2, false, true};
constexpr MixerFormat k8Mono = {22050, 1, false, true};

std::vector<int32_t> Lane(const std::vector<int32_t>& samples, int stride, int lane) {
  std::vector<int32_t> out;
  for (size_t i = size_t(lane); i < samples.size(); i += size_t(stride)) out.push_back(samples[i]);
  return out;
}

int32_t Peak(const std::vector<int32_t>& samples) {
  int32_t peak = 0;
  for (int32_t s : samples) peak = std::max(peak, std::abs(s));
  return peak;
}

size_t ZeroCrossings(const std::vector<int32_t>& samples) {
  size_t crossings = 0;
  for (size_t i = 1; i < samples.size(); ++i) crossings += (samples[i - 1] < 0) != (samples[i] < 0);
  return crossings;
}

TEST(Mixer, NotesHoldTheirPitchOverMinutes) {
  // A sample of 32-sample sine periods played at its rate of note 60 (8,448 Hz)
  // sounds at 264 Hz; note 72 doubles the rate and the pitch.
  static const struct {
    uint32_t rate_hz;
    MixerFormat format;
    double seconds;
  } kCases[] = {{8448, k16Mono, 1.0}, {16896, k16Mono, 1.0}, {8448, k8Mono, 180.0}, {16896, k16Stereo, 60.0}};
  std::vector<uint8_t> sample = Sine(32 * 64, 32);
  for (const auto& c : kCases) {
    MixerFixture mixer(c.format);
    VoiceSetRate(0, c.rate_hz << 16);
    VoiceSetVolume(0, 64);
    VoiceStart(0, sample.data(), uint32_t(sample.size()), 0, uint32_t(sample.size()), 0);
    uint32_t frames = uint32_t(c.seconds * c.format.rate);
    std::vector<int32_t> out = Lane(mixer.Render(frames), c.format.stereo ? 2 : 1, 0);
    double expected = 2.0 * c.rate_hz / 32.0 * c.seconds;
    EXPECT_NEAR(double(ZeroCrossings(out)), expected, 2.0) << c.rate_hz << " Hz over " << c.seconds << " s";
  }
}

TEST(Mixer, VolumeMasterVolumeAndPanningScaleTheOutput) {
  std::vector<uint8_t> sample(4096, 0x80 + 100);  // a constant level
  static const struct {
    MixerFormat format;
    uint8_t volume, master;
    int8_t panning;
    double left, right;  // of one channel's full share of the range
  } kCases[] = {
      {k16Stereo, 64, 64, -63, 1.0, 0.0},    {k16Stereo, 64, 64, 63, 0.0, 1.0},
      {k16Stereo, 64, 64, 0, 1.0, 1.0},      {k16Stereo, 64, 64, -21, 1.0, 2.0 / 3},
      {k16Stereo, 64, 64, 42, 1.0 / 3, 1.0}, {k16Stereo, 32, 64, -63, 0.5, 0.0},
      {k16Stereo, 32, 64, 21, 1.0 / 3, 0.5}, {k16Stereo, 64, 16, 63, 0.0, 0.25},
      {k16Mono, 64, 64, -63, 1.0, 1.0},      {k16Mono, 64, 64, 63, 1.0, 1.0},
      {k16Mono, 16, 64, 0, 0.25, 0.25},      {k16Mono, 64, 0, 0, 0.0, 0.0},
  };
  for (const auto& c : kCases) {
    MixerFixture mixer(c.format, 4);
    MixerSetMasterVolume(c.master);
    VoiceSetRate(0, 8448 << 16);
    VoiceSetVolume(0, c.volume);
    VoiceSetPanning(0, c.panning);
    VoiceStart(0, sample.data(), uint32_t(sample.size()), 0, 0, 0);
    std::vector<int32_t> out = mixer.Render(2000);
    int stride = c.format.stereo ? 2 : 1;
    // One channel of four at full volume reaches a quarter of the range.
    double full = 100.0 * 256 / 4;
    int32_t left = out[size_t(1500 * stride)], right = out[size_t(1500 * stride + stride - 1)];
    EXPECT_NEAR(left, c.left * full, 2) << int(c.volume) << " " << int(c.master) << " " << int(c.panning);
    EXPECT_NEAR(right, c.right * full, 2) << int(c.volume) << " " << int(c.master) << " " << int(c.panning);
  }
}

TEST(Mixer, LoopsRepeatAndAnEndStopsTheVoice) {
  // 100 samples at the output's rate: one sample per frame.
  std::vector<uint8_t> sample(100);
  for (size_t i = 0; i < sample.size(); ++i) sample[i] = i < 60 ? 0x80 + 50 : 0x80 - 50;
  MixerFixture mixer(k16Mono, 1);
  for (uint8_t ch : {0, 1}) {
    VoiceSetRate(ch, 44100u << 16);
    VoiceSetVolume(ch, 64);
  }
  VoiceStart(0, sample.data(), 100, 0, 0, 0);     // plays once
  VoiceStart(1, sample.data(), 100, 60, 100, 0);  // repeats 60..99
  MixerSetChannels(2);
  std::vector<int32_t> out = mixer.Render(1000);
  EXPECT_FALSE(VoiceActive(0));
  EXPECT_TRUE(VoiceActive(1));
  // After the one-shot ends only the loop's second half, negative, remains.
  for (size_t i = 200; i < 1000; ++i) ASSERT_EQ(out[i], -50 * 256 / 2) << i;
}

TEST(Mixer, OffsetsBeyondTheSampleStartNothing) {
  std::vector<uint8_t> sample(64, 0xC0);
  MixerFixture mixer(k16Mono);
  VoiceSetRate(0, 8000u << 16);
  VoiceStart(0, sample.data(), 64, 0, 0, 64);
  EXPECT_FALSE(VoiceActive(0));
  EXPECT_EQ(Peak(mixer.Render(256)), 0);
}

TEST(Mixer, SumsClipInsteadOfWrapping) {
  // Cut to whole 8-bit steps one by one, three voices at the bottom of the
  // range round down to one step below it: the output clips there.
  std::vector<uint8_t> low(4096, 0x00);
  MixerFixture mixer({22050, 1, false, false}, 3);
  for (uint8_t ch = 0; ch < 3; ++ch) {
    VoiceSetRate(ch, 8000u << 16);
    VoiceStart(ch, low.data(), 4096, 0, 0, 0);
  }
  std::vector<uint8_t> bytes(1000);
  MixerRender(bytes.data(), 1000);
  EXPECT_EQ(bytes[999], 0x00);
}

TEST(Mixer, AReplacedNoteFadingBesideTheNewOneClipsInsteadOfWrapping) {
  // Six voices panned hard left on sample value 00h fill the bottom of the
  // range; one is replaced, going from volume 58 to 64. While the old note
  // fades out beside the new one the two can pass their channel's share for
  // a few frames: the output stays at the bottom, never wrapping to the top,
  // in every format.
  std::vector<uint8_t> low(4096, 0x00);
  for (MixerFormat format : {k16Stereo, k16Mono, k8Mono, MixerFormat{22050, 1, true, false}}) {
    SCOPED_TRACE(std::to_string(format.rate) + " Hz, " + std::to_string(8 * format.sample_bytes) + " bits");
    MixerFixture mixer(format, 6);
    for (uint8_t ch = 0; ch < 6; ++ch) {
      VoiceSetRate(ch, 8000u << 16);
      VoiceSetPanning(ch, -63);
      VoiceSetVolume(ch, ch == 5 ? 58 : 64);
      VoiceStart(ch, low.data(), uint32_t(low.size()), 0, uint32_t(low.size()), 0);
    }
    mixer.Render(200);
    VoiceSetVolume(5, 64);
    VoiceStart(5, low.data(), uint32_t(low.size()), 0, uint32_t(low.size()), 0);
    std::vector<int32_t> out = mixer.Render(200);
    const int32_t bottom = format.sample_bytes == 2 ? -32768 : -128;
    int32_t lowest = 0, highest = bottom;
    for (size_t i = 0; i < out.size(); i += format.stereo ? 2 : 1) {
      lowest = std::min(lowest, out[i]);
      highest = std::max(highest, out[i]);
    }
    EXPECT_EQ(lowest, bottom);
    EXPECT_LE(highest, bottom + (format.sample_bytes == 2 ? 1024 : 4));
  }
}

TEST(Mixer, FullVolumeOnEveryChannelCannotOverflow) {
  // Hard left, or centred, where both sides take the channel's whole share:
  // the sum on each side the voices reach ends within the range.
  std::vector<uint8_t> high(4096, 0xFF), low(4096, 0x00);
  for (int8_t panning : {-63, 0}) {
    for (uint8_t count : {1, 3, 4, 7, 32}) {
      for (const auto* sample : {&high, &low}) {
        MixerFixture mixer(k16Stereo, count);
        for (uint8_t ch = 0; ch < count; ++ch) {
          VoiceSetRate(ch, 8000u << 16);
          VoiceSetPanning(ch, panning);
          VoiceStart(ch, sample->data(), 4096, 0, 0, 0);
        }
        std::vector<int32_t> out = mixer.Render(1000);
        int32_t expected = int32_t(int64_t(sample == &high ? 127 : -128) * (65536 / count) * count >> 8);
        EXPECT_EQ(out[2 * 999], expected) << int(count) << " at " << int(panning);
        EXPECT_EQ(out[2 * 999 + 1], panning == 0 ? expected : 0) << int(count) << " at " << int(panning);
      }
    }
  }
}

TEST(Mixer, OutputFormatsAndSilence) {
  static const struct {
    MixerFormat format;
    uint32_t frame_bytes;
    uint8_t silence;
  } kCases[] = {
      {k16Stereo, 4, 0x00}, {k16Mono, 2, 0x00}, {{22050, 1, true, true}, 2, 0x80}, {k8Mono, 1, 0x80}};
  for (const auto& c : kCases) {
    MixerFixture mixer(c.format);
    EXPECT_EQ(MixerFrameBytes(), c.frame_bytes);
    EXPECT_EQ(MixerSilence(), c.silence);
    std::vector<uint8_t> bytes(100 * c.frame_bytes, 0x55);
    MixerRender(bytes.data(), 100);
    for (uint8_t b : bytes) ASSERT_EQ(b, c.silence);
  }
}

TEST(Mixer, EightBitOutputSumsAtSixteenBitPrecisionWhenAsked) {
  // Four quiet voices, each below one 8-bit step: summed precisely they make
  // a step; cut to 8 bits one by one they vanish.
  std::vector<uint8_t> sample(4096, 0x80 + 3);
  for (bool precise : {true, false}) {
    MixerFixture mixer({22050, 1, false, precise}, 4);
    for (uint8_t ch = 0; ch < 4; ++ch) {
      VoiceSetRate(ch, 8000u << 16);
      VoiceSetVolume(ch, 24);
      VoiceStart(ch, sample.data(), 4096, 0, 0, 0);
    }
    std::vector<int32_t> out = mixer.Render(500);
    EXPECT_EQ(out[499], precise ? 1 : 0);
  }
}

TEST(Mixer, NotesStartAndStopWithoutAStep) {
  std::vector<uint8_t> sample(44100, 0xFF);  // a full constant level: any cut would click
  MixerFixture mixer(k16Mono, 1);
  VoiceSetRate(0, 44100u << 16);
  VoiceSetVolume(0, 64);
  VoiceStart(0, sample.data(), uint32_t(sample.size()), 0, 0, 0);
  std::vector<int32_t> out = mixer.Render(1000);
  VoiceStop(0);
  EXPECT_FALSE(VoiceActive(0));
  std::vector<int32_t> after = mixer.Render(1000);
  out.insert(out.end(), after.begin(), after.end());
  VoiceStart(0, sample.data(), uint32_t(sample.size()), 0, 0, 0);
  after = mixer.Render(1000);
  out.insert(out.end(), after.begin(), after.end());
  VoiceStart(0, sample.data(), uint32_t(sample.size()), 0, 0, 0);  // a new note over a sounding one
  VoiceSetVolume(0, 0);
  after = mixer.Render(1000);
  out.insert(out.end(), after.begin(), after.end());
  EXPECT_EQ(out[500], 127 * 256);
  EXPECT_EQ(out[1999], 0);
  EXPECT_EQ(out[2500], 127 * 256);
  EXPECT_EQ(out[3999], 0);
  int32_t largest_step = 0;
  for (size_t i = 1; i < out.size(); ++i)
    largest_step = std::max(largest_step, std::abs(out[i] - out[i - 1]));
  EXPECT_LE(largest_step, 127 * 256 / 16);  // at least 16 frames from full to silence
  EXPECT_GT(largest_step, 0);
}

}  // namespace
