// The DOS build's 64-bit division and its block copies and fills, against
// the host's own division and a byte-by-byte copy through a temporary.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#if defined(__i386__) || defined(__x86_64__)

// The DOS build's names are the compiler's and the C library's; here they get their own.
#define __udivmoddi4 DosDivideModUnsigned
#define __udivdi3 DosDivideUnsigned
#define __umoddi3 DosModUnsigned
#define __divdi3 DosDivideSigned
#define __moddi3 DosModSigned
#include "host/dos/division.cpp"
#undef __udivmoddi4
#undef __udivdi3
#undef __umoddi3
#undef __divdi3
#undef __moddi3

#define memcpy DosMemcpy
#define memmove DosMemmove
#define memset DosMemset
#define memcmp DosMemcmp
#define strlen DosStrlen
#define strncpy DosStrncpy
#include "host/dos/libc.cpp"
#undef memcpy
#undef memmove
#undef memset
#undef memcmp
#undef strlen
#undef strncpy

namespace {

// Operands around every boundary of the two DIVs: a zero high word, a high
// word at or above a small divisor, divisors just below, at and above 2^32,
// top bits set.
const uint64_t kEdges[] = {0,
                           1,
                           2,
                           3,
                           7,
                           10,
                           0x7FFF'FFFF,
                           0x8000'0000,
                           0xFFFF'FFFE,
                           0xFFFF'FFFF,
                           0x1'0000'0000,
                           0x1'0000'0001,
                           0x1'FFFF'FFFF,
                           0x2'0000'0000,
                           0x1234'5678'9ABC'DEF0,
                           0x7FFF'FFFF'FFFF'FFFF,
                           0x8000'0000'0000'0000,
                           0x8000'0000'0000'0001,
                           0xFFFF'FFFF'0000'0000,
                           0xFFFF'FFFF'FFFF'FFFE,
                           0xFFFF'FFFF'FFFF'FFFF};

std::vector<std::pair<uint64_t, uint64_t>> OperandPairs() {
  std::vector<std::pair<uint64_t, uint64_t>> pairs;
  for (uint64_t n : kEdges)
    for (uint64_t d : kEdges) pairs.push_back({n, d});
  // Random operands of every pair of bit lengths, and each near a multiple.
  std::mt19937_64 random(1993);
  for (int n_bits = 1; n_bits <= 64; ++n_bits) {
    for (int d_bits = 1; d_bits <= 64; ++d_bits) {
      for (int i = 0; i < 8; ++i) {
        uint64_t n = random() >> (64 - n_bits), d = random() >> (64 - d_bits);
        pairs.push_back({n, d});
        if (d != 0) {
          uint64_t multiple = n / d * d;
          pairs.push_back({multiple, d});
          pairs.push_back({multiple - 1, d});
        }
      }
    }
  }
  return pairs;
}

TEST(DosRuntimeHelpers, DivisionGivesTheHostsQuotientsAndRemainders) {
  for (auto [n, d] : OperandPairs()) {
    if (d == 0) continue;
    SCOPED_TRACE(testing::Message() << std::hex << n << " / " << d);
    ASSERT_EQ(n / d, DosDivideUnsigned(n, d));
    ASSERT_EQ(n % d, DosModUnsigned(n, d));
    unsigned long long remainder = ~0ULL;
    ASSERT_EQ(n / d, DosDivideModUnsigned(n, d, &remainder));
    ASSERT_EQ(n % d, remainder);
    // The same magnitudes with each sign: truncated towards zero, the
    // remainder with the dividend's sign.
    for (int signs = 0; signs < 4; ++signs) {
      int64_t sn = signs & 1 ? int64_t(0 - n) : int64_t(n), sd = signs & 2 ? int64_t(0 - d) : int64_t(d);
      if (sn == INT64_MIN && sd == -1) continue;  // the quotient does not fit
      ASSERT_EQ(sn / sd, DosDivideSigned(sn, sd)) << std::dec << sn << " / " << sd;
      ASSERT_EQ(sn % sd, DosModSigned(sn, sd)) << std::dec << sn << " % " << sd;
    }
  }
}

// Every length to 40 bytes from every alignment, and blocks that overlap by
// every distance to 9 bytes in both directions: the result is what a copy
// through a temporary gives, and no byte beside the destination changes.
TEST(DosRuntimeHelpers, CopiesAndFillsGiveTheBytesOfAPlainLoop) {
  constexpr size_t kBuffer = 128;
  constexpr size_t kBase = 40;
  for (size_t length = 0; length <= 40; ++length) {
    for (int align = 0; align < 4; ++align) {
      for (int distance = -9; distance <= 9; ++distance) {
        SCOPED_TRACE(testing::Message()
                     << "length " << length << ", alignment " << align << ", distance " << distance);
        uint8_t start[kBuffer];
        for (size_t i = 0; i < kBuffer; ++i) start[i] = uint8_t(i * 7 + 1);
        const size_t from = kBase + align, to = from + distance;
        uint8_t expected[kBuffer], through[kBuffer];
        std::memcpy(expected, start, kBuffer);
        for (size_t i = 0; i < length; ++i) through[i] = start[from + i];
        for (size_t i = 0; i < length; ++i) expected[to + i] = through[i];

        uint8_t moved[kBuffer];
        std::memcpy(moved, start, kBuffer);
        ASSERT_EQ(moved + to, DosMemmove(moved + to, moved + from, length));
        ASSERT_EQ(0, std::memcmp(expected, moved, kBuffer)) << "memmove";

        // memcpy: apart, from the same alignments into a second buffer.
        uint8_t copied[kBuffer];
        std::memset(copied, 0xEE, kBuffer);
        uint8_t copy_expected[kBuffer];
        std::memset(copy_expected, 0xEE, kBuffer);
        std::memcpy(copy_expected + to, start + from, length);
        ASSERT_EQ(copied + to, DosMemcpy(copied + to, start + from, length));
        ASSERT_EQ(0, std::memcmp(copy_expected, copied, kBuffer)) << "memcpy";
      }
      // Only the value's low byte fills.
      for (int value : {0, 0x80, 0xFF, -1, 0x1A5}) {
        uint8_t filled[kBuffer], fill_expected[kBuffer];
        for (size_t i = 0; i < kBuffer; ++i) filled[i] = fill_expected[i] = uint8_t(i);
        for (size_t i = 0; i < length; ++i) fill_expected[kBase + align + i] = uint8_t(value);
        ASSERT_EQ(filled + kBase + align, DosMemset(filled + kBase + align, value, length));
        ASSERT_EQ(0, std::memcmp(fill_expected, filled, kBuffer)) << "memset " << value << ", " << length;
      }
    }
  }
}

}  // namespace

#endif
