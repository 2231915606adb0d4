// The DOS build's double arithmetic without a coprocessor, against the host
// processor's IEEE arithmetic: the same bits for every operand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

// The DOS build's names are the compiler's own helpers; here they get their own.
#define __muldf3 DosMultiply
#define __divdf3 DosDivide
#define __floatsidf DosFromInt
#define __ltdf2 DosLess
#include "host/dos/soft_float.cpp"
#undef __muldf3
#undef __divdf3
#undef __floatsidf
#undef __ltdf2

namespace {

// Comparing bits tells -0.0 from 0.0, which == would call equal.
uint64_t BitsOf(double d) {
  uint64_t b;
  std::memcpy(&b, &d, 8);
  return b;
}

// Any NaN matches any other, since its sign and payload are not compared; x and y serve only the
// failure message.
void ExpectSame(double expected, double actual, double x, double y, const char* what) {
  if (std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(actual)) << what << " " << x << ", " << y;
  } else {
    EXPECT_EQ(BitsOf(expected), BitsOf(actual))
        << what << " " << x << ", " << y << ": " << expected << " vs " << actual;
  }
}

TEST(DosSoftFloat, EdgeValuesGiveTheProcessorsResults) {
  const double inf = std::numeric_limits<double>::infinity();
  const double tiny = std::numeric_limits<double>::denorm_min();
  // Every ordered pair is tried, so the table reaches 0/0, division by zero, overflow (1e308 *
  // 1000) and subnormal operands and results.
  const double values[] = {0.0,  -0.0,  1.0,      -1.0,   3.0,    1000.0,
                           58.0, 0.1,   1e308,    -1e308, 1e-308, 2.2250738585072014e-308,
                           tiny, -tiny, 4.9e-320, inf,    -inf,   std::nan("")};
  for (double x : values) {
    for (double y : values) {
      ExpectSame(x * y, DosMultiply(x, y), x, y, "multiply");
      ExpectSame(x / y, DosDivide(x, y), x, y, "divide");
      bool less = x < y;
      // Only the sign of the result counts. With a NaN on either side x < y is false, so the
      // result must not be negative.
      EXPECT_EQ(less, DosLess(x, y) < 0) << x << " < " << y;
    }
  }
}

TEST(DosSoftFloat, RandomOperandsGiveTheProcessorsResults) {
  std::mt19937_64 random(16);
  for (int i = 0; i < 200000; ++i) {
    uint64_t a = random(), b = random();
    // Exponents near the middle, and now and then anywhere (subnormals, overflow).
    if (i % 4) {
      // Sign and fraction stay random while the exponent becomes -30 to 29, so products and
      // quotients stay normal and the check falls on rounding.
      a = (a & 0x800FFFFFFFFFFFFFULL) | uint64_t(1023 - 30 + random() % 60) << 52;
      b = (b & 0x800FFFFFFFFFFFFFULL) | uint64_t(1023 - 30 + random() % 60) << 52;
    }
    double x, y;
    std::memcpy(&x, &a, 8);
    std::memcpy(&y, &b, 8);
    ExpectSame(x * y, DosMultiply(x, y), x, y, "multiply");
    ExpectSame(x / y, DosDivide(x, y), x, y, "divide");
    if (!std::isnan(x) && !std::isnan(y)) {
      EXPECT_EQ(x < y, DosLess(x, y) < 0) << x << " < " << y;
    }
    int32_t n = int32_t(random());
    ExpectSame(double(n), DosFromInt(n), n, 0, "from int");
    // Stops at the first failing round rather than reporting thousands.
    if (HasFailure()) break;
  }
  // The magnitude of INT32_MIN does not fit an int32_t, and zero has no leading bit to normalise,
  // so both are tried explicitly.
  ExpectSame(-2147483648.0, DosFromInt(INT32_MIN), INT32_MIN, 0, "from int");
  ExpectSame(0.0, DosFromInt(0), 0, 0, "from int");
}

}  // namespace
