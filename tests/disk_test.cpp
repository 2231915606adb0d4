// DOS file handles on host files: the error codes of the open, the commit of
// a write by copy and rename, and what a kill, a full disk or a
// write-protected disk leave behind.
#include "pc/disk.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <random>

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
  for (int i = 0;
       i < 500 && std::filesystem::read_symlink("/proc/" + std::to_string(child) + "/exe", gone) != path; ++i)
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
    ASSERT_TRUE(now == before || now == after)
        << "killed before step " << kill_at << ": " << now.size() << " bytes";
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
  bool full;     // else write-protected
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
    if (c.full)
      ram.Fill();
    else if (!ram.WriteProtect())
      GTEST_SKIP() << "the RAM disk cannot be write-protected";
  } else {
    scratch::WriteAll(folder + "/intro", before);
    int err = c.full ? ENOSPC : EROFS;
    disk.fault = [err](DiskStep step) {
      return step == (err == ENOSPC ? DiskStep::kCopyData : DiskStep::kCreateCopy) ? err : 0;
    };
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

namespace {

// A user other than root for the tests that need one: root's child process
// becomes it. Without root no such user can be made.
constexpr uid_t kOtherUser = 4242;
constexpr gid_t kOtherGroup = 4242;

// Runs `body` in a child process as kOtherUser and returns its exit code;
// -1 where no other user can be made.
int AsOtherUser(const std::function<int()>& body) {
  if (geteuid() != 0) return -1;
  pid_t child = fork();
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setresgid(kOtherGroup, kOtherGroup, kOtherGroup) != 0 ||
        setresuid(kOtherUser, kOtherUser, kOtherUser) != 0)
      _exit(99);
    _exit(body());
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The settings byte's rewrite: open, the last byte, close. Returns 0 or the
// DOS error of the first step that failed (critical errors as 150 + code).
int RewriteLastByte(const std::string& path, Disk& disk) {
  DiskResult r = disk.Open(path.c_str(), 2);
  if (!r.ok) return r.critical ? 150 + r.critical_code : r.error;
  uint16_t h = uint16_t(r.value);
  disk.Seek(h, 2, -1);
  uint8_t value = 0;
  disk.Read(h, &value, 1);
  value = uint8_t(~value);
  disk.Seek(h, 2, -1);
  DiskResult w = disk.Write(h, &value, 1);
  DiskResult c = disk.Close(h);
  if (!w.ok) return w.critical ? 150 + w.critical_code : w.error;
  if (w.value != 1) return 101;
  if (!c.ok) return c.critical ? 150 + c.critical_code : c.error;
  return 0;
}

int RewriteLastByte(const std::string& path) {
  Disk disk;
  return RewriteLastByte(path, disk);
}

struct RefusalCase {
  const char* what;
  // Makes the file at `path` (as root, for kOtherUser); false when the host
  // cannot give it what the case needs.
  std::function<bool(const std::string& path)> prepare;
  int error;  // 0: the rewrite goes through, keeping what the file was
};

bool Own(const std::string& path, uid_t user, gid_t group, mode_t mode) {
  return chown(path.c_str(), user, group) == 0 && chmod(path.c_str(), mode) == 0;
}

// A replacement that would lose what the file is, is refused as a protected
// file: error 5 with the file as it was. What it can carry, it keeps.
TEST(Disk, ACommitKeepsWhatTheFileWasOrRefuses) {
  // A capability set: version 2, CAP_NET_BIND_SERVICE permitted.
  const uint32_t capability[5] = {0x02000000, 1u << 10, 0, 0, 0};
  const RefusalCase cases[] = {
      {"a second hard link",
       [](const std::string& p) {
         return Own(p, kOtherUser, kOtherGroup, 0644) && link(p.c_str(), (p + "2").c_str()) == 0;
       },
       5},
      {"set-user-ID", [](const std::string& p) { return Own(p, kOtherUser, kOtherGroup, 04755); }, 5},
      {"set-group-ID", [](const std::string& p) { return Own(p, kOtherUser, kOtherGroup, 02755); }, 5},
      {"file capabilities",
       [&capability](const std::string& p) {
         return Own(p, kOtherUser, kOtherGroup, 0755) &&
                setxattr(p.c_str(), "security.capability", capability, sizeof capability, 0) == 0;
       },
       5},
      {"an attribute the user cannot set",
       [](const std::string& p) {
         return Own(p, kOtherUser, kOtherGroup, 0644) &&
                setxattr(p.c_str(), "security.intro-test", "x", 1, 0) == 0;
       },
       5},
      {"another owner, the file writable by all", [](const std::string& p) { return Own(p, 0, 0, 0777); }, 5},
      {"a group the user is not in", [](const std::string& p) { return Own(p, kOtherUser, 0, 0664); }, 5},
      {"a user attribute and an odd mode, kept",
       [](const std::string& p) {
         return Own(p, kOtherUser, kOtherGroup, 0640) &&
                setxattr(p.c_str(), "user.intro-test", "kept", 4, 0) == 0;
       },
       0},
  };
  if (AsOtherUser([] { return 0; }) != 0) GTEST_SKIP() << "no user other than root can be made here";
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.what);
    Folder folder;
    ASSERT_TRUE(Own(folder.path(), kOtherUser, kOtherGroup, 0755));
    std::string path = MakeFile(folder, "intro", 0644);
    if (!c.prepare(path)) {
      std::printf("  skipped \"%s\": the host cannot make it\n", c.what);
      continue;
    }
    struct stat before;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    const auto names = scratch::Names(folder.path());
    EXPECT_EQ(AsOtherUser([&path] { return RewriteLastByte(path); }), c.error);
    struct stat after;
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(scratch::Names(folder.path()), names);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    auto bytes = scratch::ReadAll(path);
    if (c.error != 0) {
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_EQ(bytes, scratch::Pattern(100));
    } else {
      EXPECT_NE(bytes, scratch::Pattern(100));
      char value[8] = {};
      EXPECT_EQ(getxattr(path.c_str(), "user.intro-test", value, sizeof value), 4);
      EXPECT_STREQ(value, "kept");
    }
  }
}

