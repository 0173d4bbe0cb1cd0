// The protocol database: installs, notifications, locating and opening.
#include <gtest/gtest.h>

#include <vector>

#include "base/guid.h"
#include "platform/emu/device_path_text.h"
#include "support/test_machine.h"

namespace {

// Drives the emulated protocol database through the boot services table: notification on install,
// lookup, removal, device path matching and opens by drivers. The interfaces are mostly addresses
// of local ints, compared as pointers and never called. A null handle passed to an install gets a
// new handle, and passing that handle again adds protocols to it. Notifications are counted in
// gNotifications, which outlives a test and is therefore set to zero before use.
EFI_GUID kProtoA = {0xA0A0A0A0, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
// Differs from kProtoA in the first field only, so the two are told apart by that field alone.
EFI_GUID kProtoB = {0xB0B0B0B0, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};

int gNotifications;
VOID EFIAPI CountNotify(EFI_EVENT, VOID*) { ++gNotifications; }

using HandlesTest = fwtest::MachineTest;

TEST_F(HandlesTest, ByRegisterNotifyReturnsExistingThenEachNewHandleOnce) {
  int ifaces[4];
  EFI_HANDLE h[4] = {};
  // Installed before the registration exists: it raises no notification, yet the registration must
  // still hand it out later.
  m.bs()->InstallProtocolInterface(&h[0], &kProtoA, EFI_NATIVE_INTERFACE, &ifaces[0]);

  gNotifications = 0;
  EFI_EVENT e;
  ASSERT_EQ(m.bs()->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountNotify, nullptr, &e), EFI_SUCCESS);
  void* reg = nullptr;
  ASSERT_EQ(m.bs()->RegisterProtocolNotify(&kProtoA, e, &reg), EFI_SUCCESS);
  EXPECT_EQ(gNotifications, 0);

  // Installing another protocol does not notify; the watched one does, at once.
  m.bs()->InstallProtocolInterface(&h[1], &kProtoB, EFI_NATIVE_INTERFACE, &ifaces[1]);
  EXPECT_EQ(gNotifications, 0);
  m.bs()->InstallProtocolInterface(&h[2], &kProtoA, EFI_NATIVE_INTERFACE, &ifaces[2]);
  EXPECT_EQ(gNotifications, 1);
  m.bs()->InstallProtocolInterface(&h[3], &kProtoA, EFI_NATIVE_INTERFACE, &ifaces[3]);

  // A buffer too small for the next handle does not consume it.
  UINTN tiny = 0;
  EXPECT_EQ(m.bs()->LocateHandle(ByRegisterNotify, nullptr, reg, &tiny, nullptr), EFI_BUFFER_TOO_SMALL);
  // Three handles are waiting (h[0], h[2], h[3]), but the size asked for is one handle, because
  // this search type returns one per call.
  EXPECT_EQ(tiny, sizeof(EFI_HANDLE));

  std::vector<EFI_HANDLE> seen;
  // Each successful call uses up one waiting handle, so the loop ends at the first call that finds
  // none left.
  for (;;) {
    UINTN count = 0;
    EFI_HANDLE* buf = nullptr;
    if (m.bs()->LocateHandleBuffer(ByRegisterNotify, nullptr, reg, &count, &buf) != EFI_SUCCESS) break;
    ASSERT_EQ(count, 1u);
    seen.push_back(buf[0]);
    m.bs()->FreePool(buf);
  }
  // h[1] carries only kProtoB and must not appear.
  EXPECT_EQ(seen, (std::vector<EFI_HANDLE>{h[0], h[2], h[3]}));
  // Nothing new: not found, whatever the buffer size.
  tiny = 0;
  EXPECT_EQ(m.bs()->LocateHandle(ByRegisterNotify, nullptr, reg, &tiny, nullptr), EFI_NOT_FOUND);
  // LocateProtocol with the registration sees nothing new now.
  void* iface;
  EXPECT_EQ(m.bs()->LocateProtocol(&kProtoA, reg, &iface), EFI_NOT_FOUND);
  // A reinstalled interface counts as new.
  int fresh;
  // h[2] was already handed out above; swapping its interface makes it turn up a second time, now
  // with the address of fresh.
  ASSERT_EQ(m.bs()->ReinstallProtocolInterface(h[2], &kProtoA, &ifaces[2], &fresh), EFI_SUCCESS);
  EXPECT_EQ(m.bs()->LocateProtocol(&kProtoA, reg, &iface), EFI_SUCCESS);
  EXPECT_EQ(iface, &fresh);
  // Closing the event ends the registration.
  m.bs()->CloseEvent(e);
  // The buffer is large enough this time, so the refusal comes from the ended registration and not
  // from the size.
  UINTN size = sizeof(EFI_HANDLE);
  EFI_HANDLE one;
  EXPECT_EQ(m.bs()->LocateHandle(ByRegisterNotify, nullptr, reg, &size, &one), EFI_INVALID_PARAMETER);
}

TEST_F(HandlesTest, InstallLocateAndUninstall) {
  int a, b;
  EFI_HANDLE h = nullptr;
  ASSERT_EQ(m.bs()->InstallProtocolInterface(&h, &kProtoA, EFI_NATIVE_INTERFACE, &a), EFI_SUCCESS);
  // A handle holds a protocol once, even when the second interface pointer differs.
  EXPECT_EQ(m.bs()->InstallProtocolInterface(&h, &kProtoA, EFI_NATIVE_INTERFACE, &b), EFI_INVALID_PARAMETER);
  // h is no longer null, so kProtoB joins the same handle instead of creating another.
  ASSERT_EQ(m.bs()->InstallProtocolInterface(&h, &kProtoB, EFI_NATIVE_INTERFACE, &b), EFI_SUCCESS);

  void* got = nullptr;
  EXPECT_EQ(m.bs()->HandleProtocol(h, &kProtoB, &got), EFI_SUCCESS);
  EXPECT_EQ(got, &b);
  // The handle exists but lacks this protocol, hence EFI_UNSUPPORTED; once the handle itself is
  // gone the answer is EFI_INVALID_PARAMETER.
  EXPECT_EQ(m.bs()->HandleProtocol(h, fw::GuidPtr(kEfiDevicePathProtocolGuid), &got), EFI_UNSUPPORTED);

  // LocateHandle reports the size it needs.
  UINTN size = 0;
  EXPECT_EQ(m.bs()->LocateHandle(ByProtocol, &kProtoA, nullptr, &size, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, sizeof(EFI_HANDLE));

  // Removal needs the exact pair: &b is installed on h, but under kProtoB.
  EXPECT_EQ(m.bs()->UninstallProtocolInterface(h, &kProtoA, &b), EFI_NOT_FOUND);
  EXPECT_EQ(m.bs()->UninstallProtocolInterface(h, &kProtoA, &a), EFI_SUCCESS);
  EXPECT_EQ(m.bs()->UninstallProtocolInterface(h, &kProtoB, &b), EFI_SUCCESS);
  // The handle went with its last protocol.
  EXPECT_EQ(m.bs()->HandleProtocol(h, &kProtoB, &got), EFI_INVALID_PARAMETER);
  EXPECT_EQ(m.bs()->LocateProtocol(&kProtoA, nullptr, &got), EFI_NOT_FOUND);
}

TEST_F(HandlesTest, InstallMultipleIsAllOrNothingAndRefusesADuplicateDevicePath) {
  int a, b;
  auto path = emu::DevicePathBuilder().AcpiPnp(0x0A03, 0).Pci(2, 0).Build();
  EFI_HANDLE h = nullptr;
  // The argument list is GUID and interface pairs ended by nullptr. The interface is the address
  // of the path's buffer, which the removal at the end must pass again, so path must not be
  // reallocated meanwhile.
  ASSERT_EQ(m.bs()->InstallMultipleProtocolInterfaces(&h, fw::GuidPtr(kEfiDevicePathProtocolGuid), path.data(),
                                                      &kProtoA, &a, nullptr),
            EFI_SUCCESS);
  // The same path again on a new handle.
  auto copy = path;
  // copy holds equal bytes at another address, so a duplicate has to be found by comparing the
  // paths and not the pointers.
  EFI_HANDLE h2 = nullptr;
  EXPECT_EQ(
      m.bs()->InstallMultipleProtocolInterfaces(&h2, fw::GuidPtr(kEfiDevicePathProtocolGuid), copy.data(), nullptr),
      EFI_ALREADY_STARTED);
  // kProtoA is already on h: nothing of the call stays.
  EXPECT_EQ(m.bs()->InstallMultipleProtocolInterfaces(&h, &kProtoB, &b, &kProtoA, &a, nullptr), EFI_INVALID_PARAMETER);
  void* got;
  // kProtoB came first in the refused call and could have been installed alone; its absence shows
  // that the later failure counts for the whole list.
  EXPECT_EQ(m.bs()->HandleProtocol(h, &kProtoB, &got), EFI_UNSUPPORTED);
  // Uninstall multiple: a wrong pair leaves everything in place.
  EXPECT_EQ(m.bs()->UninstallMultipleProtocolInterfaces(h, &kProtoA, &a, &kProtoB, &b, nullptr), EFI_INVALID_PARAMETER);
  // The kProtoA pair was right and listed first, yet the wrong kProtoB pair kept it from being
  // removed.
  EXPECT_EQ(m.bs()->HandleProtocol(h, &kProtoA, &got), EFI_SUCCESS);
  EXPECT_EQ(m.bs()->UninstallMultipleProtocolInterfaces(h, &kProtoA, &a, fw::GuidPtr(kEfiDevicePathProtocolGuid),
                                                        path.data(), nullptr),
            EFI_SUCCESS);
}

TEST_F(HandlesTest, LocateDevicePathFindsTheLongestPrefixOnNodeBoundaries) {
  int a;
  auto root = emu::DevicePathBuilder().AcpiPnp(0x0A03, 0).Build();
  auto disk = emu::DevicePathBuilder().AcpiPnp(0x0A03, 0).Pci(0x17, 0).Sata(0, 0xFFFF, 0).Build();
  EFI_HANDLE hr = nullptr, hd = nullptr;
  // Both handles carry kProtoA, so the file path below matches root with one node and disk with
  // three.
  m.bs()->InstallMultipleProtocolInterfaces(&hr, fw::GuidPtr(kEfiDevicePathProtocolGuid), root.data(), &kProtoA, &a,
                                            nullptr);
  m.bs()->InstallMultipleProtocolInterfaces(&hd, fw::GuidPtr(kEfiDevicePathProtocolGuid), disk.data(), &kProtoA, &a,
                                            nullptr);
  auto file = emu::DevicePathBuilder()
                  .AcpiPnp(0x0A03, 0)
                  .Pci(0x17, 0)
                  .Sata(0, 0xFFFF, 0)
                  .FilePath(u"\\EFI\\BOOT\\BOOTX64.EFI")
                  .Build();
  // dp is input and output: on success it is moved past the matched nodes, here leaving just the
  // file path node.
  auto* dp = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(file.data());
  EFI_HANDLE found = nullptr;
  ASSERT_EQ(m.bs()->LocateDevicePath(&kProtoA, &dp, &found), EFI_SUCCESS);
  EXPECT_EQ(found, hd);
  EXPECT_EQ(emu::DevicePathToText(dp), "\\EFI\\BOOT\\BOOTX64.EFI");
  // Differs from root only in the second AcpiPnp argument, so the node has the same length but no
  // handle matches. dp has to be set anew because the earlier call moved it.
  auto other = emu::DevicePathBuilder().AcpiPnp(0x0A03, 1).Build();
  dp = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(other.data());
  EXPECT_EQ(m.bs()->LocateDevicePath(&kProtoA, &dp, &found), EFI_NOT_FOUND);
}

TEST_F(HandlesTest, OpenProtocolByDriverIsExclusivePerAgent) {
  int a;
  EFI_HANDLE controller = nullptr, agent1 = nullptr, agent2 = nullptr;
  m.bs()->InstallProtocolInterface(&controller, &kProtoA, EFI_NATIVE_INTERFACE, &a);
  // The agents need only be valid handles; installing kProtoB is what creates them.
  m.bs()->InstallProtocolInterface(&agent1, &kProtoB, EFI_NATIVE_INTERFACE, &a);
  m.bs()->InstallProtocolInterface(&agent2, &kProtoB, EFI_NATIVE_INTERFACE, &a);
  void* got;
  EXPECT_EQ(m.bs()->OpenProtocol(controller, &kProtoA, &got, agent1, controller, EFI_OPEN_PROTOCOL_BY_DRIVER),
            EFI_SUCCESS);
  // A repeat by the agent that already holds the open is told so, while another agent is denied.
  EXPECT_EQ(m.bs()->OpenProtocol(controller, &kProtoA, &got, agent1, controller, EFI_OPEN_PROTOCOL_BY_DRIVER),
            EFI_ALREADY_STARTED);
  EXPECT_EQ(m.bs()->OpenProtocol(controller, &kProtoA, &got, agent2, controller, EFI_OPEN_PROTOCOL_BY_DRIVER),
            EFI_ACCESS_DENIED);
  // The interface cannot be removed while an agent still holds it open by driver.
  EXPECT_EQ(m.bs()->UninstallProtocolInterface(controller, &kProtoA, &a), EFI_ACCESS_DENIED);
  // The close names the same agent and controller as the open; after it agent2 can take the
  // protocol.
  EXPECT_EQ(m.bs()->CloseProtocol(controller, &kProtoA, agent1, controller), EFI_SUCCESS);
  EXPECT_EQ(m.bs()->OpenProtocol(controller, &kProtoA, &got, agent2, controller, EFI_OPEN_PROTOCOL_BY_DRIVER),
            EFI_SUCCESS);
  EFI_OPEN_PROTOCOL_INFORMATION_ENTRY* info;
  UINTN n;
  ASSERT_EQ(m.bs()->OpenProtocolInformation(controller, &kProtoA, &info, &n), EFI_SUCCESS);
  // The closed open and the refused attempts leave no entries, so agent2's is the one listed.
  ASSERT_EQ(n, 1u);
  EXPECT_EQ(info[0].AgentHandle, agent2);
  // The list was allocated for the caller, who has to free it.
  m.bs()->FreePool(info);
}

}  // namespace
