// The headless recorders: on a disk that fills up, the write that fails says
// which file and why, and what stays on the disk is true to itself; what a
// recording writes is made new in a folder of the user's own; in a video, the
// card's sound where the machine played it against the picture.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "host/headless/headless.h"
#include "host/headless/wav.h"
#include "host/video/video_recorder.h"
#include "pc/clock.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "scratch_disk.h"
#include "sound_fixture.h"
#include "vga/vga.h"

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
    host::WavRecorder recorder(ram.path());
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

pc::FrameImage TestFrame(std::vector<uint32_t>& pixels) {
  pixels.assign(320 * 200, 0x00336699);
  pc::FrameImage image{};
  image.pixels = pixels.data();
  image.width = 320;
  image.height = 200;
  return image;
}

constexpr uid_t kOtherUser = 4242;
constexpr gid_t kOtherGroup = 4242;

struct FolderCase {
  const char* what;
  mode_t mode;
  bool other_owner, other_group;  // possible only for root
  bool taken;
};

// A recording goes only into a folder whose files nobody else can put in
// place: the user's own, written by nobody else, or with the sticky bit.
TEST(Recorder, AFolderThatOthersCouldFillIsRefused) {
  const FolderCase cases[] = {
      {"the user's own", 0755, false, false, true},
      {"the user's, open to all with the sticky bit", 01777, false, false, true},
      {"the user's, writable by all", 0777, false, false, false},
      {"the user's, writable by the user's own group", 0775, false, false, true},
      {"the user's, writable by another group", 0775, false, true, false},
      {"another group's with the sticky bit", 01775, false, true, true},
      {"another user's", 0755, true, false, false},
      {"another user's with the sticky bit", 01777, true, false, false},
  };
  for (const FolderCase& c : cases) {
    SCOPED_TRACE(c.what);
    if ((c.other_owner || c.other_group) && geteuid() != 0) continue;
    scratch::Folder parent;
    std::string folder = parent / "rec";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(chown(folder.c_str(), c.other_owner ? kOtherUser : uid_t(-1),
                    c.other_group ? kOtherGroup : gid_t(-1)),
              0);
    ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
    std::string refusal = host::MakeRecordFolder(folder);
    EXPECT_EQ(refusal.empty(), c.taken) << refusal;
    std::string error;
    int fd = host::OpenRecordFolder(folder, &error);
    EXPECT_EQ(fd >= 0, c.taken) << error;
    if (fd >= 0) close(fd);
    if (!c.taken) {
      EXPECT_THROW(host::HeadlessBackend backend(folder), std::runtime_error);
      EXPECT_TRUE(scratch::Names(folder).empty());
    }
  }
}

struct NameCase {
  const char* what;
  // Puts something at `name` in `folder`; false to skip the case.
  std::function<bool(const std::string& folder, const std::string& name, const std::string& victim)> prepare;
  bool replaced;  // the recording's file takes the name
};

// What a recording writes is made new: a link at a frame's or audio.wav's
// name is never written through, and nothing but a regular file of the
// user's is replaced; anything else stays as it was, and the run says so.
TEST(Recorder, AFileThatIsNotTheUsersOwnIsNeverWrittenThrough) {
  const NameCase cases[] = {
      {"nothing", [](const std::string&, const std::string&, const std::string&) { return true; }, true},
      {"the user's file from an earlier run",
       [](const std::string& f, const std::string& n, const std::string&) {
         scratch::WriteAll(f + "/" + n, {1, 2, 3});
         return true;
       },
       true},
      {"a symlink to another file",
       [](const std::string& f, const std::string& n, const std::string& victim) {
         return symlink(victim.c_str(), (f + "/" + n).c_str()) == 0;
       },
       false},
      {"a hard link of another user's file",
       [](const std::string& f, const std::string& n, const std::string& victim) {
         return geteuid() == 0 && link(victim.c_str(), (f + "/" + n).c_str()) == 0;
       },
       false},
      {"a pipe",
       [](const std::string& f, const std::string& n, const std::string&) {
         return mkfifo((f + "/" + n).c_str(), 0666) == 0;
       },
       false},
      {"a folder",
       [](const std::string& f, const std::string& n, const std::string&) {
         return mkdir((f + "/" + n).c_str(), 0755) == 0;
       },
       false},
  };
  const pc::PlayFormat format{22050, 1, 1};
  const std::vector<uint8_t> sound(4096, 0x90);
  for (const char* name : {"frame-000000.png", "audio.wav"}) {
    for (const NameCase& c : cases) {
      SCOPED_TRACE(std::string(name) + ": " + c.what);
      scratch::Folder folder, elsewhere;
      std::string victim = elsewhere / "victim";
      scratch::WriteAll(victim, scratch::Pattern(64));
      if (geteuid() == 0) {
        ASSERT_EQ(chown(victim.c_str(), kOtherUser, kOtherGroup), 0);
      }
      if (!c.prepare(folder.path(), name, victim)) continue;
      auto others = scratch::Snapshot(elsewhere.path());
      std::string message;
      try {
        if (std::string(name) == "audio.wav") {
          host::WavRecorder recorder(folder.path());
          recorder.Write(sound.data(), sound.size(), format);
          message = recorder.Finish();
        } else {
          std::vector<uint32_t> pixels;
          host::HeadlessBackend backend(folder.path());
          backend.ShowFrame(0, TestFrame(pixels));
        }
      } catch (const std::runtime_error& e) {
        message = e.what();
      }
      EXPECT_EQ(scratch::Snapshot(elsewhere.path()), others);
      struct stat st;
      ASSERT_EQ(lstat((folder / name).c_str(), &st), 0);
      if (c.replaced) {
        EXPECT_EQ(message, "");
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_nlink, 1u);
        EXPECT_GT(st.st_size, 44);
      } else {
        EXPECT_EQ(message, "cannot write " + (folder / name) +
                               ": something that is not a file of this user's is at "
                               "that name: left as it is");
      }
    }
  }
}

