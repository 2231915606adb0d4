// Whole headless runs of the intro with each kind of card: the recording is in
// the card's format at the rate the start-up chose, lasts from the kit's start
// to the program's end, and a chosen card that is absent records nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "assets/appended_block.h"
#include "run_fixture.h"
#include "scratch_disk.h"

namespace {

namespace fs = std::filesystem;

struct WaveFormat {
  uint32_t channels = 0, rate = 0, bits = 0, data_bytes = 0;
};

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
    path = (fs::temp_directory_path() / ("audio-run-" + std::to_string(getpid()) + "-" + std::to_string(serial++)))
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
      {"sb16", "0.5:Right 0.6:Down 0.7:Down 0.8:Down 0.9:Down 1:Down 1.1:Down 1.2:Enter 12:Space", true, 2, 44000, 16},
      {"sbpro", "0.5:Right 0.6:Down 0.7:Down 0.8:Down 0.9:Down 1:Down 1.1:Down 1.2:Enter 12:Space", true, 2, 22050, 8},
      {"sb", "0.5:Right 0.6:Down 0.7:Down 0.8:Down 0.9:Down 1:Down 1.2:Enter 12:Space", true, 1, 22000, 8},
      {"sb16", "0.4:Up 0.45:Up 0.5:Right 0.6:Down 0.7:Down 0.8:Down 0.9:Down 1:Down 1.1:Down 1.2:Enter 12:Space", true,
       1, 22050, 8},
      {"pas16", "0.5:Up 0.6:Right 0.7:Down 1.2:Enter 12:Space", true, 2, 8000, 16},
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
      EXPECT_EQ(run.errors, "");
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

}  // namespace
