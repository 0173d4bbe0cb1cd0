// The interfaces' installation and the members that need no network.
#include <gtest/gtest.h>

#include "base/guid.h"
#include "support/test_machine.h"
#include "update/net/http_client.h"
#include "update/net/network.h"

namespace fwtest {
namespace {

using NetInterfaces = MachineTest;

// Checks that InstallNetworkProtocols publishes five interfaces on one handle, and how their
// members answer on a machine without a network. Both tests install first, because that sets the
// interface pointers they call through. The first installs twice and looks for any change, and the
// second goes through the calls in the order a client makes them, up to the point where a network
// handle is needed.
TEST_F(NetInterfaces, InstalledOnceOnOneHandle) {
  net::InstallNetworkProtocols();
  TarnCableProtocol* cable = net::gCableInterface;
  TarnHttpProtocol* http = net::gHttpInterface;
  // These are assertions because the pointers are dereferenced further down.
  ASSERT_NE(cable, nullptr);
  ASSERT_NE(net::gPppoeInterface, nullptr);
  ASSERT_NE(net::gDnsInterface, nullptr);
  ASSERT_NE(http, nullptr);
  ASSERT_NE(net::gDownloadInterface, nullptr);
  // A repeated call must keep the same interfaces, shown by the pointers, and add no second
  // handle, shown by the count of 1 below.
  net::InstallNetworkProtocols();
  EXPECT_EQ(net::gCableInterface, cable);
  EXPECT_EQ(net::gHttpInterface, http);
  for (const EFI_GUID* g : {&kTarnCableProtocolGuid, &kTarnPppoeProtocolGuid, &kTarnDnsProtocolGuid,
                            &kTarnHttpProtocolGuid, &kTarnDownloadProtocolGuid}) {
    UINTN count = 0;
    EFI_HANDLE* handles = nullptr;
    // Success means at least one handle was found, so handles[0] can be read. The buffer is
    // allocated for the caller and freed in each round.
    ASSERT_EQ(m.bs()->LocateHandleBuffer(ByProtocol, fw::GuidPtr(*g), nullptr, &count, &handles), EFI_SUCCESS);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(handles[0], net::gDnsInterface->InstallHandle);
    m.bs()->FreePool(handles);
  }
  EXPECT_EQ(cable->ImageHandle, net::gDnsInterface->ImageHandle);
  EXPECT_EQ(http->Reserved, nullptr) << "the empty slot";
  EXPECT_EQ(http->Instance, nullptr);
  // No network here: every handle list is empty.
  UINTN count = 5;
  EFI_HANDLE* handles = nullptr;
  EXPECT_EQ(cable->DeviceHandle(cable, &count, &handles), EFI_NOT_FOUND);
  EXPECT_EQ(http->DeviceHandle(http, &count, &handles), EFI_NOT_FOUND);
  // The 14 units are the 13 characters and the terminating zero, so a longer name with the same
  // start would not match.
  EXPECT_EQ(0, std::char_traits<char16_t>::compare(net::gDownloadInterface->gStg2BackupFileNames1->FileName,
                                                   u"\\Download.zip", 14));
}

TEST_F(NetInterfaces, WithoutTheBoardServices) {
  net::InstallNetworkProtocols();
  uint8_t station[4] = {10, 0, 0, 5}, mask[4] = {255, 255, 255, 0};
  EXPECT_EQ(net::ConfigureIP(station, mask, nullptr), EFI_NOT_FOUND);
  HTTPptr* http = nullptr;
  EXPECT_EQ(net::gHttpInterface->HTTPInit(net::gHttpInterface, &http, station, mask), EFI_SUCCESS)
      << "the static configuration's failure does not stop HTTPInit";
  EXPECT_NE(http, nullptr);
  // Two different values other than zero, so that clearing or swapping them would show. Without a
  // download the call succeeds and leaves both alone.
  UINT64 total = 7, received = 9;
  EXPECT_EQ(net::gDownloadInterface->DownloadFileProgress(net::gDownloadInterface, &total, &received), EFI_SUCCESS);
  EXPECT_EQ(total, 7u);
  EXPECT_EQ(received, 9u);
  // A connection needs a network handle.
  EXPECT_EQ(net::gHttpInterface->HTTPConnect(net::gHttpInterface, nullptr, nullptr, http), EFI_INVALID_PARAMETER);
  // DNSInit succeeds without a network, but the failed DNSConnect creates no child, and so the
  // lookup after it is refused.
  DNSptr* dns = nullptr;
  EXPECT_EQ(net::gDnsInterface->DNSInit(net::gDnsInterface, &dns, mask), EFI_SUCCESS);
  EXPECT_EQ(net::gDnsInterface->DNSConnect(net::gDnsInterface, nullptr, nullptr, dns), EFI_INVALID_PARAMETER);
  char name[] = "update.tarn.test";
  EXPECT_EQ(net::gDnsInterface->GetIPbyName(net::gDnsInterface, dns, name), EFI_INVALID_PARAMETER) << "no child yet";
}

}  // namespace
}  // namespace fwtest
