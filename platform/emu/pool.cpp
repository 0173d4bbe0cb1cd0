#include "platform/emu/pool.h"

#include <cstdlib>
#include <cstring>

namespace emu {

Pool::~Pool() {
  for (auto& [p, b] : blocks_) std::free(p);
}

void* Pool::Allocate(EFI_MEMORY_TYPE type, size_t size) {
  // Pool memory is 8-byte aligned; fill it with a pattern so code that
  // relies on zeroed pool shows up.
  void* p = std::malloc(size ? size : 1);
  if (!p) return nullptr;
  std::memset(p, 0xAF, size);
  blocks_[p] = Block{size, type, ++serial_, false};
  ++mapKey_;
  return p;
}

bool Pool::Free(void* p) {
  auto it = blocks_.find(p);
  if (it == blocks_.end() || it->second.pages) return false;
  std::free(p);
  blocks_.erase(it);
  ++mapKey_;
  return true;
}

void* Pool::AllocatePages(EFI_MEMORY_TYPE type, size_t pages) {
  size_t size = pages * EFI_PAGE_SIZE;
  void* p = std::aligned_alloc(EFI_PAGE_SIZE, size ? size : EFI_PAGE_SIZE);
  if (!p) return nullptr;
  std::memset(p, 0xAF, size);
  blocks_[p] = Block{size, type, ++serial_, true};
  ++mapKey_;
  return p;
}

bool Pool::FreePages(void* p, size_t pages) {
  auto it = blocks_.find(p);
  if (it == blocks_.end() || !it->second.pages || it->second.size != pages * EFI_PAGE_SIZE) return false;
  std::free(p);
  blocks_.erase(it);
  ++mapKey_;
  return true;
}

size_t Pool::LiveBytes() const {
  size_t total = 0;
  for (auto& [p, b] : blocks_) total += b.size;
  return total;
}

std::vector<std::pair<void*, Pool::Block>> Pool::LiveSince(uint64_t serial) const {
  std::vector<std::pair<void*, Block>> out;
  for (auto& [p, b] : blocks_)
    if (b.serial > serial) out.emplace_back(p, b);
  return out;
}

const Pool::Block* Pool::Find(const void* p) const {
  auto it = blocks_.find(const_cast<void*>(p));
  return it == blocks_.end() ? nullptr : &it->second;
}

}  // namespace emu
