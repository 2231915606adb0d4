// DOS's file handles over the host's files. A handle opened for writing keeps
// DOS semantics safely: reads come from the file; the first write builds a
// complete copy beside it (unnamed where the file system allows) and every
// write goes into that copy, flushed at once; closing the handle names the
// copy and renames it over the original with its mode, owner, group and
// extended attributes. Signals wait from the copy's making to the rename; a
// kill -9 leaves either the old file or the new one (never a damaged or
// shorter one) and at most one named copy, locked while its run lives, which
// the next open for writing in that folder removes once it can take the lock.
// A file whose replacement would lose what it is (a second hard link,
// set-user-ID or set-group-ID bits, capabilities, an owner that cannot be
// given back) is refused as a protected file. Host conditions map to DOS
// error codes.
#pragma once

#ifndef _WIN32
#include <signal.h>
#include <sys/stat.h>
#endif

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pc {

// DOS error codes, and the critical error codes that INT 24h would see.
enum DosError : uint16_t {
  kInvalidFunction = 1,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kInvalidHandle = 6,
  kInvalidAccessCode = 12,
  kSeekError = 0x19,  // a position before the start of the file, or past 4 GiB
  kFailOnInt24 = 0x53,
};
enum CriticalError : uint16_t {
  kWriteProtected = 0,
  kDriveNotReady = 2,
  kWriteFault = 0x0A,
  kReadFault = 0x0B
};

struct DiskResult {
  bool ok = true;
  uint16_t error = 0;     // DOS error code when !ok
  bool critical = false;  // the error came through INT 24h: error is kFailOnInt24
  uint16_t critical_code = 0;
  uint32_t value = 0;  // handle, byte count or position
};

// The host operations of a write and its commit, in the order they happen.
enum class DiskStep { kCreateCopy, kCopyData, kWriteData, kFlushCopy, kRename, kFlushFolder };

// A host file as the host tells files apart, whatever names it has.
struct FileId {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileId&) const = default;
};

// The part of a copy's name that marks it as this disk's: ".NAME.commit-XXXXXX".
inline constexpr const char* kCopyMarker = ".commit-";

#ifndef _WIN32
// The signals a commit holds back: every one but the process's own faults.
sigset_t HeldSignals();
#endif

class Disk {
 public:
  static constexpr int kMaxHandles = 15;  // FILES=20 less the five standard handles
  static constexpr uint16_t kFirstHandle = 5;

  Disk();
  // DOS closes a program's handles when it ends; so does the disk.
  ~Disk();
  Disk(const Disk&) = delete;
  Disk& operator=(const Disk&) = delete;

  DiskResult Open(const char* path, uint8_t mode);  // INT 21h 3Dh: mode 0 read, 1 write, 2 both
  DiskResult Close(uint16_t handle);                // 3Eh: commits the handle's writes
  DiskResult Read(uint16_t handle, void* buffer, uint16_t count);  // 3Fh
  // 40h: a count of 0 sets the file's length to the position, as DOS does.
  DiskResult Write(uint16_t handle, const void* buffer, uint16_t count);
  DiskResult Seek(uint16_t handle, uint8_t method, int32_t offset);  // 42h: from start, position, end

  // Set by the host before the program starts. Once a file is named here,
  // it is the only one the disk writes: any other file opened for writing
  // behaves as on a write-protected disk. The name follows the file across
  // its own commits. WriteProtect makes the whole disk write-protected.
  void WriteOnly(FileId program_file);
  void WriteProtect();
  // Keeps `program`'s bytes as the program writes them in `overlay` (a file
  // in a folder of the user's), for an executable the user cannot write:
  // opens of `program` read the overlay when it holds a version of that file
  // and commit their writes to it. The overlay is this disk's own or left
  // alone: a commit makes it where there is none (never over a file that
  // appeared since) or replaces the version it read; anything else at that
  // name (a link, another's file, other bytes) is never written, and the
  // writes are then kept as by OverlayInMemory.
  void Overlay(const std::string& program, const std::string& overlay);
  // Keeps `program`'s bytes as the program writes them for this run only,
  // where no overlay file can be kept: the program goes on as if its writes
  // were stored, and nothing on the host changes.
  void OverlayInMemory(const std::string& program);
#ifndef _WIN32
  // Whether `overlay` holds a version of the file open as `original`: a
  // regular file of this user's with one name, the same length and the same
  // bytes but the last, the one the program writes.
  static bool HoldsVersionOf(int overlay, int original);
#endif

