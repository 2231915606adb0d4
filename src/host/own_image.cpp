// The running image's file, from /proc/self/maps: the mapping that holds this
// code names its device, inode and path; the path counts only when it opens
// that very file and the file ends with this build's appended block.
#include <fcntl.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/common/fnv1a.h"
#include "host/common/platform.h"
#include "host/own_block.h"
#include "host/settings.h"

namespace host {
namespace {

struct Mapping {
  pc::FileId id;
  std::string path;
};

// The mapping of the file that holds this function's code.
bool FindMapping(Mapping* out) {
  FILE* maps = std::fopen("/proc/self/maps", "re");
  if (!maps) return false;
  const uintptr_t here = reinterpret_cast<uintptr_t>(&FindMapping);
  char line[PATH_MAX + 128];
  bool found = false;
  while (!found && std::fgets(line, sizeof line, maps)) {
    uintptr_t start, end;
    unsigned major, minor;
    uint64_t inode;
    int path_at = 0;
    if (std::sscanf(line, "%" SCNxPTR "-%" SCNxPTR " %*s %*s %x:%x %" SCNu64 " %n", &start, &end, &major,
                    &minor, &inode, &path_at) < 5 ||
        here < start || here >= end)
      continue;
    out->id = pc::FileId{uint64_t(makedev(major, minor)), inode};
    out->path = line + path_at;
    if (!out->path.empty() && out->path.back() == '\n') out->path.pop_back();
    found = true;
  }
  std::fclose(maps);
  return found;
}

pc::FileId IdOfFile(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return pc::FileId{};
  return pc::FileId{uint64_t(st.st_dev), uint64_t(st.st_ino)};
}

std::string BaseName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// Whether the file open as `fd` ends with this build's appended block.
bool CarriesAppendedBlock(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) <= OwnBlockLength()) return false;
  std::vector<uint8_t> block(size_t(OwnBlockLength()) - 1);
  off_t at = st.st_size - off_t(OwnBlockLength());
  if (pread(fd, block.data(), block.size(), at) != ssize_t(block.size())) return false;
  return IsOwnBlock(block);
}

// Why `path` is not the file `id` carrying the block; empty when it is.
std::string NotTheImage(const std::string& path, const pc::FileId& id) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return path + " cannot be opened";
  std::string why = !(IdOfFile(fd) == id)       ? path + " is another file now"
                    : !CarriesAppendedBlock(fd) ? path + " carries no block of this build"
                                                : "";
  close(fd);
  return why;
}

bool CarriesBlockAt(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool carries = CarriesAppendedBlock(fd);
  close(fd);
  return carries;
}

// Without a certain name the program still reads its module: through the
// kernel's own link to the image where there is one, else through the name
// it was started by, which is only read.
OwnImage Doubtful(const char* argv0, const Mapping* mapping, const std::string& why) {
  OwnImage own;
  own.shown = BaseName(argv0);
  own.doubt = "cannot tell for certain which file is running (" + why + "): the speed will not be remembered";
  int exe = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  if (exe >= 0) {
    bool is_image = mapping && IdOfFile(exe) == mapping->id && CarriesAppendedBlock(exe);
    close(exe);
    if (is_image) {
      own.path = "/proc/self/exe";
      return own;
    }
  }
  const char* started = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
  own.path = started && CarriesBlockAt(started) ? started : argv0;
  char full[PATH_MAX];
  if (realpath(own.path.c_str(), full)) own.path = full;
  return own;
}

bool UserCanWrite(const std::string& path) {
  // A file without any write bit is read-only to everyone, root too, as the
  // disk treats it (the DOS read-only attribute).
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || (st.st_mode & 0222) == 0) return false;
  std::string folder = path.substr(0, path.find_last_of('/'));
  return access(path.c_str(), W_OK) == 0 && access(folder.empty() ? "/" : folder.c_str(), W_OK | X_OK) == 0;
}

}  // namespace

