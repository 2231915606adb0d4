// The music's start-up on machines with each card and each choice on the
// configuration screen, its polls and final fade, the shutdown, and the exit
// chain through which the kit closes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "assets/appended_block.h"
#include "kit/mixer.h"
#include "module_writer.h"
#include "music/music.h"
#include "scratch_disk.h"
#include "setup/screen.h"
#include "sound_fixture.h"
#include "vga/vga.h"

namespace {

using Model = pc::SoundCardModel;
namespace fs = std::filesystem;

// An executable of our own making: some image bytes, the appended block
// (a module, or whatever the case puts there) and the settings byte.
struct ScratchExecutable {
  explicit ScratchExecutable(uint8_t settings_byte, const std::vector<uint8_t>& module = {}) {
    path = (fs::temp_directory_path() /
            ("startup-test-" + std::to_string(getpid()) + "-" + std::to_string(serial++)))
               .string();
    std::vector<uint8_t> bytes(5000, 0x90);
    std::vector<uint8_t> block(size_t(kAppendedBlockLength - 1), 0);
    std::copy_n(module.begin(), std::min(module.size(), block.size()), block.begin());
    bytes.insert(bytes.end(), block.begin(), block.end());
    bytes.push_back(settings_byte);
    scratch::WriteAll(path, bytes);
  }
  ~ScratchExecutable() { fs::remove(path); }
  uint8_t SettingsByte() const { return scratch::ReadAll(path).back(); }
  std::string path;
  static inline int serial = 0;
};

struct StartUp : SoundMachine {
  StartUp(Model model, const ScratchExecutable& exe) : SoundMachine(model) {
    const_cast<pc::MachineConfig&>(machine.config()).program_path = exe.path;
  }
  void TypeKeys(const std::vector<std::string>& keys) {
    for (const auto& name : keys) Type(*pc::KeyByName(name.c_str()));
  }
  // Runs the start-up, then lets the card play for `frames` polled frames.
  int Run(int frames = 10) {
    return TestMachine::Run([this, frames] {
      InstallExitHandlers();
      MusicStartUp();
      sound_on = SoundOn;
      volume = MusicVolume;
      rate = MixerRate();
      for (int i = 0; i < frames; ++i) {
        WaitFrames(1);
        PollMusic();
      }
      card_running = machine.sound.stream().running();
    });
  }
  bool sound_on = false, card_running = false;
  uint8_t volume = 0;
  uint32_t rate = 0;
};

// The attribute of the board column's first cell on a row: 1Fh when highlighted.
uint8_t BoardRowAttribute(uint8_t row) {
  return pc::TextScreen()[((row + 10 - 1) * 80 + ColumnX[1] - 1) * 2 + 1];
}

TEST(MusicStartUp, EachCardAndChoice) {
  static const struct {
    const char* what;
    Model model;
    uint8_t settings_byte;
    std::vector<std::string> keys;
    uint8_t chosen_row;  // the board row highlighted at the end; 0: the speed column is active
    bool card_plays;     // silence all the same: no module is appended here
    uint32_t rate;
    uint8_t sample_bytes, channels;
  } kCases[] = {
      {"no card", Model::None, 9, {"Enter"}, 1, false, 0, 0, 0},
      {"SB16 with No Sound Board", Model::SoundBlaster16, 3, {"Up", "Up", "Up", "Enter"}, 1, false, 0, 0, 0},
      {"SB16 at 44000", Model::SoundBlaster16, 7, {"Enter"}, 4, true, 44000, 2, 2},
      {"SB at 44000", Model::SoundBlaster, 7, {"Enter"}, 2, true, 22222, 1, 1},  // the DSP's 1 MHz / 45
      {"SB Pro at 44000", Model::SoundBlasterPro, 7, {"Enter"}, 3, true, 21739, 1, 2},  // 1 MHz / 23 / 2
      {"SB at 22000", Model::SoundBlaster, 6, {"Enter"}, 2, true, 22222, 1, 1},
      {"Sound Blaster row on an SB16", Model::SoundBlaster16, 7, {"Up", "Up", "Enter"}, 2, true, 22222, 1, 1},
      // The Pro Audio Spectrum's 1,193,180 Hz timer divided by 75 x 2.
      {"PAS16 found through the PAS row", Model::ProAudioSpectrum16, 2, {"Up", "Enter"}, 5, true, 7955, 2, 2},
      {"Aria row on an SB16", Model::SoundBlaster16, 4, {"Down", "Down", "Down", "Enter"}, 7, false, 0, 0, 0},
      {"speed chosen on the screen",
       Model::Aria,
       1,
       {"Right", "Down", "Down", "Enter"},
       0,
       true,
       12000,
       2,
       2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    ScratchExecutable exe(c.settings_byte);
    StartUp m(c.model, exe);
    m.TypeKeys(c.keys);
    EXPECT_EQ(m.Run(), 0);
    if (c.chosen_row) {
      EXPECT_EQ(BoardRowAttribute(c.chosen_row), 0x1F);
    }
    // No module lies behind this executable: the card plays silence.
    EXPECT_FALSE(m.sound_on);
    EXPECT_EQ(m.volume, 64);
    EXPECT_EQ(m.card_running, c.card_plays);
    EXPECT_EQ(m.output.bytes.empty(), !c.card_plays);
    if (c.card_plays) {
      EXPECT_EQ(m.rate, c.rate);
      EXPECT_EQ(m.output.format.rate, c.rate);
      EXPECT_EQ(m.output.format.sample_bytes, c.sample_bytes);
      EXPECT_EQ(m.output.format.channels, c.channels);
      uint8_t silence = c.sample_bytes == 2 ? 0 : 0x80;
      for (uint8_t b : m.output.bytes) ASSERT_EQ(b, silence);
    }
    EXPECT_FALSE(m.machine.sound.stream().running());  // closed on the way out
    // The byte is written on every run that gets past the screen.
    uint8_t expected_byte = c.settings_byte > 7 ? 1 : c.settings_byte;
    if (std::string(c.what) == "speed chosen on the screen") expected_byte = 3;
    EXPECT_EQ(exe.SettingsByte(), expected_byte);
  }
}

TEST(MusicStartUp, EscapeWritesNothingAndStartsNothing) {
  ScratchExecutable exe(9);
  StartUp m(Model::SoundBlaster16, exe);
  m.TypeKeys({"Esc"});
  EXPECT_EQ(m.Run(), 0);
  EXPECT_EQ(exe.SettingsByte(), 9);
  EXPECT_TRUE(m.output.bytes.empty());
}

TEST(MusicStartUp, AFailingKitStartMeansSilence) {
  ScratchExecutable exe(7);
  StartUp m(Model::SoundBlaster16, exe);
  m.machine.runtime.set_heap_free(4000);
  m.TypeKeys({"Enter"});
  EXPECT_EQ(m.Run(), 0);
  EXPECT_FALSE(m.sound_on);
  EXPECT_TRUE(m.output.bytes.empty());
  EXPECT_EQ(exe.SettingsByte(), 7);
}

// A song of one channel: a looping square, note 60, held.
std::vector<uint8_t> SmallSong() {
  amf::Song song;
  song.version = 9;
  song.channel_count = 1;
  song.instruments = {{1, "square", 1, 2048, 8448, 64, 0, 2048}};
  song.samples = {amf::SquareSample(2048)};
  song.patterns = {{{{0, 0x80, 0}, {0, 60, 64}}}};
  return amf::Write(song);
}

TEST(MusicStartUp, AModulePlaysAndADamagedOneMeansSilence) {
  std::vector<uint8_t> song = SmallSong();
  if (size_t(kAppendedBlockLength) < song.size() + 1) {
    GTEST_SKIP() << "the appended block holds no room for a module yet";
  }
  // The first instrument names sample 5 where sample 1 must come first: the
  // numbering is broken, whatever the bytes after the module hold. (Header
  // 57 bytes, pattern table 2, then the record's sample number at +46.)
  std::vector<uint8_t> damaged = song;
  ASSERT_EQ(damaged[57 + 2 + 46], 1);
  damaged[57 + 2 + 46] = 5;
  for (const auto* module : {&song, &damaged}) {
    ScratchExecutable exe(6, *module);
    StartUp m(Model::SoundBlaster16, exe);
    m.TypeKeys({"Enter"});
    EXPECT_EQ(m.Run(30), 0);
    bool loud = false;
    for (uint8_t b : m.output.bytes) loud |= b != 0;
    EXPECT_EQ(m.sound_on, module == &song);
    EXPECT_EQ(loud, module == &song);
  }
}

TEST(MusicPolls, TheFinalFadeTakesTheMasterVolumeDownToOne) {
  for (bool sound_on : {true, false}) {
    SoundMachine m(Model::SoundBlaster16);
    std::vector<uint8_t> volumes;
    m.Run([&] {
      InstallExitHandlers();
      SoundCardInfo card;
      DetectSoundCard(card);
      ASSERT_EQ(StartSoundKit(card, 22000, 2048, 1, true), 0);
      StartOutput();
      SoundOn = sound_on;
      MusicVolume = 64;
      for (int step = 0; step < 64; ++step) {
        volumes.push_back(MusicVolume);
        PollMusicFadeVolume();
        m.WaitFrames(1);
      }
      volumes.push_back(MusicVolume);
      SoundOn = false;
    });
    ASSERT_EQ(volumes.size(), 65u);
    for (int step = 0; step < 64; ++step) EXPECT_EQ(volumes[step], sound_on ? 64 - step : 64);
    EXPECT_EQ(volumes[64], sound_on ? 0 : 64);
    // Polled, the ring was refilled every step; not polled, never.
    EXPECT_EQ(m.machine.sound.stale_bytes() > 0, !sound_on);
  }
}

TEST(MusicPolls, ShutdownSilencesOnlyWhatPlays) {
  for (bool sound_on : {true, false}) {
    SoundMachine m(Model::SoundBlaster16);
    bool running_after = false;
    uint8_t mode_after = 0;
    m.Run([&] {
      InstallExitHandlers();
      SoundCardInfo card;
      DetectSoundCard(card);
      ASSERT_EQ(StartSoundKit(card, 22000, 2048, 1, true), 0);
      StartOutput();
      static uint8_t sample[65535];
      std::memset(sample, 0xF0, sizeof sample);
      OpenChannels(1, 1, nullptr);
      VoiceSetRate(0, 1000u << 16);
      VoiceStart(0, sample, sizeof sample, 0, sizeof sample, 0);
      for (int i = 0; i < 10; ++i) {
        m.WaitFrames(1);
        PollPlayer();
      }
      SoundOn = sound_on;
      SetVideoMode(0x13);
      MusicShutdown();
      mode_after = m.machine.vga.mode();
      size_t from = m.output.bytes.size();
      m.WaitFrames(10);
      bool silent = true;
      for (size_t i = from; i < m.output.bytes.size(); ++i) silent &= m.output.bytes[i] == 0;
      EXPECT_EQ(silent, sound_on);
      running_after = m.machine.sound.stream().running();
      SoundOn = false;
    });
    EXPECT_EQ(mode_after, 0x03);
    EXPECT_TRUE(running_after);  // the card plays on until the kit closes
  }
}

std::vector<int> ChainLog;

TEST(ExitChain, RunsTheProceduresLastFirstThenTheHandlerBefore) {
  ChainLog.clear();
  TestMachine m;
  int code = m.Run([] {
    pc::SetExitProc([] { ChainLog.push_back(0); });
    InstallExitHandlers();
    RegisterExitHandler([] { ChainLog.push_back(1); });
    RegisterExitHandler([] { ChainLog.push_back(2); });
    RegisterExitHandler([] { ChainLog.push_back(3); });
    pc::Halt(7);
  });
  EXPECT_EQ(code, 7);
  EXPECT_EQ(ChainLog, (std::vector<int>{3, 2, 1, 0}));
}

}  // namespace
