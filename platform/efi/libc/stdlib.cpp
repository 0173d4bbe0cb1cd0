// Allocation, sorting and number conversion of the image's C runtime.
// malloc and its kin take their memory from the boot-services pool; each
// block keeps its size in front of it, so that realloc can copy it.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "base/pool.h"
#include "base/utility.h"

namespace {

// The size sits in the 16 bytes before the caller's block, which keeps the
// pool's alignment.
constexpr size_t kHeader = 16;

size_t BlockSize(void* p) { return *reinterpret_cast<size_t*>(static_cast<uint8_t*>(p) - kHeader); }

void SwapBytes(uint8_t* a, uint8_t* b, size_t n) {
  while (n--) fw::Swap(*a++, *b++);
}

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

}  // namespace

extern "C" {

void* malloc(size_t size) {
  size_t total;
  if (!fw::CheckedAdd(size, kHeader, &total)) return nullptr;
  auto* p = static_cast<uint8_t*>(fw::PoolAlloc(total));
  if (!p) return nullptr;
  *reinterpret_cast<size_t*>(p) = size;
  return p + kHeader;
}

void* calloc(size_t count, size_t size) {
  size_t total;
  if (!fw::CheckedMul(count, size, &total)) return nullptr;
  void* p = malloc(total);
  if (p) memset(p, 0, total);
  return p;
}

void free(void* p) {
  if (p) fw::PoolFree(static_cast<uint8_t*>(p) - kHeader);
}

void* realloc(void* p, size_t size) {
  if (!p) return malloc(size);
  void* fresh = malloc(size);
  if (!fresh) return nullptr;
  size_t old = BlockSize(p);
  memcpy(fresh, p, old < size ? old : size);
  free(p);
  return fresh;
}

// Heap sort: no recursion and no scratch memory, and the libraries sort only
// short tables.
void qsort(void* base, size_t count, size_t size, int (*compare)(const void*, const void*)) {
  auto* a = static_cast<uint8_t*>(base);
  auto at = [&](size_t i) { return a + i * size; };
  auto sift = [&](size_t root, size_t end) {
    for (;;) {
      size_t child = 2 * root + 1;
      if (child >= end) return;
      if (child + 1 < end && compare(at(child), at(child + 1)) < 0) ++child;
      if (compare(at(root), at(child)) >= 0) return;
      SwapBytes(at(root), at(child), size);
      root = child;
    }
  };
  if (count < 2) return;
  for (size_t i = count / 2; i-- > 0;) sift(i, count);
  for (size_t end = count - 1; end > 0; --end) {
    SwapBytes(at(0), at(end), size);
    sift(0, end);
  }
}

int abs(int v) { return v < 0 ? -v : v; }
long labs(long v) { return v < 0 ? -v : v; }

unsigned long strtoul(const char* s, char** end, int base) {
  const char* p = s;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  if ((base == 0 || base == 16) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    p += 2;
    base = 16;
  } else if (base == 0) {
    base = *p == '0' ? 8 : 10;
  }
  unsigned long v = 0;
  const char* digits = p;
  for (int d; (d = DigitValue(*p)) < base; ++p)
    v = v * static_cast<unsigned long>(base) + static_cast<unsigned long>(d);
  if (end) *end = const_cast<char*>(p == digits ? s : p);
  return negative ? 0 - v : v;
}

long strtol(const char* s, char** end, int base) { return static_cast<long>(strtoul(s, end, base)); }
long atol(const char* s) { return strtol(s, nullptr, 10); }
int atoi(const char* s) { return static_cast<int>(strtol(s, nullptr, 10)); }

char* getenv(const char*) { return nullptr; }

void abort(void) {
  for (;;) __asm__ __volatile__("cli; hlt");
}

}  // extern "C"
