// DOS's file handles over the host's files. A handle opened for writing keeps
// DOS semantics safely: reads come from the file, a write builds a complete
// copy beside it (flushed), and closing the handle renames the copy over the
// original with its permissions, so no failure can leave the file damaged or
// shorter. Host conditions map to DOS error codes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pc {

// DOS error codes, and the critical error codes that INT 24h would see.
enum DosError : uint16_t {
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kInvalidHandle = 6,
  kInvalidAccessCode = 12,
  kFailOnInt24 = 0x53,
};
enum CriticalError : uint16_t { kWriteProtected = 0, kDriveNotReady = 2 };

struct DiskResult {
  bool ok = true;
  uint16_t error = 0;      // DOS error code when !ok
  bool critical = false;   // the error came through INT 24h: error is kFailOnInt24
  uint16_t critical_code = 0;
  uint32_t value = 0;      // handle, byte count or position
};

class Disk {
 public:
  static constexpr int kMaxHandles = 15;  // FILES= less the five standard handles

  Disk();
  ~Disk();

  DiskResult Open(const char* path, uint8_t mode);  // INT 21h 3Dh
  DiskResult Close(uint16_t handle);                // 3Eh
  DiskResult Read(uint16_t handle, void* buffer, uint16_t count);         // 3Fh
  DiskResult Write(uint16_t handle, const void* buffer, uint16_t count);  // 40h
  DiskResult Seek(uint16_t handle, uint8_t method, int32_t offset);       // 42h

 private:
  struct Handle;
  std::vector<Handle*> handles_;
};

}  // namespace pc
