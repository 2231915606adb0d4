#include "host/video/pending_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

namespace host {
namespace {

std::string Reason(int code) { return std::strerror(code); }

// A hidden name beside `base` that nothing is likely to have.
std::string HiddenName(const std::string& base) {
  static std::random_device random;
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, ".%08x", unsigned(random()));
  return "." + base + suffix;
}

// Why what is at `path` must not be replaced, or "" when it may be (or
// nothing is there).
std::string Refusal(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT ? "" : Reason(errno);
  if (S_ISDIR(st.st_mode)) return "it is a folder";
  if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return "it is not a file";
  if (st.st_uid != geteuid()) return "it belongs to another user";
  // A link's own permissions mean nothing; it is replaced, never followed.
  if (S_ISREG(st.st_mode) && faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return Reason(errno);
  return "";
}

// The terminal's and the system's requests to end: held back while the new
// file has a hidden name, so that it is at its name or gone when they act.
class HeldSignals {
 public:
  HeldSignals() {
    sigset_t held;
    sigemptyset(&held);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&held, signal);
    pthread_sigmask(SIG_BLOCK, &held, &previous_);
  }
  ~HeldSignals() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

 private:
  sigset_t previous_;
};

}  // namespace

std::unique_ptr<PendingFile> PendingFile::Open(const std::string& path, std::string* error) {
  std::string refusal = Refusal(path);
  if (!refusal.empty()) {
    *error = refusal;
    return nullptr;
  }
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  int folder_fd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd < 0) {
    *error = "cannot make a file in " + folder + ": " + Reason(errno);
    return nullptr;
  }
  // An unnamed file is named through /proc at the end; without /proc, or on
  // a file system that makes none, the new file has a hidden name from the start.
  int fd = openat(folder_fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (fd >= 0 && access(("/proc/self/fd/" + std::to_string(fd)).c_str(), F_OK) != 0) {
    close(fd);
    fd = -1;
    errno = EOPNOTSUPP;
  }
  if (fd >= 0) return std::unique_ptr<PendingFile>(new PendingFile(folder_fd, fd, base, ""));
  if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string hidden = HiddenName(base);
      fd = openat(folder_fd, hidden.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
      if (fd >= 0) return std::unique_ptr<PendingFile>(new PendingFile(folder_fd, fd, base, hidden));
      if (errno != EEXIST) break;
    }
  }
  *error = "cannot make a file in " + folder + ": " + Reason(errno);
  close(folder_fd);
  return nullptr;
}

PendingFile::PendingFile(int folder, int fd, std::string base, std::string hidden)
    : folder_(folder), fd_(fd), base_(std::move(base)), hidden_(std::move(hidden)) {}

PendingFile::~PendingFile() {
  if (fd_ >= 0) close(fd_);
  if (!committed_ && !hidden_.empty()) unlinkat(folder_, hidden_.c_str(), 0);
  close(folder_);
}

std::string PendingFile::Commit() {
  // On the disk before it replaces anything, so that a crash cannot leave
  // an empty file where the old one was.
  if (fsync(fd_) != 0) return Reason(errno);
  HeldSignals held;
  if (hidden_.empty()) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    for (int attempt = 0; attempt < 100 && hidden_.empty(); ++attempt) {
      std::string hidden = HiddenName(base_);
      if (linkat(AT_FDCWD, self.c_str(), folder_, hidden.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        hidden_ = hidden;
      } else if (errno != EEXIST) {
        return "cannot give the file a name: " + Reason(errno);
      }
    }
    if (hidden_.empty()) return "cannot give the file a name: " + Reason(EEXIST);
  }
  if (renameat(folder_, hidden_.c_str(), folder_, base_.c_str()) != 0) {
    std::string reason = "cannot put the file at its name: " + Reason(errno);
    unlinkat(folder_, hidden_.c_str(), 0);
    hidden_.clear();
    return reason;
  }
  committed_ = true;
  close(fd_);
  fd_ = -1;
  return "";
}

}  // namespace host
