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
// A new block of newSize bytes holding min(oldSize, newSize) bytes of the
// old one (when there is one) and zeros after them; the old block is then
// freed. On failure null is returned and the old block stays allocated.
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

// Owns one pool block (bytes, or an array of trivial records; objects with
// destructors go through fw::Delete): the block is freed when the owner
// goes, so a function that returns early on many paths frees nothing by
// hand. Out() frees what is held and gives the address for an
// out-parameter that receives a new block.
template <class T>
class PoolPtr {
 public:
  PoolPtr() = default;
  explicit PoolPtr(T* p) : p_(p) {}
  PoolPtr(const PoolPtr&) = delete;
  PoolPtr& operator=(const PoolPtr&) = delete;
  PoolPtr(PoolPtr&& other) noexcept : p_(other.Release()) {}
  PoolPtr& operator=(PoolPtr&& other) noexcept {
    Reset(other.Release());
    return *this;
  }
  ~PoolPtr() { Reset(); }

  T* Get() const { return p_; }
  T& operator*() const { return *p_; }
  T* operator->() const { return p_; }
  T& operator[](size_t i) const { return p_[i]; }
  explicit operator bool() const { return p_ != nullptr; }

  // Gives the block up: the caller owns it.
  T* Release() {
    T* p = p_;
    p_ = nullptr;
    return p;
  }
  void Reset(T* p = nullptr) {
    PoolFree(const_cast<void*>(static_cast<const void*>(p_)));
    p_ = p;
  }
  T** Out() {
    Reset();
    return &p_;
  }

 private:
  T* p_ = nullptr;
};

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
