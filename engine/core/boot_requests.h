// The requests the boot flow acts on: what the POST hot keys, the boot-UI
// protocol, OsIndications and the graphical setup ask of the next pass of
// the flow. They are set wherever the request arises and taken by the
// flow (engine/boot/boot_flow.h).
#pragma once

#include "uefi/types.h"

namespace engine {

// The boot flows, as the values of BootFlowTable and of the "BootFlow"
// variable.
enum BootFlowValue : UINT32 {
  kBootFlowNormal = 0,
  kBootFlowSetupPage1 = 1,
  kBootFlowSetupPage2 = 2,
  kBootFlowEnterSetup = 4,  // "boot to firmware UI" (OsIndications)
  kBootFlowNoSetup = 5,
  kBootFlowBootMenu = 6,
  kBootFlowSingleBoot = 7,
  kBootFlowSetupPage9 = 9,
  kBootFlowHotKeyOption = 0xA,
  kBootFlowPicture = 0xB,
  kBootFlowProviderHotKey = 0x1005,
  kBootFlowFirmwareUpdate = 0xA001,
  kBootFlowFirmwareUpdate2 = 0xA002,
  kBootFlowTableEnd = 0xFFFFFFFF,
};

extern UINT32 gBootFlowRequest;   // the flow to run (a BootFlowValue), 0 none
extern UINT8 gEnterSetupRequest;  // setup was asked for
extern UINT64 gHotKeyBootOption;  // the option of a matched hot key; all ones: none

}  // namespace engine
