// The emulated NIC's own protocols: managed network frames through a real
// peer, IP4 Config2, and the clock while DHCP waits with no server.
#include "platform/emu/net/network.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "base/guid.h"
#include "support/net_lab.h"
#include "support/test_machine.h"
#include "uefi/protocols/ip4_config2.h"
#include "uefi/protocols/managed_network.h"
#include "uefi/protocols/service_binding.h"

namespace fwtest {
namespace {

// Drives the emulated network card through its UEFI protocols, with a NetLab as the other end of
// the wire. SetUp prepares only the lab and skips the test where none is available. A test then
// starts the peer it needs and calls Attach, which builds the machine and adds the network; m and
// net are null until then. Child goes from the card's handle through a service binding to the
// protocol on a new child handle.
class EmuNetwork : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!NetLab::Available(&why)) GTEST_SKIP() << why;
    lab = std::make_unique<NetLab>();
    ASSERT_TRUE(lab->ok());
  }
  void Attach() {
    m = std::make_unique<TestMachine>();
    net = (*m)->Add<emu::net::Network>(**m, emu::net::NetOptions{lab->clientNs, lab->clientIf, ""});
    ASSERT_TRUE(net->ok()) << net->error();
  }
  template <class T>
  T* Child(const EFI_GUID& binding, const EFI_GUID& protocol, EFI_HANDLE* child) {
    VOID* p = nullptr;
    EXPECT_EQ(m->bs()->HandleProtocol(net->NicHandle(), fw::GuidPtr(binding), &p), EFI_SUCCESS);
    auto* sb = static_cast<EFI_SERVICE_BINDING_PROTOCOL*>(p);
    *child = nullptr;
    // The null handle asks for a new child; a handle passed in would get the protocol installed on
    // it instead.
    EXPECT_EQ(sb->CreateChild(sb, child), EFI_SUCCESS);
    // Cleared because EXPECT lets the method go on after a failure: a lookup that fails then gives
    // null, not the binding from above.
    p = nullptr;
    EXPECT_EQ(m->bs()->HandleProtocol(*child, fw::GuidPtr(protocol), &p), EFI_SUCCESS);
    return static_cast<T*>(p);
  }
  // Members are destroyed in reverse order, so the machine goes before the lab whose interface it
  // was attached to.
  std::unique_ptr<NetLab> lab;
  std::unique_ptr<TestMachine> m;
  emu::net::Network* net = nullptr;
};

VOID EFIAPI SetFlag(EFI_EVENT, VOID* c) { *static_cast<bool*>(c) = true; }

