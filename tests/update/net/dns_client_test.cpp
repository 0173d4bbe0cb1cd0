// tarndns against dnsmasq and against lying DNS servers.
#include <gtest/gtest.h>

#include "client_fixture.h"

namespace fwtest {
namespace {

using DnsClient = NetClientTest;

const uint8_t kServer[4] = {10, 77, 0, 1}, kLiar[4] = {10, 77, 0, 2};

TEST_F(DnsClient, ResolvesThroughDnsmasq) {
  ASSERT_TRUE(lab->StartDnsmasq());
  Attach("");
  LinkInfo link;
  ASSERT_EQ(Dhcp(&link), EFI_SUCCESS);
  memset(net::ServerIP, 0, 4);
  ASSERT_EQ(Resolve(&link, link.DnsServer, "update.tarn.test"), EFI_SUCCESS);
  EXPECT_EQ(0, memcmp(net::ServerIP, kServer, 4));
  // A name the server does not know: no address, ServerIP kept.
  uint8_t before[4];
  memcpy(before, net::ServerIP, 4);
  EXPECT_EQ(Resolve(&link, link.DnsServer, "nowhere.invalid"), EFI_NOT_FOUND);
  EXPECT_EQ(0, memcmp(net::ServerIP, before, 4));
  // A name over the limits is refused before anything is sent.
  EXPECT_EQ(Resolve(&link, link.DnsServer, (std::string(32, 'a') + ".test").c_str()), EFI_INVALID_PARAMETER);
}

TEST_F(DnsClient, NoServerListening) {
  ASSERT_TRUE(lab->StartDnsmasq());
  Attach("");
  LinkInfo link;
  ASSERT_EQ(Dhcp(&link), EFI_SUCCESS);
  // 10.77.0.2 has no DNS server: the port is unreachable, at once.
  uint64_t start = (*m)->clock().Now();
  EXPECT_EQ(Resolve(&link, kLiar, "update.tarn.test"), EFI_PORT_UNREACHABLE);
  EXPECT_LT((*m)->clock().Now() - start, 5 * emu::kUnitsPerSecond);
}

TEST_F(DnsClient, SilentServerTimesOutAndLetsGoOfTheToken) {
  ASSERT_TRUE(lab->StartDnsmasq());
  ASSERT_TRUE(lab->StartPeer("dns 10.77.0.2 silent"));
  Attach("");
  LinkInfo link;
  ASSERT_EQ(Dhcp(&link), EFI_SUCCESS);
  memset(net::ServerIP, 0xEE, 4);
  size_t events = 0;
  uint64_t start = 0;
  // DNSInit and DNSConnect first, so the count below holds the child's own events.
  memcpy(net::DnsServerAddress, kLiar, 4);
  memcpy(net::DnsStationAddress, link.StationAddress, 4);
  DNSptr* dns = nullptr;
  ASSERT_EQ(net::gDnsInterface->DNSInit(net::gDnsInterface, &dns, link.SubnetMask), EFI_SUCCESS);
  ASSERT_EQ(net::gDnsInterface->DNSConnect(net::gDnsInterface, net->NicHandle(), &link, dns), EFI_SUCCESS);
  events = (*m)->events().LiveCount();
  start = (*m)->clock().Now();
  char name[] = "update.tarn.test";
  EXPECT_EQ(net::gDnsInterface->GetIPbyName(net::gDnsInterface, dns, name), EFI_TIMEOUT);
  uint64_t took = (*m)->clock().Now() - start;
  EXPECT_GE(took, 10 * emu::kUnitsPerSecond);
  EXPECT_LT(took, 11 * emu::kUnitsPerSecond);
  EXPECT_EQ((*m)->events().LiveCount(), events) << "the wait's timer is closed";
  EXPECT_EQ(net::ServerIP[0], 0xEE);
  // The front end's retry: a new attempt (the old child torn down) with the real server.
  EXPECT_EQ(Resolve(&link, kServer, "update.tarn.test"), EFI_SUCCESS);
}

class LyingDns : public NetClientTest, public ::testing::WithParamInterface<std::pair<const char*, EFI_STATUS>> {};

TEST_P(LyingDns, UsesNothingFalse) {
  ASSERT_TRUE(lab->StartDnsmasq());  // for the lease
  ASSERT_TRUE(lab->StartPeer(std::string("dns 10.77.0.2 ") + GetParam().first));
  Attach("");
  LinkInfo link;
  ASSERT_EQ(Dhcp(&link), EFI_SUCCESS);
  memset(net::ServerIP, 0xEE, 4);
  EXPECT_EQ(Resolve(&link, kLiar, "update.tarn.test"), GetParam().second);
  if (GetParam().second == EFI_SUCCESS)
    EXPECT_EQ(0, memcmp(net::ServerIP, kServer, 4)) << "the reply with the true identifier";
  else
    EXPECT_EQ(net::ServerIP[0], 0xEE) << "ServerIP unchanged";
}

// wrong-id: a forged reply with another identifier comes first and is
// dropped; the true one that follows is used.
INSTANTIATE_TEST_SUITE_P(Kinds, LyingDns,
                         ::testing::Values(std::make_pair("wrong-id", EFI_SUCCESS),
                                           std::make_pair("truncated", EFI_PROTOCOL_ERROR),
                                           std::make_pair("rdlength", EFI_PROTOCOL_ERROR),
                                           std::make_pair("cname-loop", EFI_PROTOCOL_ERROR)),
                         [](const auto& param) {
                           std::string name = param.param.first;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

}  // namespace
}  // namespace fwtest