  // The last open, write or commit that failed, in one line ("PATH cannot be
  // opened for writing: REASON"); empty while none has.
  const std::string& last_failure() const { return last_failure_; }

  // Called when a handle's close has committed its writes to a host file,
  // with the name the program opened and the host file that now holds them
  // (that file, or its overlay): the owner learns of the new bytes at once.
  // Writes kept in the run's memory reach no file and are not told.
  std::function<void(const std::string& path, const std::string& written)> committed;

  // Tests' seam: called before each host step of a write or commit; a
  // non-zero result is the errno that step then fails with (ENOSPC, EROFS).
  std::function<int(DiskStep)> fault;

 private:
  struct Handle;
  Handle* Find(uint16_t handle);
  int Step(DiskStep step);
  void Failed(const std::string& path, const std::string& what, int err);

  // The host's file operations behind the DOS services, one file for each
  // host (src/pc/disk_posix.cpp, src/pc/win32/disk_files.cpp).
  // At an open, before anything else: opens the host file at h.path for
  // reading and tells which file it is; a failure is the open's result.
  DiskResult OpenHostFile(Handle& h, FileId* id);
  // At an open of the overlaid program, after OpenHostFile: points the
  // handle at the overlay and chooses what its commit does.
  void ConnectOverlay(Handle& h);
  // At an open for writing on a disk that is not write-protected: why the
  // file cannot be written (nullptr: it can), its folder readied if it can.
  const char* WriteRefusal(Handle& h);
  // At a read: up to `count` bytes from h.position, the last written; the
  // result's value is the count read.
  DiskResult ReadBytes(Handle& h, uint8_t* out, uint16_t count);
  // At a write the DOS side allows: stores `count` bytes at h.position (a
  // count of 0 cuts the file there) and gives the count stored; a failure
  // keeps none of the handle's writes.
  DiskResult WriteBytes(Handle& h, const uint8_t* data, uint16_t count);
  // At a seek from the end: the file's length as the handle sees it.
  bool FileSize(const Handle& h, uint64_t* size);
  // At a close, before the host file is closed: puts the handle's writes,
  // if it has any, in the target's place.
  DiskResult Commit(Handle& h);
  // At the disk's end, after its handles are closed: lets go of the bytes
  // the run's memory keeps.
  void DropMemoryCopy();

  std::vector<std::unique_ptr<Handle>> handles_;  // slot i is DOS handle kFirstHandle + i
  bool guarded_ = false;                          // only writable_ may be written
  FileId writable_;
  std::string overlaid_, overlay_;
  bool in_memory_ = false;  // the overlay is kept for this run only
  std::string last_failure_;
#ifdef _WIN32
  // A handle's writes are kept in memory until its commit writes the copy.
  bool memory_kept_ = false;           // the run's memory holds the program's bytes
  std::vector<uint8_t> memory_bytes_;  // as last committed there
#else
  const char* Refusal(const Handle& h) const;
  int MakeCopy(Handle& h);
  void DropCopy(Handle& h);
  int NameCopy(Handle& h);
  void HoldSignals();
  void ReleaseSignals();

  int memory_copy_ = -1;  // the program's bytes as last committed in memory
  int holds_ = 0;         // handles with a copy: signals wait while there is one
  sigset_t saved_mask_;   // the signal mask from before the first hold
#endif
};

}  // namespace pc