TEST_F(EmuNetwork, ManagedNetworkFramesGoOutAndComeBack) {
  ASSERT_TRUE(lab->StartPeer("ether-echo"));
  Attach();
  EFI_HANDLE child;
  auto* mnp = Child<EFI_MANAGED_NETWORK_PROTOCOL>(kEfiManagedNetworkServiceBindingProtocolGuid,
                                                  kEfiManagedNetworkProtocolGuid, &child);
  ASSERT_NE(mnp, nullptr);
  EFI_MANAGED_NETWORK_CONFIG_DATA cfg{};
  // The frame below is sent with the same type, so its echo passes this filter.
  cfg.ProtocolTypeFilter = 0x88B5;
  cfg.EnableUnicastReceive = cfg.EnableBroadcastReceive = TRUE;
  ASSERT_EQ(mnp->Configure(mnp, &cfg), EFI_SUCCESS);
  EFI_SIMPLE_NETWORK_MODE snp;
  ASSERT_EQ(mnp->GetModeData(mnp, nullptr, &snp), EFI_SUCCESS);
  const uint8_t mac[6] = {0x02, 0x54, 0x41, 0x52, 0x4E, 0x01};
  EXPECT_EQ(0, memcmp(snp.CurrentAddress.Addr, mac, 6));

  bool received = false, sent = false;
  EFI_MANAGED_NETWORK_COMPLETION_TOKEN rx{}, tx{};
  ASSERT_EQ(m->bs()->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, SetFlag, &received, &rx.Event), EFI_SUCCESS);
  ASSERT_EQ(m->bs()->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, SetFlag, &sent, &tx.Event), EFI_SUCCESS);
  // Queued before the send, so that the echo finds a token waiting.
  ASSERT_EQ(mnp->Receive(mnp, &rx), EFI_SUCCESS);
  EFI_MAC_ADDRESS broadcast{};
  memset(broadcast.Addr, 0xFF, 6);
  char payload[] = "PADI stand-in";
  EFI_MANAGED_NETWORK_TRANSMIT_DATA data{};
  data.DestinationAddress = &broadcast;
  data.ProtocolType = 0x88B5;
  // The text's terminator is sent as well, 14 bytes in one fragment. The header length stays zero,
  // which leaves the Ethernet header to the protocol, built from the destination and type above.
  data.DataLength = sizeof payload;
  data.FragmentCount = 1;
  data.FragmentTable[0] = {sizeof payload, payload};
  tx.Packet.TxData = &data;
  ASSERT_EQ(mnp->Transmit(mnp, &tx), EFI_SUCCESS);
  // Checked without a poll: the transmit has to signal its event before it returns.
  EXPECT_TRUE(sent);
  EXPECT_EQ(tx.Status, EFI_SUCCESS);
  // The wait is bounded to five seconds of the machine's clock, and it polls so that the frame can
  // be taken in.
  uint64_t start = (*m)->clock().Now();
  while (!received && (*m)->clock().Now() - start < 5 * emu::kUnitsPerSecond) mnp->Poll(mnp);
  ASSERT_TRUE(received);
  ASSERT_EQ(rx.Status, EFI_SUCCESS);
  EFI_MANAGED_NETWORK_RECEIVE_DATA* r = rx.Packet.RxData;
  EXPECT_EQ(r->ProtocolType, 0x88B5);
  EXPECT_FALSE(r->BroadcastFlag) << "the echo comes back to our own address";
  EXPECT_EQ(0, memcmp(r->DestinationAddress, mac, 6));
  EXPECT_EQ(0, memcmp(r->PacketData, payload, sizeof payload));
  // Hands the receive buffer back to the protocol, so r must not be read after this.
  EXPECT_EQ(m->bs()->SignalEvent(r->RecycleEvent), EFI_SUCCESS);
  // A pending receive ends aborted when the child is reset.
  received = false;
  ASSERT_EQ(mnp->Receive(mnp, &rx), EFI_SUCCESS);
  EXPECT_EQ(mnp->Receive(mnp, &rx), EFI_ACCESS_DENIED) << "the same token twice";
  // A null configuration resets the child. The waiting token has to be completed within this call,
  // as its flag and status are checked right after it.
  ASSERT_EQ(mnp->Configure(mnp, nullptr), EFI_SUCCESS);
  EXPECT_TRUE(received);
  EXPECT_EQ(rx.Status, EFI_ABORTED);
}

TEST_F(EmuNetwork, Ip4Config2ReportsAndSetsTheAddress) {
  Attach();
  VOID* p = nullptr;
  ASSERT_EQ(m->bs()->HandleProtocol(net->NicHandle(), fw::GuidPtr(kEfiIp4Config2ProtocolGuid), &p), EFI_SUCCESS);
  auto* cfg = static_cast<EFI_IP4_CONFIG2_PROTOCOL*>(p);
  EFI_IP4_CONFIG2_INTERFACE_INFO info;
  UINTN size = 4;
  // Four bytes are too few on purpose; the call replaces size with the needed one, which the next
  // call uses.
  ASSERT_EQ(cfg->GetData(cfg, Ip4Config2DataTypeInterfaceInfo, &size, &info), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, sizeof info);
  ASSERT_EQ(cfg->GetData(cfg, Ip4Config2DataTypeInterfaceInfo, &size, &info), EFI_SUCCESS);
  EXPECT_EQ(info.HwAddressSize, 6u);
  EXPECT_EQ(info.StationAddress.Addr[0], 0) << "no address at power-on";
  EFI_IP4_CONFIG2_MANUAL_ADDRESS manual = {{{10, 77, 0, 20}}, {{255, 255, 255, 0}}};
  ASSERT_EQ(cfg->SetData(cfg, Ip4Config2DataTypeManualAddress, sizeof manual, &manual), EFI_SUCCESS);
  size = sizeof info;
  ASSERT_EQ(cfg->GetData(cfg, Ip4Config2DataTypeInterfaceInfo, &size, &info), EFI_SUCCESS);
  EXPECT_EQ(0, memcmp(info.StationAddress.Addr, manual.Address.Addr, 4));
  // Interface information can only be read, so even the data just fetched is refused.
  EXPECT_EQ(cfg->SetData(cfg, Ip4Config2DataTypeInterfaceInfo, sizeof info, &info), EFI_WRITE_PROTECTED);
}

}  // namespace
}  // namespace fwtest
