// The driver-health check before a boot is retried.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <numeric>
#include <vector>

#include "base/guid.h"
#include "engine/boot/device_health.h"
#include "engine/core/firmware_files.h"
#include "engine/core/strings.h"
#include "engine/core/util_pool.h"
#include "engine/post/bgrt.h"
#include "support/engine_support.h"
#include "uefi/fwsetup/firmware_files.h"
#include "uefi/pi/firmware_volume2.h"
#include "uefi/protocols/acpi_table.h"
#include "uefi/protocols/driver_health.h"
#include "uefi/protocols/form_browser2.h"

namespace {

using Bytes = std::vector<uint8_t>;
using enginetest::PathBuilder;
using enginetest::PoolWatch;

// A Driver Health protocol whose answers are set through public fields. The firmware sees only a
// protocol pointer, so the static callbacks use Self to get back to the object and read or change
// those fields. The object must stay where it was built: wrapper_.self holds its address, and a
// copy would still send calls to the original.
class FakeDriverHealth {
 public:
  FakeDriverHealth() {
    wrapper_.p = {&GetHealthStatus, &Repair};
    wrapper_.self = this;
  }
  EFI_DRIVER_HEALTH_PROTOCOL* protocol() { return &wrapper_.p; }
  std::vector<EFI_HANDLE> controllers;  // the ones this driver answers for
  EFI_DRIVER_HEALTH_STATUS status = EfiDriverHealthStatusHealthy;
  // Becomes the status only when Repair returns success, so a later GetHealthStatus reports it.
  EFI_DRIVER_HEALTH_STATUS afterRepair = EfiDriverHealthStatusHealthy;
  EFI_STATUS repairResult = EFI_SUCCESS;
  int repairs = 0;

