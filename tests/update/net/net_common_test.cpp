// The IPv4 text parser and the address checks.
#include <gtest/gtest.h>

#include <string>

#include "update/net/net_internal.h"
#include "update/net/network.h"

namespace {

// Runs tables of good and bad input through the parser for dotted addresses and through the checks
// for unicast addresses and subnet masks. Each parser row also looks at the output buffer, so that
// a refused text leaves the caller's address alone and an accepted one writes four bytes and no
// more.
TEST(ParseIpv4Address, TakesFourNumbersAndNothingElse) {
  struct Case {
    const char* what;
    std::u16string text;
    bool ok;
    uint8_t address[4];
  } cases[] = {
      {"mask", u"255.255.255.255", true, {255, 255, 255, 255}},
      {"blanks around", u" \t\r\n10.0.0.1\r\n", true, {10, 0, 0, 1}},
      {"zeros", u"0.0.0.0", true, {0, 0, 0, 0}},
      {"three numbers", u"10.0.0", false, {}},
      {"over 255", u"10.0.256.1", false, {}},
      {"letter after the fourth", u"10.0.0.1x", false, {}},
      {"dot not followed by a digit", u"10..0.1", false, {}},
      {"trailing dot", u"10.0.0.1.", false, {}},
      {"empty", u"", false, {}},
      {"blank", u"   ", false, {}},
      {"sign", u"+10.0.0.1", false, {}},
      {"four digits", u"0010.0.0.1", false, {}},
      {"wide character", u"10.0.0.\u0661", false, {}},
      {"128 characters", std::u16string(121, u' ') + u"1.2.3.4", false, {}},
      {"127 characters", std::u16string(120, u' ') + u"1.2.3.4", true, {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    // The fifth byte is a guard behind the address, and 0xEE (238) occurs in no expected result.
    uint8_t out[5] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    std::u16string text = c.text;
    EFI_STATUS s = net::ParseIpv4Address(text.data(), out);
    if (c.ok) {
      EXPECT_EQ(s, EFI_SUCCESS) << c.what;
      EXPECT_EQ(0, memcmp(out, c.address, 4)) << c.what;
    } else {
      EXPECT_EQ(s, EFI_INVALID_PARAMETER) << c.what;
      EXPECT_EQ(out[0], 0xEE) << c.what << ": output untouched";
    }
    EXPECT_EQ(out[4], 0xEE) << c.what << ": nothing past the address";
  }
  std::u16string text = u"1.2.3.4";
  EXPECT_EQ(net::ParseIpv4Address(text.data(), nullptr), EFI_SUCCESS) << "a null output only checks";
}

TEST(AddressChecks, UnicastAndMasks) {
  // 223 is the last first byte below the multicast range, which starts at 224.
  const uint8_t unicast[][4] = {{10, 77, 0, 1}, {192, 168, 1, 200}, {223, 255, 255, 1}};
  const uint8_t other[][4] = {{0, 0, 0, 0}, {127, 0, 0, 1}, {224, 0, 0, 1}, {255, 255, 255, 255}, {0, 1, 2, 3}};
  for (auto& a : unicast) EXPECT_TRUE(net::IsUnicastAddress(a)) << int(a[0]);
  for (auto& a : other) EXPECT_FALSE(net::IsUnicastAddress(a)) << int(a[0]);
  const uint8_t good[][4] = {{255, 255, 255, 0}, {255, 0, 0, 0}, {255, 255, 255, 252}};
  const uint8_t bad[][4] = {{255, 0, 255, 0}, {0, 0, 0, 0}, {255, 255, 255, 255}, {255, 255, 255, 254}, {254, 0, 0, 0}};
  for (auto& m : good) EXPECT_TRUE(net::IsUsableSubnetMask(m)) << int(m[3]);
  for (auto& m : bad) EXPECT_FALSE(net::IsUsableSubnetMask(m)) << int(m[1]) << "." << int(m[3]);
}

}  // namespace
