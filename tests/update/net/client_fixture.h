// A machine whose NIC sits in a fresh test network (support/net_lab.h),
// with the network client's interfaces installed, and the client's steps
// as the online update front end calls them.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "platform/emu/net/network.h"
#include "support/net_lab.h"
#include "support/test_machine.h"
#include "update/net/network.h"

namespace fwtest {

// A test parameter ("dns_length") as net_peer.py names the kind ("dns-length").
inline std::string Kind(std::string name) {
  for (char& c : name)
    if (c == '_') c = '-';
  return name;
}

class NetClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!NetLab::Available(&why)) GTEST_SKIP() << why;
    lab = std::make_unique<NetLab>();
    ASSERT_TRUE(lab->ok()) << "the test network could not be made";
  }
  void TearDown() override {
    if (m) {
      for (auto& f : (*m)->Faults()) ADD_FAILURE() << "machine fault: " << f;
    }
    m.reset();
  }

  // Boots the machine with the NIC (after the servers are up).
  void Attach(const std::string& caFile, bool rng = true) {
    m = std::make_unique<TestMachine>();
    net = (*m)->Add<emu::net::Network>(**m, emu::net::NetOptions{lab->clientNs, lab->clientIf, caFile, rng});
    ASSERT_TRUE(net->ok()) << net->error();
    net::InstallNetworkProtocols();
    ASSERT_NE(net::gCableInterface, nullptr);
    ASSERT_NE(net::gDnsInterface, nullptr);
    ASSERT_NE(net::gHttpInterface, nullptr);
  }

  EFI_STATUS Dhcp(LinkInfo* link) {
    *link = {};
    return net::gCableInterface->Start(net::gCableInterface, net->NicHandle(), link);
  }

  // DNSInit, DNSConnect and GetIPbyName with the link's addresses and the
  // given DNS server.
  EFI_STATUS Resolve(LinkInfo* link, const uint8_t server[4], const char* name) {
    memcpy(net::DnsServerAddress, server, 4);
    memcpy(net::DnsStationAddress, link->StationAddress, 4);
    DNSptr* dns = nullptr;
    EFI_STATUS s = net::gDnsInterface->DNSInit(net::gDnsInterface, &dns, link->SubnetMask);
    if (EFI_ERROR(s)) return s;
    s = net::gDnsInterface->DNSConnect(net::gDnsInterface, net->NicHandle(), link, dns);
    if (EFI_ERROR(s)) return s;
    std::string host = name;
    return net::gDnsInterface->GetIPbyName(net::gDnsInterface, dns, host.data());
  }

  // DHCP, then DNS through the DHCP server's DNS: the link the HTTP steps use.
  void LinkUp(LinkInfo* link) {
    ASSERT_EQ(Dhcp(link), EFI_SUCCESS);
    ASSERT_EQ(Resolve(link, link->DnsServer, "update.tarn.test"), EFI_SUCCESS);
  }

  std::unique_ptr<NetLab> lab;
  std::unique_ptr<TestMachine> m;
  emu::net::Network* net = nullptr;
};

}  // namespace fwtest
