// FNV-1a, 64 bits: the digest the build gives the appended block, and that
// the host takes of its own executable to name its overlay.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host {

constexpr uint64_t kFnvStart = 14695981039346656037ull;

// `digest` carried on over `count` more bytes.
inline uint64_t Fnv1a(uint64_t digest, const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) digest = (digest ^ bytes[i]) * 1099511628211ull;
  return digest;
}

}  // namespace host
