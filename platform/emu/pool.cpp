#include "platform/emu/pool.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace emu {

Pool::Pool() {
  // Firmware memory is there from the start: a screen-sized block freed
  // and allocated again must not cost the host fresh pages (a mapping and
  // a page fault for every 4 KiB) each time. Large blocks come from the
  // heap and stay in it once freed.
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
}

Pool::~Pool() {
  for (auto& [p, b] : blocks_) std::free(p);
}

namespace {

// The host's pages of a large block in one call rather than a page fault
// for each 4 KiB on first touch (pages already there cost nothing).
void Populate(void* p, size_t size) {
#ifdef MADV_POPULATE_WRITE
  if (size < (64u << 10)) return;
  uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
  uintptr_t from = (uintptr_t(p) + page - 1) & ~(page - 1), to = (uintptr_t(p) + size) & ~(page - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
  (void)p;
  (void)size;
#endif
}

}  // namespace

void* Pool::Allocate(EFI_MEMORY_TYPE type, size_t size) {
  // Pool memory is 8-byte aligned; fill it with a pattern so code that
  // relies on zeroed pool shows up.
  void* p = std::malloc(size ? size : 1);
  if (!p) return nullptr;
  Populate(p, size);
  std::memset(p, 0xAF, size);
  blocks_[p] = Block{size, type, ++serial_, false};
  Added(size);
  ++mapKey_;
  return p;
}

bool Pool::Free(void* p) {
  auto it = blocks_.find(p);
  if (it == blocks_.end() || it->second.pages) return false;
  Search(p, it->second, true, freedSightings_);
  Removed(it->second.size);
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
  Added(size);
  ++mapKey_;
  return p;
}

bool Pool::FreePages(void* p, size_t pages) {
  auto it = blocks_.find(p);
  if (it == blocks_.end() || !it->second.pages || it->second.size != pages * EFI_PAGE_SIZE) return false;
  Search(p, it->second, true, freedSightings_);
  Removed(it->second.size);
  std::free(p);
  blocks_.erase(it);
  ++mapKey_;
  return true;
}

void Pool::Added(size_t size) {
  liveBytes_ += size;
  if (liveBytes_ > peakBytes_) peakBytes_ = liveBytes_;
}

std::vector<std::pair<void*, Pool::Block>> Pool::LiveSince(uint64_t serial) const {
  std::vector<std::pair<void*, Block>> out;
  for (auto& [p, b] : blocks_)
    if (b.serial > serial) out.emplace_back(p, b);
  return out;
}

void Pool::WatchFor(const std::string& secret) {
  for (auto& n : needles_) n.clear();
  size_t run = secret.size() < kSecretRun ? secret.size() : kSecretRun;
  for (size_t at = 0; run && at + run <= secret.size(); ++at) {
    std::string part = secret.substr(at, run), wide;
    for (char c : part) {
      wide += c;
      wide += '\0';
    }
    needles_[0].push_back(part);
    needles_[1].push_back(wide);
  }
}

void Pool::Search(const void* p, const Block& b, bool freed, std::vector<Sighting>& out) const {
  const char* bytes = static_cast<const char*>(p);
  for (int wide = 0; wide < 2; ++wide) {
    // The first copy in the block per form is enough to report it.
    const char* first = nullptr;
    for (const std::string& n : needles_[wide]) {
      auto* hit = static_cast<const char*>(memmem(bytes, b.size, n.data(), n.size()));
      if (hit && (!first || hit < first)) first = hit;
    }
    if (first) out.push_back(Sighting{freed, b.serial, b.size, size_t(first - bytes), wide == 1});
  }
}

std::vector<Pool::Sighting> Pool::FindSecretInLive() const {
  std::vector<Sighting> out;
  if (!needles_[0].empty())
    for (auto& [p, b] : blocks_) Search(p, b, false, out);
  return out;
}

const Pool::Block* Pool::Find(const void* p) const {
  auto it = blocks_.find(const_cast<void*>(p));
  return it == blocks_.end() ? nullptr : &it->second;
}

}  // namespace emu
