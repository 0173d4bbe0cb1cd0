// The EFI image's memory functions against the host C library, at every
// size up to past the string-instruction threshold, at every alignment of
// source and destination, and for moves overlapping either way.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "support/image_crt.h"

namespace {

constexpr size_t kMaxSize = 600;  // past every size class of the functions
constexpr size_t kGuard = 32;

std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 7 + (i >> 8));
  return v;
}

TEST(ImageCrt, MemcpyAndMemsetMatchTheHostAtEverySizeAndAlignment) {
  std::vector<uint8_t> src = Pattern(kMaxSize + 2 * kGuard, 1);
  for (size_t n = 0; n <= kMaxSize; ++n) {
    for (size_t align = 0; align < 16; ++align) {
      size_t srcAt = kGuard + align, dstAt = kGuard + (align * 5) % 16;
      std::vector<uint8_t> ours = Pattern(kMaxSize + 3 * kGuard, 99), ref = ours;
      ASSERT_EQ(fw_image_memcpy(ours.data() + dstAt, src.data() + srcAt, n), ours.data() + dstAt);
      std::memcpy(ref.data() + dstAt, src.data() + srcAt, n);
      ASSERT_EQ(ours, ref) << "memcpy of " << n << " bytes, source at " << srcAt << ", destination at " << dstAt;

      ASSERT_EQ(fw_image_memset(ours.data() + dstAt, int(0x100 + n), n), ours.data() + dstAt);
      std::memset(ref.data() + dstAt, int(0x100 + n), n);
      ASSERT_EQ(ours, ref) << "memset of " << n << " bytes at " << dstAt;
    }
  }
}

TEST(ImageCrt, MemmoveMatchesTheHostForOverlapsEitherWay) {
  const long distances[] = {-300, -33, -17, -16, -15, -8, -1, 0, 1, 3, 8, 15, 16, 17, 31, 32, 33, 64, 300};
  for (size_t n = 0; n <= kMaxSize; ++n) {
    for (long distance : distances) {
      size_t srcAt = 320 + n % 16;
      std::vector<uint8_t> ours = Pattern(kMaxSize + 700, uint8_t(n)), ref = ours;
      uint8_t* d = ours.data() + srcAt + distance;
      ASSERT_EQ(fw_image_memmove(d, ours.data() + srcAt, n), d);
      std::memmove(ref.data() + srcAt + distance, ref.data() + srcAt, n);
      ASSERT_EQ(ours, ref) << "memmove of " << n << " bytes by " << distance;
    }
  }
}

TEST(ImageCrt, LargeBlocksOfAScreen) {
  const size_t n = 1024 * 768 * 4 + 12;  // a screen and a partial line
  std::vector<uint8_t> src = Pattern(n, 3), ours(n + 1), ref(n + 1);
  fw_image_memcpy(ours.data() + 1, src.data(), n);
  std::memcpy(ref.data() + 1, src.data(), n);
  EXPECT_EQ(ours, ref);
  fw_image_memset(ours.data(), 0xC3, n);
  std::memset(ref.data(), 0xC3, n);
  EXPECT_EQ(ours, ref);
  // Rows packed down in place, as a decoder packs a padded picture.
  fw_image_memmove(ours.data(), ours.data() + 4096, n - 4096);
  std::memmove(ref.data(), ref.data() + 4096, n - 4096);
  EXPECT_EQ(ours, ref);
  EXPECT_EQ(fw_image_memcmp(ours.data(), ref.data(), n), 0);
}

}  // namespace
