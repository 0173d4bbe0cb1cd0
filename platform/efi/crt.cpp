// The small C runtime the EFI image needs: the memory functions that the
// compiler emits calls to, the floating-point marker of the Windows
// target, and the pure-virtual trap.
//
// memcpy, memmove and memset carry every screen-sized buffer of the boot
// path (a 1920 x 1080 picture is 8 MiB), so they are written for speed:
// up to 64 bytes with a few possibly overlapping loads and stores, larger
// copies 64 bytes a step with SSE2 (part of x86-64, enabled by UEFI) and
// aligned stores, large fills with rep stosb. Copies do not use rep movsb:
// on some processors (AMD Zen 3 among them) it runs at a tenth of the
// speed when source and destination sit at the same offset in their
// pages, as page-aligned pool buffers do. This file is built with
// -fno-builtin, so the compiler never turns its loops back into calls of
// themselves.
#include <stddef.h>
#include <stdint.h>

namespace {

// Unaligned accesses that may alias anything.
typedef uint16_t U16 __attribute__((may_alias, aligned(1)));
typedef uint32_t U32 __attribute__((may_alias, aligned(1)));
typedef uint64_t U64 __attribute__((may_alias, aligned(1)));
typedef uint64_t V16 __attribute__((vector_size(16), may_alias, aligned(1)));

// memset from this size on uses rep stosb: below it the instruction's
// start-up costs more than a loop of 16-byte stores.
constexpr size_t kStosThreshold = 2048;

inline __attribute__((always_inline)) V16 Load(const uint8_t* p) { return *reinterpret_cast<const V16*>(p); }
inline __attribute__((always_inline)) void Store(uint8_t* p, V16 v) { *reinterpret_cast<V16*>(p) = v; }
// A store to a 16-byte aligned address.
inline __attribute__((always_inline)) void StoreAligned(uint8_t* p, V16 v) {
  *reinterpret_cast<V16 __attribute__((aligned(16)))*>(p) = v;
}

// Copies 16 x k <= n <= 32 x k bytes: k vectors from the start and k from
// the end, all loaded before any is stored, so the ranges may overlap
// (memmove uses it too).
template <int k>
inline __attribute__((always_inline)) void CopyEnds(uint8_t* d, const uint8_t* s, size_t n) {
  V16 head[k], tail[k];
  for (int j = 0; j < k; ++j) {
    head[j] = Load(s + 16 * j);
    tail[j] = Load(s + n - 16 * (j + 1));
  }
  for (int j = 0; j < k; ++j) {
    Store(d + 16 * j, head[j]);
    Store(d + n - 16 * (j + 1), tail[j]);
  }
}

// Copies n <= 256 bytes, the ranges possibly overlapping; the small sizes
// first, as most copies the compiler leaves to memcpy are.
inline __attribute__((always_inline)) void CopySmall(uint8_t* d, const uint8_t* s, size_t n) {
  if (n < 16) {
    if (n >= 8) {
      U64 a = *reinterpret_cast<const U64*>(s);
      U64 b = *reinterpret_cast<const U64*>(s + n - 8);
      *reinterpret_cast<U64*>(d) = a;
      *reinterpret_cast<U64*>(d + n - 8) = b;
    } else if (n >= 4) {
      U32 a = *reinterpret_cast<const U32*>(s);
      U32 b = *reinterpret_cast<const U32*>(s + n - 4);
      *reinterpret_cast<U32*>(d) = a;
      *reinterpret_cast<U32*>(d + n - 4) = b;
    } else if (n >= 2) {
      U16 a = *reinterpret_cast<const U16*>(s);
      U16 b = *reinterpret_cast<const U16*>(s + n - 2);
      *reinterpret_cast<U16*>(d) = a;
      *reinterpret_cast<U16*>(d + n - 2) = b;
    } else if (n == 1) {
      *d = *s;
    }
  } else if (n <= 32) {
    CopyEnds<1>(d, s, n);
  } else if (n <= 64) {
    CopyEnds<2>(d, s, n);
  } else if (n <= 128) {
    CopyEnds<4>(d, s, n);
  } else {
    CopyEnds<8>(d, s, n);
  }
}

// Fills 16 x k <= n <= 32 x k bytes: k vectors at the start, k at the end.
template <int k>
inline __attribute__((always_inline)) void FillEnds(uint8_t* d, V16 v, size_t n) {
  for (int j = 0; j < k; ++j) {
    Store(d + 16 * j, v);
    Store(d + n - 16 * (j + 1), v);
  }
}

// Copies n > 256 bytes forward, 64 bytes a step with the stores aligned.
// The first 16 and the last 64 bytes are loaded before anything is stored
// and stored last, and each step loads before it stores, so a destination
// below an overlapping source is copied correctly too.
inline __attribute__((always_inline)) void CopyForward(uint8_t* d, const uint8_t* s, size_t n) {
  V16 head = Load(s);
  V16 t0 = Load(s + n - 64), t1 = Load(s + n - 48), t2 = Load(s + n - 32), t3 = Load(s + n - 16);
  size_t i = 16 - (reinterpret_cast<uintptr_t>(d) & 15);
  for (; n - i > 64; i += 64) {
    V16 a = Load(s + i), b = Load(s + i + 16), c = Load(s + i + 32), e = Load(s + i + 48);
    StoreAligned(d + i, a);
    StoreAligned(d + i + 16, b);
    StoreAligned(d + i + 32, c);
    StoreAligned(d + i + 48, e);
  }
  Store(d + n - 64, t0);
  Store(d + n - 48, t1);
  Store(d + n - 32, t2);
  Store(d + n - 16, t3);
  Store(d, head);
}

// The same backward (n > 256), for a destination above an overlapping source: the
// first 64 and the last 16 bytes are loaded first and stored last.
inline __attribute__((always_inline)) void CopyBackward(uint8_t* d, const uint8_t* s, size_t n) {
  V16 h0 = Load(s), h1 = Load(s + 16), h2 = Load(s + 32), h3 = Load(s + 48);
  V16 tail = Load(s + n - 16);
  size_t i = n - (reinterpret_cast<uintptr_t>(d + n) & 15);
  for (; i > 64; i -= 64) {
    V16 a = Load(s + i - 64), b = Load(s + i - 48), c = Load(s + i - 32), e = Load(s + i - 16);
    StoreAligned(d + i - 16, e);
    StoreAligned(d + i - 32, c);
    StoreAligned(d + i - 48, b);
    StoreAligned(d + i - 64, a);
  }
  Store(d + n - 16, tail);
  Store(d, h0);
  Store(d + 16, h1);
  Store(d + 32, h2);
  Store(d + 48, h3);
}

}  // namespace

