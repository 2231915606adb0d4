// The C library functions the program and the kit use, by the processor's
// string instructions.
#include <cstddef>

extern "C" {

void* memcpy(void* to, const void* from, size_t count) {
  void* result = to;
  asm volatile("cld; rep movsb" : "+D"(to), "+S"(from), "+c"(count) : : "memory");
  return result;
}

void* memmove(void* to, const void* from, size_t count) {
  void* result = to;
  if (to <= from || static_cast<const char*>(from) + count <= to) return memcpy(to, from, count);
  char* t = static_cast<char*>(to) + count - 1;
  const char* f = static_cast<const char*>(from) + count - 1;
  asm volatile("std; rep movsb; cld" : "+D"(t), "+S"(f), "+c"(count) : : "memory");
  return result;
}

void* memset(void* to, int value, size_t count) {
  void* result = to;
  asm volatile("cld; rep stosb" : "+D"(to), "+c"(count) : "a"(value) : "memory");
  return result;
}

int memcmp(const void* a, const void* b, size_t count) {
  const unsigned char* x = static_cast<const unsigned char*>(a);
  const unsigned char* y = static_cast<const unsigned char*>(b);
  for (size_t i = 0; i < count; ++i) {
    if (x[i] != y[i]) return x[i] - y[i];
  }
  return 0;
}

size_t strlen(const char* text) {
  const char* end = text;
  while (*end) ++end;
  return size_t(end - text);
}

char* strncpy(char* to, const char* from, size_t count) {
  size_t i = 0;
  for (; i < count && from[i]; ++i) to[i] = from[i];
  for (; i < count; ++i) to[i] = 0;
  return to;
}

}  // extern "C"

// 64-bit division, which the 32-bit processor does not have: shift and
// subtract, one quotient bit a step.
extern "C" {

unsigned long long __udivmoddi4(unsigned long long n, unsigned long long d, unsigned long long* remainder) {
  unsigned long long q = 0, r = 0;
  for (int bit = 63; bit >= 0; --bit) {
    r = (r << 1) | ((n >> bit) & 1);
    if (r >= d) {
      r -= d;
      q |= 1ULL << bit;
    }
  }
  if (remainder) *remainder = r;
  return q;
}

unsigned long long __udivdi3(unsigned long long n, unsigned long long d) {
  return __udivmoddi4(n, d, nullptr);
}

unsigned long long __umoddi3(unsigned long long n, unsigned long long d) {
  unsigned long long r;
  __udivmoddi4(n, d, &r);
  return r;
}

long long __divdi3(long long n, long long d) {
  bool negative = (n < 0) != (d < 0);
  unsigned long long q = __udivmoddi4(n < 0 ? 0ULL - n : n, d < 0 ? 0ULL - d : d, nullptr);
  return negative ? -(long long)q : (long long)q;
}

long long __moddi3(long long n, long long d) {
  unsigned long long r;
  __udivmoddi4(n < 0 ? 0ULL - n : n, d < 0 ? 0ULL - d : d, &r);
  return n < 0 ? -(long long)r : (long long)r;
}

}  // extern "C"
