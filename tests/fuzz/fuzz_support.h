// What the decoder fuzz targets share: a boot-services pool of limited size
// (a firmware's pool is not endless, and the fuzzer's own memory limit must
// not be what stops a decode), and a driver that decodes each input both
// into a buffer of the decoder's own and into one of the caller's, and
// checks that the two agree and that nothing is left allocated.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/pool.h"
#include "base/services.h"
#include "uefi/protocols/graphics_output.h"
#include "uefi/uefi.h"

namespace fuzz {

inline constexpr size_t kPoolLimit = 32u << 20;

// Violations of the decoders' promises end the run as a finding.
#define FUZZ_CHECK(condition)           \
  do {                                  \
    if (!(condition)) __builtin_trap(); \
  } while (0)

class Pool {
 public:
  Pool() {
    bs_.AllocatePool = Allocate;
    bs_.FreePool = Free;
    st_.BootServices = &bs_;
    fw::BaseInitialize(nullptr, &st_);
  }
  ~Pool() {
    fw::BaseInitialize(nullptr, nullptr);
    FUZZ_CHECK(live_ == 0);  // every block given out came back
  }
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
  // The boot services the pool stands in (for fuzzers that add others).
  EFI_BOOT_SERVICES& Services() { return bs_; }
  // Blocks given out and not yet returned.
  static size_t Live() { return live_; }

 private:
  struct Header {
    size_t size;
    uint64_t magic;
  };
  static constexpr uint64_t kMagic = 0x6673706f6f6c3031;

  static EFI_STATUS EFIAPI Allocate(EFI_MEMORY_TYPE, UINTN size, VOID** buffer) {
    if (size > kPoolLimit - bytes_) return EFI_OUT_OF_RESOURCES;
    auto* h = static_cast<Header*>(std::malloc(sizeof(Header) + size));
    if (!h) return EFI_OUT_OF_RESOURCES;
    h->size = size;
    h->magic = kMagic;
    bytes_ += size;
    ++live_;
    *buffer = h + 1;
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI Free(VOID* buffer) {
    auto* h = static_cast<Header*>(buffer) - 1;
    FUZZ_CHECK(h->magic == kMagic);  // not a pool block, or freed twice
    h->magic = 0;
    bytes_ -= h->size;
    --live_;
    std::free(h);
    return EFI_SUCCESS;
  }

  static inline size_t bytes_ = 0;
  static inline size_t live_ = 0;
  EFI_BOOT_SERVICES bs_{};
  EFI_SYSTEM_TABLE st_{};
};

using Decoder = EFI_STATUS (*)(const void*, UINTN, EFI_GRAPHICS_OUTPUT_BLT_PIXEL**, UINTN*, UINTN*, UINTN*);

inline bool Ok(EFI_STATUS s) { return s == EFI_SUCCESS || s == EFI_UNSUPPORTED || s == EFI_OUT_OF_RESOURCES; }

inline void DecodeBothWays(Decoder decode, const uint8_t* data, size_t size) {
  static const uint8_t kEmpty = 0;
  if (!data) data = &kEmpty;  // an empty input still has an address
  Pool pool;
  // The decoder's own buffer.
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL* own = nullptr;
  UINTN ownSize = 0, width = 0, height = 0;
  EFI_STATUS first = decode(data, size, &own, &ownSize, &height, &width);
  FUZZ_CHECK(Ok(first));
  FUZZ_CHECK((first == EFI_SUCCESS) == (own != nullptr));
  if (first == EFI_SUCCESS) {
    FUZZ_CHECK(width > 0 && height > 0 && ownSize == width * height * 4);
    // Touch every pixel, so that a short buffer shows.
    unsigned sum = 0;
    for (UINTN i = 0; i < width * height; ++i) sum += own[i].Blue + own[i].Reserved;
    (void)sum;
  }

  // The caller's buffer: ask for the size, then decode into exactly that.
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL probe{};
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL* mine = &probe;
  UINTN mineSize = 0, w2 = 0, h2 = 0;
  EFI_STATUS second = decode(data, size, &mine, &mineSize, &h2, &w2);
  if (second == EFI_BUFFER_TOO_SMALL) {
    FUZZ_CHECK(mineSize >= 4 && w2 > 0 && h2 > 0);
    if (mineSize <= kPoolLimit) {
      // Zeroed like the decoder's own (a BMP decode leaves the fourth bytes).
      auto* buffer = static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL*>(std::calloc(1, mineSize));
      UINTN given = mineSize;
      mine = buffer;
      second = decode(data, size, &mine, &mineSize, &h2, &w2);
      FUZZ_CHECK(Ok(second) && mine == buffer && mineSize == given);
      if (first == EFI_SUCCESS) {
        FUZZ_CHECK(second == EFI_SUCCESS && w2 == width && h2 == height);
        FUZZ_CHECK(std::memcmp(buffer, own, width * height * 4) == 0);
      } else if (first == EFI_UNSUPPORTED) {
        FUZZ_CHECK(second != EFI_SUCCESS);
      }
      std::free(buffer);
    }
  } else {
    FUZZ_CHECK(Ok(second) && second != EFI_SUCCESS);
    FUZZ_CHECK(first != EFI_SUCCESS);
  }
  fw::PoolFree(own);
}

}  // namespace fuzz
