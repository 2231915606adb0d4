// The page's virtual disk keeps no extended attributes, and Emscripten's C
// library declares the calls without giving them: each says so (ENOTSUP), as
// a Linux file system without attributes would, and the machine's disk
// copies and checks nothing.
#include <sys/xattr.h>

#include <cerrno>

extern "C" {

ssize_t flistxattr(int, char*, size_t) {
  errno = ENOTSUP;
  return -1;
}

ssize_t fgetxattr(int, const char*, void*, size_t) {
  errno = ENOTSUP;
  return -1;
}

int fsetxattr(int, const char*, const void*, size_t, int) {
  errno = ENOTSUP;
  return -1;
}
}
