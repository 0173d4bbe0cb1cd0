// CRC-32 against zlib's, over every length around the 8-byte steps and
// continued across pieces.
#include "update/net/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <vector>

namespace fwtest {
namespace {

TEST(Crc32, AgreesWithZlib) {
  std::vector<uint8_t> data(4099);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 131 + (i >> 5));
  for (size_t n = 0; n <= 40; ++n) EXPECT_EQ(net::Crc32(data.data() + 3, n), crc32(0, data.data() + 3, uInt(n))) << n;
  EXPECT_EQ(net::Crc32(data.data(), data.size()), crc32(0, data.data(), uInt(data.size())));
  EXPECT_EQ(net::Crc32(data.data() + 1000, data.size() - 1000, net::Crc32(data.data(), 1000)),
            crc32(0, data.data(), uInt(data.size())));
  EXPECT_EQ(net::Crc32("123456789", 9), 0xCBF43926u) << "the check value";
}

}  // namespace
}  // namespace fwtest
