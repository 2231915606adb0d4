// A video's new file: made beside its name and put at the name only once it
// is whole, so that a recording that fails or is stopped leaves whatever was
// at the name as it was and nothing beside it. Where the file system allows
// it the new file has no name until then (O_TMPFILE), so that not even a
// killed process leaves one; elsewhere it is a hidden name in the same
// folder, removed on every failure.
#pragma once

#include <memory>
#include <string>

namespace host {

class PendingFile {
 public:
  // Looks at what is at `path` and makes the new file (mode 0666 less the
  // umask). An existing name is refused, with nothing made, when it is not
  // the user's own regular file or symbolic link, or a file the user may not
  // write; a link is replaced, never written through. On failure returns
  // nothing and sets `error` to the reason.
  static std::unique_ptr<PendingFile> Open(const std::string& path, std::string* error);
  // Unless committed, the new file goes and the name keeps what it had.
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // The new file, open for reading and writing.
  int fd() const { return fd_; }

  // Puts the written file at the name in one step, replacing what was there.
  // Returns "" or the reason; after a failure the new file is gone.
  std::string Commit();

 private:
  PendingFile(int folder, int fd, std::string base, std::string hidden);

  int folder_;          // the folder of the name
  int fd_;              // the new file
  std::string base_;    // the name in its folder
  std::string hidden_;  // the new file's hidden name; empty while it has none
  bool committed_ = false;
};

}  // namespace host
