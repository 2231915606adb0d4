// The settings byte, through DOS's file functions on the executable itself.
// Every call is tested at once; the first failure is the program's end.
#include "setup/settings.h"

#include "pc/pc.h"

namespace {
constexpr uint8_t kOpenReadWrite = 0x02;  // DOS open mode 2, compatibility sharing
constexpr uint16_t kFailOnCriticalError = 0x53;
constexpr uint16_t kCriticalErrorBase = 150;
constexpr uint16_t kShortRead = 100, kShortWrite = 101;
constexpr uint8_t kFirstSpeedRow = 1, kLastSpeedRow = 7;
constexpr int32_t kSmallestExecutable = 2;  // an image of at least a byte, then the settings byte

// The run-time's I/O check: a failed DOS call ends the program with its
// error, a critical error as 150 plus its code.
void CheckResult(const pc::Registers& r) {
  if (!r.carry) return;
  pc::RunError(r.ax == kFailOnCriticalError ? uint16_t(kCriticalErrorBase + r.di) : r.ax);
}

uint16_t OpenExisting(const char* path) {
  pc::Registers r;
  r.ax = 0x3D00 | kOpenReadWrite;
  r.ptr = const_cast<char*>(path);
  pc::Int21(r);
  CheckResult(r);
  return r.ax;
}

void Close(uint16_t handle) {
  pc::Registers r;
  r.ax = 0x3E00;
  r.bx = handle;
  pc::Int21(r);
  CheckResult(r);
}

// DOS function 42h: moves the position and returns the new one.
int32_t SeekFile(uint16_t handle, uint8_t method, int32_t offset) {
  pc::Registers r;
  r.ax = uint16_t(0x4200 | method);
  r.bx = handle;
  r.cx = uint16_t(uint32_t(offset) >> 16);
  r.dx = uint16_t(offset);
  pc::Int21(r);
  CheckResult(r);
  return int32_t(uint32_t(r.dx) << 16 | r.ax);
}

// The length, found by seeking to the end; the position is put back.
int32_t FileLength(uint16_t handle) {
  int32_t position = SeekFile(handle, 1, 0);
  int32_t length = SeekFile(handle, 2, 0);
  SeekFile(handle, 0, position);
  return length;
}

// A file too short to be an executable has no settings byte: the read or
// write of it ends the program as one that found nothing, `error`.
void SeekToLastByte(uint16_t handle, uint16_t error) {
  int32_t length = FileLength(handle);
  if (length < kSmallestExecutable) pc::RunError(error);
  SeekFile(handle, 0, length - 1);
}
}  // namespace

int32_t ExeFileSize(const char* path) {
  uint16_t handle = OpenExisting(path);
  int32_t length = FileLength(handle);
  Close(handle);
  return length;
}

uint8_t ReadSettingsByte(const char* path) {
  uint16_t handle = OpenExisting(path);
  SeekToLastByte(handle, kShortRead);
  uint8_t value = 0;
  pc::Registers r;
  r.ax = 0x3F00;
  r.bx = handle;
  r.cx = 1;
  r.ptr = &value;
  pc::Int21(r);
  CheckResult(r);
  if (r.ax < 1) pc::RunError(kShortRead);
  Close(handle);
  if (value < kFirstSpeedRow || value > kLastSpeedRow) value = kFirstSpeedRow;
  return value;
}

void WriteSettingsByte(const char* path, uint8_t value) {
  uint16_t handle = OpenExisting(path);
  SeekToLastByte(handle, kShortWrite);
  pc::Registers r;
  r.ax = 0x4000;
  r.bx = handle;
  r.cx = 1;
  r.ptr = &value;
  pc::Int21(r);
  CheckResult(r);
  if (r.ax < 1) pc::RunError(kShortWrite);
  Close(handle);
}
