// DOS file handles on Windows files. Windows will not let a running
// executable be written, but lets it be renamed: a handle's writes are kept
// in memory, and its close writes a complete copy beside the file (flushed),
// renames the file aside, renames the copy into its place and removes the
// old file where it can; what is left aside is removed at the next start
// (RemoveLeftovers). Any failure before the copy's rename leaves the
// original as it was. Each call is made by the DOS side (src/pc/disk.cpp)
// at the point its declaration in src/pc/disk.h says.

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

#include "pc/disk.h"
#include "pc/disk_handle.h"
#include "pc/win32/files.h"
#include "pc/win32/wide.h"

namespace pc {

namespace {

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

Disk::Handle::~Handle() {
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

void Disk::DropMemoryCopy() {
  memory_bytes_.clear();
  memory_kept_ = false;
}

// Points a handle of the program's file at its overlay, as src/pc/disk_posix.cpp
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

DiskResult Disk::OpenHostFile(Handle& h, FileId* id) {
  const char* opening = h.access == 0 ? "cannot be opened" : "cannot be opened for writing";
  h.attributes = GetFileAttributesW(Wide(h.path).c_str());
  if (h.attributes == INVALID_FILE_ATTRIBUTES) {
    int err = LastErrno();
    Failed(h.path, opening, err);
    return Fail(OpenError(err));
  }
  if ((h.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    Failed(h.path, "is not a file", 0);
    return Fail(kAccessDenied);
  }
  h.file = OpenForReading(h.path);
  if (h.file == INVALID_HANDLE_VALUE) {
    int err = LastErrno();
    Failed(h.path, opening, err);
    return Fail(OpenError(err));
  }
  *id = IdOfHandle(h.file);
  return Done(0);
}

const char* Disk::WriteRefusal(Handle& h) {
  return !h.overlaid && (h.attributes & FILE_ATTRIBUTE_READONLY) != 0 ? "is read-only" : nullptr;
}

DiskResult Disk::ReadBytes(Handle& h, uint8_t* out, uint16_t count) {
  uint32_t done = 0;
  if (h.written) {
    if (h.position < h.bytes.size()) done = std::min<uint32_t>(count, uint32_t(h.bytes.size() - h.position));
    std::memcpy(out, h.bytes.data() + h.position, done);
    return Done(done);
  }
  while (done < count) {
    DWORD got = 0;
    if (!ReadAt(h.file, out + done, count - done, uint64_t(h.position) + done, &got)) {
      Failed(h.path, "cannot be read", LastErrno());
      return Critical(kReadFault);
    }
    if (got == 0) break;
    done += got;
  }
  return Done(done);
}

DiskResult Disk::WriteBytes(Handle& h, const uint8_t* data, uint16_t count) {
  if (!h.written) {
    if (int err = Step(DiskStep::kCopyData); err != 0 || !ReadWhole(h.file, &h.bytes)) {
      Failed(h.target, "cannot be written", err != 0 ? err : LastErrno());
      h.bytes.clear();
      return Critical(kWriteFault);
    }
    h.written = true;
  }
  if (int err = Step(DiskStep::kWriteData); err != 0) {
    // Nothing of this handle's writes is kept; the original is as it was.
    Failed(h.target, "cannot be written", err);
    h.written = false;
    h.bytes.clear();
    return err == ENOSPC ? Done(0) : err == EROFS ? Critical(kWriteProtected) : Critical(kWriteFault);
  }
  if (count == 0) {
    h.bytes.resize(h.position);
  } else {
    if (h.bytes.size() < size_t(h.position) + count) h.bytes.resize(size_t(h.position) + count);
    std::memcpy(h.bytes.data() + h.position, data, count);
  }
  return Done(count);
}

bool Disk::FileSize(const Handle& h, uint64_t* size) {
  *size = h.written ? h.bytes.size() : SizeOf(h.file);
  return true;
}

// Puts the handle's bytes in the target's place: a complete copy, flushed,
// beside the target; then, for a file that is replaced and is still the one
// this handle opened, the file renamed aside and the copy renamed into its
// place (the rename back if that fails), and the old file removed where no
// process runs it. An overlay that is made takes the copy's name only where
// no file has come to be.
DiskResult Disk::Commit(Handle& h) {
  if (!h.written || h.access == 0) return Done(0);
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
