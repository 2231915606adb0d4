// Whole headless runs of the intro with each kind of card: the recording is in
// the card's format at the rate the start-up chose, lasts from the kit's start
// to the program's end, and a chosen card that is absent records nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "assets/appended_block.h"
#include "pc/clock.h"
#include "run_fixture.h"
#include "scratch_disk.h"

namespace {

namespace fs = std::filesystem;

struct WaveFormat {
  uint32_t channels = 0, rate = 0, bits = 0, data_bytes = 0;
};

// The samples of a recording, each frame's channels summed.
std::vector<int32_t> ReadWaveFrames(const std::string& path, WaveFormat* format) {
  std::vector<int32_t> frames;
  std::vector<uint8_t> wav = scratch::ReadAll(path);
  if (wav.size() < 44) return frames;
  format->channels = uint32_t(wav[22] | wav[23] << 8);
  format->rate = uint32_t(wav[24] | wav[25] << 8 | wav[26] << 16);
  format->bits = uint32_t(wav[34]);
  const size_t bytes = format->bits / 8, frame = bytes * format->channels;
  for (size_t at = 44; at + frame <= wav.size(); at += frame) {
    int32_t sum = 0;
    for (size_t c = 0; c < format->channels; ++c) {
      const uint8_t* b = &wav[at + c * bytes];
      sum += bytes == 1 ? int32_t(b[0]) - 128 : int16_t(uint16_t(b[0] | b[1] << 8));
    }
    frames.push_back(sum);
  }
  return frames;
}

bool ReadWaveFormat(const std::string& path, WaveFormat* format) {
  std::vector<uint8_t> wav = scratch::ReadAll(path);
  if (wav.size() < 44 || std::string(wav.begin(), wav.begin() + 4) != "RIFF") return false;
  auto u16 = [&](size_t at) { return uint32_t(wav[at] | wav[at + 1] << 8); };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  format->channels = u16(22);
  format->rate = u32(24);
  format->bits = u16(34);
  format->data_bytes = u32(40);
  return wav.size() == 44 + format->data_bytes;
}

// A copy of the shipped executable with the shipped settings byte, so that a
// run's own write of the byte touches only its copy.
struct IntroCopy {
  IntroCopy() {
    path = (fs::temp_directory_path() /
            ("audio-run-" + std::to_string(getpid()) + "-" + std::to_string(serial++)))
               .string();
    std::vector<uint8_t> bytes = scratch::ReadAll(INTRO_EXECUTABLE);
    bytes.back() = 1;
    scratch::WriteAll(path, bytes);
    fs::permissions(path, fs::perms::owner_all);
  }
  ~IntroCopy() { fs::remove(path); }
  std::string path;
  static inline int serial = 0;
};

TEST(AudioRun, TheRecordingIsInTheCardsFormatFromTheKitsStartToTheEnd) {
  // Keys: the board row (Up from the detected card's row), then the speed
  // column, rows down from 1 ("4000 hz"), Enter; Space ends the scroller.
  static const struct {
    const char* card;
    const char* keys;
    bool records;
    uint32_t channels, rate, bits;
  } kCases[] = {
      {"sb16", "0.5:Right 0.6:Down 0.7:Down 0.8:Down 0.9:Down 1:Down 1.1:Down 1.2:Enter 12:Space", true, 2,
       44000, 16},
      {"sbpro", "0.5:Right 0.6:Down 0.7:Down 0.8:Down 0.9:Down 1:Down 1.1:Down 1.2:Enter 12:Space", true, 2,
       21739, 8},  // the card's clocks: the DSP's 1 MHz / 23 / 2 for 22,050 stereo, / 45 for 22,000 mono
      {"sb", "0.5:Right 0.6:Down 0.7:Down 0.8:Down 0.9:Down 1:Down 1.2:Enter 12:Space", true, 1, 22222, 8},
      {"sb16",
       "0.4:Up 0.45:Up 0.5:Right 0.6:Down 0.7:Down 0.8:Down 0.9:Down 1:Down 1.1:Down 1.2:Enter 12:Space",
       true, 1, 22222, 8},
      {"pas16", "0.5:Up 0.6:Right 0.7:Down 1.2:Enter 12:Space", true, 2, 7955, 16},  // 1,193,180 Hz / 75 / 2
      {"sb16", "0.5:Down 1.2:Enter 12:Space", false, 0, 0, 0},  // the "Pro Audio Spectrum" row
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.card) + ": " + c.keys);
    IntroCopy intro;
    IntroRun run = RunIntro({{"INTRO_SOUND", c.card}, {"INTRO_KEYS", c.keys}}, true, intro.path);
    EXPECT_EQ(run.exit_code, 0) << run.errors;
    std::string wav = run.record_dir + "/audio.wav";
    if (!c.records) {
      EXPECT_FALSE(fs::exists(wav));
      // Why there is no sound (the cards named: the test below).
      EXPECT_NE(run.errors.find("no sound was recorded"), std::string::npos) << run.errors;
      continue;
    }
    WaveFormat format;
    ASSERT_TRUE(ReadWaveFormat(wav, &format));
    EXPECT_EQ(format.channels, c.channels);
    EXPECT_EQ(format.rate, c.rate);
    EXPECT_EQ(format.bits, c.bits);
    // From Enter at 1.2 s (the screen's fade out takes its frames) to the end
    // after the Space at 12 s and the final fade of 64 frames.
    double seconds = double(format.data_bytes) / (c.rate * c.channels * c.bits / 8);
    EXPECT_GT(seconds, 10.0);
    EXPECT_LT(seconds, 11.5);
    // The card reports what it played only when some of it was stale: with
    // a song to poll nothing is, and nothing is said.
    std::string played = "the sound card played " + std::to_string(format.data_bytes) + " bytes, ";
    if (kAppendedBlockLength > 1) {
      EXPECT_EQ(run.errors, "");
    } else {
      EXPECT_NE(run.errors.find(played), std::string::npos) << run.errors;
    }
  }
}

