// The string functions of the image's C runtime, for the C libraries
// compiled into the image (FreeType, libpng, zlib). memcpy, memmove,
// memset and memcmp are in crt.cpp with the compiler's own needs.
#include <stddef.h>
#include <string.h>

extern "C" {

// Only the low byte of c counts: 0x141 finds 0x41. With n zero, nothing is read.
void* memchr(const void* p, int c, size_t n) {
  auto* s = static_cast<const unsigned char*>(p);
  for (; n; --n, ++s)
    if (*s == static_cast<unsigned char>(c)) return const_cast<unsigned char*>(s);
  return nullptr;
}

size_t strlen(const char* s) {
  const char* e = s;
  while (*e) ++e;
  return static_cast<size_t>(e - s);
}

int strcmp(const char* a, const char* b) {
  for (; *a && *a == *b; ++a, ++b) {
  }
  // Unsigned, so that bytes from 0x80 up sort after ASCII: 0x80 against 'a' gives 128 - 97 = 31.
  return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
}

int strncmp(const char* a, const char* b, size_t n) {
  for (; n; --n, ++a, ++b) {
    if (*a != *b) return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
    // Both strings end here; going on would read past their terminators.
    if (!*a) return 0;
  }
  return 0;
}

char* strcpy(char* dst, const char* src) {
  char* d = dst;
  while ((*d++ = *src++)) {
  }
  return dst;
}

char* strncpy(char* dst, const char* src, size_t n) {
  size_t i = 0;
  for (; i < n && src[i]; ++i) dst[i] = src[i];
  // Zeros fill the rest: "ab" with n = 4 gives a, b, 0, 0. With n = 2 no terminator is written.
  for (; i < n; ++i) dst[i] = 0;
  return dst;
}

char* strcat(char* dst, const char* src) {
  strcpy(dst + strlen(dst), src);
  return dst;
}

char* strchr(const char* s, int c) {
  for (;; ++s) {
    // Tested before the end check, so that a c of 0 finds the terminator.
    if (*s == static_cast<char>(c)) return const_cast<char*>(s);
    if (!*s) return nullptr;
  }
}

char* strrchr(const char* s, int c) {
  const char* last = nullptr;
  for (;; ++s) {
    if (*s == static_cast<char>(c)) last = s;
    if (!*s) return const_cast<char*>(last);
  }
}

char* strstr(const char* haystack, const char* needle) {
  size_t n = strlen(needle);
  if (!n) return const_cast<char*>(haystack);
  // strncmp stops at the haystack's terminator, so a needle longer than what remains is not read
  // past it.
  for (; *haystack; ++haystack)
    if (*haystack == *needle && !strncmp(haystack, needle, n)) return const_cast<char*>(haystack);
  return nullptr;
}

}  // extern "C"
