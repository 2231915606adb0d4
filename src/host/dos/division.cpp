// 64-bit division, which the compiler leaves to the run-time on a 32-bit
// processor, done with the processor's own 32-bit DIV. DIV divides EDX:EAX
// by a 32-bit divisor into a 32-bit quotient (EAX) and remainder (EDX), and
// faults unless EDX is below the divisor. So a divisor below 2^32 takes one
// DIV, or two when the dividend's high word reaches it (the high word's
// quotient first, its remainder then the high word of the second). A larger
// divisor leaves a quotient below 2^32: both are shifted until the divisor's
// top bit is bit 63, one DIV by its high word then gives the quotient or one
// more than it, and the remainder's multiplication tells which.
#include <cstdint>

namespace {

// (high:low) / divisor, high below divisor.
inline uint32_t Divide(uint32_t high, uint32_t low, uint32_t divisor, uint32_t& remainder) {
  uint32_t quotient;
  asm("divl %4" : "=a"(quotient), "=d"(remainder) : "a"(low), "d"(high), "rm"(divisor) : "cc");
  return quotient;
}

uint64_t DivideUnsigned(uint64_t n, uint64_t d, uint64_t& remainder) {
  const uint32_t n_high = uint32_t(n >> 32), d_high = uint32_t(d >> 32);
  if (d_high == 0) {
    const uint32_t divisor = uint32_t(d);
    uint32_t q_high = 0, high = n_high, r;
    if (high >= divisor) q_high = Divide(0, high, divisor, high);
    uint32_t q_low = Divide(high, uint32_t(n), divisor, r);
    remainder = r;
    return uint64_t(q_high) << 32 | q_low;
  }
  // The dividend goes one bit right as well, so that its high word stays
  // below the divisor's (at least 2^31). The quotient of the pair, shifted
  // back, is n / d or one more; one taken off makes it n / d or one less,
  // which the remainder tells.
  const int shift = __builtin_clz(d_high);  // BSR: 0..31
  const uint32_t top = uint32_t((d << shift) >> 32);
  const uint64_t half = n >> 1;
  uint32_t unused;
  uint32_t q = Divide(uint32_t(half >> 32), uint32_t(half), top, unused);
  q = uint32_t((uint64_t(q) << shift) >> 31);
  if (q != 0) --q;
  uint64_t r = n - uint64_t(q) * d;
  if (r >= d) {
    ++q;
    r -= d;
  }
  remainder = r;
  return q;
}

uint64_t Magnitude(int64_t value) { return value < 0 ? 0 - uint64_t(value) : uint64_t(value); }

}  // namespace

extern "C" {

unsigned long long __udivmoddi4(unsigned long long n, unsigned long long d, unsigned long long* remainder) {
  uint64_t r;
  uint64_t q = DivideUnsigned(n, d, r);
  if (remainder) *remainder = r;
  return q;
}

unsigned long long __udivdi3(unsigned long long n, unsigned long long d) {
  uint64_t r;
  return DivideUnsigned(n, d, r);
}

unsigned long long __umoddi3(unsigned long long n, unsigned long long d) {
  uint64_t r;
  DivideUnsigned(n, d, r);
  return r;
}

// The quotient is truncated towards zero and the remainder takes the
// dividend's sign, as C++'s / and % are defined.
long long __divdi3(long long n, long long d) {
  uint64_t r;
  uint64_t q = DivideUnsigned(Magnitude(n), Magnitude(d), r);
  return (n < 0) != (d < 0) ? int64_t(0 - q) : int64_t(q);
}

long long __moddi3(long long n, long long d) {
  uint64_t r;
  DivideUnsigned(Magnitude(n), Magnitude(d), r);
  return n < 0 ? int64_t(0 - r) : int64_t(r);
}

}  // extern "C"
