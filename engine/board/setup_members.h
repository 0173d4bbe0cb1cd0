// The engine's hook members at setup start, defaults, save and the setup
// reset: the page adjustments of the board's setup form set, the CSM
// check before a save, the TPM fields after defaults, the save counter,
// the defaults command, the SATA feature turned off before the reset, and
// the setup service through which board code reaches the working values.
//
// "Setup" and "SecureBootSetup" are reached through the setup service's
// FindVariable: their working copies can be shorter than this board's
// (another board's data), so every byte read or written is checked
// against the size it returns, and a copy too short is left alone.
#pragma once

#include "uefi/fwsetup/setup_service.h"
#include "uefi/uefi.h"

namespace engine {

// "Setup" bytes the members read and write.
inline constexpr UINTN kSetupTpmEnabledByte = 40;
inline constexpr UINTN kSetupCsmRequestByte = 438;
inline constexpr UINTN kSetupCsmByte = 439;
inline constexpr UINTN kSetupCsmDefaultsFirst = 444;  // 444-448
inline constexpr UINTN kSetupCsmDefaultsLast = 448;

// SetupStartHook: detaches the board's secondary forms from their parent
// page and gives two of them no tab of their own.
void PrepareSetupPages();

// SetupStartLateHook: deletes "VgaNotFoundFlag", records "Setup" byte 439
// (1 when it cannot be read) and whether "ForceCsmEnable" exists, and
// arms PreSaveCsmCheck for the pre-save signal.
EFI_STATUS RegisterPreSaveCsmCheck();
void RegisterPreSaveCsmCheckMember();
// The pre-save signal's notify: runs once per registration.
VOID EFIAPI PreSaveCsmCheck(EFI_EVENT event, VOID* context);

// AfterLoadDefaultsHook: the TPM fields of variable-list entry 0 from the
// TPM information record, the TPM's presence and "PCRBitmap".
// EFI_NOT_FOUND without the setup service's "Setup" copy or the TPM
// information; else the status of the last write.
EFI_STATUS RefreshTpmSetupFields();
void RefreshTpmSetupFieldsMember();

// AfterSaveHook: "SetUpdateCountVar" (u32, 0 when absent) counts up.
void IncrementSaveCount();

// LoadDefaultsHook: (defaults cache, confirmation message).
void LoadDefaultsHookMember(VOID* defaultsCache, UINT64 confirmation);

// BeforeSetupResetHook: every present device of every SATA controller
// that supports software settings preservation and has it enabled gets
// SET FEATURES "disable" for it. Returns the controller handle count.
UINTN DisableSataFeatureBeforeReset();
void DisableSataFeatureBeforeResetMember();

// SetupStartLateHook: installs the setup service on the driver's image
// handle (once) and signals kSetupServiceReadyGuid.
void InstallSetupServiceProtocol();
// The service's FindVariable: the working-cache entry of the variable-list
// record with that name and GUID.
EFI_STATUS EFIAPI SetupServiceFindVariableInCache(const CHAR16* name, const EFI_GUID* guid, VOID** data, UINTN* size);

// Attaches every engine member of this folder (and the boot members) to
// its hook-table name.
void AttachSetupHookMembers();

}  // namespace engine
