// The setup service the board's front end installs while the graphical
// setup runs: variable access by name into the working values. Of its ten
// members only FindVariable (member 4) is served by the engine; the
// others are the front end's.
#pragma once

#include "uefi/status.h"
#include "uefi/types.h"

// {451175CF-377B-4BBC-B0C3-F592C4920871}
inline constexpr EFI_GUID kSetupServiceProtocolGuid = {
    0x451175CF, 0x377B, 0x4BBC, {0xB0, 0xC3, 0xF5, 0x92, 0xC4, 0x92, 0x08, 0x71}};

// EFI_SUCCESS with the variable's live buffer in the working cache
// (writes through it change the working value) and its size;
// EFI_NOT_FOUND when the variable list has no entry of that name and
// GUID, or the entry holds nothing.
using SetupServiceFindVariable = EFI_STATUS(EFIAPI*)(const CHAR16* name, const EFI_GUID* guid, VOID** data,
                                                     UINTN* size);

struct SetupServiceProtocol {
  VOID* Member0;
  VOID* Member1;
  VOID* Member2;
  VOID* Member3;
  SetupServiceFindVariable FindVariable;
  VOID* Member5;
  VOID* Member6;
  VOID* Member7;
  VOID* Member8;
  VOID* Member9;
};
static_assert(sizeof(SetupServiceProtocol) == 80, "ten members");
