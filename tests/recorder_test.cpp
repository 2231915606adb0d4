// The headless recorder on a disk that fills up: the write that fails says
// which file and why, and what stays on the disk is true to itself.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "host/headless/headless.h"
#include "host/headless/wav.h"
#include "scratch_disk.h"

namespace {

uint32_t Le32(const std::vector<uint8_t>& bytes, size_t at) {
  return uint32_t(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | uint32_t(bytes[at + 3]) << 24);
}

TEST(Recorder, AFullDiskEndsTheWaveFileWithAHeaderTrueToItsSamples) {
  scratch::RamDisk ram(64 * 1024);
  if (!ram.mounted()) GTEST_SKIP() << "no RAM disk can be mounted here";
  std::string path = ram / "audio.wav";
  const pc::PlayFormat format{22050, 2, 2};
  const std::vector<uint8_t> block(10001, 0x55);  // not a whole number of frames
  std::string message;
  {
    host::WavRecorder recorder(path);
    try {
      for (int i = 0; i < 100; ++i) recorder.Write(block.data(), block.size(), format);
    } catch (const std::runtime_error& e) {
      message = e.what();
    }
    // Once failed, the recorder takes no more and reports nothing more.
    recorder.Write(block.data(), block.size(), format);
    EXPECT_EQ(recorder.Finish(), "");
  }
  EXPECT_EQ(message, "cannot write " + path + ": No space left on device");
  auto wav = scratch::ReadAll(path);
  ASSERT_GE(wav.size(), 44u);
  EXPECT_EQ(Le32(wav, 4), wav.size() - 8);
  EXPECT_EQ(Le32(wav, 40), wav.size() - 44);
  EXPECT_EQ((wav.size() - 44) % 4, 0u);
  EXPECT_GT(wav.size(), 44u + 4096);
}

TEST(Recorder, AFrameThatCannotBeWrittenLeavesNoFile) {
  scratch::RamDisk ram(64 * 1024);
  if (!ram.mounted()) GTEST_SKIP() << "no RAM disk can be mounted here";
  ram.Fill();
  std::vector<uint32_t> pixels(320 * 200);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint32_t(i * 2654435761u);
  pc::FrameImage image{};
  image.pixels = pixels.data();
  image.width = 320;
  image.height = 200;
  EXPECT_EQ(host::WritePng(ram / "frame.png", image), "No space left on device");
  EXPECT_FALSE(std::filesystem::exists(ram / "frame.png"));
}

}  // namespace
