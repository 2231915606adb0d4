// DOS file handles on Windows files. Windows will not let a running
// executable be written, but lets it be renamed: a handle's writes are kept
// in memory, and its close writes a complete copy beside the file (flushed),
// renames the file aside, renames the copy into its place and removes the
// old file where it can; what is left aside is removed at the next start
// (RemoveLeftovers). Any failure before the copy's rename leaves the
// original as it was.
#include "pc/disk.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

#include "pc/win32/files.h"
#include "pc/win32/wide.h"

namespace pc {

enum class Target {
  kReplace,    // renames the copy over the file the handle opened
  kMake,       // names it as an overlay where there was none, never over another file
  kKeepInRun,  // keeps the bytes in memory for the rest of the run
};

struct Disk::Handle {
  std::string path;    // as the program named it
  std::string target;  // the file a commit replaces: the path, or its overlay
  uint8_t access = 0;  // 0 read, 1 write, 2 read and write
  bool protected_disk = false;
  bool overlaid = false;
  Target commit = Target::kReplace;
  HANDLE file = INVALID_HANDLE_VALUE;  // what reads see until the first write
  bool written = false;                // bytes holds the file as written
  std::vector<uint8_t> bytes;
  uint32_t position = 0;
};

namespace {

DiskResult Fail(uint16_t error) { return DiskResult{false, error, false, 0, 0}; }
DiskResult Critical(uint16_t code) { return DiskResult{false, kFailOnInt24, true, code, 0}; }
DiskResult Done(uint32_t value) { return DiskResult{true, 0, false, 0, value}; }

// A Windows error as the errno the disk's messages and mappings take.
int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
      return ENOENT;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return ENOTDIR;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
      return EACCES;
    default:
      return EIO;
  }
}

int LastErrno() { return ErrnoOf(GetLastError()); }

uint16_t OpenError(int err) {
  switch (err) {
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
      return kPathNotFound;
    case EMFILE:
      return kTooManyOpenFiles;
    default:
      return kAccessDenied;
  }
}

DiskResult CommitFailure(int err) {
  if (err == EROFS) return Critical(kWriteProtected);
  if (err == EIO || err == ENOSPC) return Critical(kWriteFault);
  return Fail(kAccessDenied);
}

HANDLE OpenForReading(const std::string& path) {
  return CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

uint64_t SizeOf(HANDLE file) {
  LARGE_INTEGER size;
  return GetFileSizeEx(file, &size) ? uint64_t(size.QuadPart) : 0;
}

bool ReadAt(HANDLE file, void* buffer, DWORD count, uint64_t offset, DWORD* got) {
  OVERLAPPED at{};
  at.Offset = DWORD(offset);
  at.OffsetHigh = DWORD(offset >> 32);
  if (ReadFile(file, buffer, count, got, &at)) return true;
  if (GetLastError() == ERROR_HANDLE_EOF) {
    *got = 0;
    return true;
  }
  return false;
}

bool ReadWhole(HANDLE file, std::vector<uint8_t>* bytes) {
  bytes->resize(size_t(SizeOf(file)));
  size_t done = 0;
  while (done < bytes->size()) {
    DWORD got = 0;
    DWORD want = DWORD(std::min<size_t>(bytes->size() - done, 1 << 20));
    if (!ReadAt(file, bytes->data() + done, want, done, &got) || got == 0) return false;
    done += got;
  }
  return true;
}

constexpr char kTailCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::string Tail() {
  static std::minstd_rand random{std::random_device{}()};
  std::string tail(6, 'A');
  for (char& c : tail) c = kTailCharacters[random() % (sizeof kTailCharacters - 1)];
  return tail;
}

bool IsTail(const std::string& tail) {
  return tail.size() == 6 && tail.find_first_not_of(kTailCharacters) == std::string::npos;
}

std::string Joined(const std::string& folder, const std::string& name) { return folder + "\\" + name; }

// Writes `bytes` to a new file at `path` and flushes it; 0 or the errno,
// with nothing left at the name on failure.
int WriteCopy(const std::string& path, const std::vector<uint8_t>& bytes) {
  HANDLE copy =
      CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (copy == INVALID_HANDLE_VALUE) return LastErrno();
  int err = 0;
  for (size_t done = 0; err == 0 && done < bytes.size();) {
    DWORD wrote = 0;
    DWORD want = DWORD(std::min<size_t>(bytes.size() - done, 1 << 20));
    if (!WriteFile(copy, bytes.data() + done, want, &wrote, nullptr) || wrote == 0)
      err = LastErrno();
    else
      done += wrote;
  }
  if (err == 0 && !FlushFileBuffers(copy)) err = LastErrno();
  CloseHandle(copy);
  if (err != 0) DeleteFileW(Wide(path).c_str());
  return err;
}

bool Move(const std::string& from, const std::string& to, DWORD flags) {
  return MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), flags | MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace

std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of("\\/");
  if (slash == std::string::npos) return ".";
  if (slash == 0 || (slash == 2 && path[1] == ':')) return path.substr(0, slash + 1);
  return path.substr(0, slash);
}

