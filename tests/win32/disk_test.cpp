// The Windows disk (src/pc/disk.cpp over src/pc/win32/disk_files.cpp), run
// under Windows or Wine: DOS's error codes at the open, the commit that
// renames the file aside and puts the finished copy in its place, what a
// failing step leaves, the overlay, and which leftovers the next start
// removes.
#include "pc/disk.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "pc/win32/files.h"
#include "pc/win32/wide.h"

namespace {

using pc::Disk;
using pc::DiskResult;
using pc::DiskStep;

// A new folder in the temporary folder, removed with everything in it.
class Folder {
 public:
  // The process id keeps test processes that run at once apart, and the counter does the same for
  // folders within one process. GetTempPathW ends its path with a backslash, so none is added
  // here.
  Folder() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    path_ = pc::Narrow(temp) + "bbsintro-disk-" + std::to_string(GetCurrentProcessId()) + "-" +
            std::to_string(count_++);
    CreateDirectoryW(pc::Wide(path_).c_str(), nullptr);
  }
  ~Folder() {
    for (const std::string& name : Names()) {
      std::wstring file = pc::Wide(path_ + "\\" + name);
      // DeleteFileW refuses a read-only file, and the open test leaves some behind, so the
      // attributes are reset first.
      SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
      // When the entry cannot be deleted as a file it is tried as a folder, which must be empty:
      // the cleanup does not descend.
      if (!DeleteFileW(file.c_str())) RemoveDirectoryW(file.c_str());
    }
    // RemoveDirectoryW takes an empty folder only, so this must come after the loop.
    RemoveDirectoryW(pc::Wide(path_).c_str());
  }
  std::string operator/(const std::string& name) const { return path_ + "\\" + name; }
  const std::string& path() const { return path_; }
  // Lists names without the path, in the order the file system gives them; a test expecting
  // several must sort. A folder that cannot be searched gives an empty list.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(pc::Wide(path_ + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
      std::string name = pc::Narrow(found.cFileName);
      // The search pattern also matches the folder itself and its parent, which the destructor
      // must not try to remove.
      if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
  }

 private:
  static inline int count_ = 0;
  std::string path_;
};

// The factor 7 is odd, so 256 neighbouring bytes are all different and a shifted or missing piece
// shows in a comparison. The last byte of Pattern(2000) is 1999 * 7 + 1 = 13994, which is 170 in
// eight bits.
std::vector<uint8_t> Pattern(size_t count) {
  std::vector<uint8_t> bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = uint8_t(i * 7 + 1);
  return bytes;
}

// CREATE_ALWAYS empties an existing file first. The handle shares nothing, so it has to be closed
// before a Disk can open the same path.
void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  HANDLE file = CreateFileW(pc::Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD wrote = 0;
  WriteFile(file, bytes.data(), DWORD(bytes.size()), &wrote, nullptr);
  CloseHandle(file);
}

// A file that cannot be opened reads as empty, so a comparison with a non-empty pattern fails
// instead of the helper stopping the test.
std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  HANDLE file = CreateFileW(pc::Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  std::vector<uint8_t> bytes;
  if (file == INVALID_HANDLE_VALUE) return bytes;
  LARGE_INTEGER size;
  GetFileSizeEx(file, &size);
  bytes.resize(size_t(size.QuadPart));
  DWORD got = 0;
  ReadFile(file, bytes.data(), DWORD(bytes.size()), &got, nullptr);
  CloseHandle(file);
  return bytes;
}

