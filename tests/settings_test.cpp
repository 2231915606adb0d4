// The settings byte on a copy of the built executable: reading, rewriting in
// place, the error exits, and what a kill during the rewrite leaves.
#include "setup/settings.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <functional>
#include <regex>

#include "machine_fixture.h"
#include "pc/pc.h"
#include "scratch_disk.h"

namespace {

// A machine whose program is a copy of the built executable.
struct CopiedIntro {
  CopiedIntro() : path(folder / "BBSINTRO"), shipped(scratch::ReadAll(INTRO_EXECUTABLE)) {
    scratch::WriteAll(path, shipped);
    chmod(path.c_str(), 0755);
  }
  scratch::Folder folder;
  std::string path;
  std::vector<uint8_t> shipped;
};

pc::MachineConfig ConfigFor(const std::string& path) {
  pc::MachineConfig config = TestMachine::DefaultConfig();
  config.program_path = path;
  return config;
}

// The program's operations, each fetching its path anew as the program does.
uint8_t read_result;
void ReadByte() { read_result = ReadSettingsByte(pc::ProgramPath()); }
void WriteSix() { WriteSettingsByte(pc::ProgramPath(), 6); }
int32_t size_result;
uint8_t next_row;
void Size() { size_result = ExeFileSize(pc::ProgramPath()); }

TEST(SettingsByte, TheShippedExecutableEndsWithRowOne) {
  auto bytes = scratch::ReadAll(INTRO_EXECUTABLE);
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(bytes.back(), 1);
}

TEST(SettingsByte, IsReadAndRewrittenInPlaceWithTheLengthKept) {
  CopiedIntro intro;
  ASSERT_FALSE(intro.shipped.empty());
  TestMachine t(ConfigFor(intro.path));
  EXPECT_EQ(t.Run(ReadByte), 0);
  EXPECT_EQ(read_result, 1);
  EXPECT_EQ(t.Run(Size), 0);
  EXPECT_EQ(size_result, int32_t(intro.shipped.size()));
  EXPECT_EQ(t.Run(WriteSix), 0);
  auto expected = intro.shipped;
  expected.back() = 6;
  EXPECT_EQ(scratch::ReadAll(intro.path), expected);
  EXPECT_EQ(t.Run(ReadByte), 0);
  EXPECT_EQ(read_result, 6);
  // Every call closed its file.
  EXPECT_EQ(t.machine.disk.Close(5).error, pc::kInvalidHandle);
}

// An altered file can hold any byte; the program only ever sees rows 1..7.
TEST(SettingsByte, AByteOutsideTheRowsReadsAsRowOne) {
  CopiedIntro intro;
  ASSERT_FALSE(intro.shipped.empty());
  TestMachine t(ConfigFor(intro.path));
  for (uint8_t stored : {0, 7, 8, 255}) {
    auto bytes = intro.shipped;
    bytes.back() = stored;
    scratch::WriteAll(intro.path, bytes);
    EXPECT_EQ(t.Run(ReadByte), 0);
    EXPECT_EQ(read_result, stored == 7 ? 7 : 1) << int(stored);
  }
}

using Fault = std::function<int(pc::DiskStep)>;

struct FailureCase {
  const char* what;
  // Returns the path to work on ("" when the host cannot make the condition);
  // may set a fault for the machine's disk where no RAM disk can be mounted.
  std::function<std::string(CopiedIntro&, scratch::RamDisk&, Fault&)> prepare;
  void (*operation)();
  int exit_code;
};

// The failing step ends the program with the run-time error exit; the file
// is never changed.
TEST(SettingsByte, AFailingStepEndsTheProgramWithItsErrorNumber) {
  const FailureCase cases[] = {
      {"no file", [](CopiedIntro& i, scratch::RamDisk&, Fault&) { return i.folder / "MISSING"; }, ReadByte,
       2},
      {"no folder", [](CopiedIntro& i, scratch::RamDisk&, Fault&) { return i.folder / "NODIR/BBSINTRO"; },
       ReadByte, 3},
      {"a read-only executable, at the read",
       [](CopiedIntro& i, scratch::RamDisk&, Fault&) {
         chmod(i.path.c_str(), 0555);
         return i.path;
       },
       ReadByte, 5},
      {"a read-only executable, at the size",
       [](CopiedIntro& i, scratch::RamDisk&, Fault&) {
         chmod(i.path.c_str(), 0555);
         return i.path;
       },
       Size, 5},
      {"an empty file",
       [](CopiedIntro& i, scratch::RamDisk&, Fault&) {
         scratch::WriteAll(i.path, {});
         return i.path;
       },
       ReadByte, 100},
      {"a write-protected disk",
       [](CopiedIntro& i, scratch::RamDisk& ram, Fault& fault) -> std::string {
         if (!ram.mounted()) {
           fault = [](pc::DiskStep s) { return s == pc::DiskStep::kCreateCopy ? EROFS : 0; };
           return i.path;
         }
         scratch::WriteAll(ram / "BBSINTRO", i.shipped);
         return ram.WriteProtect() ? ram / "BBSINTRO" : "";
       },
       WriteSix, 150},
      {"a full disk",
       [](CopiedIntro& i, scratch::RamDisk& ram, Fault& fault) {
         if (!ram.mounted()) {
           fault = [](pc::DiskStep s) { return s == pc::DiskStep::kCopyData ? ENOSPC : 0; };
           return i.path;
         }
         scratch::WriteAll(ram / "BBSINTRO", i.shipped);
         ram.Fill();
         return ram / "BBSINTRO";
       },
       WriteSix, 101},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    CopiedIntro intro;
    ASSERT_FALSE(intro.shipped.empty());
    scratch::RamDisk ram(4 * 1024 * 1024);
    Fault fault;
    std::string path = c.prepare(intro, ram, fault);
    if (path.empty()) continue;
    auto before = scratch::ReadAll(path);
    TestMachine t(ConfigFor(path));
    t.machine.disk.fault = fault;
    // The read before the write succeeds even where the write cannot.
    if (c.operation == WriteSix) {
      ASSERT_EQ(t.Run(ReadByte), 0);
      EXPECT_EQ(read_result, 1);
    }
    EXPECT_EQ(t.Run(c.operation), c.exit_code);
    auto lines = t.machine.TextScreenLines();
    ASSERT_FALSE(lines.empty());
    char expected[64];
    std::snprintf(expected, sizeof expected, "Runtime error %03d at [0-9A-F]{4}:[0-9A-F]{4}\\.", c.exit_code);
    EXPECT_TRUE(std::regex_match(lines.back(), std::regex(expected))) << lines.back();
    EXPECT_EQ(scratch::ReadAll(path), before);
  }
}

// An empty or one-byte file at the path (put there while the program runs)
// is no executable: reading its settings byte is a short read, writing it a
// short write, and the file is neither grown nor changed.
TEST(SettingsByte, AFileTooShortToBeAnExecutableIsLeftAlone) {
  for (size_t length : {0, 1}) {
    SCOPED_TRACE(length);
    CopiedIntro intro;
    scratch::WriteAll(intro.path, std::vector<uint8_t>(length, 3));
    TestMachine t(ConfigFor(intro.path));
    EXPECT_EQ(t.Run(ReadByte), 100);
    EXPECT_EQ(t.Run(WriteSix), 101);
    EXPECT_EQ(scratch::ReadAll(intro.path), std::vector<uint8_t>(length, 3));
  }
}

// A child rewrites the byte again and again and is killed at moments spread
// over the length of a rewrite: the file always keeps its length and every
// byte but the last, and the last is a row it held or was given.
TEST(SettingsByte, AKillDuringTheRewriteNeverDamagesTheFile) {
  CopiedIntro intro;
  ASSERT_FALSE(intro.shipped.empty());
  for (int delay_us = 0; delay_us < 30000; delay_us += 1500) {
    pid_t child = fork();
    if (child == 0) {
      TestMachine t(ConfigFor(intro.path));
      for (next_row = 1;; next_row = uint8_t(next_row % 7 + 1))
        t.Run([] { WriteSettingsByte(pc::ProgramPath(), next_row); });
    }
    usleep(useconds_t(delay_us));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    auto now = scratch::ReadAll(intro.path);
    ASSERT_EQ(now.size(), intro.shipped.size()) << "killed after " << delay_us << " us";
    ASSERT_TRUE(std::equal(now.begin(), now.end() - 1, intro.shipped.begin()));
    EXPECT_GE(now.back(), 1);
    EXPECT_LE(now.back(), 7);
  }
}

}  // namespace
