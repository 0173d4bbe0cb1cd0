// MD5 against the host's (OpenSSL), whole and fed in pieces.
#include "update/net/md5.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

namespace {

// Compares the MD5 code with OpenSSL and with fixed digests, and checks that a finished context
// holds only zeros. Oracle gives the expected digest. Ours runs Md5Init, one Md5Update for each
// piece and Md5Final, in the order the context needs, and the one-call Md5 must agree with both.
std::vector<uint8_t> Oracle(const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out(16);
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), out.data(), &n, EVP_md5(), nullptr);
  return out;
}

std::vector<uint8_t> Ours(const std::vector<uint8_t>& data, size_t piece) {
  std::vector<uint8_t> out(16);
  net::Md5Context c;
  net::Md5Init(&c);
  // The piece must not be 0, or the loop would not advance. The last piece may be short: 130 bytes
  // in pieces of 64 go in as 64, 64 and 2. Empty data makes no update at all.
  for (size_t at = 0; at < data.size(); at += piece)
    net::Md5Update(&c, data.data() + at, std::min(piece, data.size() - at));
  net::Md5Final(&c, out.data());
  return out;
}

TEST(Md5, MatchesTheHostAtEveryLengthAroundTheBlocks) {
  // Lengths around the 56-byte padding edge and the block size, and long
  // inputs; pieces of 1, 7 and 64 bytes and the whole.
  std::vector<size_t> lengths;
  // Padding adds one byte and an 8-byte length, so 55 bytes still fit one 64-byte block and 56
  // need a second. Going up to 130 crosses that edge twice.
  for (size_t n = 0; n <= 130; ++n) lengths.push_back(n);
  for (size_t n : {1000u, 4095u, 65535u}) lengths.push_back(n);
  for (size_t n : lengths) {
    std::vector<uint8_t> data(n);
    for (size_t i = 0; i < n; ++i) data[i] = uint8_t(i * 131 + n);
    std::vector<uint8_t> want = Oracle(data);
    // For empty input the whole length would be a piece of 0, so 1 stands in.
    for (size_t piece : {size_t(1), size_t(7), size_t(64), n ? n : 1}) ASSERT_EQ(Ours(data, piece), want) << n;
    std::vector<uint8_t> whole(16);
    net::Md5(data.data(), n, whole.data());
    ASSERT_EQ(whole, want) << n;
  }
}

TEST(Md5, RfcVectorsAndTheContextIsWiped) {
  struct {
    const char* in;
    const char* hex;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (auto& c : cases) {
    uint8_t d[16];
    net::Md5(c.in, strlen(c.in), d);
    char hex[33];
    for (int i = 0; i < 16; ++i) snprintf(hex + 2 * i, 3, "%02x", d[i]);
    EXPECT_STREQ(hex, c.hex) << c.in;
  }
  net::Md5Context c;
  net::Md5Init(&c);
  net::Md5Update(&c, "secret", 6);
  uint8_t d[16];
  net::Md5Final(&c, d);
  // The raw view takes in every byte of the context, so Md5Final has to clear all of it, and a new
  // digest needs Md5Init again.
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&c);
  for (size_t i = 0; i < sizeof c; ++i) ASSERT_EQ(bytes[i], 0) << "nothing of the input stays";
}

}  // namespace
