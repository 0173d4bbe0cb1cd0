// Memory from the boot-services pool.
//
// Product code allocates only here. Objects are made with
//   T* p = new (fw::kPool) T(args);   ... fw::Delete(p);
// or derive from fw::PoolObject, whose class-level new/delete use the pool,
// so a plain `new T` / `delete p` is pool-backed in both builds. The EFI
// image also routes the global operator new/delete to the pool.
#pragma once

#include <new>
#include <stddef.h>

#include "base/utility.h"

namespace fw {

// Returns null on failure (out of resources or no boot services).
void* PoolAlloc(size_t size);
void* PoolAllocZero(size_t size);
// Reallocates keeping min(oldSize, newSize) bytes; the old block is freed
// only on success.
void* PoolRealloc(void* old, size_t oldSize, size_t newSize);
void PoolFree(void* p);
// Frees and clears the caller's pointer.
template <class T>
inline void PoolFreeAndNull(T*& p) {
  PoolFree(const_cast<void*>(static_cast<const void*>(p)));
  p = nullptr;
}
// Zeroes size bytes, then frees: for buffers that held secrets.
void PoolFreeSecure(void* p, size_t size);

struct PoolTag {};
inline constexpr PoolTag kPool{};

template <class T>
inline void Delete(T* p) {
  if (!p) return;
  p->~T();
  PoolFree(const_cast<void*>(static_cast<const void*>(p)));
}

// Base for classes whose instances live in pool memory.
class PoolObject {
 public:
  static void* operator new(size_t size) noexcept { return PoolAlloc(size); }
  static void* operator new[](size_t size) noexcept { return PoolAlloc(size); }
  static void* operator new(size_t, void* where) noexcept { return where; }
  static void operator delete(void* p) noexcept { PoolFree(p); }
  static void operator delete[](void* p) noexcept { PoolFree(p); }
};

}  // namespace fw

// Pool placement form: `new (fw::kPool) T(...)` gives null on failure and
// then does not run the constructor.
inline void* operator new(size_t size, fw::PoolTag) noexcept { return fw::PoolAlloc(size); }
inline void* operator new[](size_t size, fw::PoolTag) noexcept { return fw::PoolAlloc(size); }
inline void operator delete(void* p, fw::PoolTag) noexcept { fw::PoolFree(p); }
inline void operator delete[](void* p, fw::PoolTag) noexcept { fw::PoolFree(p); }
