// One DOS handle of the disk, shared by the DOS services (src/pc/disk.cpp)
// and the host's file operations behind them (src/pc/disk_posix.cpp, or
// src/pc/win32/disk_files.cpp on Windows), with the results both give.
#pragma once

#ifdef _WIN32
#include <windows.h>

#include <vector>
#else
#include <sys/types.h>
#endif

#include <cstdint>
#include <string>

#include "pc/disk.h"

namespace pc {

inline DiskResult Fail(uint16_t error) { return DiskResult{false, error, false, 0, 0}; }
inline DiskResult Critical(uint16_t code) { return DiskResult{false, kFailOnInt24, true, code, 0}; }
inline DiskResult Done(uint32_t value) { return DiskResult{true, 0, false, 0, value}; }

// What a commit does with the handle's writes.
enum class Target {
  kReplace,    // puts them in place of the file the handle opened
  kMake,       // names them as an overlay where there was none, never over another file
  kKeepInRun,  // keeps them as the program's bytes for the rest of the run
};

struct Disk::Handle {
  Handle() = default;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle();  // closes the host file

  std::string path;             // as the program named it
  std::string target;           // the file a commit replaces: the path, or its overlay
  uint8_t access = 0;           // 0 read, 1 write, 2 read and write
  bool protected_disk = false;  // writes fail as on a write-protected disk
  bool overlaid = false;        // the target is an overlay (a file or the run's memory)
  Target commit = Target::kReplace;
  uint32_t position = 0;
#ifdef _WIN32
  HANDLE file = INVALID_HANDLE_VALUE;  // what reads see until the first write
  DWORD attributes = 0;                // the file's, as it was opened
  bool written = false;                // bytes holds the file as written
  std::vector<uint8_t> bytes;
#else
  std::string folder;     // the target's folder, which takes the copy
  int file = -1;          // what reads see until the first write, read-only
  int copy = -1;          // the copy that takes the writes, once there is one
  std::string copy_path;  // its name in the folder; empty while it has none
  mode_t mode = 0;
  uid_t owner = 0;
  gid_t group = 0;
  nlink_t links = 0;  // the names the opened file has
#endif
};

// The characters of a copy's six-character tail, as mkstemp makes them.
inline constexpr char kTailCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

}  // namespace pc
