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

  // A secret to look for (a test's aid: a password the product must not
  // keep): each block is searched as it is freed (what freed pool memory
  // still holds) and, by FindSecretInLive, the live blocks. A copy is the
  // whole secret or any kSecretRun characters of it in a row, in ASCII or
  // UTF-16; an empty secret looks for nothing.
  static constexpr size_t kSecretRun = 8;
  struct Sighting {
    bool freed;
    uint64_t serial;  // the block's allocation order
    size_t size;
    size_t offset;  // of the copy in the block
    bool wide;      // UTF-16
  };
  void WatchFor(const std::string& secret);
  const std::vector<Sighting>& FreedSightings() const { return freedSightings_; }
  std::vector<Sighting> FindSecretInLive() const;

 private:
  void Search(const void* p, const Block& b, bool freed, std::vector<Sighting>& out) const;
  void Added(size_t size);
  void Removed(size_t size) { liveBytes_ -= size; }

  std::unordered_map<void*, Block> blocks_;
  size_t liveBytes_ = 0;
  size_t peakBytes_ = 0;
  uint64_t serial_ = 0;
  uint64_t mapKey_ = 1;
  std::vector<std::string> needles_[2];  // ASCII, UTF-16
  std::vector<Sighting> freedSightings_;
};

}  // namespace emu
