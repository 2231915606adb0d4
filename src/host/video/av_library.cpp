/*
 * Opens FFmpeg's libraries with dlopen and fills a table of function pointers for callers to use
 * in place of linked calls. The first request does the loading and its outcome, good or bad, is
 * kept, so a failed load is not tried again. The table is handed out only when all the libraries
 * opened and all the names were found.
 */
#include "host/video/av_library.h"

#include <dlfcn.h>

#include <iterator>

namespace host {
namespace {

// The sonames of the libraries the build was made against, as CMake read
// them from the libraries it found (with INTRO_AV_PACKAGES, their packages).
constexpr const char* kSonames[] = {INTRO_AVFORMAT_SONAME, INTRO_AVCODEC_SONAME, INTRO_AVUTIL_SONAME};

struct Loaded {
  AvLibrary library{};
  std::string failure;
};

Loaded Load() {
  Loaded loaded;
  void* handles[std::size(kSonames)];
  for (size_t i = 0; i < std::size(kSonames); ++i) {
    handles[i] = dlopen(kSonames[i], RTLD_NOW | RTLD_LOCAL);
    if (!handles[i]) {
      loaded.failure = dlerror();
      return loaded;
    }
  }
  auto find = [&](const char* name) -> void* {
    for (void* handle : handles) {
      if (void* function = dlsym(handle, name)) return function;
    }
    // Only the first missing name is reported; later lookups still run but leave the message
    // alone.
    if (loaded.failure.empty()) loaded.failure = std::string("they lack ") + name;
    return nullptr;
  };
#define INTRO_AV_FIND(name) loaded.library.name = reinterpret_cast<decltype(&::name)>(find(#name));
  INTRO_AV_FUNCTIONS(INTRO_AV_FIND)
#undef INTRO_AV_FIND
  return loaded;
}

}  // namespace

const AvLibrary* LoadAvLibrary(std::string* error) {
  static const Loaded loaded = Load();
  if (loaded.failure.empty()) return &loaded.library;
  *error = "recording a video needs " INTRO_AVFORMAT_SONAME ", " INTRO_AVCODEC_SONAME
           " and " INTRO_AVUTIL_SONAME " (" +
           loaded.failure + "): install " INTRO_AV_PACKAGES;
  return nullptr;
}

}  // namespace host
