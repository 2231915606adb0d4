// The host's monotonic clock, for backends on the real clock and for
// progress lines: nanoseconds that never go back, whatever the wall clock does.
#pragma once

#include <chrono>
#include <cstdint>

namespace host {

inline int64_t MonotonicNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace host
