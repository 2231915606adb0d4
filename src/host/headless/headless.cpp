/*
 * Keeps a virtual clock for the machine and, given a record folder, turns each shown frame into a
 * PNG there. The constructor checks the folder once and holds its descriptor; ShowFrame hands that
 * to WritePng, which makes the file through CreateRecordFile and feeds the pixels to libpng. Files
 * are created and removed relative to the descriptor, so a folder renamed during a run still
 * receives them. The helpers return error text or set errno, and the backend turns failures into
 * exceptions.
 */
#include "host/headless/headless.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace host {

HeadlessBackend::HeadlessBackend(std::string record_dir) : record_dir_(std::move(record_dir)) {
  if (record_dir_.empty()) return;
  std::string error;
  record_folder_ = OpenRecordFolder(record_dir_, &error);
  // The destructor does not run after this throw, but the descriptor is -1 here, so nothing is
  // left open.
  if (record_folder_ < 0) throw std::runtime_error(error);
}

HeadlessBackend::~HeadlessBackend() {
  if (record_folder_ >= 0) close(record_folder_);
}

void HeadlessBackend::WaitUntil(pc::Machine& /*machine*/, int64_t until) {
  // Time never runs backwards: at 500, a wait until 300 leaves the clock at 500.
  if (until > now_) now_ = until;
}

void HeadlessBackend::ShowFrame(uint64_t frame_number, const pc::FrameImage& image) {
  // Set before the early return, so the width is known even when no frames are kept.
  last_width_ = image.width;
  if (record_dir_.empty()) return;
  // Room for the longest name: 6 characters, up to 20 digits, 4 for the suffix and the terminator
  // make 31. Frame 42 becomes frame-000042.png.
  char name[32];
  std::snprintf(name, sizeof name, "frame-%06llu.png", static_cast<unsigned long long>(frame_number));
  std::string failure = WritePng(record_folder_, name, image);
  if (!failure.empty()) throw std::runtime_error("cannot write " + record_dir_ + "/" + name + ": " + failure);
}

namespace {

// Why the folder is no place for a recording's files, or "".
std::string FolderRefusal(const struct stat& st) {
  if (!S_ISDIR(st.st_mode)) return "is not a folder";
  if (st.st_uid != geteuid()) return "belongs to another user: record into a folder of your own";
  // Group write access counts as others' only when the group is not this process's own: mode 0775
  // passes with our group and is refused with another, unless sticky.
  bool others_write = (st.st_mode & S_IWOTH) != 0 || ((st.st_mode & S_IWGRP) != 0 && st.st_gid != getegid());
  // In a sticky folder other users cannot delete or rename files they do not own, so mode 1777 is
  // accepted.
  if (others_write && (st.st_mode & S_ISVTX) == 0)
    return "can be written by other users: record into a folder only you can write";
  return "";
}

}  // namespace

namespace {

// Opens the record folder; -1 with `why` set when it cannot be opened or is
// refused.
int OpenCheckedFolder(const std::string& path, std::string* why) {
  int folder = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) {
    *why = errno == ENOTDIR ? "is not a folder" : std::string("cannot be opened: ") + std::strerror(errno);
    return -1;
  }
  // Examines the open descriptor rather than the path again, so the folder checked is the very one
  // the caller gets.
  struct stat st;
  *why = fstat(folder, &st) == 0 ? FolderRefusal(st) : std::strerror(errno);
  if (why->empty()) return folder;
  close(folder);
  return -1;
}

}  // namespace

std::string MakeRecordFolder(const std::string& path) {
  struct stat st;
  // Whatever already exists at the path skips mkdir and is judged below, so a plain file is
  // reported as not a folder. The umask narrows 0777; a umask of 0 would leave a folder that the
  // check refuses.
  if (stat(path.c_str(), &st) != 0 && mkdir(path.c_str(), 0777) != 0)
    return std::string("cannot be made: ") + std::strerror(errno);
  std::string why;
  int folder = OpenCheckedFolder(path, &why);
  if (folder >= 0) close(folder);
  return why;
}