// A folder its owner can write and search but not read: the commit goes
// through, and the folder's flush, which cannot be made, is no failure.
TEST(Disk, AFolderThatCannotBeReadTakesTheCommit) {
  Folder folder;
  std::string path = MakeFile(folder, "intro", 0644);
  ASSERT_TRUE(Own(path, kOtherUser, kOtherGroup, 0644));
  ASSERT_TRUE(Own(folder.path(), kOtherUser, kOtherGroup, 0300));
  int result = AsOtherUser([&path] { return RewriteLastByte(path); });
  if (result == -1) GTEST_SKIP() << "no user other than root can be made here";
  EXPECT_EQ(result, 0);
  chmod(folder.path().c_str(), 0700);
  auto expected = scratch::Pattern(100);
  expected.back() = uint8_t(~expected.back());
  EXPECT_EQ(scratch::ReadAll(path), expected);
  EXPECT_EQ(scratch::Names(folder.path()), std::vector<std::string>{"intro"});
}

TEST(Disk, ASeekBeforeTheStartFails) {
  Folder folder;
  std::string path = MakeFile(folder, "file", 0644);
  Disk disk;
  uint16_t h = uint16_t(disk.Open(path.c_str(), 0).value);
  EXPECT_EQ(disk.Seek(h, 0, 10).value, 10u);
  for (auto [method, offset] : {std::pair{1, -11}, std::pair{2, -101}, std::pair{2, INT32_MIN}}) {
    DiskResult r = disk.Seek(h, uint8_t(method), offset);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, pc::kSeekError);
  }
  EXPECT_EQ(disk.Seek(h, 1, 0).value, 10u);  // the position stays where it was
  EXPECT_EQ(disk.Seek(h, 2, -100).value, 0u);
}