// What a command prints on its standard output.
std::string Output(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char chunk[65536];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, n);
  pclose(pipe);
  return out;
}

// A program that waits for the retrace, then at that moment of frame 40
// fills the text screen white and starts the card on a loud square wave:
// both begin at the same machine time, which is ahead of the last frame the
// backend was shown, as on every retrace.
void WhiteAndLoudTogether() {
  uint8_t* ring = static_cast<uint8_t*>(pc::GetMem(44100 / 10 * 4));
  const uint32_t length = 44100 / 10 * 4;
  for (size_t i = 0; i < length / 4; ++i) {
    int16_t level = (i / 50) % 2 ? -20000 : 20000;
    for (int channel = 0; channel < 2; ++channel) {
      ring[4 * i + 2 * channel] = uint8_t(level & 0xFF);
      ring[4 * i + 2 * channel + 1] = uint8_t(uint16_t(level) >> 8);
    }
  }
  while (pc::FrameAt(pc::Installed().Now()) < 39) WaitRetrace();
  WaitRetrace();
  uint8_t* text = pc::TextScreen();
  for (int cell = 0; cell < 80 * 25; ++cell) {
    text[2 * cell] = 0xDB;  // the full block
    text[2 * cell + 1] = 0x0F;
  }
  SoundCardInfo card;
  ASSERT_TRUE(StartCardOnRing(pc::SoundCardModel::SoundBlaster16, ring, length, 44100, card));
  while (pc::FrameAt(pc::Installed().Now()) < 70) WaitRetrace();
  StopCard(card);
}

TEST(VideoRecorder, TheCardsFirstSoundPlaysWithTheFrameItStartedIn) {
  ASSERT_EQ(std::system("ffmpeg -version >/dev/null 2>&1"), 0) << "ffmpeg reads the video back";
  scratch::Folder folder;
  const std::string path = folder / "sync.mp4";
  std::string error;
  auto file = host::VideoFile::Create(path, &error);
  ASSERT_TRUE(file) << error;
  {
    host::VideoRecorder recorder(std::move(file));
    pc::MachineConfig config;
    config.command_line = "C:\\>SYNC";
    pc::Machine machine(config, recorder);
    machine.sound.Connect(&recorder);
    machine.Run(WhiteAndLoudTogether);
    machine.sound.Connect(nullptr);
    recorder.Finish();
  }

  // The first frame shown white, by its time in the file.
  std::istringstream frames(Output("ffmpeg -v error -copyts -i " + path +
                                   " -map 0:v -fps_mode passthrough -vf "
                                   "signalstats,metadata=print:key=lavfi.signalstats.YAVG:file=- -f null -"));
  double frame_time = -1, time = 0;
  for (std::string line; frame_time < 0 && std::getline(frames, line);) {
    if (line.rfind("frame:", 0) == 0) time = std::stod(line.substr(line.find("pts_time:") + 9));
    if (line.rfind("lavfi.signalstats.YAVG=", 0) == 0 && std::stod(line.substr(23)) > 128) frame_time = time;
  }
  EXPECT_NEAR(frame_time, double(pc::FrameStart(40)) / 1e9, 1e-4);

  // The first loud sample, by its time in the file: the sound stream's start
  // and its samples counted from there.
  double sound_start =
      std::stod(Output("ffprobe -v error -select_streams a -show_entries stream=start_time "
                       "-of default=nw=1:nk=1 " +
                       path));
  std::string pcm = Output("ffmpeg -v error -i " + path + " -map 0:a -f s16le -ac 1 -");
  const int16_t* samples = reinterpret_cast<const int16_t*>(pcm.data());
  size_t first = 0, count = pcm.size() / 2;
  while (first < count && std::abs(samples[first]) < 8000) ++first;
  ASSERT_LT(first, count) << "no sound in " << path;
  double sound_time = sound_start + double(first) / host::VideoFile::kAudioRate;
  EXPECT_NEAR(sound_time - frame_time, 0.0, 0.001)
      << "sound at " << sound_time << " s, picture at " << frame_time << " s";
}

}  // namespace
