// Double-precision arithmetic without a coprocessor: the program's one use
// of floating point (the hold's seconds) must run on a 386SX without a 387,
// so the build passes doubles to these instead of emitting 387 instructions.
// IEEE 754 binary64, round to nearest even, subnormals kept.
#include <cstdint>

namespace {
constexpr int kBias = 1023;
constexpr uint64_t kHidden = 1ULL << 52, kMantissa = kHidden - 1;
constexpr uint64_t kSign = 1ULL << 63, kInfinity = 0x7FFULL << 52, kQuietNan = 0x7FF8ULL << 48;

uint64_t Bits(double d) {
  uint64_t b;
  __builtin_memcpy(&b, &d, 8);
  return b;
}
double Double(uint64_t b) {
  double d;
  __builtin_memcpy(&d, &b, 8);
  return d;
}
bool IsNan(uint64_t b) { return (b & ~kSign) > kInfinity; }

// A finite non-zero value as mantissa (bit 52 set) and unbiased exponent.
void Unpack(uint64_t b, uint64_t& mantissa, int& exponent) {
  int biased = int((b >> 52) & 0x7FF);
  mantissa = b & kMantissa;
  if (biased == 0) {  // subnormal: normalise
    exponent = 1 - kBias;
    while (!(mantissa & kHidden)) {
      mantissa <<= 1;
      --exponent;
    }
  } else {
    mantissa |= kHidden;
    exponent = biased - kBias;
  }
}

// Packs mantissa * 2^(exponent - 52 - 3): `mantissa` carries 3 bits below the
// result's last (guard, round, sticky) and its top bit at 55 or below.
uint64_t Pack(uint64_t sign, uint64_t mantissa, int exponent) {
  while (mantissa >= (kHidden << 4)) {
    mantissa = (mantissa >> 1) | (mantissa & 1);
    ++exponent;
  }
  while (mantissa < (kHidden << 3)) {
    mantissa <<= 1;
    --exponent;
  }
  int biased = exponent + kBias;
  if (biased <= 0) {  // subnormal: shift down, keeping the sticky bit
    int shift = 1 - biased;
    if (shift > 60) shift = 60;
    uint64_t lost = mantissa & ((1ULL << shift) - 1);
    mantissa = (mantissa >> shift) | (lost != 0);
    biased = 0;
  }
  uint64_t low = mantissa & 7;
  mantissa >>= 3;
  if (low > 4 || (low == 4 && (mantissa & 1))) ++mantissa;
  if (biased == 0) return sign | mantissa;  // a carry into bit 52 makes it the smallest normal
  if (mantissa & (kHidden << 1)) {
    mantissa >>= 1;
    ++biased;
  }
  if (biased >= 0x7FF) return sign | kInfinity;
  return sign | uint64_t(biased) << 52 | (mantissa & kMantissa);
}

// The high 64 bits of a 128-bit product, with the low ones folded into bit 0.
uint64_t MultiplyHigh(uint64_t a, uint64_t b, int shift) {
  uint64_t al = uint32_t(a), ah = a >> 32, bl = uint32_t(b), bh = b >> 32;
  uint64_t ll = al * bl, lh = al * bh, hl = ah * bl, hh = ah * bh;
  uint64_t middle = (ll >> 32) + uint32_t(lh) + uint32_t(hl);
  uint64_t high = hh + (lh >> 32) + (hl >> 32) + (middle >> 32);
  uint64_t low = (middle << 32) | uint32_t(ll);
  uint64_t result = (high << (64 - shift)) | (low >> shift);
  return result | ((low << (64 - shift)) != 0);
}
}  // namespace

extern "C" {

double __muldf3(double x, double y) {
  uint64_t a = Bits(x), b = Bits(y), sign = (a ^ b) & kSign;
  if (IsNan(a) || IsNan(b)) return Double(kQuietNan);
  bool a_zero = !(a & ~kSign), b_zero = !(b & ~kSign);
  bool a_inf = (a & ~kSign) == kInfinity, b_inf = (b & ~kSign) == kInfinity;
  if (a_inf || b_inf) return Double((a_zero || b_zero) ? kQuietNan : sign | kInfinity);
  if (a_zero || b_zero) return Double(sign);
  uint64_t ma, mb;
  int ea, eb;
  Unpack(a, ma, ea);
  Unpack(b, mb, eb);
  // 53 x 53 bits give 105 or 106; keep 56 of them.
  return Double(Pack(sign, MultiplyHigh(ma, mb, 49), ea + eb));
}

double __divdf3(double x, double y) {
  uint64_t a = Bits(x), b = Bits(y), sign = (a ^ b) & kSign;
  if (IsNan(a) || IsNan(b)) return Double(kQuietNan);
  bool a_zero = !(a & ~kSign), b_zero = !(b & ~kSign);
  bool a_inf = (a & ~kSign) == kInfinity, b_inf = (b & ~kSign) == kInfinity;
  if ((a_inf && b_inf) || (a_zero && b_zero)) return Double(kQuietNan);
  if (a_inf || b_zero) return Double(sign | kInfinity);
  if (a_zero || b_inf) return Double(sign);
  uint64_t ma, mb;
  int ea, eb;
  Unpack(a, ma, ea);
  Unpack(b, mb, eb);
  // 56 quotient bits by long division, the remainder as the sticky bit.
  uint64_t quotient = 0, remainder = ma;
  for (int i = 0; i < 56; ++i) {
    quotient <<= 1;
    if (remainder >= mb) {
      remainder -= mb;
      quotient |= 1;
    }
    remainder <<= 1;
  }
  quotient |= remainder != 0;
  return Double(Pack(sign, quotient, ea - eb));
}

double __floatsidf(int32_t value) {
  if (value == 0) return Double(0);
  uint64_t sign = value < 0 ? kSign : 0;
  uint64_t magnitude = value < 0 ? 0ULL - uint64_t(int64_t(value)) : uint64_t(value);
  return Double(Pack(sign, magnitude << 3, 52));
}

// Below zero when x < y; 1 when either is not a number.
int __ltdf2(double x, double y) {
  uint64_t a = Bits(x), b = Bits(y);
  if (IsNan(a) || IsNan(b)) return 1;
  if (!((a | b) & ~kSign)) return 0;  // +0 and -0
  // Signed magnitudes ordered as integers: negative values reversed.
  int64_t ka = (a & kSign) ? -int64_t(a & ~kSign) : int64_t(a);
  int64_t kb = (b & kSign) ? -int64_t(b & ~kSign) : int64_t(b);
  return ka < kb ? -1 : ka > kb ? 1 : 0;
}

}  // extern "C"