 private:
  // p must stay the first member: Self casts the protocol pointer straight to a Wrapper pointer,
  // which works only while both share one address.
  struct Wrapper {
    EFI_DRIVER_HEALTH_PROTOCOL p;
    FakeDriverHealth* self;
  };
  static FakeDriverHealth& Self(EFI_DRIVER_HEALTH_PROTOCOL* p) { return *reinterpret_cast<Wrapper*>(p)->self; }
  static EFI_STATUS EFIAPI GetHealthStatus(EFI_DRIVER_HEALTH_PROTOCOL* p, EFI_HANDLE controller, EFI_HANDLE child,
                                           EFI_DRIVER_HEALTH_STATUS* status, EFI_DRIVER_HEALTH_HII_MESSAGE**,
                                           EFI_HII_HANDLE*) {
    FakeDriverHealth& f = Self(p);
    // Answers only for a listed controller asked about with a null child. Otherwise it returns
    // EFI_UNSUPPORTED and leaves *status unwritten.
    if (child || std::find(f.controllers.begin(), f.controllers.end(), controller) == f.controllers.end())
      return EFI_UNSUPPORTED;
    *status = f.status;
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI Repair(EFI_DRIVER_HEALTH_PROTOCOL* p, EFI_HANDLE, EFI_HANDLE,
                                  EFI_DRIVER_HEALTH_REPAIR_NOTIFY) {
    FakeDriverHealth& f = Self(p);
    // Counted before the result is looked at, so a failing repair counts too; the "repair fails"
    // row expects 1.
    ++f.repairs;
    if (!EFI_ERROR(f.repairResult)) f.status = f.afterRepair;
    return f.repairResult;
  }
  Wrapper wrapper_{};
};

class DriverHealthCheck : public fwtest::MachineTest {
 protected:
  // The installs come first because OpenProtocol needs the I/O protocol already on the controller
  // and both handles in existence.
  void SetUp() override {
    // A controller with a device path, and a driver with Driver Health
    // that manages it (it opened the controller's I/O protocol by driver).
    controller = Handle(PathBuilder().Pci(1, 0).End());
    driver = Install(nullptr, kEfiDriverHealthProtocolGuid, health.protocol());
    Install(driver, kDriverOwn, &dummy);
    Install(controller, kIo, &dummy);
    VOID* iface = nullptr;
    // This open record is the only link between driver and controller: it names the driver as
    // agent and the controller as the handle it works for.
    ASSERT_EQ(m.bs()->OpenProtocol(controller, const_cast<EFI_GUID*>(&kIo), &iface, driver, controller,
                                   EFI_OPEN_PROTOCOL_BY_DRIVER),
              EFI_SUCCESS);
    // Only the protocol's presence matters here; the interface is a plain int and cannot be called
    // through.
    Install(nullptr, kEfiFormBrowser2ProtocolGuid, &dummy);
    health.controllers = {controller};
  }
  // A null handle makes the firmware create one and write it to the local h, so callers must take
  // the return value. The GUID is copied because the service wants a non-const pointer.
  EFI_HANDLE Install(EFI_HANDLE h, const EFI_GUID& guid, void* iface) {
    EFI_GUID g = guid;
    EXPECT_EQ(m.bs()->InstallProtocolInterface(&h, &g, EFI_NATIVE_INTERFACE, iface), EFI_SUCCESS);
    return h;
  }
  // The handle database keeps the path's address, not its bytes, so the builder has to outlive the
  // handle. A std::list does not move its elements when it grows, which keeps earlier paths valid.
  EFI_HANDLE Handle(PathBuilder path) {
    paths.push_back(path);
    return Install(nullptr, kEfiDevicePathProtocolGuid, paths.back().Path());
  }
  static constexpr EFI_GUID kIo = {0x7A1C0DE5, 0x1111, 0x4000, {1, 2, 3, 4, 5, 6, 7, 8}};
  static constexpr EFI_GUID kDriverOwn = {0x7A1C0DE5, 0x2222, 0x4000, {1, 2, 3, 4, 5, 6, 7, 8}};
  std::list<PathBuilder> paths;
  FakeDriverHealth health;
  int dummy = 0;
  EFI_HANDLE controller = nullptr, driver = nullptr;
};

TEST_F(DriverHealthCheck, HealthAfterAnOptionalRepair) {
  // Only RepairRequired leads to a repair, and the status is judged again afterwards. In "still
  // failed after the repair", Repair succeeds once, the status turns to Failed and the result is
  // EFI_UNSUPPORTED. ConfigurationRequired and Failed are refused with no repair at all.
  struct {
    const char* what;
    EFI_DRIVER_HEALTH_STATUS status, afterRepair;
    EFI_STATUS repairResult;
    EFI_STATUS expected;
    int repairs;
  } cases[] = {
      {"healthy", EfiDriverHealthStatusHealthy, EfiDriverHealthStatusHealthy, EFI_SUCCESS, EFI_SUCCESS, 0},
      {"repaired", EfiDriverHealthStatusRepairRequired, EfiDriverHealthStatusHealthy, EFI_SUCCESS, EFI_SUCCESS, 1},
      {"repair fails", EfiDriverHealthStatusRepairRequired, EfiDriverHealthStatusHealthy, EFI_DEVICE_ERROR,
       EFI_UNSUPPORTED, 1},
      {"still failed after the repair", EfiDriverHealthStatusRepairRequired, EfiDriverHealthStatusFailed, EFI_SUCCESS,
       EFI_UNSUPPORTED, 1},
      {"configuration required", EfiDriverHealthStatusConfigurationRequired, EfiDriverHealthStatusHealthy, EFI_SUCCESS,
       EFI_UNSUPPORTED, 0},
      {"failed", EfiDriverHealthStatusFailed, EfiDriverHealthStatusHealthy, EFI_SUCCESS, EFI_UNSUPPORTED, 0},
  };
  for (auto& c : cases) {
    health.status = c.status;
    health.afterRepair = c.afterRepair;
    health.repairResult = c.repairResult;
    // All rows share one fixture object, so the count has to start again for each.
    health.repairs = 0;
    // The boot file's path below the device: the nearest handle is the controller.
    EXPECT_EQ(engine::EnsureBootDeviceHealthy(PathBuilder().Pci(1, 0).File(u"\\EFI\\BOOT\\BOOTX64.EFI").End().Path()),
              c.expected)
        << c.what;
    EXPECT_EQ(health.repairs, c.repairs) << c.what;
  }
}

TEST_F(DriverHealthCheck, OnlyADriverThatManagesTheControllerCounts) {
  // A controller no Driver Health driver manages.
  Handle(PathBuilder().Pci(2, 0).End());
  EXPECT_EQ(engine::EnsureBootDeviceHealthy(PathBuilder().Pci(2, 0).End().Path()), EFI_UNSUPPORTED);

  // A bus driver's child: the driver opened the parent's protocol for it.
  EFI_HANDLE child = Handle(PathBuilder().Pci(1, 0).Usb(3, 0).End());
  VOID* iface = nullptr;
  // The record sits on the parent's I/O protocol but names the child as controller, so the child's
  // manager is found through another handle's records.
  ASSERT_EQ(m.bs()->OpenProtocol(controller, const_cast<EFI_GUID*>(&kIo), &iface, driver, child,
                                 EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER),
            EFI_SUCCESS);
  health.controllers = {controller, child};
  EXPECT_EQ(engine::EnsureBootDeviceHealthy(PathBuilder().Pci(1, 0).Usb(3, 0).End().Path()), EFI_SUCCESS);

  // A protocol on the driver's own handle opened for the controller.
  EFI_HANDLE third = Handle(PathBuilder().Pci(4, 0).End());
  EFI_HANDLE agent = Install(nullptr, kIo, &dummy);
  ASSERT_EQ(m.bs()->OpenProtocol(driver, const_cast<EFI_GUID*>(&kDriverOwn), &iface, agent, third,
                                 EFI_OPEN_PROTOCOL_BY_DRIVER),
            EFI_SUCCESS);
  // The fake now answers for this handle alone, so success cannot come from the controllers used
  // above.
  health.controllers = {third};
  EXPECT_EQ(engine::EnsureBootDeviceHealthy(PathBuilder().Pci(4, 0).End().Path()), EFI_SUCCESS);

  // A path that leads to no handle at all.
  EXPECT_EQ(engine::EnsureBootDeviceHealthy(PathBuilder().Acpi(0x0A0341D0, 7).End().Path()), EFI_NOT_FOUND);
  EXPECT_EQ(engine::EnsureBootDeviceHealthy(nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(DriverHealthCheck, TheFormBrowserMustExist) {
  EFI_HANDLE browser = nullptr;
  UINTN count = 0;
  EFI_HANDLE* handles = nullptr;
  ASSERT_EQ(
      m.bs()->LocateHandleBuffer(ByProtocol, fw::GuidPtr(kEfiFormBrowser2ProtocolGuid), nullptr, &count, &handles),
      EFI_SUCCESS);
  // The handle is read out before the buffer that holds it is freed.
  browser = handles[0];
  m.bs()->FreePool(handles);
  // Uninstalling needs the same interface pointer that SetUp installed. The driver still reports
  // healthy, so the missing browser alone turns the result into EFI_NOT_FOUND.
  ASSERT_EQ(m.bs()->UninstallProtocolInterface(browser, fw::GuidPtr(kEfiFormBrowser2ProtocolGuid), &dummy),
            EFI_SUCCESS);
  EXPECT_EQ(engine::EnsureBootDeviceHealthy(PathBuilder().Pci(1, 0).End().Path()), EFI_NOT_FOUND);
}

}  // namespace