std::string BaseName(const std::string& path) { return path.substr(path.find_last_of("\\/") + 1); }

FileId IdOfHandle(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file, &info)) return FileId{};
  return FileId{info.dwVolumeSerialNumber, (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

bool HoldsVersionOf(HANDLE overlay, HANDLE original) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(overlay, &info) || info.nNumberOfLinks != 1 ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return false;
  uint64_t size = SizeOf(overlay);
  if (size < 1 || size != SizeOf(original)) return false;
  static uint8_t block_a[65536], block_b[65536];
  for (uint64_t offset = 0, last = size - 1; offset < last;) {
    DWORD want = DWORD(std::min<uint64_t>(sizeof block_a, last - offset)), got_a = 0, got_b = 0;
    if (!ReadAt(overlay, block_a, want, offset, &got_a) || !ReadAt(original, block_b, want, offset, &got_b) ||
        got_a != want || got_b != want || std::memcmp(block_a, block_b, want) != 0)
      return false;
    offset += want;
  }
  return true;
}

void RemoveLeftovers(const std::string& folder, const std::string& name) {
  WIN32_FIND_DATAW found;
  const std::string start = "." + name;
  HANDLE search = FindFirstFileW(Wide(Joined(folder, start + ".*")).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    std::string entry = Narrow(found.cFileName);
    if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) continue;
    for (const char* marker : {kAsideMarker, kCopyMarker}) {
      std::string prefix = start + marker;
      if (entry.compare(0, prefix.size(), prefix) == 0 && IsTail(entry.substr(prefix.size())))
        DeleteFileW(Wide(Joined(folder, entry)).c_str());  // fails while a process runs it or writes it
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

Disk::Disk() : handles_(kMaxHandles) {}

Disk::~Disk() {
  for (size_t i = 0; i < handles_.size(); ++i)
    if (handles_[i]) Close(uint16_t(kFirstHandle + i));
}

Disk::Handle* Disk::Find(uint16_t handle) {
  if (handle < kFirstHandle || handle >= kFirstHandle + handles_.size()) return nullptr;
  return handles_[handle - kFirstHandle].get();
}

int Disk::Step(DiskStep step) { return fault ? fault(step) : 0; }

void Disk::Failed(const std::string& path, const std::string& what, int err) {
  last_failure_ = path + " " + what + (err != 0 ? std::string(": ") + std::strerror(err) : "");
}

void Disk::WriteOnly(FileId program_file) {
  guarded_ = true;
  writable_ = program_file;
}

void Disk::WriteProtect() {
  guarded_ = true;
  writable_ = FileId{~0ull, ~0ull};
}

void Disk::Overlay(const std::string& program, const std::string& overlay) {
  overlaid_ = program;
  overlay_ = overlay;
  in_memory_ = false;
}

void Disk::OverlayInMemory(const std::string& program) {
  overlaid_ = program;
  overlay_.clear();
  in_memory_ = true;
}

// Points a handle of the program's file at its overlay, as the POSIX disk
// does: the overlay's bytes where it holds a version of the file, a commit
// that makes it where there is none, else the run's memory.
void Disk::ConnectOverlay(Handle& h) {
  h.overlaid = true;
  h.commit = Target::kKeepInRun;
  if (!in_memory_) {
    HANDLE overlay = OpenForReading(overlay_);
    if (overlay == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_NOT_FOUND) {
      h.commit = Target::kMake;
    } else if (overlay != INVALID_HANDLE_VALUE && HoldsVersionOf(overlay, h.file)) {
      std::swap(overlay, h.file);
      h.commit = Target::kReplace;
    }
    if (overlay != INVALID_HANDLE_VALUE) CloseHandle(overlay);
    if (h.commit != Target::kKeepInRun) {
      h.target = overlay_;
      return;
    }
  }
  if (memory_kept_) {
    h.bytes = memory_bytes_;
    h.written = true;
  }
}

DiskResult Disk::Open(const char* path, uint8_t mode) {
  uint8_t access_code = mode & 7;
  if (access_code > 2) return Fail(kInvalidAccessCode);
  size_t slot = 0;
  while (slot < handles_.size() && handles_[slot]) ++slot;
  if (slot == handles_.size()) return Fail(kTooManyOpenFiles);

  auto h = std::make_unique<Handle>();
  h->path = path;
  h->target = h->path;
  h->access = access_code;
  const char* opening = access_code == 0 ? "cannot be opened" : "cannot be opened for writing";
  DWORD attributes = GetFileAttributesW(Wide(h->path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    int err = LastErrno();
    Failed(h->path, opening, err);
    return Fail(OpenError(err));
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    Failed(h->path, "is not a file", 0);
    return Fail(kAccessDenied);
  }
  h->file = OpenForReading(h->path);
  if (h->file == INVALID_HANDLE_VALUE) {
    int err = LastErrno();
    Failed(h->path, opening, err);
    return Fail(OpenError(err));
  }
  bool protected_disk = guarded_ && !(IdOfHandle(h->file) == writable_);
  if (!protected_disk && !overlaid_.empty() && h->path == overlaid_) ConnectOverlay(*h);
  if (access_code != 0) {
    h->protected_disk = protected_disk;
    const char* refusal = nullptr;
    if (!protected_disk && !h->overlaid && (attributes & FILE_ATTRIBUTE_READONLY) != 0)
      refusal = "is read-only";
    if (refusal) {
      Failed(h->path, std::string("cannot be opened for writing: it ") + refusal, 0);
      CloseHandle(h->file);
      return Fail(kAccessDenied);
    }
  }
  handles_[slot] = std::move(h);
  return Done(uint32_t(kFirstHandle + slot));
}

DiskResult Disk::Close(uint16_t handle) {
  Handle* h = Find(handle);
  if (!h) return Fail(kInvalidHandle);
  DiskResult result = h->written && h->access != 0 ? Commit(*h) : Done(0);
  CloseHandle(h->file);
  handles_[handle - kFirstHandle].reset();
  return result;
}

DiskResult Disk::Read(uint16_t handle, void* buffer, uint16_t count) {
  Handle* h = Find(handle);
  if (!h) return Fail(kInvalidHandle);
  if (h->access == 1) return Fail(kAccessDenied);
  uint32_t done = 0;
  if (h->written) {
    if (h->position < h->bytes.size())
      done = std::min<uint32_t>(count, uint32_t(h->bytes.size() - h->position));
    std::memcpy(buffer, h->bytes.data() + h->position, done);
  } else {
    while (done < count) {
      DWORD got = 0;
      if (!ReadAt(h->file, static_cast<uint8_t*>(buffer) + done, count - done, uint64_t(h->position) + done,
                  &got)) {
        Failed(h->path, "cannot be read", LastErrno());
        return Critical(kReadFault);
      }
      if (got == 0) break;
      done += got;
    }
  }
  h->position += done;
  return Done(done);
}

DiskResult Disk::Write(uint16_t handle, const void* buffer, uint16_t count) {
  Handle* h = Find(handle);
  if (!h) return Fail(kInvalidHandle);
  if (h->access == 0) return Fail(kAccessDenied);
  if (h->protected_disk) {
    Failed(h->path,
           "is not written: the machine writes only the running program's own file, known for certain", 0);
    return Critical(kWriteProtected);
  }
  if (!h->written) {
    if (int err = Step(DiskStep::kCopyData); err != 0 || !ReadWhole(h->file, &h->bytes)) {
      Failed(h->target, "cannot be written", err != 0 ? err : LastErrno());
      h->bytes.clear();
      return Critical(kWriteFault);
    }
    h->written = true;
  }
  if (int err = Step(DiskStep::kWriteData); err != 0) {
    // Nothing of this handle's writes is kept; the original is as it was.
    Failed(h->target, "cannot be written", err);
    h->written = false;
    h->bytes.clear();
    return err == ENOSPC ? Done(0) : err == EROFS ? Critical(kWriteProtected) : Critical(kWriteFault);
  }
  if (count == 0) {
    h->bytes.resize(h->position);
  } else {
    if (h->bytes.size() < size_t(h->position) + count) h->bytes.resize(size_t(h->position) + count);
    std::memcpy(h->bytes.data() + h->position, buffer, count);
  }
  h->position += count;
  return Done(count);
}

DiskResult Disk::Seek(uint16_t handle, uint8_t method, int32_t offset) {
  Handle* h = Find(handle);
  if (!h) return Fail(kInvalidHandle);
  int64_t base;
  switch (method) {
    case 0:
      base = 0;
      break;
    case 1:
      base = h->position;
      break;
    case 2:
      base = h->written ? int64_t(h->bytes.size()) : int64_t(SizeOf(h->file));
      break;
    default:
      return Fail(kInvalidFunction);
  }
  int64_t position = method == 0 ? int64_t(uint32_t(offset)) : base + offset;
  if (position < 0 || position > int64_t(UINT32_MAX)) return Fail(kSeekError);
  h->position = uint32_t(position);
  return Done(h->position);
}

// Puts the handle's bytes in the target's place: a complete copy, flushed,
// beside the target; then, for a file that is replaced and is still the one
// this handle opened, the file renamed aside and the copy renamed into its
// place (the rename back if that fails), and the old file removed where no
// process runs it. An overlay that is made takes the copy's name only where
// no file has come to be.
DiskResult Disk::Commit(Handle& h) {
  if (h.commit == Target::kKeepInRun) {
    memory_bytes_ = h.bytes;
    memory_kept_ = true;
    return Done(0);
  }
  const std::string folder = FolderOf(h.target), name = BaseName(h.target);
  const std::string copy = Joined(folder, "." + name + kCopyMarker + Tail());
  int err = Step(DiskStep::kCreateCopy);
  if (err == 0) err = Step(DiskStep::kFlushCopy);
  if (err == 0) err = WriteCopy(copy, h.bytes);
  if (err != 0) {
    Failed(h.target, "cannot be written", err);
    return CommitFailure(err);
  }
  auto give_up = [&](int why, const char* what) {
    DeleteFileW(Wide(copy).c_str());
    Failed(h.target, what, why);
    return CommitFailure(why);
  };
  if (Step(DiskStep::kRename) != 0) return give_up(EACCES, "cannot be written");
  if (h.commit == Target::kMake) {
    if (!Move(copy, h.target, 0)) return give_up(LastErrno(), "cannot be written");
    return Done(0);
  }
  HANDLE named = OpenForReading(h.target);
  bool same = named != INVALID_HANDLE_VALUE && IdOfHandle(named) == IdOfHandle(h.file);
  if (named != INVALID_HANDLE_VALUE) CloseHandle(named);
  if (!same) return give_up(0, "is not written: another file has been put at its name since it was opened");
  const std::string aside = Joined(folder, "." + name + kAsideMarker + Tail());
  if (!Move(h.target, aside, 0)) return give_up(LastErrno(), "cannot be written");
  if (!Move(copy, h.target, 0)) {
    err = LastErrno();
    Move(aside, h.target, 0);
    return give_up(err, "cannot be written");
  }
  DeleteFileW(Wide(aside).c_str());  // fails while the program runs from it: the next start removes it
  if (guarded_ && !h.overlaid) {
    HANDLE made = OpenForReading(h.target);
    if (made != INVALID_HANDLE_VALUE) {
      writable_ = IdOfHandle(made);
      CloseHandle(made);
    }
  }
  return Done(0);
}

}  // namespace pc
