// The disk's host files on POSIX systems: a handle reads its file until the
// first write makes a complete copy beside it, which takes every write and
// which the handle's close renames over the file (src/pc/disk.h tells the
// whole of it). Each call is made by the DOS side at the point its
// declaration in src/pc/disk.h says.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "pc/disk.h"
#include "pc/disk_handle.h"

namespace pc {

namespace {

std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Why a path could not be opened, in DOS's terms: a missing file in an
// existing folder is "file not found", a missing folder "path not found".
uint16_t OpenError(int err, const std::string& path) {
  switch (err) {
    case ENOENT:
      return IsFolder(FolderOf(path)) ? kFileNotFound : kPathNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    default:
      return kAccessDenied;
  }
}

// Whether the host's permissions allow `mode` on `path`. A read-only file
// system is a write-protected disk, which fails only at the write; a running
// executable is written through the copy, so "text file busy" is no refusal.
bool Permits(const std::string& path, int mode) {
  return access(path.c_str(), mode) == 0 || errno == EROFS || errno == ETXTBSY;
}

// A failed write: a write-protected disk is a critical error, a full disk a
// short write (nothing stored), a failing device DOS's write fault.
DiskResult WriteFailure(int err) {
  switch (err) {
    case EROFS:
      return Critical(kWriteProtected);
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return Done(0);
    case EIO:
      return Critical(kWriteFault);
    default:
      return Fail(kAccessDenied);
  }
}

DiskResult CommitFailure(int err) {
  if (err == EROFS) return Critical(kWriteProtected);
  if (err == EIO || err == ENOSPC || err == EDQUOT) return Critical(kWriteFault);
  return Fail(kAccessDenied);
}

bool WriteAll(int fd, const uint8_t* data, size_t count, off_t offset) {
  while (count > 0) {
    ssize_t n = pwrite(fd, data, count, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    data += n;
    count -= size_t(n);
    offset += n;
  }
  return true;
}

std::string BaseName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

FileId IdOf(const struct stat& st) { return FileId{uint64_t(st.st_dev), uint64_t(st.st_ino)}; }

bool InMyGroups(gid_t group) {
  if (group == getegid()) return true;
  gid_t groups[256];
  int count = getgroups(256, groups);
  for (int i = 0; i < count; ++i)
    if (groups[i] == group) return true;
  return false;
}

// Gives the copy every extended attribute of the original; false (errno set)
// when one cannot be read or set, as the replacement would then lose it.
bool CopyAttributes(int from, int to) {
  ssize_t length = flistxattr(from, nullptr, 0);
  if (length < 0) return errno == ENOTSUP;
  std::vector<char> names(size_t(length) + 1);
  length = flistxattr(from, names.data(), names.size());
  if (length < 0) return false;
  std::vector<char> value;
  for (ssize_t at = 0; at < length; at += ssize_t(std::strlen(&names[size_t(at)])) + 1) {
    const char* name = &names[size_t(at)];
    ssize_t size = fgetxattr(from, name, nullptr, 0);
    if (size >= 0) {
      value.resize(size_t(size) + 1);
      size = fgetxattr(from, name, value.data(), value.size());
    }
    if (size < 0 || fsetxattr(to, name, value.data(), size_t(size), 0) != 0) {
      errno = EACCES;
      return false;
    }
  }
  return true;
}

bool IsCopyTail(const char* tail) {
  if (std::strlen(tail) != 6) return false;
  for (const char* c = tail; *c; ++c)
    if (!std::strchr(kTailCharacters, *c)) return false;
  return true;
}

// Takes away the copies that earlier runs were killed with between naming
// and renaming them: in the folder, regular files named ".NAME.commit-XXXXXX",
// owned by this user, whose lock nobody holds. A run holds the lock on its
// copy for as long as the copy has a name, whichever process or PID
// namespace it runs in, so a live run's copy is never taken. Anything else
// is left alone.
void RemoveStaleCopies(const std::string& folder, const std::string& name) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  const std::string prefix = "." + name + kCopyMarker;
  while (const dirent* entry = readdir(dir)) {
    const char* entry_name = entry->d_name;
    if (std::strncmp(entry_name, prefix.c_str(), prefix.size()) != 0 ||
        !IsCopyTail(entry_name + prefix.size()))
      continue;
    int fd = openat(dirfd(dir), entry_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat opened, named;
    if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == geteuid() &&
        flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        fstatat(dirfd(dir), entry_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && IdOf(named) == IdOf(opened))
      unlinkat(dirfd(dir), entry_name, 0);
    close(fd);
  }
  closedir(dir);
}

// The kernel's link to an open file, by which an unnamed file gets a name.
std::string ProcLink(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// A name for a copy in `folder` that no file has yet, as far as one can tell
// before making it.
std::string CopyName(const std::string& folder, const std::string& name) {
  static std::minstd_rand random{std::random_device{}()};
  std::string tail(6, 'A');
  for (char& c : tail) c = kTailCharacters[random() % (sizeof kTailCharacters - 1)];
  return folder + "/." + name + kCopyMarker + tail;
}

}  // namespace

sigset_t HeldSignals() {
  sigset_t held;
  sigfillset(&held);
  for (int fault_signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT}) sigdelset(&held, fault_signal);
  return held;
}

Disk::Handle::~Handle() {
  if (file >= 0) close(file);
}

void Disk::DropMemoryCopy() {
  if (memory_copy_ >= 0) close(memory_copy_);
}

bool Disk::HoldsVersionOf(int overlay, int original) {
  struct stat a, b;
  if (fstat(overlay, &a) != 0 || fstat(original, &b) != 0 || !S_ISREG(a.st_mode) || a.st_uid != geteuid() ||
      a.st_nlink != 1 || a.st_size != b.st_size || a.st_size < 1)
    return false;
  static uint8_t block_a[65536], block_b[65536];
  off_t last = a.st_size - 1;
  for (off_t offset = 0; offset < last;) {
    size_t want = size_t(std::min<off_t>(sizeof block_a, last - offset));
    if (pread(overlay, block_a, want, offset) != ssize_t(want) ||
        pread(original, block_b, want, offset) != ssize_t(want) || std::memcmp(block_a, block_b, want) != 0)
      return false;
    offset += off_t(want);
  }
  return true;
}

// Why a file cannot be opened for writing (nullptr: it can): DOS's read-only
// attribute, the host's permissions, and whatever the file is that a
// replacement by a copy would not be.
const char* Disk::Refusal(const Handle& h) const {
  // No write bit at all is DOS's read-only attribute: refused even to root,
  // whom the host would let write.
  if ((h.mode & 0222) == 0) return "is read-only";
  if (!Permits(h.path, W_OK)) return "is not writable by this user";
  // The commit puts a copy into the folder.
  if (!Permits(h.folder, W_OK | X_OK)) return "is in a folder this user cannot write";
  // A copy renamed into place would split a hard link, drop these bits or
  // capabilities, or change the owner: the file is protected.
  if (h.links > 1) return "has more than one name";
  if ((h.mode & (S_ISUID | S_ISGID)) != 0) return "is set-user-ID or set-group-ID";
  if (fgetxattr(h.file, "security.capability", nullptr, 0) >= 0) return "carries file capabilities";
  if (geteuid() != 0 && (h.owner != geteuid() || !InMyGroups(h.group)))
    return "has an owner or group this user cannot give a copy";
  return nullptr;
}

// Points a handle of the program's file at its overlay: reads see the bytes
// the program last wrote where the overlay holds a version of the file, and
// the commit knows whether it makes the overlay, replaces it, or keeps the
// bytes in the run's memory because something else has the overlay's name.
void Disk::ConnectOverlay(Handle& h) {
  h.overlaid = true;
  h.mode = 0600;
  h.owner = geteuid();
  h.group = getegid();
  h.commit = Target::kKeepInRun;
  if (!in_memory_) {
    int overlay = open(overlay_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (overlay < 0 && errno == ENOENT) {
      h.commit = Target::kMake;
    } else if (overlay >= 0 && HoldsVersionOf(overlay, h.file)) {
      std::swap(overlay, h.file);
      h.commit = Target::kReplace;
    }
    if (overlay >= 0) close(overlay);
    if (h.commit != Target::kKeepInRun) {
      h.target = overlay_;
      h.folder = FolderOf(overlay_);
      return;
    }
  }
  if (memory_copy_ >= 0) {
    int kept = dup(memory_copy_);
    if (kept >= 0) {
      close(h.file);
      h.file = kept;
    }
  }
}

DiskResult Disk::OpenHostFile(Handle& h, FileId* id) {
  h.folder = FolderOf(h.path);
  const char* opening = h.access == 0 ? "cannot be opened" : "cannot be opened for writing";
  struct stat st;
  if (stat(h.path.c_str(), &st) != 0) {
    Failed(h.path, opening, errno);
    return Fail(OpenError(errno, h.path));
  }
  // A folder, a device or a pipe is no file to open (and a pipe's open would wait).
  if (!S_ISREG(st.st_mode)) {
    Failed(h.path, "is not a file", 0);
    return Fail(kAccessDenied);
  }
  h.file = open(h.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (h.file < 0) {
    Failed(h.path, opening, errno);
    return Fail(OpenError(errno, h.path));
  }
  // From here on the file is the one opened, whatever its name comes to be.
  if (fstat(h.file, &st) != 0) {
    Failed(h.path, opening, errno);
    return Fail(kAccessDenied);
  }
  h.mode = st.st_mode & 07777;
  h.owner = st.st_uid;
  h.group = st.st_gid;
  h.links = st.st_nlink;
  *id = IdOf(st);
  return Done(0);
}

const char* Disk::WriteRefusal(Handle& h) {
  // Writes kept in the run's memory change nothing on the host.
  if (h.commit == Target::kKeepInRun) return nullptr;
  const char* refusal =
      h.overlaid ? (Permits(h.folder, W_OK | X_OK) ? nullptr : "has an overlay folder this user cannot write")
                 : Refusal(h);
  if (!refusal) RemoveStaleCopies(h.folder, BaseName(h.target));
  return refusal;
}

DiskResult Disk::ReadBytes(Handle& h, uint8_t* out, uint16_t count) {
  int fd = h.copy >= 0 ? h.copy : h.file;
  uint32_t done = 0;
  while (done < count) {
    ssize_t n = pread(fd, out + done, count - done, off_t(h.position) + done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      Failed(h.path, "cannot be read", errno);
      return errno == EIO ? Critical(kReadFault) : Fail(kAccessDenied);
    }
    if (n == 0) break;  // the end of the file: a short read
    done += uint32_t(n);
  }
  return Done(done);
}

DiskResult Disk::WriteBytes(Handle& h, const uint8_t* data, uint16_t count) {
  if (h.copy < 0) {
    if (int err = MakeCopy(h)) {
      Failed(h.target, "cannot be written", err);
      return WriteFailure(err);
    }
  }
  bool stored =
      Step(DiskStep::kWriteData) == 0 && (count == 0 ? ftruncate(h.copy, off_t(h.position)) == 0
                                                     : WriteAll(h.copy, data, count, off_t(h.position)));
  // Flushed at once, so that a full disk shows at the write that filled it.
  if (stored) stored = Step(DiskStep::kFlushCopy) == 0 && fsync(h.copy) == 0;
  if (!stored) {
    // Nothing of this handle's writes is kept; the original is as it was.
    int err = errno;
    Failed(h.target, "cannot be written", err);
    DropCopy(h);
    return WriteFailure(err);
  }
  return Done(count);
}

bool Disk::FileSize(const Handle& h, uint64_t* size) {
  struct stat st;
  if (fstat(h.copy >= 0 ? h.copy : h.file, &st) != 0) return false;
  *size = uint64_t(st.st_size);
  return true;
}

// Makes the complete copy that takes the handle's writes, with the
// original's owner, group, extended attributes, mode and bytes: an unnamed
// file in the target's folder where the file system makes one (nothing of it
// can outlive the process until the commit names it), else a hidden file
// marked as this disk's and locked at once; for the run's memory, an unnamed
// temporary file. Signals wait from here to the end of the commit. Returns 0,
// or the errno of the step that failed, with nothing left behind.
int Disk::MakeCopy(Handle& h) {
  if (Step(DiskStep::kCreateCopy) != 0) return errno;
  HoldSignals();
  int fd = -1;
  std::string copy_path;
  if (h.commit == Target::kKeepInRun) {
    FILE* temporary = std::tmpfile();
    fd = temporary ? dup(fileno(temporary)) : -1;
    if (temporary) std::fclose(temporary);
  } else {
#ifdef O_TMPFILE
    // The commit names an unnamed file through /proc's link to it, so the
    // link must lead to this very file.
    fd = open(h.folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    struct stat made, linked;
    if (fd >= 0 &&
        (fstat(fd, &made) != 0 || stat(ProcLink(fd).c_str(), &linked) != 0 || IdOf(made) != IdOf(linked))) {
      close(fd);
      fd = -1;
    }
#endif
    if (fd < 0) {
      copy_path = h.folder + "/." + BaseName(h.target) + kCopyMarker + "XXXXXX";
      fd = mkostemp(copy_path.data(), O_CLOEXEC);
      if (fd >= 0 && flock(fd, LOCK_EX) != 0) {
        int err = errno;
        close(fd);
        unlink(copy_path.c_str());
        errno = err;
        fd = -1;
      }
    }
  }
  if (fd < 0) {
    int err = errno;
    ReleaseSignals();
    return err;
  }
  h.copy = fd;
  h.copy_path = copy_path;
  auto fail = [this, &h] {
    int err = errno;
    DropCopy(h);
    return err;
  };
  // Root gives the copy the original's owner; anyone else owns the file
  // already (or was refused) and can give it one of their groups.
  if (geteuid() == 0 ? fchown(fd, h.owner, h.group) != 0
                     : h.group != getegid() && fchown(fd, uid_t(-1), h.group) != 0)
    return fail();
  if (!h.overlaid && !CopyAttributes(h.file, fd)) return fail();
  if (fchmod(fd, h.mode) != 0) return fail();
  uint8_t block[65536];
  off_t offset = 0;
  for (;;) {
    ssize_t n = pread(h.file, block, sizeof block, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) return 0;
    if (n < 0 || Step(DiskStep::kCopyData) != 0 || !WriteAll(fd, block, size_t(n), offset)) return fail();
    offset += n;
  }
}

void Disk::DropCopy(Handle& h) {
  int err = errno;
  if (!h.copy_path.empty()) unlink(h.copy_path.c_str());
  close(h.copy);
  h.copy = -1;
  h.copy_path.clear();
  ReleaseSignals();
  errno = err;
}

// Gives an unnamed copy a name in the folder, locked first so that no other
// run takes it for a stale one: the overlay's own name where the commit
// makes the overlay (the link fails where a file has appeared there), else a
// hidden name of its own. Returns 0 or the errno.
int Disk::NameCopy(Handle& h) {
  if (!h.copy_path.empty()) return 0;
  if (flock(h.copy, LOCK_EX) != 0) return errno;
  const std::string link = ProcLink(h.copy);
  if (h.commit == Target::kMake)
    return linkat(AT_FDCWD, link.c_str(), AT_FDCWD, h.target.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
  for (int tries = 0; tries < 100; ++tries) {
    std::string name = CopyName(h.folder, BaseName(h.target));
    if (linkat(AT_FDCWD, link.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      h.copy_path = name;
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

// Signals other than the process's own faults wait while a copy exists, so
// that an interrupt ends the program after the commit, not inside it.
void Disk::HoldSignals() {
  if (holds_++ > 0) return;
  sigset_t held = HeldSignals();
  pthread_sigmask(SIG_BLOCK, &held, &saved_mask_);
}

void Disk::ReleaseSignals() {
  if (--holds_ > 0) return;
  pthread_sigmask(SIG_SETMASK, &saved_mask_, nullptr);
}

// Puts the copy in the original's place: flushed, named, renamed over it
// (one atomic step) if the name still is the file this handle opened, and
// the folder flushed so that the rename itself is on the disk where the
// folder can be opened. An overlay that is made is linked at its name
// instead, which fails where any file has come to be there. A copy for the
// run's memory becomes what later opens of the program read. Once renamed,
// the commit is done, whatever the folder's flush says.
DiskResult Disk::Commit(Handle& h) {
  if (h.copy < 0) return Done(0);
  if (h.commit == Target::kKeepInRun) {
    if (memory_copy_ >= 0) close(memory_copy_);
    memory_copy_ = h.copy;
    h.copy = -1;
    ReleaseSignals();
    return Done(0);
  }
  struct stat opened, named, copied;
  int err = 0;
  if (Step(DiskStep::kFlushCopy) != 0 || fsync(h.copy) != 0 || fstat(h.copy, &copied) != 0) {
    err = errno;
  } else if (fstat(h.file, &opened) != 0) {
    err = EACCES;
  } else if (h.commit == Target::kReplace &&
             (lstat(h.target.c_str(), &named) != 0 || IdOf(named) != IdOf(opened))) {
    Failed(h.target, "is not written: another file has been put at its name since it was opened", 0);
    DropCopy(h);
    return CommitFailure(EACCES);
  }
  if (err != 0) {
    Failed(h.target, "cannot be written", err);
    DropCopy(h);
    return CommitFailure(err);
  }
  int folder = open(h.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  bool named_as_target = false;
  err = Step(DiskStep::kRename) != 0 ? errno : NameCopy(h);
  if (err != 0) {
    // Not named: the name is as it was.
  } else if (h.commit == Target::kMake && h.copy_path.empty()) {
    named_as_target = true;
  } else if (h.commit == Target::kMake) {
    // A named copy made where the file system has no unnamed files: linked
    // at the overlay's name, which fails where a file has appeared there.
    if (link(h.copy_path.c_str(), h.target.c_str()) == 0)
      named_as_target = true;
    else
      err = errno;
  } else if (rename(h.copy_path.c_str(), h.target.c_str()) == 0) {
    h.copy_path.clear();
    named_as_target = true;
  } else {
    err = errno;
  }
  if (!named_as_target) {
    if (err == EEXIST) err = EACCES;
    Failed(h.target, "cannot be written", err);
    DropCopy(h);
    if (folder >= 0) close(folder);
    return CommitFailure(err);
  }
  if (!h.copy_path.empty()) unlink(h.copy_path.c_str());
  close(h.copy);
  h.copy = -1;
  h.copy_path.clear();
  if (guarded_ && !h.overlaid) writable_ = IdOf(copied);
  if (folder >= 0) {
    if (Step(DiskStep::kFlushFolder) == 0) fsync(folder);
    close(folder);
  }
  ReleaseSignals();
  if (committed) committed(h.path, h.target);
  return Done(0);
}

}  // namespace pc