// Once the host has named the program's file, no other file is written: it
// is as on a write-protected disk. The name follows the file's own commits.
TEST(Disk, OnlyTheProgramsOwnFileIsWritten) {
  Folder folder;
  std::string own = MakeFile(folder, "intro", 0644);
  std::string other = MakeFile(folder, "other", 0644);
  struct stat st;
  ASSERT_EQ(stat(own.c_str(), &st), 0);
  Disk disk;
  disk.WriteOnly(pc::FileId{uint64_t(st.st_dev), uint64_t(st.st_ino)});
  EXPECT_EQ(RewriteLastByte(other, disk), 150);
  EXPECT_EQ(RewriteLastByte(own, disk), 0);
  EXPECT_EQ(RewriteLastByte(own, disk), 0);  // a new file, the same program's
  EXPECT_EQ(scratch::ReadAll(own), scratch::Pattern(100));
  EXPECT_EQ(scratch::ReadAll(other), scratch::Pattern(100));
  // Another file put at the program's name is not the program's.
  std::filesystem::rename(other, own);
  EXPECT_EQ(RewriteLastByte(own, disk), 150);
  disk.WriteProtect();
  EXPECT_EQ(RewriteLastByte(other + "x", disk), 2);
  MakeFile(folder, "third", 0644);
  EXPECT_EQ(RewriteLastByte(folder / "third", disk), 150);
  EXPECT_EQ(scratch::Names(folder.path()).size(), 2u);
}

// An executable the user cannot write keeps its bytes as the program wrote
// them in the overlay; reads see them there, until the executable itself
// becomes another version.
TEST(Disk, AnOverlayTakesTheWritesOfAnExecutableTheUserCannotWrite) {
  Folder installed, state;
  std::string program = MakeFile(installed, "intro", 0555);
  std::string overlay = state / "intro";
  Disk disk;
  disk.Overlay(program, overlay);
  EXPECT_EQ(RewriteLastByte(program, disk), 0);
  auto written = scratch::Pattern(100);
  written.back() = uint8_t(~written.back());
  EXPECT_EQ(scratch::ReadAll(program), scratch::Pattern(100));
  EXPECT_EQ(scratch::ReadAll(overlay), written);
  EXPECT_EQ(scratch::Names(state.path()), std::vector<std::string>{"intro"});
  // A second rewrite starts from the overlay's byte.
  EXPECT_EQ(RewriteLastByte(program, disk), 0);
  EXPECT_EQ(scratch::ReadAll(overlay), scratch::Pattern(100));
  EXPECT_EQ(RewriteLastByte(program, disk), 0);
  // A new version of the executable: the overlay holds none of it.
  chmod(program.c_str(), 0755);
  scratch::WriteAll(program, scratch::Pattern(100, 7));
  uint16_t h = uint16_t(disk.Open(program.c_str(), 0).value);
  uint8_t first = 0;
  disk.Read(h, &first, 1);
  EXPECT_EQ(first, scratch::Pattern(100, 7)[0]);
  disk.Close(h);
}

