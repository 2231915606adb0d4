// DOS's file services over the host's files: handles, open modes, reads,
// writes and seeks as DOS does them, and the one file a guarded disk
// writes. What the host does with the files is in OpenHostFile and the
// calls after it, one file for each host.
#include "pc/disk.h"

#include <cerrno>
#include <cstring>

#include "pc/disk_handle.h"

namespace pc {

Disk::Disk() : handles_(kMaxHandles) {}

Disk::~Disk() {
  for (size_t i = 0; i < handles_.size(); ++i)
    if (handles_[i]) Close(uint16_t(kFirstHandle + i));
  DropMemoryCopy();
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

DiskResult Disk::Open(const char* path, uint8_t mode) {
  uint8_t access_code = mode & 7;  // bits 4-6 are the sharing mode, bit 7 inheritance
  if (access_code > 2) return Fail(kInvalidAccessCode);
  size_t slot = 0;
  while (slot < handles_.size() && handles_[slot]) ++slot;
  if (slot == handles_.size()) return Fail(kTooManyOpenFiles);

  auto h = std::make_unique<Handle>();
  h->path = path;
  h->target = h->path;
  h->access = access_code;
  FileId id;
  if (DiskResult opened = OpenHostFile(*h, &id); !opened.ok) return opened;
  bool protected_disk = guarded_ && !(id == writable_);
  // The program's file as the program last wrote it, if it did.
  if (!protected_disk && !overlaid_.empty() && h->path == overlaid_) ConnectOverlay(*h);
  if (access_code != 0) {
    h->protected_disk = protected_disk;
    if (const char* refusal = protected_disk ? nullptr : WriteRefusal(*h)) {
      Failed(h->path, std::string("cannot be opened for writing: it ") + refusal, 0);
      return Fail(kAccessDenied);
    }
  }
  handles_[slot] = std::move(h);
  return Done(uint32_t(kFirstHandle + slot));
}

DiskResult Disk::Close(uint16_t handle) {
  Handle* h = Find(handle);
  if (!h) return Fail(kInvalidHandle);
  DiskResult result = Commit(*h);
  handles_[handle - kFirstHandle].reset();
  return result;
}

DiskResult Disk::Read(uint16_t handle, void* buffer, uint16_t count) {
  Handle* h = Find(handle);
  if (!h) return Fail(kInvalidHandle);
  if (h->access == 1) return Fail(kAccessDenied);
  DiskResult read = ReadBytes(*h, static_cast<uint8_t*>(buffer), count);
  if (read.ok) h->position += read.value;
  return read;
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
  // A full disk is a short write of nothing, which leaves the position.
  DiskResult wrote = WriteBytes(*h, static_cast<const uint8_t*>(buffer), count);
  if (wrote.ok) h->position += wrote.value;
  return wrote;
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
      uint64_t size = 0;
      if (!FileSize(*h, &size)) return Fail(kAccessDenied);
      base = int64_t(size);
      break;
    }
    default:
      return Fail(kInvalidFunction);
  }
  // From the start the offset is unsigned, as DOS takes it; from the
  // position or the end, a place before the start or past DOS's 4 GiB is none.
  int64_t position = method == 0 ? int64_t(uint32_t(offset)) : base + offset;
  if (position < 0 || position > int64_t(UINT32_MAX)) return Fail(kSeekError);
  h->position = uint32_t(position);
  return Done(h->position);
}

}  // namespace pc