extern "C" {

int _fltused = 0;

void* memcpy(void* dst, const void* src, size_t n) {
  auto* d = static_cast<uint8_t*>(dst);
  auto* s = static_cast<const uint8_t*>(src);
  if (n <= 256)
    CopySmall(d, s, n);
  else
    CopyForward(d, s, n);
  return dst;
}

void* memmove(void* dst, const void* src, size_t n) {
  auto* d = static_cast<uint8_t*>(dst);
  auto* s = static_cast<const uint8_t*>(src);
  if (n <= 256)
    CopySmall(d, s, n);
  else if (d <= s || d >= s + n)  // forward is right unless d starts inside the source
    CopyForward(d, s, n);
  else
    CopyBackward(d, s, n);
  return dst;
}

void* memset(void* dst, int value, size_t n) {
  auto* d = static_cast<uint8_t*>(dst);
  uint8_t byte = static_cast<uint8_t>(value);
  uint64_t word = 0x0101010101010101ull * byte;
  // The small sizes first: most fills the compiler leaves to memset are.
  if (n < 16) {
    if (n >= 8) {
      *reinterpret_cast<U64*>(d) = word;
      *reinterpret_cast<U64*>(d + n - 8) = word;
    } else if (n >= 4) {
      *reinterpret_cast<U32*>(d) = static_cast<uint32_t>(word);
      *reinterpret_cast<U32*>(d + n - 4) = static_cast<uint32_t>(word);
    } else if (n >= 2) {
      *reinterpret_cast<U16*>(d) = static_cast<uint16_t>(word);
      *reinterpret_cast<U16*>(d + n - 2) = static_cast<uint16_t>(word);
    } else if (n == 1) {
      *d = byte;
    }
    return dst;
  }
  V16 v = {word, word};
  if (n <= 32) {
    FillEnds<1>(d, v, n);
  } else if (n <= 64) {
    FillEnds<2>(d, v, n);
  } else if (n <= 128) {
    FillEnds<4>(d, v, n);
  } else if (n <= 256) {
    FillEnds<8>(d, v, n);
  } else if (n < kStosThreshold) {
    // 64 bytes a step with aligned stores; the first 16 and the last 64
    // bytes are stored unaligned.
    Store(d, v);
    size_t i = 16 - (reinterpret_cast<uintptr_t>(d) & 15);
    for (; n - i > 64; i += 64) {
      StoreAligned(d + i, v);
      StoreAligned(d + i + 16, v);
      StoreAligned(d + i + 32, v);
      StoreAligned(d + i + 48, v);
    }
    FillEnds<2>(d + n - 64, v, 64);
  } else {
    __asm__ __volatile__("rep stosb" : "+D"(d), "+c"(n) : "a"(byte) : "memory");
  }
  return dst;
}

int memcmp(const void* a, const void* b, size_t n) {
  auto* x = static_cast<const uint8_t*>(a);
  auto* y = static_cast<const uint8_t*>(b);
  for (; n; --n, ++x, ++y)
    if (*x != *y) return *x < *y ? -1 : 1;
  return 0;
}

// A call through a pure virtual slot is a program fault: stop here.
void _purecall() {
  for (;;) __asm__ __volatile__("hlt");
}

}  // extern "C"