// The board row as detected, then the speed column from row 1 ("4000 hz")
// down to `speed_row`, Enter; Space ends the scroller at `space` seconds.
std::string SpeedKeys(int speed_row, double space) {
  std::string keys = "0.5:Right";
  for (int row = 1; row < speed_row; ++row)
    keys += " " + std::to_string(0.5 + 0.1 * row).substr(0, 3) + ":Down";
  return keys + " 1.2:Enter " + std::to_string(space) + ":Space";
}

TEST(AudioRun, NoStaleOutputAtEveryCardFamilyAndRate) {
  for (const char* card : {"sb", "sbpro", "sb16", "pas", "aria"}) {
    for (int speed_row : {1, 6, 7}) {  // 4000, 22000 and 44000 hz
      SCOPED_TRACE(std::string(card) + " row " + std::to_string(speed_row));
      IntroCopy intro;
      IntroRun run =
          RunIntro({{"INTRO_SOUND", card}, {"INTRO_KEYS", SpeedKeys(speed_row, 4)}}, false, intro.path);
      EXPECT_EQ(run.exit_code, 0) << run.errors;
      // The card speaks only of stale bytes: with a song to poll there are none.
      if (kAppendedBlockLength > 1) {
        EXPECT_EQ(run.errors.find("stale"), std::string::npos) << run.errors;
      } else {
        EXPECT_NE(run.errors.find("the sound card played "), std::string::npos) << run.errors;
      }
    }
  }
}

// The gain of each displayed frame's sound over the final fade, 0..64, fitted
// against the same music unfaded (a run whose Space comes a second later
// plays the same samples until its own fade; the least-squares fit about the
// frame's mean leaves the output's rounding out), from the first frame that
// differs; and the level (mean square) of the frame before the fade and of
// the recording's last frame.
struct HeardFade {
  std::vector<double> steps;
  double before = 0, last = 0;
};

HeardFade MeasureFade(const char* card, int speed_row) {
  HeardFade fade;
  IntroCopy faded_intro, reference_intro;
  IntroRun faded =
      RunIntro({{"INTRO_SOUND", card}, {"INTRO_KEYS", SpeedKeys(speed_row, 12)}}, true, faded_intro.path);
  IntroRun reference =
      RunIntro({{"INTRO_SOUND", card}, {"INTRO_KEYS", SpeedKeys(speed_row, 13)}}, true, reference_intro.path);
  WaveFormat format;
  std::vector<int32_t> a = ReadWaveFrames(faded.record_dir + "/audio.wav", &format);
  std::vector<int32_t> b = ReadWaveFrames(reference.record_dir + "/audio.wav", &format);
  size_t first = 0;
  while (first < a.size() && first < b.size() && a[first] == b[first]) ++first;
  if (first >= a.size() || first >= b.size()) return fade;
  const double per_frame = format.rate * double(pc::FrameStart(1)) / pc::kNanosecondsPerSecond;
  auto level = [&](const std::vector<int32_t>& s, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += double(s[i]) * s[i];
    return sum / double(to - from);
  };
  const size_t frame = size_t(per_frame);
  fade.before = level(a, first - frame, first);
  fade.last = level(a, a.size() - frame, a.size());
  for (int k = 0;; ++k) {
    size_t from = first + size_t(k * per_frame), to = first + size_t((k + 1) * per_frame);
    if (to > a.size() || to > b.size()) break;
    double mean_a = 0, mean_b = 0;
    for (size_t i = from; i < to; ++i) {
      mean_a += a[i];
      mean_b += b[i];
    }
    mean_a /= double(to - from);
    mean_b /= double(to - from);
    double both = 0, unfaded = 0;
    for (size_t i = from; i < to; ++i) {
      both += (a[i] - mean_a) * (b[i] - mean_b);
      unfaded += (b[i] - mean_b) * (b[i] - mean_b);
    }
    fade.steps.push_back(unfaded > 0 ? 64 * both / unfaded : 0);
  }
  return fade;
}

