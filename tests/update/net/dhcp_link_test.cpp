// tarncable's Start against dnsmasq and against lying DHCP servers.
#include <gtest/gtest.h>

#include "base/guid.h"
#include "client_fixture.h"
#include "uefi/protocols/dhcp4.h"
#include "update/net/net_internal.h"

namespace fwtest {
namespace {

using DhcpLink = NetClientTest;

TEST_F(DhcpLink, LeaseFromDnsmasq) {
  ASSERT_TRUE(lab->StartDnsmasq());
  Attach("");
  LinkInfo link;
  ASSERT_EQ(Dhcp(&link), EFI_SUCCESS);
  EXPECT_EQ(link.StationAddress[0], 10);
  EXPECT_EQ(link.StationAddress[1], 77);
  EXPECT_GE(link.StationAddress[3], 50);
  EXPECT_LE(link.StationAddress[3], 99);
  const uint8_t mask[4] = {255, 255, 255, 0}, router[4] = {10, 77, 0, 1};
  EXPECT_EQ(0, memcmp(link.SubnetMask, mask, 4));
  ASSERT_EQ(link.RouteTableSize, 1u);
  EXPECT_EQ(0, memcmp(link.RouteTable[0].GatewayAddress, router, 4));
  EXPECT_EQ(0, memcmp(link.RouteTable[0].SubnetAddress, "\0\0\0\0", 4)) << "a default route";
  EXPECT_EQ(0, memcmp(link.DnsServer, router, 4)) << "the DNS server dnsmasq named";
  // Nothing stays behind in the DHCP4 driver: a second Start leases again.
  LinkInfo again;
  EXPECT_EQ(Dhcp(&again), EFI_SUCCESS);
  EXPECT_EQ(0, memcmp(again.StationAddress, link.StationAddress, 4));
  EXPECT_EQ(net::gCableInterface->Stop(net::gCableInterface), EFI_SUCCESS);
}

TEST_F(DhcpLink, LeaseWithoutARouterAddsNoRoute) {
  ASSERT_TRUE(lab->StartDnsmasq(false));
  Attach("");
  LinkInfo link;
  ASSERT_EQ(Dhcp(&link), EFI_SUCCESS);
  ASSERT_EQ(link.RouteTableSize, 1u);
  EXPECT_EQ(0, memcmp(link.RouteTable[0].GatewayAddress, "\0\0\0\0", 4));
  // The DNS server is on the link: the lookup needs no route, and none is added.
  memset(net::GatewayAddress, 0xEE, 4);
  EXPECT_EQ(Resolve(&link, link.DnsServer, "update.tarn.test"), EFI_SUCCESS);
  EXPECT_EQ(0, memcmp(net::GatewayAddress, "\0\0\0\0", 4)) << "cleared for the attempt, no gateway learnt";
}

TEST_F(DhcpLink, NoServerTimesOutOnTheStallCount) {
  // Nothing answers: the driver's discover retries are still running when
  // the client's 22 stalls of 500 ms are over. The emulated clock follows
  // host time meanwhile (a receive is outstanding), so this takes 11 s.
  Attach("");
  LinkInfo link;
  memset(&link, 0xEE, sizeof link);
  size_t events = (*m)->events().LiveCount();
  uint64_t start = (*m)->clock().Now();
  EXPECT_EQ(net::gCableInterface->Start(net::gCableInterface, net->NicHandle(), &link), EFI_TIMEOUT);
  uint64_t took = (*m)->clock().Now() - start;
  EXPECT_GE(took, 10 * emu::kUnitsPerSecond);
  EXPECT_LE(took, 11'500 * emu::kUnitsPerMs);
  EXPECT_EQ(link.StationAddress[0], 0xEE) << "the link is left as it was";
  EXPECT_EQ((*m)->events().LiveCount(), events) << "the completion event is closed";
  UINTN count = 0;
  EFI_HANDLE* children = nullptr;
  EXPECT_EQ(m->bs()->LocateHandleBuffer(ByProtocol, fw::GuidPtr(kEfiDhcp4ProtocolGuid), nullptr, &count, &children),
            EFI_NOT_FOUND)
      << "the DHCP4 child is destroyed";
}

// One lying server per run (each test runs in a process of its own).
class LyingDhcp : public NetClientTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(LyingDhcp, GivesNoLink) {
  ASSERT_TRUE(lab->StartPeer(std::string("dhcp ") + Kind(GetParam())));
  Attach("");
  LinkInfo link;
  memset(&link, 0xEE, sizeof link);
  EXPECT_EQ(net::gCableInterface->Start(net::gCableInterface, net->NicHandle(), &link), EFI_PROTOCOL_ERROR);
  EXPECT_EQ(link.StationAddress[0], 0xEE) << "the link is left as it was";
  EXPECT_EQ(link.RouteTableSize, 0xEEEEEEEEu);
}

// A mask with holes, a router outside the subnet, a DNS option of 3
// bytes, a reply cut inside an option.
INSTANTIATE_TEST_SUITE_P(Kinds, LyingDhcp, ::testing::Values("mask", "router", "dns_length", "truncated"));

TEST_F(DhcpLink, RefusesBadArguments) {
  Attach("");
  LinkInfo link;
  EXPECT_EQ(net::gCableInterface->Start(net::gCableInterface, nullptr, &link), EFI_INVALID_PARAMETER);
  EXPECT_EQ(net::gCableInterface->Start(net::gCableInterface, net->NicHandle(), nullptr), EFI_INVALID_PARAMETER);
  UINTN count = 0;
  EFI_HANDLE* handles = nullptr;
  ASSERT_EQ(net::gCableInterface->DeviceHandle(net::gCableInterface, &count, &handles), EFI_SUCCESS);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(handles[0], net->NicHandle());
  (*m)->BootServices()->FreePool(handles);
}

}  // namespace
}  // namespace fwtest
