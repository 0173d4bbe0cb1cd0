#include "platform/efi/launcher/board_setup.h"

#include <stddef.h>

#include "uefi/board/variables.h"
#include "uefi/fwsetup/variables.h"
#include "uefi/system_table.h"

extern const unsigned char kBoardFormsPackageList[];
extern const size_t kBoardFormsPackageListSize;
extern const BoardFormsStore kBoardFormsStores[];
extern const UINTN kBoardFormsStoresCount;

namespace {

constexpr EFI_GUID kPlatformStores[] = {kEfiGlobalVariableGuid, kPasswordRecordGuid};

// Without the non-volatile attribute this variable is gone after a reset, so it has to be supplied
// again at each start. Its data is eight 16-bit readings, 16 bytes.
constexpr BoardFormsValue kBootValues[] = {
    {u"HwMonitor", &kHwMonitorVariableGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS, kBoardMonitorReadings,
     sizeof kBoardMonitorReadings},
};

}  // namespace

BoardForms LauncherBoardForms() {
  BoardForms f{};
  f.packageList = kBoardFormsPackageList;
  f.packageListSize = kBoardFormsPackageListSize;
  f.stores = kBoardFormsStores;
  f.storeCount = kBoardFormsStoresCount;
  f.devicePathGuid = kBoardSetupDriverPathGuid;
  f.platformStores = kPlatformStores;
  f.platformStoreCount = sizeof kPlatformStores / sizeof kPlatformStores[0];
  f.bootValues = kBootValues;
  f.bootValueCount = sizeof kBootValues / sizeof kBootValues[0];
  return f;
}

EFI_STATUS InstallBoardSetupStandIn(EFI_SYSTEM_TABLE* systemTable, BoardFormsStandIn** driver, UINTN* created) {
  BoardForms forms = LauncherBoardForms();
  return InstallBoardFormsStandIn(systemTable, &forms, driver, created);
}
