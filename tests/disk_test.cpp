// DOS file handles on host files: the error codes of the open, the commit of
// a write by copy and rename, and what a kill, a full disk or a
// write-protected disk leave behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <functional>

#include "pc/disk.h"
#include "scratch_disk.h"

namespace {

using pc::Disk;
using pc::DiskResult;
using pc::DiskStep;
using scratch::Folder;

struct OpenCase {
  const char* what;
  std::function<std::string(const Folder&)> prepare;  // returns the path to open
  uint8_t mode;
  uint16_t error;  // 0: the open succeeds
};

std::string MakeFile(const Folder& f, const char* name, mode_t mode) {
  scratch::WriteAll(f / name, scratch::Pattern(100));
  chmod((f / name).c_str(), mode);
  return f / name;
}

TEST(Disk, OpenGivesDosErrorCodes) {
  const OpenCase cases[] = {
      {"a missing file", [](const Folder& f) { return f / "missing"; }, 2, 2},
      {"a missing folder", [](const Folder& f) { return f / "missing/file"; }, 2, 3},
      {"a file taken for a folder", [](const Folder& f) { return MakeFile(f, "file", 0644) + "/x"; }, 2, 3},
      {"a folder", [](const Folder& f) { return f.path(); }, 2, 5},
      {"a read-only file, for writing", [](const Folder& f) { return MakeFile(f, "ro", 0444); }, 2, 5},
      {"a read-only file, write only", [](const Folder& f) { return MakeFile(f, "ro", 0444); }, 1, 5},
      {"a read-only file, for reading", [](const Folder& f) { return MakeFile(f, "ro", 0444); }, 0, 0},
      {"a read-only executable", [](const Folder& f) { return MakeFile(f, "exe", 0555); }, 2, 5},
      {"a writable executable", [](const Folder& f) { return MakeFile(f, "exe", 0755); }, 2, 0},
      {"a file whose only write bit is another's", [](const Folder& f) { return MakeFile(f, "o", 0442); }, 2,
       uint16_t(geteuid() == 0 ? 0 : 5)},
      {"an unknown access code", [](const Folder& f) { return MakeFile(f, "file", 0644); }, 3, 12},
      {"the sharing bits", [](const Folder& f) { return MakeFile(f, "file", 0644); }, 0x42, 0},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.what);
    Folder folder;
    Disk disk;
    DiskResult r = disk.Open(c.prepare(folder).c_str(), c.mode);
    EXPECT_EQ(r.ok, c.error == 0);
    EXPECT_FALSE(r.critical);
    EXPECT_EQ(c.error == 0 ? r.value : r.error, c.error == 0 ? 5u : c.error);
  }
}

TEST(Disk, AFolderThatCannotTakeTheCopyRefusesWriteAccess) {
  Folder folder;
  std::string path = MakeFile(folder, "file", 0644);
  if (!Folder::RefuseNewFiles(folder.path())) GTEST_SKIP() << "the host lets every folder take files";
  Disk disk;
  DiskResult r = disk.Open(path.c_str(), 2);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, 5);
  EXPECT_TRUE(disk.Open(path.c_str(), 0).ok);  // reading needs no copy
}

TEST(Disk, HandlesAreNumberedFromFiveAndRunOutAtFifteen) {
  Folder folder;
  std::string path = MakeFile(folder, "file", 0644);
  Disk disk;
  for (uint32_t i = 0; i < 15; ++i) EXPECT_EQ(disk.Open(path.c_str(), 0).value, 5 + i);
  DiskResult r = disk.Open(path.c_str(), 0);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, 4);
  EXPECT_TRUE(disk.Close(7).ok);
  EXPECT_EQ(disk.Open(path.c_str(), 0).value, 7u);  // the lowest free handle
  EXPECT_EQ(disk.Close(4).error, 6);
  EXPECT_EQ(disk.Close(20).error, 6);
}

TEST(Disk, AccessFollowsTheOpenMode) {
  Folder folder;
  std::string path = MakeFile(folder, "file", 0644);
  Disk disk;
  uint8_t byte = 0;
  uint16_t reader = uint16_t(disk.Open(path.c_str(), 0).value);
  uint16_t writer = uint16_t(disk.Open(path.c_str(), 1).value);
  EXPECT_EQ(disk.Write(reader, &byte, 1).error, 5);
  EXPECT_EQ(disk.Read(writer, &byte, 1).error, 5);
  EXPECT_EQ(disk.Read(19, &byte, 1).error, 6);
  EXPECT_EQ(disk.Seek(reader, 3, 0).error, 1);
  EXPECT_TRUE(disk.Close(writer).ok);
  EXPECT_EQ(scratch::ReadAll(path), scratch::Pattern(100));
}