// The id is taken through a handle that is closed again at once, so nothing here stays open to
// hinder a later commit.
pc::FileId IdOf(const std::string& path) {
  HANDLE file = CreateFileW(pc::Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  pc::FileId id = pc::IdOfHandle(file);
  CloseHandle(file);
  return id;
}

// Opens `path` for reading and writing, writes `value` over its last byte and
// closes the handle, as the program does with its settings byte.
DiskResult RewriteLastByte(Disk& disk, const std::string& path, uint8_t value) {
  // Mode 2 is DOS's access code for reading and writing.
  DiskResult opened = disk.Open(path.c_str(), 2);
  if (!opened.ok) return opened;
  uint16_t handle = uint16_t(opened.value);
  // Origin 2 counts from the end of the file, as in DOS, so -1 lands on the last byte and the
  // write leaves the length alone.
  disk.Seek(handle, 2, -1);
  DiskResult wrote = disk.Write(handle, &value, 1);
  DiskResult closed = disk.Close(handle);
  // A failed or short write is reported before the result of the close. After a full write the
  // close's result counts, so a failure that appears first at the close still reaches the test.
  return !wrote.ok || wrote.value != 1 ? wrote : closed;
}

TEST(Win32Disk, OpenGivesDosErrorCodes) {
  struct Case {
    const char* what;
    std::function<std::string(const Folder&)> prepare;  // the path to open
    uint8_t mode;
    uint16_t error;  // 0: the open succeeds
  };
  // The bytes are written before the attributes are set: a file already read-only could not be
  // opened for writing.
  auto file = [](const Folder& f, DWORD attributes) {
    WriteFileBytes(f / "file.bin", Pattern(100));
    SetFileAttributesW(pc::Wide(f / "file.bin").c_str(), attributes);
    return f / "file.bin";
  };
  // The last two numbers are the access code and the expected error. DOS's codes are 2 for file
  // not found, 3 for path not found, 5 for access denied and 12 for an invalid access code.
  const Case cases[] = {
      {"a missing file", [](const Folder& f) { return f / "missing"; }, 2, 2},
      {"a missing folder", [](const Folder& f) { return f / "missing\\file"; }, 2, 3},
      {"a folder", [](const Folder& f) { return f.path(); }, 2, 5},
      {"a read-only file, for writing", [&](const Folder& f) { return file(f, FILE_ATTRIBUTE_READONLY); }, 2,
       5},
      {"a read-only file, write only", [&](const Folder& f) { return file(f, FILE_ATTRIBUTE_READONLY); }, 1,
       5},
      {"a read-only file, for reading", [&](const Folder& f) { return file(f, FILE_ATTRIBUTE_READONLY); }, 0,
       0},
      {"a writable file", [&](const Folder& f) { return file(f, FILE_ATTRIBUTE_NORMAL); }, 2, 0},
      {"an unknown access code", [&](const Folder& f) { return file(f, FILE_ATTRIBUTE_NORMAL); }, 3, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Declared before the disk and so destroyed after it: the disk is gone by the time the folder
    // is removed.
    Folder folder;
    std::string path = c.prepare(folder);
    Disk disk;
    DiskResult result = disk.Open(path.c_str(), c.mode);
    EXPECT_EQ(result.ok, c.error == 0);
    if (c.error != 0) {
      EXPECT_EQ(result.error, c.error);
    }
    if (result.ok) {
      EXPECT_TRUE(disk.Close(uint16_t(result.value)).ok);
    }
  }
}

TEST(Win32Disk, CommitReplacesTheFileWithOnlyItsLastByteChanged) {
  // Once plainly, once while the file is mapped as a running image's file is.
  for (bool mapped : {false, true}) {
    SCOPED_TRACE(mapped ? "mapped" : "not mapped");
    Folder folder;
    const std::string path = folder / "bbsintro.exe";
    std::vector<uint8_t> bytes = Pattern(300000);
    WriteFileBytes(path, bytes);
    HANDLE file = INVALID_HANDLE_VALUE, mapping = nullptr;
    const void* view = nullptr;
    if (mapped) {
      // Sharing deletion lets the file be renamed while this handle is open. Writing is not
      // shared, so the file cannot be opened for writing in place, and the commit has to work by
      // renaming.
      file = CreateFileW(pc::Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
      mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
      view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
      ASSERT_NE(view, nullptr);
    }
    Disk disk;
    // The permission is tied to the file's id, not to its path, and is given once for both commits
    // below.
    disk.WriteOnly(IdOf(path));
    ASSERT_TRUE(RewriteLastByte(disk, path, 5).ok) << disk.last_failure();
    bytes.back() = 5;
    EXPECT_EQ(ReadFileBytes(path), bytes);
    // The disk follows its file across the commit: a second one works too.
    ASSERT_TRUE(RewriteLastByte(disk, path, 6).ok) << disk.last_failure();
    bytes.back() = 6;
    EXPECT_EQ(ReadFileBytes(path), bytes);
    if (mapped) {
      // The view, the mapping and the handle are released before the leftovers are removed, since
      // Windows can refuse to delete a file still in use.
      UnmapViewOfFile(view);
      CloseHandle(mapping);
      CloseHandle(file);
    }
    // What the commits left aside goes at the next start.
    pc::RemoveLeftovers(folder.path(), "bbsintro.exe");
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"bbsintro.exe"});
  }
}

// The refusal must come as a critical error with the write-protect code, not as an ordinary DOS
// error. RewriteLastByte passes on whichever step reports it, so the test does not fix which one
// that is.
TEST(Win32Disk, OnlyTheProgramsOwnFileIsWritten) {
  Folder folder;
  WriteFileBytes(folder / "bbsintro.exe", Pattern(1000));
  WriteFileBytes(folder / "other.dat", Pattern(1000));
  Disk disk;
  disk.WriteOnly(IdOf(folder / "bbsintro.exe"));
  DiskResult result = RewriteLastByte(disk, folder / "other.dat", 9);
  EXPECT_FALSE(result.ok);
  EXPECT_TRUE(result.critical);
  EXPECT_EQ(result.critical_code, pc::kWriteProtected);
  EXPECT_EQ(ReadFileBytes(folder / "other.dat"), Pattern(1000));
}

// Runs five steps with two errors, ten cases, each with its own folder and disk. The file must
// keep its bytes, and no half-made copy may stay beside it.
TEST(Win32Disk, AFailingStepLeavesTheFileAsItWas) {
  const DiskStep steps[] = {DiskStep::kCopyData, DiskStep::kWriteData, DiskStep::kCreateCopy,
                            DiskStep::kFlushCopy, DiskStep::kRename};
  for (DiskStep failing : steps) {
    for (int err : {ENOSPC, EIO}) {
      // Puts step and error into one number for the failure message: the error is in the last two
      // digits, the step in those before.
      SCOPED_TRACE(int(failing) * 100 + err);
      Folder folder;
      const std::string path = folder / "bbsintro.exe";
      WriteFileBytes(path, Pattern(5000));
      Disk disk;
      // The hook is asked with a step and answers with an errno value, or 0 to let the step go on.
      // It refers to the loop's variables, which outlive this disk.
      disk.fault = [&](DiskStep step) { return step == failing ? err : 0; };
      // A failed write, a short one (a full disk) or a failed commit.
      DiskResult result = RewriteLastByte(disk, path, 3);
      // A write may succeed and yet report 0 bytes; RewriteLastByte returns that result because
      // the count is not 1.
      EXPECT_TRUE(!result.ok || result.value == 0);
      EXPECT_EQ(ReadFileBytes(path), Pattern(5000));
      EXPECT_EQ(folder.Names(), std::vector<std::string>{"bbsintro.exe"});
    }
  }
}

TEST(Win32Disk, TheOverlayKeepsTheBytesOfAFileLeftAlone) {
  Folder folder;
  const std::string program = folder / "bbsintro.exe", overlay = folder / "bbsintro.exe-overlay";
  WriteFileBytes(program, Pattern(2000));
  // Both passes use one folder but a new Disk, as two starts of the program would. The second pass
  // must find what the first one left in the overlay.
  for (uint8_t value : {4, 7}) {
    SCOPED_TRACE(value);
    Disk disk;
    disk.WriteOnly(IdOf(program));
    disk.Overlay(program, overlay);
    // The byte written last time is what the program reads now.
    DiskResult opened = disk.Open(program.c_str(), 0);
    ASSERT_TRUE(opened.ok);
    disk.Seek(uint16_t(opened.value), 2, -1);
    // Zero is neither of the values expected below, so a read that delivers nothing fails the
    // test.
    uint8_t last = 0;
    disk.Read(uint16_t(opened.value), &last, 1);
    disk.Close(uint16_t(opened.value));
    // The first pass has no overlay yet and reads the program's own last byte, 170; the second
    // reads the 4 written by the first.
    EXPECT_EQ(last, value == 4 ? Pattern(2000).back() : 4);
    ASSERT_TRUE(RewriteLastByte(disk, program, value).ok) << disk.last_failure();
    std::vector<uint8_t> expected = Pattern(2000);
    expected.back() = value;
    EXPECT_EQ(ReadFileBytes(overlay), expected);
    EXPECT_EQ(ReadFileBytes(program), Pattern(2000));
  }
}

// The names to remove have a leading dot, the program's name, the word old or commit, and six
// letters or digits. The kept ones miss this by one thing each: a seventh character, an
// underscore, another program, no dot, or a longer word.
TEST(Win32Disk, TheStartRemovesOnlyWhatCommitsLeft) {
  Folder folder;
  const char* removed[] = {".bbsintro.exe.old-AbCd12", ".bbsintro.exe.commit-zzzZZ9"};
  const char* kept[] = {"bbsintro.exe",          ".bbsintro.exe.old-AbCd123", ".bbsintro.exe.old-Ab_d12",
                        ".other.exe.old-AbCd12", "bbsintro.exe.old-AbCd12",   ".bbsintro.exe.older-AbCd12"};
  for (const char* name : removed) WriteFileBytes(folder / name, Pattern(10));
  for (const char* name : kept) WriteFileBytes(folder / name, Pattern(10));
  pc::RemoveLeftovers(folder.path(), "bbsintro.exe");
  std::vector<std::string> names = folder.Names(), expected(std::begin(kept), std::end(kept));
  // The search promises no order, so both lists are sorted before they are compared.
  std::sort(names.begin(), names.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
}

}  // namespace
