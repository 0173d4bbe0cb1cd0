/*
 * Checks the pool functions and their owning pointer against a test machine's pool, which can tell
 * by address whether a block is still live. Each test creates its machine before its first
 * allocation, since the pool calls are served by it.
 */
#include "base/pool.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/test_machine.h"

namespace {

TEST(Pool, AReallocationKeepsTheOldBytesAndZeroesTheRest) {
  fwtest::TestMachine m;
  auto* old = static_cast<uint8_t*>(fw::PoolAlloc(4));
  ASSERT_NE(old, nullptr);
  std::memset(old, 0xAB, 4);
  auto* grown = static_cast<uint8_t*>(fw::PoolRealloc(old, 4, 8));
  ASSERT_NE(grown, nullptr);
  EXPECT_FALSE(m->pool().IsLive(old));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(grown[i], 0xAB) << i;
  for (int i = 4; i < 8; ++i) EXPECT_EQ(grown[i], 0) << i;
  // Only two of the eight bytes survive, so index 1 is the last one that may be read.
  auto* shrunk = static_cast<uint8_t*>(fw::PoolRealloc(grown, 8, 2));
  ASSERT_NE(shrunk, nullptr);
  EXPECT_EQ(shrunk[1], 0xAB);
  fw::PoolFree(shrunk);
}

TEST(Pool, AnOwnerFreesItsBlockOnEveryPathAndGivesItUpWhenAsked) {
  fwtest::TestMachine m;
  void* kept = nullptr;
  {
    fw::PoolPtr<uint8_t> a(static_cast<uint8_t*>(fw::PoolAlloc(16)));
    fw::PoolPtr<uint8_t> b(static_cast<uint8_t*>(fw::PoolAlloc(16)));
    kept = b.Get();
    fw::PoolPtr<uint8_t> moved(static_cast<fw::PoolPtr<uint8_t>&&>(a));
    EXPECT_FALSE(a);
    *moved.Out() = static_cast<uint8_t*>(fw::PoolAlloc(8));  // the first block is freed
    EXPECT_EQ(b.Release(), kept);
  }
  EXPECT_TRUE(m->pool().IsLive(kept));
  fw::PoolFree(kept);
  // Out() freed the first block, the end of the scope the 8-byte one, and the line above the
  // released one.
  EXPECT_EQ(m->pool().LiveCount(), 0u);
}

}  // namespace
