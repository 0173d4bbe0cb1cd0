// The board's PPPoE encapsulation: which session records it carries IP
// for, IP both ways over a session the network client brought up against
// the scripted concentrator, and the carrier going when the session ends.
#include "platform/emu/net/pppoe_carrier.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "base/guid.h"
#include "update/net/client_fixture.h"
#include "update/net/pppoe.h"

namespace fwtest {
namespace {

class PppoeCarrierTest : public NetClientTest {
 protected:
  size_t Logged(const std::string& what) {
    size_t n = 0;
    for (const std::string& line : (*m)->log().Lines()) n += line.find(what) != std::string::npos;
    return n;
  }
  // The board's IP stack used once (what brings the carrier in line).
  void UseIp() {
    int fd = net->OpenSocket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  // What `ip` shows in the board's namespace.
  std::string Ip(const std::string& arguments) {
    return RunProcess("ip -n " + lab->clientNs + " " + arguments + " 2>&1").output;
  }
  TarnPppoeData* PppoeData() {
    VOID* p = nullptr;
    if (EFI_ERROR((*m)->BootServices()->LocateProtocol(fw::GuidPtr(kTarnPppoeDataGuid), nullptr, &p))) return nullptr;
    return static_cast<TarnPppoeData*>(p);
  }
};

// Records as an outside driver would find them, each on a fresh board.
struct RecordCase {
  const char* name;
  void (*change)(TarnPppoeData&);
  bool carried;
};

const RecordCase kRecords[] = {
    {"session", [](TarnPppoeData&) {}, true},
    {"inactive", [](TarnPppoeData& d) { d.Active = 0; }, false},
    {"another_nic", [](TarnPppoeData& d) { d.ClientAddress[5] ^= 1; }, false},
    {"no_session_id", [](TarnPppoeData& d) { d.SessionId = 0; }, false},
    {"broadcast_server", [](TarnPppoeData& d) { std::memset(d.ServerAddress, 0xFF, 6); }, false},
    {"not_ip", [](TarnPppoeData& d) { d.PppProtocol = 0x0057; }, false},
    {"discovery_type", [](TarnPppoeData& d) { d.EtherType = 0x8863; }, false},
};

TEST_F(PppoeCarrierTest, CarriesOnlyAnActiveSessionOfItsNicAndGoesWithIt) {
  for (const RecordCase& c : kRecords) {
    SCOPED_TRACE(c.name);
    m.reset();
    Attach("");
    static TarnPppoeData record;
    record = {};
    record.Active = 1;
    std::memcpy(record.ClientAddress, net->Mac(), 6);
    std::memcpy(record.ServerAddress, "\x02\x11\x22\x33\x44\x55", 6);
    record.EtherType = 0x8864;
    record.VersionType = 0x11;
    record.SessionId = 0x3412;  // 0x1234 on the wire
    record.PppProtocol = 0x0021;
    c.change(record);
    EFI_HANDLE handle = nullptr;
    ASSERT_EQ((*m)->BootServices()->InstallProtocolInterface(&handle, fw::GuidPtr(kTarnPppoeDataGuid),
                                                             EFI_NATIVE_INTERFACE, &record),
              EFI_SUCCESS);
    UseIp();
    EXPECT_EQ(Logged("pppoe-carrier up session 1234 server 02:11:22:33:44:55"), c.carried ? 1u : 0u);
    if (!c.carried) {
      EXPECT_EQ(Ip("link show pppoe0").find("mtu"), std::string::npos);
      continue;
    }
    EXPECT_NE(Ip("link show pppoe0").find("mtu 1492"), std::string::npos);
    std::string routes = Ip("route show");
    EXPECT_NE(routes.find("0.0.0.0/1 dev pppoe0"), std::string::npos) << routes;
    EXPECT_NE(routes.find("128.0.0.0/1 dev pppoe0"), std::string::npos) << routes;
    UseIp();
    EXPECT_EQ(Logged("pppoe-carrier up"), 1u) << "one carrier for one session";
    // The session ends: the next use of IP takes the device and its routes.
    record.Active = 0;
    UseIp();
    EXPECT_EQ(Logged("pppoe-carrier down (session ended)"), 1u);
    EXPECT_EQ(Ip("link show pppoe0").find("mtu"), std::string::npos);
    EXPECT_EQ(Ip("route show").find("pppoe0"), std::string::npos);
    // A new session, then the network goes with its board.
    record.Active = 1;
    UseIp();
    EXPECT_EQ(Logged("pppoe-carrier up"), 2u);
    m.reset();
    EXPECT_EQ(Ip("link show pppoe0").find("mtu"), std::string::npos);
  }
  m.reset();
}

TEST_F(PppoeCarrierTest, ANamedHostResolvesOverTheSessionUntilItEnds) {
  // The concentrator names dnsmasq as the session's DNS server.
  ASSERT_TRUE(lab->StartDnsmasq());
  ASSERT_TRUE(lab->StartPppPeer("--dns 10.77.0.1 pap"));
  Attach("");
  (*m)->events().hostWaitScale = 20;
  PppoeConfig config{};
  std::memcpy(config.Login_Name, "tarn", 4);
  std::memcpy(config.Login_Password, "s3cret-pass", 11);
  PPPOEService* instance = nullptr;
  TarnPppoeProtocol* pppoe = net::gPppoeInterface;
  ASSERT_EQ(pppoe->PPPOEInit(pppoe, net->NicHandle(), &instance, &config), EFI_SUCCESS);
  ASSERT_EQ(pppoe->Discovery(pppoe, instance), EFI_SUCCESS);
  UINT8 local[4], dns[4];
  ASSERT_EQ(pppoe->Session(pppoe, instance, local, dns), EFI_SUCCESS);
  ASSERT_EQ(0, std::memcmp(dns, "\x0a\x4d\x00\x01", 4));
  ASSERT_NE(PppoeData(), nullptr);
  // The front end's PPPoE addresses: the station's from IPCP, a host mask,
  // no routes of its own.
  LinkInfo link{};
  std::memcpy(link.StationAddress, local, 4);
  std::memset(link.SubnetMask, 0xFF, 4);
  auto resolve = [&] {
    std::memcpy(net::DnsServerAddress, dns, 4);
    std::memcpy(net::DnsStationAddress, local, 4);
    DNSptr* client = nullptr;
    EFI_STATUS s = net::gDnsInterface->DNSInit(net::gDnsInterface, &client, link.SubnetMask);
    if (!EFI_ERROR(s)) s = net::gDnsInterface->DNSConnect(net::gDnsInterface, net->NicHandle(), nullptr, client);
    std::string host = "update.tarn.test";
    if (!EFI_ERROR(s)) s = net::gDnsInterface->GetIPbyName(net::gDnsInterface, client, host.data());
    return s;
  };
  std::memset(net::ServerIP, 0, 4);
  EXPECT_EQ(resolve(), EFI_SUCCESS);
  EXPECT_EQ(0, std::memcmp(net::ServerIP, "\x0a\x4d\x00\x01", 4)) << "dnsmasq's answer, over the session";
  EXPECT_EQ(Logged("pppoe-carrier up session 1234"), 1u);
  std::string report = ReadFile(lab->PppReport());
  EXPECT_NE(report.find("ip from client"), std::string::npos) << report;
  EXPECT_NE(report.find("ip to client"), std::string::npos) << report;

  ASSERT_EQ(pppoe->PPPOE_Stop(pppoe, instance), EFI_SUCCESS);
  EXPECT_EQ(PppoeData()->Active, 0);
  EXPECT_NE(resolve(), EFI_SUCCESS) << "nothing carries IP once the session is over";
  EXPECT_EQ(Logged("pppoe-carrier down (session ended)"), 1u);
}

}  // namespace
}  // namespace fwtest
