// Pool and page allocations of the emulated boot services. Every live
// block is tracked, so tests can assert that an operation left nothing
// behind, and a free of an unknown pointer is reported as a fault. The
// live and peak byte counts are what the event log reports at the end of
// a boot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "uefi/uefi.h"

namespace emu {

class Pool {
 public:
  struct Block {
    size_t size;
    EFI_MEMORY_TYPE type;
    uint64_t serial;  // allocation order
    bool pages;
  };

  Pool();
  ~Pool();
  void* Allocate(EFI_MEMORY_TYPE type, size_t size);
  // Returns false for a pointer that is not a live pool block.
  bool Free(void* p);
  void* AllocatePages(EFI_MEMORY_TYPE type, size_t pages);
  bool FreePages(void* p, size_t pages);

  size_t LiveCount() const { return blocks_.size(); }
  size_t LiveBytes() const { return liveBytes_; }
  // The most bytes live at once since the machine started (pool and pages).
  size_t PeakBytes() const { return peakBytes_; }
  uint64_t Serial() const { return serial_; }
  // Live blocks allocated after the given serial (a leak check across an
  // operation: take Serial() before, call this after).
  std::vector<std::pair<void*, Block>> LiveSince(uint64_t serial) const;
  bool IsLive(const void* p) const { return blocks_.count(const_cast<void*>(p)) != 0; }
  const Block* Find(const void* p) const;
  uint64_t MapKey() const { return mapKey_; }

 private:
  void Added(size_t size);
  void Removed(size_t size) { liveBytes_ -= size; }

  std::unordered_map<void*, Block> blocks_;
  size_t liveBytes_ = 0;
  size_t peakBytes_ = 0;
  uint64_t serial_ = 0;
  uint64_t mapKey_ = 1;
};

}  // namespace emu