TEST(Disk, SeekAndReadCountFromTheStartThePositionOrTheEnd) {
  Folder folder;
  std::string path = MakeFile(folder, "file", 0644);
  const auto bytes = scratch::Pattern(100);
  Disk disk;
  uint16_t h = uint16_t(disk.Open(path.c_str(), 2).value);
  EXPECT_EQ(disk.Seek(h, 2, 0).value, 100u);
  EXPECT_EQ(disk.Seek(h, 0, 10).value, 10u);
  EXPECT_EQ(disk.Seek(h, 1, -3).value, 7u);
  uint8_t got[4];
  EXPECT_EQ(disk.Read(h, got, 4).value, 4u);
  EXPECT_EQ(got[0], bytes[7]);
  EXPECT_EQ(got[3], bytes[10]);
  EXPECT_EQ(disk.Seek(h, 1, 0).value, 11u);
  // At the end and before the start (DOS keeps the position unsigned) a read finds nothing.
  EXPECT_EQ(disk.Seek(h, 2, -2).value, 98u);
  EXPECT_EQ(disk.Read(h, got, 4).value, 2u);
  EXPECT_EQ(disk.Seek(h, 0, -1).value, 0xFFFFFFFFu);
  DiskResult r = disk.Read(h, got, 1);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.value, 0u);
}

TEST(Disk, AWriteIsCommittedWholeAtCloseWithEveryOtherByteAndThePermissionsKept) {
  Folder folder;
  std::string path = MakeFile(folder, "intro", 0751);
  const auto before = scratch::Pattern(100);
  Disk disk;
  uint16_t h = uint16_t(disk.Open(path.c_str(), 2).value);
  EXPECT_EQ(disk.Seek(h, 2, -1).value, 99u);
  uint8_t value = uint8_t(before[99] ^ 0x5A);
  DiskResult w = disk.Write(h, &value, 1);
  EXPECT_TRUE(w.ok);
  EXPECT_EQ(w.value, 1u);
  // Until the close the file is as it was; the handle reads its own write.
  EXPECT_EQ(scratch::ReadAll(path), before);
  uint8_t read_back = 0;
  disk.Seek(h, 2, -1);
  disk.Read(h, &read_back, 1);
  EXPECT_EQ(read_back, value);
  EXPECT_TRUE(disk.Close(h).ok);

  auto after = before;
  after[99] = value;
  EXPECT_EQ(scratch::ReadAll(path), after);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0751u);
  EXPECT_EQ(scratch::Names(folder.path()), std::vector<std::string>{"intro"});
}

TEST(Disk, AWriteOfNoBytesSetsTheLengthToThePosition) {
  Folder folder;
  std::string path = MakeFile(folder, "file", 0644);
  Disk disk;
  uint16_t h = uint16_t(disk.Open(path.c_str(), 2).value);
  disk.Seek(h, 0, 40);
  EXPECT_EQ(disk.Write(h, nullptr, 0).value, 0u);
  EXPECT_EQ(disk.Seek(h, 2, 0).value, 40u);
  disk.Close(h);
  auto expected = scratch::Pattern(100);
  expected.resize(40);
  EXPECT_EQ(scratch::ReadAll(path), expected);
}

// The very case of the settings byte: the executable is running, so the host
// would refuse to open it for writing ("text file busy").
TEST(Disk, ARunningExecutableIsRewrittenThroughTheCopy) {
  Folder folder;
  std::string path = folder / "sleeper";
  std::filesystem::copy_file("/bin/sleep", path);
  chmod(path.c_str(), 0755);
  pid_t child = fork();
  if (child == 0) {
    execl(path.c_str(), "sleeper", "30", static_cast<char*>(nullptr));
    _exit(127);
  }
  // Until the child has started the program, wait.
  std::error_code gone;
  for (int i = 0; i < 500 && std::filesystem::read_symlink("/proc/" + std::to_string(child) + "/exe", gone) != path;
       ++i)
    usleep(10000);
  ASSERT_EQ(open(path.c_str(), O_RDWR), -1);
  ASSERT_EQ(errno, ETXTBSY);
  const auto before = scratch::ReadAll(path);
  Disk disk;
  DiskResult open_result = disk.Open(path.c_str(), 2);
  ASSERT_TRUE(open_result.ok) << open_result.error;
  uint16_t h = uint16_t(open_result.value);
  disk.Seek(h, 2, -1);
  uint8_t value = uint8_t(~before.back());
  EXPECT_EQ(disk.Write(h, &value, 1).value, 1u);
  EXPECT_TRUE(disk.Close(h).ok);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  auto after = before;
  after.back() = value;
  EXPECT_EQ(scratch::ReadAll(path), after);
}

