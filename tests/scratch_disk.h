// Scratch files and disks for the tests of DOS files on host files: a fresh
// folder, and (where the host allows it, as root) a small RAM disk that can
// be filled or write-protected, and a folder that refuses new files.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace scratch {

inline std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Bytes that differ from offset to offset, so a shifted or lost byte shows.
inline std::vector<uint8_t> Pattern(size_t length, uint8_t seed = 1) {
  std::vector<uint8_t> bytes(length);
  uint32_t x = seed * 2654435761u + 1;
  for (auto& b : bytes) {
    x = x * 1103515245u + 12345u;
    b = uint8_t(x >> 16);
  }
  return bytes;
}

// The names in a folder, for checking that no copy was left behind.
inline std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename());
  return names;
}

// What a folder holds, entry by entry: name, kind, mode, owner, links, and
// the bytes or the link's target, so that any change to anything in it shows.
inline std::vector<std::string> Snapshot(const std::string& folder) {
  std::vector<std::string> entries;
  for (const auto& name : Names(folder)) {
    std::string path = folder + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    std::string entry = name + " " + std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + " " +
                        std::to_string(st.st_nlink) + " " + std::to_string(st.st_ino) + " ";
    if (S_ISLNK(st.st_mode)) {
      entry += std::filesystem::read_symlink(path).string();
    } else if (S_ISREG(st.st_mode)) {
      auto bytes = ReadAll(path);
      entry.append(bytes.begin(), bytes.end());
    }
    entries.push_back(entry);
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

// A fresh folder under the temporary folder, removed with everything in it.
class Folder {
 public:
  Folder() {
    static int serial = 0;
    path_ = (std::filesystem::temp_directory_path() /
             ("intro-disk-" + std::to_string(getpid()) + "-" + std::to_string(serial++)))
                .string();
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~Folder() {
    SetImmutable(path_, false);
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  // Makes a folder that takes no new files, even from root (immutable); for
  // anyone else removing the write bits does. False when neither works.
  static bool RefuseNewFiles(const std::string& folder) {
    if (geteuid() == 0) return SetImmutable(folder, true);
    return chmod(folder.c_str(), 0555) == 0;
  }

  static bool SetImmutable(const std::string& path, bool on) {
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      ok = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    close(fd);
    return ok;
  }

 private:
  std::string path_;
};

// A RAM disk of a given size mounted on a folder of its own; root only.
class RamDisk {
 public:
  explicit RamDisk(size_t bytes) {
    std::string options = "size=" + std::to_string(bytes);
    mounted_ = mount("tmpfs", folder_.path().c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~RamDisk() {
    if (mounted_) umount2(folder_.path().c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  std::string operator/(const std::string& name) const { return folder_ / name; }
  const std::string& path() const { return folder_.path(); }

  // Fills the disk to the last byte with a file of its own.
  void Fill() {
    std::ofstream out(folder_ / "filler", std::ios::binary);
    std::vector<char> block(4096, 0);
    while (out.write(block.data(), std::streamsize(block.size()))) {
    }
  }
  // The disk's write-protect tab: a remount read-only.
  bool WriteProtect() {
    return mount(nullptr, folder_.path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }

 private:
  Folder folder_;
  bool mounted_ = false;
};

}  // namespace scratch
