// The scroller on a host that wakes late: every wait of the machine's host
// returns 0 to 3 ms past its deadline. The program must still see every
// retrace as a PC shows it to a program with the whole frame for its work:
// each frame from the first scroller frame to the key moves the band by
// exactly one 3-pixel step.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "driver/demo.h"
#include "pc/clock.h"
#include "pc/machine.h"
#include "scratch_disk.h"

namespace {

constexpr int kBandTop = 170, kBandRows = 28;
using Band = std::array<uint8_t, kBandRows * 320>;

// A virtual clock that oversleeps every wait by a seeded random 0..3 ms,
// keeping the band of each frame the machine shows in the graphics mode.
class LateHost final : public pc::Backend {
 public:
  explicit LateHost(uint32_t seed) : random_(seed) {}
  int64_t Now() override { return now_; }
  void WaitUntil(pc::Machine&, int64_t until) override {
    now_ = std::max(now_, until) + int64_t(random_() % 3'000'001);
  }
  void ShowFrame(uint64_t frame, const pc::FrameImage& image) override {
    if (image.text_mode) return;
    Band band;
    std::memcpy(band.data(), pc::Installed().vga.graphics.data() + kBandTop * 320, band.size());
    bands.push_back({frame, band});
  }
  bool Interactive() const override { return false; }
  bool NeedsPictures() const override { return false; }

  struct Shown {
    uint64_t frame;
    Band band;
  };
  std::vector<Shown> bands;

 private:
  std::mt19937 random_;
  int64_t now_ = 0;
};

bool MovedOneStep(const Band& before, const Band& after) {
  if (before == after) return false;
  for (int y = 0; y < kBandRows; ++y)
    if (std::memcmp(&after[size_t(y) * 320], &before[size_t(y) * 320 + 3], 317) != 0) return false;
  return true;
}

TEST(LateHost, EveryScrollerFrameMovesTheBandOneStep) {
  // Keys: the speed column, six rows down to 44,000 Hz (the card's row is
  // the detected one), Enter; Space ends the scroller.
  constexpr int64_t kSecond = 1'000'000'000, kKeyAt = 24 * kSecond;
  const std::vector<pc::KeyStroke> kToFastest = {pc::kKeyRight, pc::kKeyDown, pc::kKeyDown, pc::kKeyDown,
                                                 pc::kKeyDown,  pc::kKeyDown, pc::kKeyDown, pc::kKeyEnter};
  const struct {
    pc::SoundCardModel card;
    std::vector<pc::KeyStroke> keys;  // on the configuration screen, from 0.5 s a tenth of a second apart
  } kCases[] = {
      {pc::SoundCardModel::None, {pc::kKeyEnter}},
      {pc::SoundCardModel::SoundBlaster16, kToFastest},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(int(c.card));
    // The program writes its last byte on Enter: a copy of its own.
    scratch::Folder folder;
    const std::string path = folder / "BBSINTRO";
    scratch::WriteAll(path, scratch::ReadAll(INTRO_EXECUTABLE));

    LateHost host(uint32_t(c.card) * 7919 + 1);
    pc::MachineConfig config;
    config.program_path = path;
    config.command_line = "C:\\INTRO>BBSINTRO";
    config.sound = c.card;
    pc::Machine machine(config, host);
    for (size_t i = 0; i < c.keys.size(); ++i)
      machine.ScheduleKey(kSecond / 2 + int64_t(i) * kSecond / 10, c.keys[i]);
    machine.ScheduleKey(kKeyAt, pc::kKeySpace);
    ASSERT_EQ(machine.Run(DemoMain), 0);
    if (c.card != pc::SoundCardModel::None) {
      EXPECT_EQ(machine.sound.stream().format().rate, 44000u);
    }

    // The scroller's frames: from the first that moves the band to the last
    // shown before the key.
    const auto& bands = host.bands;
    size_t first = 1;
    while (first < bands.size() && !MovedOneStep(bands[first - 1].band, bands[first].band)) ++first;
    ASSERT_LT(first, bands.size()) << "the band never moves";
    size_t steps = 0;
    for (size_t i = first; i < bands.size() && pc::DisplayStart(bands[i].frame) < kKeyAt; ++i, ++steps) {
      ASSERT_EQ(bands[i].frame, bands[i - 1].frame + 1);
      ASSERT_TRUE(MovedOneStep(bands[i - 1].band, bands[i].band)) << "frame " << bands[i].frame;
    }
    // Seconds of scroller at 70.086 steps a second, none lost.
    EXPECT_GT(steps, 500u);
  }
}

}  // namespace
