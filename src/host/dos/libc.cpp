// The C library functions the program and the kit use, by the processor's
// string instructions. A 386 takes 4 clocks a repeat of REP MOVS or REP STOS
// whatever the element's size, so the copies and fills go by doublewords and
// only the last one to three bytes by bytes.
#include <cstddef>
#include <cstdint>

extern "C" {

void* memcpy(void* to, const void* from, size_t count) {
  void* result = to;
  size_t words = count >> 2, bytes = count & 3;
  asm volatile("cld; rep movsl; mov %3, %2; rep movsb"
               : "+D"(to), "+S"(from), "+c"(words)
               : "r"(bytes)
               : "memory");
  return result;
}

// Backwards the last one to three bytes go first, then the doublewords from
// the one that ends where they began: each MOVS reads its element before it
// writes, so either direction is safe for blocks that overlap.
void* memmove(void* to, const void* from, size_t count) {
  void* result = to;
  if (to <= from || static_cast<const char*>(from) + count <= to) return memcpy(to, from, count);
  char* t = static_cast<char*>(to) + count - 1;
  const char* f = static_cast<const char*>(from) + count - 1;
  size_t bytes = count & 3, words = count >> 2;
  asm volatile("std; rep movsb; sub $3, %0; sub $3, %1; mov %3, %2; rep movsl; cld"
               : "+D"(t), "+S"(f), "+c"(bytes)
               : "r"(words)
               : "memory");
  return result;
}

void* memset(void* to, int value, size_t count) {
  void* result = to;
  uint32_t pattern = uint32_t(uint8_t(value)) * 0x01010101u;
  size_t words = count >> 2, bytes = count & 3;
  asm volatile("cld; rep stosl; mov %3, %1; rep stosb"
               : "+D"(to), "+c"(words)
               : "a"(pattern), "r"(bytes)
               : "memory");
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
