// The board's Driver Health driver: six controllers, one in each health
// state (healthy with one healthy child, repair required, configuration
// required, failed, reconnect required, reboot required), each with a
// message, and a configuration form of its own for the one that needs
// configuring. A repair fails the first time and succeeds the second,
// leaving the controller healthy; a reconnect of the controller that asks
// for one makes it healthy. Tests and demo boards add it to a machine's
// driver list.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/emu/machine.h"
#include "uefi/protocols/component_name.h"
#include "uefi/protocols/driver_health.h"
#include "uefi/protocols/hii_database.h"

namespace emu::hii {

namespace health {

inline constexpr EFI_GUID kFormSetGuid = {0x9C41E2B7, 0x5D08, 0x4A6F, {0xB3, 0x2E, 0x71, 0x0C, 0x8D, 0x95, 0x46, 0xA1}};
inline constexpr EFI_GUID kPackageListGuid = {
    0x1F7D3A62, 0xC4B9, 0x4E05, {0x8A, 0x17, 0x3B, 0xE6, 0x50, 0x9D, 0x2C, 0x84}};
inline constexpr EFI_GUID kDevicePathGuid = {  // vendor nodes: the driver's, then a byte per controller
    0x5B0E8C93,
    0x27AF,
    0x4D61,
    {0x9E, 0x48, 0xC2, 0x7B, 0x13, 0xF0, 0x6A, 0x5D}};

// The controllers, in the order of their states.
enum Slot : uint8_t { kHealthy, kRepair, kConfigure, kFailed, kReconnect, kReboot, kSlots };

// String ids: the form set's title and help, the form's title, then one
// message per slot.
enum : EFI_STRING_ID { kStrTitle = 1, kStrHelp, kStrFormTitle, kStrMessage0 };

}  // namespace health

struct HealthDriverState : Component {
  struct Interface {
    EFI_DRIVER_HEALTH_PROTOCOL protocol;
    HealthDriverState* self;
  };
  Interface health{};
  EFI_COMPONENT_NAME2_PROTOCOL names{};
  EFI_HANDLE driverHandle = nullptr;
  EFI_HII_HANDLE hiiHandle = nullptr;
  EFI_HANDLE controllers[health::kSlots] = {};
  EFI_HANDLE child = nullptr;  // of the healthy controller
  EFI_DRIVER_HEALTH_STATUS status[health::kSlots] = {};
  int repairCalls[health::kSlots] = {};
  std::vector<std::vector<uint8_t>> paths;
  int Slot(EFI_HANDLE controller) const;
};

// The driver as an image the dispatcher starts.
ImageDefinition HealthDriverDefinition();

}  // namespace emu::hii
