// The setup service (uefi/fwsetup/setup_service.h): installed for the
// board's firmware modules while the graphical setup runs.
//
// The variable members work on the engine's working cache and refuse the
// password record and the HDD-security view. The message box goes through
// the boot-UI protocol's message box (the graphical setup's own while it
// runs). The text input, the user-profile page and the optimized defaults
// belong to the graphical front end, which fills SetupServiceFrontEnd when
// it starts; a member it leaves empty answers EFI_UNSUPPORTED.
#pragma once

#include "uefi/fwsetup/setup_service.h"

namespace gui {

// The front end's part of the service; any member may be null.
struct SetupServiceFrontEnd {
  EFI_STATUS(*ShowTextInputDialog)
  (EFI_HII_HANDLE hii, UINT16 titleId, UINT16 promptId, CHAR16* text, UINT64 maxLength);
  EFI_STATUS (*LaunchUserProfile)(ProfileHandler handler);
  void (*LoadOptimizedDefaults)();
};
// The table is kept by pointer (null: none); the front end's table lives
// as long as the image.
void SetSetupServiceFrontEnd(const SetupServiceFrontEnd* frontEnd);

// A member of SetupStartLateHook: installs the interface on its handle
// (once while installed) and signals kSetupServiceReadyGuid.
void InstallSetupServiceProtocol();
// At the graphical setup's exit: removes the interface and frees the copy
// of the cache table GetVariableTables handed out. From then on the
// user-interface members answer EFI_NOT_READY (255 for the message box).
void UninstallSetupServiceProtocol();
// Attaches InstallSetupServiceProtocol to its hook name.
EFI_STATUS AttachSetupServiceHookMembers();

// The interface (the table that is installed).
SetupServiceProtocol* SetupService();

}  // namespace gui
