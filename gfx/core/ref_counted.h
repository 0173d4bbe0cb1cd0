// Intrusive reference counting for the kit's shared objects (pixels,
// typefaces, filters, shaders, streams). An object starts with one
// reference, owned by whoever made it; the last Release deletes it. Objects
// live in pool memory.
#pragma once

#include <stdint.h>

#include "base/pool.h"

namespace gfx {

class RefCounted : public fw::PoolObject {
 public:
  RefCounted() = default;
  RefCounted(const RefCounted&) = delete;
  RefCounted& operator=(const RefCounted&) = delete;

  void AddRef() const { ++refs_; }
  void Release() const {
    if (--refs_ == 0) delete this;
  }
  uint32_t RefCount() const { return refs_; }

 protected:
  virtual ~RefCounted() = default;

 private:
  mutable uint32_t refs_ = 1;
};

template <class T>
inline T* SafeRef(T* p) {
  if (p) p->AddRef();
  return p;
}
template <class T>
inline void SafeRelease(T* p) {
  if (p) p->Release();
}

// An owning reference: releases at scope end or on reassignment.
template <class T>
class Ref {
 public:
  Ref() = default;
  // Adopts a reference the caller owns.
  explicit Ref(T* adopt) : p_(adopt) {}
  Ref(const Ref& o) : p_(SafeRef(o.p_)) {}
  Ref(Ref&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  ~Ref() { SafeRelease(p_); }
  Ref& operator=(const Ref& o) {
    Reset(SafeRef(o.p_));
    return *this;
  }
  Ref& operator=(Ref&& o) noexcept {
    if (this != &o) {
      Reset(o.p_);
      o.p_ = nullptr;
    }
    return *this;
  }
  // Adopts `adopt`, releasing what was held.
  void Reset(T* adopt = nullptr) {
    T* old = p_;
    p_ = adopt;
    SafeRelease(old);
  }
  // Shares `p` (adds a reference).
  void Share(T* p) { Reset(SafeRef(p)); }
  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  T* Leak() {
    T* p = p_;
    p_ = nullptr;
    return p;
  }

 private:
  T* p_ = nullptr;
};

}  // namespace gfx
