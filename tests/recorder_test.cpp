// The headless recorder on a disk that fills up: the write that fails says
// which file and why, and what stays on the disk is true to itself.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <functional>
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

}  // namespace
