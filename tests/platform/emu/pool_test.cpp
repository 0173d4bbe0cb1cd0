// The pool's search for a secret (what the password runs rely on to see
// that no copy is left): what counts as a copy, in freed and live blocks.
#include "platform/emu/pool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Puts known text into pool blocks and checks what the pool's search reports, once after freeing
// the block and once while it is live. A helper spells ASCII text as UTF-16 by adding a zero byte
// after each character, which gives the wide cases. The last test gives the pool no secret to
// watch for and expects no reports.
std::string Wide(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c;
    out += '\0';
  }
  return out;
}

struct CopyCase {
  const char* name;
  std::string content;  // what the block holds
  bool found;
  bool wide;
};

TEST(PoolSecret, FindsWholeCopiesAndRunsOfEightInFreedAndLiveBlocks) {
  const std::string secret = "s3cret-pass";
  const CopyCase cases[] = {
      {"whole", "xx" + secret + "yy", true, false},
      {"whole_utf16", "x" + Wide(secret), true, true},
      {"first_eight", "s3cret-p", true, false},
      {"last_eight_utf16", Wide("ret-pass"), true, true},
      {"seven", "s3cret-", false, false},
      {"seven_utf16", Wide("et-pass"), false, false},
      {"wiped", std::string(24, '\0'), false, false},
      {"other", "another-password", false, false},
  };
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool freed : {true, false}) {
      emu::Pool pool;
      pool.WatchFor(secret);
      // A second block without the secret stays live, so a search that reports every block would
      // be caught.
      void* other = pool.Allocate(EfiBootServicesData, 32);
      void* p = pool.Allocate(EfiBootServicesData, c.content.size() + 8);
      std::memcpy(p, c.content.data(), c.content.size());
      if (freed) {
        ASSERT_TRUE(pool.Free(p));
      }
      std::vector<emu::Pool::Sighting> seen = freed ? pool.FreedSightings() : pool.FindSecretInLive();
      // One report per block: the whole secret of 11 characters holds four runs of eight, yet
      // counts once.
      ASSERT_EQ(seen.size(), c.found ? 1u : 0u) << (freed ? "freed" : "live");
      if (c.found) {
        EXPECT_EQ(seen[0].freed, freed);
        EXPECT_EQ(seen[0].wide, c.wide);
        // The size reported is the whole block's, not the length of the copy.
        EXPECT_EQ(seen[0].size, c.content.size() + 8);
      }
      pool.Free(other);
    }
  }
}

TEST(PoolSecret, WithoutASecretNothingIsSearched) {
  emu::Pool pool;
  void* p = pool.Allocate(EfiBootServicesData, 16);
  std::memcpy(p, "s3cret-pass", 11);
  EXPECT_TRUE(pool.FindSecretInLive().empty());
  ASSERT_TRUE(pool.Free(p));
  EXPECT_TRUE(pool.FreedSightings().empty());
}

}  // namespace