OwnImage FindOwnImage(const char* argv0) {
  Mapping mapping;
  if (!FindMapping(&mapping)) return Doubtful(argv0, nullptr, "no /proc/self/maps");
  if (mapping.path.empty() || mapping.path[0] != '/')
    return Doubtful(argv0, &mapping, "the image has no file name");
  std::string why = NotTheImage(mapping.path, mapping.id);
  if (!why.empty()) return Doubtful(argv0, &mapping, why);
  OwnImage own;
  own.path = mapping.path;
  own.shown = BaseName(own.path);
  own.certain = true;
  own.id = mapping.id;
  return own;
}

namespace {

// The overlay's name (OverlayName), from a digest of the executable's bytes
// but the last; "" when they cannot be read.
std::string OverlayNameOf(const OwnImage& own) {
  int fd = open(own.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  struct stat st;
  bool read_all = fstat(fd, &st) == 0 && st.st_size > 0;
  uint64_t digest = kFnvStart;
  static uint8_t block[65536];
  for (off_t offset = 0, last = st.st_size - 1; read_all && offset < last;) {
    ssize_t n = pread(fd, block, size_t(std::min<off_t>(sizeof block, last - offset)), offset);
    read_all = n > 0;
    if (read_all) digest = Fnv1a(digest, block, size_t(n));
    offset += n;
  }
  close(fd);
  if (!read_all) return "";
  return OverlayName(BaseName(own.path), digest);
}

// Why `overlay` is no overlay of the file at `program` (empty when it is one,
// or when there is none yet).
std::string ForeignOverlay(const std::string& overlay, const std::string& program) {
  int fd = open(overlay.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return "";
    return errno == ELOOP ? "a symbolic link" : std::strerror(errno);
  }
  struct stat st;
  std::string why;
  int original = open(program.c_str(), O_RDONLY | O_CLOEXEC);
  if (fstat(fd, &st) != 0 || original < 0)
    why = std::strerror(errno);
  else if (!S_ISREG(st.st_mode))
    why = "not a file";
  else if (st.st_uid != geteuid())
    why = "another user's";
  else if (st.st_nlink != 1)
    why = "a file with another name too";
  else if (!pc::Disk::HoldsVersionOf(fd, original))
    why = "not a copy of this executable";
  if (original >= 0) close(original);
  close(fd);
  return why;
}

}  // namespace

std::string ConnectOwnImage(const OwnImage& own, const std::string& overlay_dir, pc::Disk& disk) {
  if (!own.certain) {
    disk.WriteProtect();
    return "";
  }
  disk.WriteOnly(own.id);
  if (overlay_dir.empty() || UserCanWrite(own.path)) return "";
  const char* forgotten = "; the speed will not be remembered";
  // The overlay folder and the folders above it, for this user only.
  for (size_t slash = overlay_dir.find('/', 1);; slash = overlay_dir.find('/', slash + 1)) {
    std::string folder = overlay_dir.substr(0, slash);
    struct stat st;
    int err = mkdir(folder.c_str(), 0700) == 0 ? 0 : errno;
    if (err == EEXIST) err = stat(folder.c_str(), &st) != 0 ? errno : S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    if (err != 0) {
      disk.OverlayInMemory(own.path);
      return "INTRO_OVERLAY: cannot make the folder " + QuoteValue(folder) + ": " + std::strerror(err) +
             forgotten;
    }
    if (slash == std::string::npos) break;
  }
  std::string name = OverlayNameOf(own);
  std::string overlay = overlay_dir + "/" + name;
  std::string foreign = name.empty() ? "the executable cannot be read" : ForeignOverlay(overlay, own.path);
  if (!foreign.empty()) {
    disk.OverlayInMemory(own.path);
    return "INTRO_OVERLAY: " + name + " in " + QuoteValue(overlay_dir) + " is not this program's (" +
           foreign + "): left as it is" + forgotten;
  }
  disk.Overlay(own.path, overlay);
  return "";
}

}  // namespace host
