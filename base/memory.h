// Byte-level memory helpers. They compile to the compiler's builtins; the
// EFI image supplies memcpy/memset/memmove/memcmp itself.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace fw {

inline void MemCopy(void* dst, const void* src, size_t n) { __builtin_memcpy(dst, src, n); }
inline void MemMove(void* dst, const void* src, size_t n) { __builtin_memmove(dst, src, n); }
inline void MemSet(void* dst, uint8_t value, size_t n) { __builtin_memset(dst, value, n); }
inline void MemZero(void* dst, size_t n) { __builtin_memset(dst, 0, n); }
inline int MemCompare(const void* a, const void* b, size_t n) { return __builtin_memcmp(a, b, n); }

// Zeroes memory in a way the optimiser may not drop (secrets before free).
inline void SecureZero(void* dst, size_t n) {
  volatile uint8_t* p = static_cast<volatile uint8_t*>(dst);
  while (n--) *p++ = 0;
}

// Unaligned little-endian loads and stores for packed firmware records.
template <class T>
inline T LoadUnaligned(const void* p) {
  T v;
  __builtin_memcpy(&v, p, sizeof(T));
  return v;
}
template <class T>
inline void StoreUnaligned(void* p, T v) {
  __builtin_memcpy(p, &v, sizeof(T));
}

}  // namespace fw