// A process that holds the lock on `path` until it is killed, as a live
// run (in any PID namespace) holds the lock on the copy it has named.
pid_t HoldLock(const std::string& path) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  pid_t child = fork();
  if (child == 0) {
    int fd = open(path.c_str(), O_RDONLY);
    char go = fd >= 0 && flock(fd, LOCK_EX) == 0;
    if (write(ready[1], &go, 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  char go = 0;
  if (read(ready[0], &go, 1) != 1 || !go) child = -1;
  close(ready[0]);
  close(ready[1]);
  return child;
}

// What an earlier run left when it was killed inside a commit is removed at
// the next open for writing once nobody holds its lock; nothing that is not
// such a copy of ours is, and neither is a live run's copy.
TEST(Disk, TheNextOpenForWritingRemovesStaleCopiesOnly) {
  Folder folder;
  std::string path = MakeFile(folder, "intro", 0644);
  const std::string stale = ".intro.commit-abcDE9";
  scratch::WriteAll(folder / stale, scratch::Pattern(100));
  const std::vector<std::string> kept_files = {
      ".other.commit-abcdef",  // another file's
      ".intro.commit-abc",     // not the pattern
      ".intro.commit-abcdefg", ".intro.commit-abc-ef", "intro.commit-abcdef", ".intro.commit-",
  };
  for (const auto& name : kept_files) scratch::WriteAll(folder / name, {1});
  std::filesystem::create_directory(folder / ".intro.commit-folder");
  std::filesystem::create_symlink(path, folder / ".intro.commit-linked");
  scratch::WriteAll(folder / ".intro.commit-inrun1", {1});
  pid_t live_run = HoldLock(folder / ".intro.commit-inrun1");
  ASSERT_GT(live_run, 0);
  if (geteuid() == 0) {
    scratch::WriteAll(folder / ".intro.commit-theirs", {1});
    ASSERT_EQ(chown((folder / ".intro.commit-theirs").c_str(), kOtherUser, kOtherGroup), 0);
  }
  auto expected = scratch::Names(folder.path());
  expected.erase(std::find(expected.begin(), expected.end(), stale));
  std::sort(expected.begin(), expected.end());
  Disk disk;
  disk.Close(uint16_t(disk.Open(path.c_str(), 2).value));
  auto names = scratch::Names(folder.path());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, expected);
  // Once the run that held it has gone, its copy is stale too.
  kill(live_run, SIGKILL);
  waitpid(live_run, nullptr, 0);
  disk.Close(uint16_t(disk.Open(path.c_str(), 2).value));
  EXPECT_FALSE(std::filesystem::exists(folder / ".intro.commit-inrun1"));
}

struct OverlayCase {
  const char* what;
  // Puts something at the overlay's name; returns false to skip the case.
  std::function<bool(const Folder& state, const std::string& overlay, const std::string& program)> prepare;
  bool program_owns_it;  // the commit may replace what is there
  bool reads_overlay;    // the program reads the overlay's last byte (9), not the executable's
};

// The overlay is the program's own or it is left alone: a commit makes it
// where there is none and replaces it where it holds a version of the
// executable; anything else at its name keeps its bytes, its kind and its
// links, and the program's writes are then kept for the run, so that it goes
// on with the byte it wrote.
TEST(Disk, AnOverlayIsReplacedOnlyWhenItIsTheProgramsOwn) {
  auto version_with_byte = [](const std::string& overlay, const std::string&, uint8_t last) {
    auto bytes = scratch::Pattern(100);
    bytes.back() = last;
    scratch::WriteAll(overlay, bytes);
    chmod(overlay.c_str(), 0600);
    return true;
  };
  const OverlayCase cases[] = {
      {"nothing", [](const Folder&, const std::string&, const std::string&) { return true; }, true, false},
      {"a version of the executable",
       [&](const Folder&, const std::string& o, const std::string& p) { return version_with_byte(o, p, 9); },
       true, true},
      {"a user's notes",
       [](const Folder&, const std::string& o, const std::string&) {
         scratch::WriteAll(o, {'n', 'o', 't', 'e', 's', '\n'});
         return true;
       },
       false, false},
      {"another version of the executable",
       [](const Folder&, const std::string& o, const std::string&) {
         scratch::WriteAll(o, scratch::Pattern(100, 7));
         return true;
       },
       false, false},
      {"a symlink to a user's file",
       [](const Folder& state, const std::string& o, const std::string&) {
         scratch::WriteAll(state / "precious", scratch::Pattern(100));
         std::filesystem::create_symlink(state / "precious", o);
         return true;
       },
       false, false},
      {"a dangling symlink",
       [](const Folder& state, const std::string& o, const std::string&) {
         std::filesystem::create_symlink(state / "nowhere", o);
         return true;
       },
       false, false},
      {"a version with a second name",
       [&](const Folder& state, const std::string& o, const std::string& p) {
         version_with_byte(o, p, 9);
         return link(o.c_str(), (state / "second").c_str()) == 0;
       },
       false, false},
      {"another user's version",
       [&](const Folder&, const std::string& o, const std::string& p) {
         return geteuid() == 0 && version_with_byte(o, p, 9) &&
                chown(o.c_str(), kOtherUser, kOtherGroup) == 0;
       },
       false, false},
      {"a folder",
       [](const Folder&, const std::string& o, const std::string&) { return mkdir(o.c_str(), 0700) == 0; },
       false, false},
      {"a pipe",
       [](const Folder&, const std::string& o, const std::string&) { return mkfifo(o.c_str(), 0600) == 0; },
       false, false},
  };
  for (const OverlayCase& c : cases) {
    SCOPED_TRACE(c.what);
    Folder installed, state;
    std::string program = MakeFile(installed, "intro", 0555);
    std::string overlay = state / "intro";
    if (!c.prepare(state, overlay, program)) continue;
    auto before = scratch::Snapshot(state.path());
    Disk disk;
    disk.Overlay(program, overlay);
    ASSERT_EQ(RewriteLastByte(program, disk), 0);
    EXPECT_EQ(scratch::ReadAll(program), scratch::Pattern(100));
    // The program reads back what it wrote, from the overlay or the run's memory.
    uint16_t h = uint16_t(disk.Open(program.c_str(), 0).value);
    disk.Seek(h, 2, -1);
    uint8_t last = 0;
    disk.Read(h, &last, 1);
    disk.Close(h);
    uint8_t expected_last = uint8_t(~(c.reads_overlay ? 9 : scratch::Pattern(100).back()));
    EXPECT_EQ(last, expected_last);
    if (c.program_owns_it) {
      auto written = scratch::Pattern(100);
      written.back() = expected_last;
      EXPECT_EQ(scratch::ReadAll(overlay), written);
      struct stat st;
      ASSERT_EQ(lstat(overlay.c_str(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(st.st_mode & 0777, 0600u);
      EXPECT_EQ(scratch::Names(state.path()), std::vector<std::string>{"intro"});
    } else {
      EXPECT_EQ(scratch::Snapshot(state.path()), before);
    }
  }
}

// Where no overlay can be kept the program's writes last for the run alone:
// it reads back what it wrote, and no file on the host changes.
TEST(Disk, AnOverlayInMemoryKeepsTheWritesForTheRunOnly) {
  Folder installed;
  std::string program = MakeFile(installed, "intro", 0555);
  auto before = scratch::Snapshot(installed.path());
  Disk disk;
  disk.OverlayInMemory(program);
  EXPECT_EQ(RewriteLastByte(program, disk), 0);
  EXPECT_EQ(RewriteLastByte(program, disk), 0);
  EXPECT_EQ(RewriteLastByte(program, disk), 0);
  uint16_t h = uint16_t(disk.Open(program.c_str(), 0).value);
  disk.Seek(h, 2, -1);
  uint8_t last = 0;
  disk.Read(h, &last, 1);
  disk.Close(h);
  EXPECT_EQ(last, uint8_t(~scratch::Pattern(100).back()));
  EXPECT_EQ(scratch::Snapshot(installed.path()), before);
  Disk next_run;
  EXPECT_EQ(RewriteLastByte(program, next_run), 5);  // the host's file is as it was: read-only
}

// The disk's owner hears of a commit when its bytes are in a host file, and
// of nothing else: not of a close without writes, a failed commit or writes
// kept in memory.
TEST(Disk, TheOwnerIsToldOfEachCommitToAHostFile) {
  enum class Keep { kFile, kOverlay, kMemory };
  struct Case {
    const char* what;
    Keep keep;
    bool write;
    DiskStep failing;  // kCreateCopy with write false: no step fails
    bool told;
  };
  const Case cases[] = {
      {"the file itself", Keep::kFile, true, DiskStep::kCreateCopy, true},
      {"an overlay", Keep::kOverlay, true, DiskStep::kCreateCopy, true},
      {"the run's memory", Keep::kMemory, true, DiskStep::kCreateCopy, false},
      {"a close without a write", Keep::kFile, false, DiskStep::kCreateCopy, false},
      {"a rename that fails", Keep::kFile, true, DiskStep::kRename, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Folder installed, state;
    std::string program = MakeFile(installed, "intro", c.keep == Keep::kFile ? 0755 : 0555);
    std::string overlay = state / "intro";
    Disk disk;
    if (c.keep == Keep::kOverlay) disk.Overlay(program, overlay);
    if (c.keep == Keep::kMemory) disk.OverlayInMemory(program);
    const bool fails = c.write && c.failing != DiskStep::kCreateCopy;
    disk.fault = [&](DiskStep step) { return fails && step == c.failing ? EIO : 0; };
    std::vector<std::pair<std::string, std::string>> told;
    std::vector<uint8_t> seen;  // the written file's bytes when the owner is told
    disk.committed = [&](const std::string& path, const std::string& written) {
      told.emplace_back(path, written);
      seen = scratch::ReadAll(written);
    };
    if (c.write) {
      EXPECT_EQ(RewriteLastByte(program, disk) == 0, !fails);
    } else {
      disk.Close(uint16_t(disk.Open(program.c_str(), 2).value));
    }
    if (!c.told) {
      EXPECT_TRUE(told.empty());
      continue;
    }
    const std::string written = c.keep == Keep::kOverlay ? overlay : program;
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].first, program);
    EXPECT_EQ(told[0].second, written);
    EXPECT_EQ(seen.back(), uint8_t(~scratch::Pattern(100).back()));
  }
}

// Children rewrite the last byte of a file of a megabyte and are killed at
// random moments of the rewrite. The file is always the old one or the new
// one; a SIGTERM waits for the commit's end and leaves no copy, a SIGKILL at
// most one, which the next open for writing removes.
TEST(Disk, KillsAtRandomMomentsOfTheCommitLeaveNoDamageAndNoCopy) {
  Folder folder;
  std::string path = folder / "intro";
  const auto before = scratch::Pattern(1 << 20);
  auto after = before;
  after.back() = uint8_t(~after.back());
  scratch::WriteAll(path, before);
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(RewriteLastByte(path), 0);
  auto commit = std::chrono::steady_clock::now() - start;
  auto span_us = std::max<long>(
      200, long(std::chrono::duration_cast<std::chrono::microseconds>(commit).count() * 3 / 2));
  std::mt19937 random(12345);
  for (int signal_number : {SIGKILL, SIGTERM}) {
    int tries = 0, old_files = 0, new_files = 0, damaged = 0, copies_left = 0, copies_after_next = 0;
    for (; tries < 100; ++tries) {
      scratch::WriteAll(path, before);
      int ready[2];
      ASSERT_EQ(pipe(ready), 0);
      pid_t child = fork();
      if (child == 0) {
        Disk disk;
        char go = 1;
        if (write(ready[1], &go, 1) != 1) _exit(1);
        uint16_t h = uint16_t(disk.Open(path.c_str(), 2).value);
        disk.Seek(h, 2, -1);
        disk.Write(h, &after.back(), 1);
        disk.Close(h);
        _exit(0);
      }
      char go;
      ASSERT_EQ(read(ready[0], &go, 1), 1);
      close(ready[0]);
      close(ready[1]);
      usleep(useconds_t(std::uniform_int_distribution<long>(0, span_us)(random)));
      kill(child, signal_number);
      waitpid(child, nullptr, 0);
      auto now = scratch::ReadAll(path);
      if (now == before)
        ++old_files;
      else if (now == after)
        ++new_files;
      else
        ++damaged;
      copies_left += int(scratch::Names(folder.path()).size()) - 1;
      Disk next_run;
      next_run.Close(uint16_t(next_run.Open(path.c_str(), 2).value));
      copies_after_next += int(scratch::Names(folder.path()).size()) - 1;
    }
    std::printf(
        "  %s: %d tries over %ld us, %d old, %d new, %d damaged, %d copies left, %d after the next open\n",
        strsignal(signal_number), tries, span_us, old_files, new_files, damaged, copies_left,
        copies_after_next);
    EXPECT_EQ(damaged, 0);
    EXPECT_LE(copies_left, signal_number == SIGKILL ? tries : 0);
    EXPECT_EQ(copies_after_next, 0);
  }
}

}  // namespace