TEST(AudioRun, TheFinalFadeIsHeardWholeAndEndsInSilence) {
  // The master volume falls from 64 to 1 over 64 frames; the picture with it.
  static const struct {
    const char* card;
    int speed_row;
    double tolerance;  // 8-bit output at 4000 Hz: a frame is 57 coarse samples, the fit noisier
  } kCases[] = {{"sb", 1, 1.0}, {"sb16", 7, 0.25}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.card);
    HeardFade fade = MeasureFade(c.card, c.speed_row);
    ASSERT_GE(fade.steps.size(), 64u);
    size_t heard = 0;
    while (heard < fade.steps.size() && fade.steps[heard] > 0.5) ++heard;
    // Every step from 63 down to 1 reaches the ear, each frame no louder
    // than the one before, then silence.
    EXPECT_GE(heard, 63u);
    EXPECT_LE(heard, 65u);
    for (size_t k = 1; k < heard; ++k) EXPECT_LE(fade.steps[k], fade.steps[k - 1] + c.tolerance) << k;
    EXPECT_GT(fade.steps[0], 60);
    EXPECT_LT(fade.steps[heard - 1], 3);
    EXPECT_LT(fade.last, fade.before * 1e-6);
  }
}

// The configuration screen's board rows, top down: none, Sound Blaster, Pro,
// 16, Pro Audio Spectrum, Pro Audio Spectrum 16, Aria. A card the machine
// does not have plays nothing; the recording then ends with one line that
// names the card the program chose and the machine's. A card it has, or no
// card chosen, says nothing.
TEST(AudioRun, ARecordingWithoutTheChosenCardSaysWhichCardWasChosenAndWhichTheMachineHas) {
  struct Case {
    const char* sound;
    const char* keys;  // from the preselected row
    const char* line;  // nullptr: no line, and audio.wav recorded unless no card was chosen
    bool recorded;
  };
  const Case cases[] = {
      {"sb16", "0.5:Down 1:Enter 4:Space",
       "bbsintro: the program chose a Pro Audio Spectrum, and the machine has a Sound Blaster 16 "
       "(INTRO_SOUND=sb16): "
       "no sound was recorded\n",
       false},
      {"sb16", "0.5:Down 0.6:Down 0.7:Down 1:Enter 4:Space",
       "bbsintro: the program chose an Aria, and the machine has a Sound Blaster 16 (INTRO_SOUND=sb16): no "
       "sound was "
       "recorded\n",
       false},
      {"sb", "0.5:Down 1:Enter 4:Space",
       "bbsintro: the program chose a later Sound Blaster, and the machine has a Sound Blaster "
       "(INTRO_SOUND=sb): no "
       "sound was recorded\n",
       false},
      {"none", "0.5:Down 1:Enter 4:Space",
       "bbsintro: the program chose a Sound Blaster, and the machine has no sound card (INTRO_SOUND=none): "
       "no sound "
       "was recorded\n",
       false},
      {"pas16", "0.5:Up 0.6:Up 1:Enter 4:Space",
       "bbsintro: the program chose a Sound Blaster, and the machine has a Pro Audio Spectrum 16 "
       "(INTRO_SOUND=pas16): no sound was recorded\n",
       false},
      {"sb16", "0.5:Up 1:Enter 4:Space", nullptr, true},  // the Sound Blaster Pro: the 16 answers
      {"sb16", "0.5:Up 0.6:Up 0.7:Up 1:Enter 4:Space", nullptr, false},  // no sound board
      {"none", "1:Enter 4:Space", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sound) + ", " + c.keys);
    IntroRun run = RunIntro({{"INTRO_SOUND", c.sound}, {"INTRO_KEYS", c.keys}});
    EXPECT_EQ(run.exit_code, 0) << run.errors;
    EXPECT_EQ(run.errors, c.line ? c.line : "");
    EXPECT_EQ(fs::exists(run.record_dir + "/audio.wav"), c.recorded);
  }
}

}  // namespace
