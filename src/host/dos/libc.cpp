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
