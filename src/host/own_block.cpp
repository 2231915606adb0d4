/*
 * Recognises the build's appended block by its length and FNV-1a digest, and forms overlay names
 * from a digest.
 */
#include "host/own_block.h"

#include <cinttypes>
#include <cstdio>

#include "assets/appended_block.h"
#include "host/common/fnv1a.h"

namespace host {

uint64_t OwnBlockLength() { return uint64_t(kAppendedBlockLength); }

bool IsOwnBlock(const std::vector<uint8_t>& bytes) {
  return bytes.size() + 1 == OwnBlockLength() &&
         Fnv1a(kFnvStart, bytes.data(), bytes.size()) == kAppendedBlockDigest;
}

std::string OverlayName(const std::string& name, uint64_t digest) {
  // A dash, 16 hex digits and the terminator take 18 bytes.
  char key[24];
  std::snprintf(key, sizeof key, "-%016" PRIx64, digest);
  return name + key;
}

}  // namespace host
