// DOS file handles on host files, with writes committed by copy and rename.
#include "pc/disk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace pc {

struct Disk::Handle {
  std::string path;
  std::string folder;
  uint8_t access = 0;  // 0 read, 1 write, 2 read and write
  int file = -1;       // the original, read-only
  int copy = -1;       // the copy that takes the writes, once there is one
  std::string copy_path;
  uint32_t position = 0;
  mode_t mode = 0;
  uid_t owner = 0;
  gid_t group = 0;
};

namespace {

DiskResult Fail(uint16_t error) { return DiskResult{false, error, false, 0, 0}; }
DiskResult Critical(uint16_t code) { return DiskResult{false, kFailOnInt24, true, code, 0}; }
DiskResult Done(uint32_t value) { return DiskResult{true, 0, false, 0, value}; }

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

}  // namespace

Disk::Disk() : handles_(kMaxHandles) {}

Disk::~Disk() {
  for (size_t i = 0; i < handles_.size(); ++i)
    if (handles_[i]) Close(uint16_t(kFirstHandle + i));
}

Disk::Handle* Disk::Find(uint16_t handle) {
  if (handle < kFirstHandle || handle >= kFirstHandle + handles_.size()) return nullptr;
  return handles_[handle - kFirstHandle].get();
}

int Disk::Step(DiskStep step) {
  int err = fault ? fault(step) : 0;
  if (err != 0) errno = err;
  return err;
}

DiskResult Disk::Open(const char* path, uint8_t mode) {
  uint8_t access_code = mode & 7;  // bits 4-6 are the sharing mode, bit 7 inheritance
  if (access_code > 2) return Fail(kInvalidAccessCode);
  size_t slot = 0;
  while (slot < handles_.size() && handles_[slot]) ++slot;
  if (slot == handles_.size()) return Fail(kTooManyOpenFiles);

  auto h = std::make_unique<Handle>();
  h->path = path;
  h->folder = FolderOf(h->path);
  h->access = access_code;
  struct stat st;
  if (stat(path, &st) != 0) return Fail(OpenError(errno, h->path));
  if (S_ISDIR(st.st_mode)) return Fail(kAccessDenied);
  if (access_code != 0) {
    // No write bit at all is DOS's read-only attribute: refused even to root,
    // whom the host would let write.
    if ((st.st_mode & 0222) == 0) return Fail(kAccessDenied);
    if (!Permits(h->path, W_OK)) return Fail(kAccessDenied);
    // The commit puts a copy into the folder.
    if (!Permits(h->folder, W_OK | X_OK)) return Fail(kAccessDenied);
  }
  h->file = open(path, O_RDONLY | O_CLOEXEC);
  if (h->file < 0) return Fail(OpenError(errno, h->path));
  h->mode = st.st_mode & 07777;
  h->owner = st.st_uid;
  h->group = st.st_gid;
  handles_[slot] = std::move(h);
  return Done(uint32_t(kFirstHandle + slot));
}

DiskResult Disk::Close(uint16_t handle) {
  Handle* h = Find(handle);
  if (!h) return Fail(kInvalidHandle);
  DiskResult result = h->copy >= 0 ? Commit(*h) : Done(0);
  close(h->file);
  handles_[handle - kFirstHandle].reset();
  return result;
}

DiskResult Disk::Read(uint16_t handle, void* buffer, uint16_t count) {
  Handle* h = Find(handle);
  if (!h) return Fail(kInvalidHandle);
  if (h->access == 1) return Fail(kAccessDenied);
  int fd = h->copy >= 0 ? h->copy : h->file;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  uint32_t done = 0;
  while (done < count) {
    ssize_t n = pread(fd, out + done, count - done, off_t(h->position) + done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno == EIO ? Critical(kReadFault) : Fail(kAccessDenied);
    if (n == 0) break;  // the end of the file: a short read
    done += uint32_t(n);
  }
  h->position += done;
  return Done(done);
}

DiskResult Disk::Write(uint16_t handle, const void* buffer, uint16_t count) {
  Handle* h = Find(handle);
  if (!h) return Fail(kInvalidHandle);
  if (h->access == 0) return Fail(kAccessDenied);
  if (h->copy < 0) {
    if (int err = MakeCopy(*h)) return WriteFailure(err);
  }
  bool stored = Step(DiskStep::kWriteData) == 0 &&
                (count == 0 ? ftruncate(h->copy, off_t(h->position)) == 0
                            : WriteAll(h->copy, static_cast<const uint8_t*>(buffer), count, off_t(h->position)));
  // Flushed at once, so that a full disk shows at the write that filled it.
  if (stored) stored = Step(DiskStep::kFlushCopy) == 0 && fsync(h->copy) == 0;
  if (!stored) {
    // Nothing of this handle's writes is kept; the original is as it was.
    int err = errno;
    DropCopy(*h);
    return WriteFailure(err);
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
    case 2: {
      struct stat st;
      if (fstat(h->copy >= 0 ? h->copy : h->file, &st) != 0) return Fail(kAccessDenied);
      base = st.st_size;
      break;
    }
    default:
      return Fail(kInvalidFunction);
  }
  // DOS keeps the position as an unsigned 32-bit number; it does not refuse
  // one before the start, a read there just finds nothing.
  h->position = uint32_t(base + offset);
  return Done(h->position);
}

// Makes the complete copy that takes the handle's writes: a hidden file in
// the same folder, with the original's permissions and bytes. Returns 0, or
// the errno of the step that failed, with nothing left behind.
int Disk::MakeCopy(Handle& h) {
  std::string name = h.path.substr(h.path.find_last_of('/') + 1);
  std::string copy_path = h.folder + "/." + name + ".XXXXXX";
  if (Step(DiskStep::kCreateCopy) != 0) return errno;
  int fd = mkostemp(copy_path.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  h.copy = fd;
  h.copy_path = copy_path;
  auto fail = [&h] {
    int err = errno;
    DropCopy(h);
    return err;
  };
  if (fchmod(fd, h.mode) != 0) return fail();
  // Root can give the copy the original's owner; anyone else owns the files
  // they write, as the host would have it.
  if (geteuid() == 0 && fchown(fd, h.owner, h.group) != 0) return fail();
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
  close(h.copy);
  unlink(h.copy_path.c_str());
  h.copy = -1;
  h.copy_path.clear();
  errno = err;
}

// Puts the copy in the original's place: flushed, renamed over it (one atomic
// step), and the folder flushed so that the rename itself is on the disk.
DiskResult Disk::Commit(Handle& h) {
  if (Step(DiskStep::kFlushCopy) != 0 || fsync(h.copy) != 0) {
    int err = errno;
    DropCopy(h);
    return CommitFailure(err);
  }
  close(h.copy);
  h.copy = -1;
  if (Step(DiskStep::kRename) != 0 || rename(h.copy_path.c_str(), h.path.c_str()) != 0) {
    int err = errno;
    unlink(h.copy_path.c_str());
    return CommitFailure(err);
  }
  // The file is the new one now; a folder that cannot be flushed is still
  // reported, as the rename may not outlive a power cut.
  int folder = open(h.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return CommitFailure(errno);
  bool flushed = Step(DiskStep::kFlushFolder) == 0 && fsync(folder) == 0;
  int err = errno;
  close(folder);
  return flushed ? Done(0) : CommitFailure(err);
}

}  // namespace pc