// On success the caller owns the descriptor and must close it; `error` is written only on failure.
int OpenRecordFolder(const std::string& path, std::string* error) {
  std::string why;
  int folder = OpenCheckedFolder(path, &why);
  if (folder < 0) *error = "the record folder " + path + " " + why;
  return folder;
}

int CreateRecordFile(int folder, const std::string& name) {
  // Each round tries an exclusive create and, if the name is taken, removes the old file and tries
  // again. The limit stops an endless race with something that keeps remaking the name.
  for (int tries = 0; tries < 3; ++tries) {
    int fd = openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
    struct stat st;
    if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
    if (!S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
      errno = EEXIST;
      return -1;
    }
    // A name that vanished before the unlink is as good as removed, so ENOENT goes on to the next
    // try.
    if (unlinkat(folder, name.c_str(), 0) != 0 && errno != ENOENT) return -1;
  }
  // The last round may have left ENOENT behind; callers expect EEXIST for a name that stays taken.
  errno = EEXIST;
  return -1;
}

std::string RecordFileError(int err) {
  return err == EEXIST ? "something that is not a file of this user's is at that name: left as it is"
                       : std::strerror(err);
}

std::string WritePng(const std::string& path, const pc::FrameImage& image) {
  size_t slash = path.find_last_of('/');
  // "out/a.png" gives "out", "/a.png" gives "/" and "a.png" gives ".". In the last case slash is
  // npos, and slash + 1 below wraps to 0, taking the whole path as the name.
  std::string folder_path = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  int folder = open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return std::strerror(errno);
  std::string failure = WritePng(folder, path.substr(slash + 1), image);
  close(folder);
  return failure;
}

std::string WritePng(int folder, const std::string& name, const pc::FrameImage& image) {
  int fd = CreateRecordFile(folder, name);
  FILE* file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
  if (!file) {
    // Saved first, since close and unlinkat may overwrite errno.
    int err = errno;
    if (fd >= 0) {
      close(fd);
      unlinkat(folder, name.c_str(), 0);
    }
    return RecordFileError(err);
  }
  auto remove_file = [folder, &name] { unlinkat(folder, name.c_str(), 0); };
  // libpng's errors come back here as the host's error; none is printed.
  png_structp png = png_create_write_struct(
      PNG_LIBPNG_VER_STRING, nullptr, [](png_structp p, png_const_charp) { png_longjmp(p, 1); },
      [](png_structp, png_const_charp) {});
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // Made before the jump point, which a failing write returns to.
  std::vector<png_byte> row(size_t(image.width) * 3);
  // setjmp returns 0 on the first pass; the error handler above jumps back here with 1, so a
  // libpng failure in any later call lands in this cleanup.
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    // Nothing of a frame that could not be written whole is kept.
    int err = errno != 0 ? errno : EIO;
    png_destroy_write_struct(&png, info ? &info : nullptr);
    std::fclose(file);
    remove_file();
    return std::strerror(err);
  }
  png_init_io(png, file);
  // Frames are many: no filter and the fastest deflate make them cheapest to
  // write, at a somewhat larger file.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_compression_level(png, 1);
  png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y) {
    // Rows lie end to end, exactly width pixels apart.
    const uint32_t* in = image.pixels + size_t(y) * image.width;
    for (int x = 0; x < image.width; ++x) {
      // The top byte, alpha, is dropped: 0x00FF8040 is stored as FF, 80, 40.
      row[3 * x] = png_byte(in[x] >> 16);
      row[3 * x + 1] = png_byte(in[x] >> 8);
      row[3 * x + 2] = png_byte(in[x]);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Cleared so that an error found below is not reported with a stale code; EIO stands in if none
  // is set.
  errno = 0;
  if (std::fflush(file) != 0 || std::ferror(file)) {
    int err = errno != 0 ? errno : EIO;
    std::fclose(file);
    remove_file();
    return std::strerror(err);
  }
  // fclose releases the stream even when it fails, so only the file remains to be removed.
  if (std::fclose(file) != 0) {
    int err = errno;
    remove_file();
    return std::strerror(err);
  }
  return "";
}

}  // namespace host