// A child rewrites the last byte of a file larger than one copy block and is
// killed before each host step of the write and the commit in turn, until it
// gets through. The file is always the old one or the new one, whole.
TEST(Disk, AKillAtAnyStepLeavesTheOldFileOrTheNewOne) {
  Folder folder;
  std::string path = folder / "intro";
  const auto before = scratch::Pattern(200000);
  auto after = before;
  after.back() = uint8_t(~after.back());
  bool saw_old = false, saw_new = false;
  for (int kill_at = 0;; ++kill_at) {
    ASSERT_LT(kill_at, 50);
    scratch::WriteAll(path, before);
    pid_t child = fork();
    if (child == 0) {
      Disk disk;
      int steps = 0;
      disk.fault = [&steps, kill_at](DiskStep) {
        if (steps++ == kill_at) raise(SIGKILL);
        return 0;
      };
      uint16_t h = uint16_t(disk.Open(path.c_str(), 2).value);
      disk.Seek(h, 2, -1);
      uint8_t value = after.back();
      disk.Write(h, &value, 1);
      disk.Close(h);
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    auto now = scratch::ReadAll(path);
    ASSERT_TRUE(now == before || now == after) << "killed before step " << kill_at << ": " << now.size() << " bytes";
    (now == before ? saw_old : saw_new) = true;
    if (WIFEXITED(status)) {
      EXPECT_EQ(now, after);
      break;
    }
  }
  EXPECT_TRUE(saw_old);
  EXPECT_TRUE(saw_new);  // killed after the rename, before the folder's flush
}

// A commit that fails at the rename reports it at the close, leaves the
// original as it was and takes its copy away.
TEST(Disk, ACommitThatCannotRenameLeavesTheOriginal) {
  Folder folder;
  std::string path = MakeFile(folder, "intro", 0644);
  Disk disk;
  disk.fault = [](DiskStep step) { return step == DiskStep::kRename ? EIO : 0; };
  uint16_t h = uint16_t(disk.Open(path.c_str(), 2).value);
  uint8_t value = 0;
  EXPECT_EQ(disk.Write(h, &value, 1).value, 1u);
  DiskResult closed = disk.Close(h);
  EXPECT_FALSE(closed.ok);
  EXPECT_TRUE(closed.critical);
  EXPECT_EQ(closed.critical_code, pc::kWriteFault);
  EXPECT_EQ(scratch::ReadAll(path), scratch::Pattern(100));
  EXPECT_EQ(scratch::Names(folder.path()), std::vector<std::string>{"intro"});
  EXPECT_EQ(disk.Close(h).error, 6);  // closed all the same
}

struct WriteFailureCase {
  const char* what;
  bool full;  // else write-protected
  bool on_host;  // a real RAM disk, else the seam
};

class DiskWriteFailure : public testing::TestWithParam<WriteFailureCase> {};

// A full disk is a short write, a write-protected one the critical error 0;
// either way the open and the read succeed, and the file stays as it was.
TEST_P(DiskWriteFailure, LeavesTheFileAsItWas) {
  const WriteFailureCase& c = GetParam();
  const auto before = scratch::Pattern(40000);
  scratch::RamDisk ram(256 * 1024);
  Folder plain;
  std::string folder = plain.path();
  Disk disk;
  if (c.on_host) {
    if (!ram.mounted()) GTEST_SKIP() << "no RAM disk can be mounted here";
    folder = ram.path();
    scratch::WriteAll(folder + "/intro", before);
    if (c.full) ram.Fill();
    else if (!ram.WriteProtect()) GTEST_SKIP() << "the RAM disk cannot be write-protected";
  } else {
    scratch::WriteAll(folder + "/intro", before);
    int err = c.full ? ENOSPC : EROFS;
    disk.fault = [err](DiskStep step) { return step == (err == ENOSPC ? DiskStep::kCopyData : DiskStep::kCreateCopy) ? err : 0; };
  }
  std::string path = folder + "/intro";
  const auto names = scratch::Names(folder);
  DiskResult open_result = disk.Open(path.c_str(), 2);
  ASSERT_TRUE(open_result.ok) << open_result.error;
  uint16_t h = uint16_t(open_result.value);
  uint8_t value = 0;
  disk.Seek(h, 2, -1);
  EXPECT_EQ(disk.Read(h, &value, 1).value, 1u);
  disk.Seek(h, 2, -1);
  value = uint8_t(~value);
  DiskResult w = disk.Write(h, &value, 1);
  if (c.full) {
    EXPECT_TRUE(w.ok);
    EXPECT_EQ(w.value, 0u);
  } else {
    EXPECT_FALSE(w.ok);
    EXPECT_TRUE(w.critical);
    EXPECT_EQ(w.error, pc::kFailOnInt24);
    EXPECT_EQ(w.critical_code, pc::kWriteProtected);
  }
  EXPECT_TRUE(disk.Close(h).ok);
  EXPECT_EQ(scratch::ReadAll(path), before);
  EXPECT_EQ(scratch::Names(folder), names);  // no copy left behind
}

INSTANTIATE_TEST_SUITE_P(Conditions, DiskWriteFailure,
                         testing::Values(WriteFailureCase{"FullRamDisk", true, true},
                                         WriteFailureCase{"WriteProtectedRamDisk", false, true},
                                         WriteFailureCase{"FullDiskSeam", true, false},
                                         WriteFailureCase{"WriteProtectedSeam", false, false}),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
