// The converter's view of the intro's memory: the heap it counts for a song
// is what the kit's reader takes, the figures it fits to are the machine's
// heap and what the kit takes at its largest format, and a song too large
// is fitted by resampling its longest samples (reported) or refused.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "kit/kit.h"
#include "lib/tracker/convert.h"
#include "lib/tracker/memory.h"
#include "machine_fixture.h"
#include "module_writer.h"
#include "music/music.h"
#include "sound_fixture.h"

namespace {

// `samples` of `bytes` each (a saw, looping from the middle), and a note of each on its own row.
protracker::Module Large(int samples, size_t bytes) {
  protracker::Module m;
  m.orders = {0};
  m.patterns.emplace_back(size_t(64 * m.channels));
  for (int s = 0; s < samples; ++s) {
    protracker::Sample& sample = m.samples[size_t(s)];
    sample.name = "saw " + std::to_string(s + 1);
    for (size_t i = 0; i < bytes; ++i) sample.data.push_back(int8_t(i * 3));
    sample.loop_start = uint32_t(bytes / 2);
    sample.loop_length = uint32_t(bytes / 2);
    m.at(0, s, s % 4) = {428, uint8_t(s + 1), 0x9, 0x40};
  }
  return m;
}

// The heap the kit's reader takes for the song's file, once read.
uint32_t HeapLoadModuleTakes(const amfsong::Song& song) {
  std::string path = ::testing::TempDir() + "memory_" + std::to_string(getpid()) + ".amf";
  EXPECT_TRUE(amf::SaveFile(path, amfsong::Write(song)));
  TestMachine m;
  uint32_t before = m.machine.runtime.heap_free();
  ModuleRecord* module = LoadModule(path.c_str(), 0);
  std::remove(path.c_str());
  EXPECT_NE(module, nullptr) << ModuleError;
  uint32_t taken = before - m.machine.runtime.heap_free();
  if (module) FreeModule(module);
  return taken;
}

TEST(ModuleMemory, TheFiguresAreTheMachinesAndTheKitsOwn) {
  EXPECT_EQ(protracker::kIntroHeapBytes, pc::MachineConfig().heap_bytes);
  // The kit's largest format: 16-bit stereo at 44,100 Hz.
  SoundMachine m(pc::SoundCardModel::SoundBlaster16);
  SoundCardInfo card;
  uint32_t before = 0, after = 0;
  m.Run([&] {
    InstallExitHandlers();
    DetectCardType(card, kSoundBlaster16);
    before = m.machine.runtime.heap_free();
    ASSERT_EQ(StartSoundKit(card, 44100, 2048, 1, true), 0);
    after = m.machine.runtime.heap_free();
  });
  EXPECT_GT(before - after, 0u);
  EXPECT_LE(before - after, protracker::kKitReserveBytes);
}

TEST(ModuleMemory, TheHeapCountedIsWhatTheReaderTakes) {
  struct Case {
    const char* name;
    protracker::Module m;
  };
  protracker::Module wide = Large(3, 2000);
  wide.channels = 8;
  wide.patterns.assign(2, std::vector<protracker::Cell>(64 * 8));
  wide.orders = {0, 1, 0};
  wide.at(1, 5, 7) = {320, 2, 0xA, 0x01};
  const Case cases[] = {
      {"three samples", Large(3, 2000)}, {"eight channels, two patterns", wide}, {"no sample", Large(0, 0)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    amfsong::Song song = protracker::ToAmf(c.m).song;
    EXPECT_EQ(protracker::HeapOf(song).held, HeapLoadModuleTakes(song));
  }
}

TEST(ModuleMemory, ASongTooLargeIsFittedByResamplingItsLongestSamplesOrRefused) {
  // Seven samples of 60,000 bytes: 420,000, over the 319,743 the intro leaves a module.
  std::ostringstream said;
  protracker::Conversion fitted =
      protracker::ConvertModule("large.mod", protracker::Write(Large(7, 60000)), said);
  protracker::ModuleHeap heap = protracker::HeapOf(fitted.song);
  EXPECT_LE(heap.held, protracker::kModuleHeldBytes);
  EXPECT_GT(heap.held, protracker::kModuleHeldBytes - 1000) << "no more is taken than needed";
  EXPECT_LE(HeapLoadModuleTakes(fitted.song), protracker::kModuleHeldBytes);
  int resampled = 0;
  for (size_t i = 0; i < 7; ++i) {
    const amfsong::Instrument& in = fitted.song.instruments[i];
    if (in.data.size() == 60000) continue;
    ++resampled;
    // The pitch stays: rate and length fall together; the loop keeps its place in the sound.
    EXPECT_NEAR(double(in.rate) / in.data.size(), 8287.0 / 60000, 0.5 / in.data.size());
    EXPECT_NEAR(double(in.loop_start) / in.data.size(), 0.5, 0.001);
    EXPECT_EQ(in.loop_end, in.data.size());
    EXPECT_NE(
        said.str().find("large.mod: approximated: instrument " + std::to_string(i + 1) + " (\"saw " +
                        std::to_string(i + 1) +
                        "\"): sample resampled to fit the intro's "
                        "memory: from 60000 bytes at 8287 Hz to " +
                        std::to_string(in.data.size()) + " bytes at " + std::to_string(in.rate) + " Hz"),
        std::string::npos)
        << said.str();
  }
  EXPECT_GE(resampled, 2);
  EXPECT_NE(said.str().find("sample resampled to fit the intro's memory x" + std::to_string(resampled)),
            std::string::npos)
      << "the summary counts them";
  // The sample offset 9-40 (16,384 bytes in) lands where it did in the sound.
  for (const auto& e : fitted.song.patterns[0][0]) {
    if (e.command == 0x8E && e.row == 0) {
      EXPECT_EQ(e.argument, std::lround(0x40 * fitted.song.instruments[0].data.size() / 60000.0));
    }
  }

  // 31 samples of 65,534 bytes cannot go below 2,000 Hz (a quarter of their length) and still fit.
  try {
    protracker::ConvertModule("huge.mod", protracker::Write(Large(31, 65534)), said);
    ADD_FAILURE() << "converted";
  } catch (const std::runtime_error& e) {
    std::string what = e.what();
    EXPECT_NE(what.find("huge.mod: the module needs "), std::string::npos) << what;
    EXPECT_NE(what.find("2031554 of samples"), std::string::npos) << what;
    EXPECT_NE(what.find("the intro leaves " + std::to_string(protracker::kModuleHeldBytes)),
              std::string::npos)
        << what;
    EXPECT_NE(what.find("down to 2000 Hz does not free enough"), std::string::npos) << what;
  }
}

}  // namespace
