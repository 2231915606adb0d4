// The running image's file, from /proc/self/maps: the mapping that holds this
// code names its device, inode and path; the path counts only when it opens
// that very file and the file ends with this build's appended block.
#include "host/own_image.h"

#include <fcntl.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "assets/appended_block.h"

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
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= kAppendedBlockLength) return false;
  std::vector<uint8_t> block(size_t(kAppendedBlockLength) - 1);
  off_t at = st.st_size - kAppendedBlockLength;
  if (pread(fd, block.data(), block.size(), at) != ssize_t(block.size())) return false;
  uint64_t digest = 14695981039346656037ull;
  for (uint8_t byte : block) digest = (digest ^ byte) * 1099511628211ull;
  return digest == kAppendedBlockDigest;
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

std::string ConnectOwnImage(const OwnImage& own, const std::string& overlay_dir, pc::Disk& disk) {
  if (!own.certain) {
    disk.WriteProtect();
    return "";
  }
  disk.WriteOnly(own.id);
  if (overlay_dir.empty() || UserCanWrite(own.path)) return "";
  // The overlay folder and the folders above it, for this user only.
  for (size_t slash = overlay_dir.find('/', 1);; slash = overlay_dir.find('/', slash + 1)) {
    std::string folder = overlay_dir.substr(0, slash);
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
      return "INTRO_OVERLAY: cannot make the folder " + folder + ": " + std::strerror(errno) +
             "; the speed will not be remembered";
    if (slash == std::string::npos) break;
  }
  disk.Overlay(own.path, overlay_dir + "/" + BaseName(own.path));
  return "";
}

}  // namespace host
