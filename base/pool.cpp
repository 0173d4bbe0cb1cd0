#include "base/pool.h"

#include "base/memory.h"
#include "base/services.h"

namespace fw {

void* PoolAlloc(size_t size) {
  if (!gBootServices) return nullptr;
  void* p = nullptr;
  if (EFI_ERROR(gBootServices->AllocatePool(EfiBootServicesData, size ? size : 1, &p))) return nullptr;
  return p;
}

void* PoolAllocZero(size_t size) {
  void* p = PoolAlloc(size);
  if (p) MemZero(p, size);
  return p;
}

void* PoolRealloc(void* old, size_t oldSize, size_t newSize) {
  void* p = PoolAllocZero(newSize);
  if (!p) return nullptr;
  if (old) {
    MemCopy(p, old, oldSize < newSize ? oldSize : newSize);
    PoolFree(old);
  }
  return p;
}

void PoolFree(void* p) {
  if (p && gBootServices) gBootServices->FreePool(p);
}

void PoolFreeSecure(void* p, size_t size) {
  if (!p) return;
  SecureZero(p, size);
  PoolFree(p);
}

}  // namespace fw

#if defined(FW_EFI)
// In the EFI image every allocation goes to the pool. (The emulator keeps
// the host's global allocator for its own code; product code there uses
// the pool through the forms above.)
void* operator new(size_t size) { return fw::PoolAlloc(size); }
void* operator new[](size_t size) { return fw::PoolAlloc(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return fw::PoolAlloc(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return fw::PoolAlloc(size); }
void operator delete(void* p) noexcept { fw::PoolFree(p); }
void operator delete[](void* p) noexcept { fw::PoolFree(p); }
void operator delete(void* p, size_t) noexcept { fw::PoolFree(p); }
void operator delete[](void* p, size_t) noexcept { fw::PoolFree(p); }
#endif
