// The setup service's members and its installation.
#include "gui/setup/service/setup_service.h"

#include "base/guid.h"
#include "base/services.h"
#include "engine/core/hooks.h"
#include "engine/core/setup_data.h"
#include "engine/core/strings.h"
#include "engine/core/util_pool.h"
#include "engine/core/util_services.h"
#include "engine/core/util_string.h"
#include "engine/core/variable_cache.h"
#include "gui/framework/controls/edit_control.h"
#include "uefi/fwsetup/boot_ui.h"
#include "uefi/fwsetup/signals.h"

namespace gui {

// Both tables are indexed alike by callers, so the entry size and the place of Size have to agree;
// a change to one struct stops the build until the other follows.
static_assert(sizeof(SetupServiceCacheEntry) == sizeof(engine::VariableCacheEntry) &&
                  offsetof(SetupServiceCacheEntry, Size) == offsetof(engine::VariableCacheEntry, Size),
              "the service's cache entry is the engine's");

namespace {

// Null makes the firmware create a new handle at installation; the handle it returns is kept
// because the removal has to name it.
EFI_HANDLE gServiceHandle = nullptr;
// Gates the message box, text input, user profile and defaults members; the variable members do
// not look at it.
bool gInstalled = false;
const SetupServiceFrontEnd* gFrontEnd = nullptr;
// The copy of the cache table GetVariableTables hands out, and its room.
SetupServiceCacheEntry* gTablesCopy = nullptr;
// Counted in entries, not bytes. It only grows until the uninstall frees the copy and sets it back
// to 0.
UINTN gTablesCopyCapacity = 0;

// The password record and the HDD view never leave setup.
bool Refused(UINTN index) { return engine::IsSecretIndex(index); }

// The array handed out is one shared buffer: a later call rewrites it, and one that needs more
// room frees it, so a caller can rely on it only until the next call. Only the entries are copied;
// their Data pointers still lead to the engine's cached data.
EFI_STATUS EFIAPI GetVariableTables(SetupServiceTables* out) {
  if (!out) return EFI_INVALID_PARAMETER;
  out->VariableList = engine::EngineTables().variableList;
  out->VariableCache = nullptr;
  const engine::VariableCacheTable& cache = engine::gVariableCache;
  // Without a cache the call succeeds with a null VariableCache, so a caller has to test the
  // pointer as well as the status.
  if (!cache.entries) return EFI_SUCCESS;
  // One entry per index of the list, even while the cache lags behind a
  // list that grew: a caller indexes the copy by the list.
  UINTN count = engine::VariableCount();
  // The larger count wins: a list of 40 with 38 cached gives 40 entries, the last two empty.
  if (cache.count > count) count = cache.count;
  if (count > gTablesCopyCapacity) {
    auto* grown =
        static_cast<SetupServiceCacheEntry*>(engine::EngineAllocateZeroPool(count * sizeof(SetupServiceCacheEntry)));
    if (!grown) return EFI_OUT_OF_RESOURCES;
    // Freed only once the new array exists, so a failed allocation leaves the earlier copy and its
    // capacity as they were.
    engine::FreePoolAndNull(&gTablesCopy);
    gTablesCopy = grown;
    gTablesCopyCapacity = count;
  }
  for (UINTN i = 0; i < count; ++i) {
    if (i < cache.count && !Refused(i))
      gTablesCopy[i] = {cache.entries[i].Data, cache.entries[i].Size};
    else
      gTablesCopy[i] = {nullptr, 0};
  }
  out->VariableCache = gTablesCopy;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SetVariableByIndex(UINTN index, VOID* data, UINTN size) {
  if (Refused(index)) return EFI_ACCESS_DENIED;
  return engine::SetVariableByIndex(index, data, size);
}

UINT8* EFIAPI GetVariableByIndex(UINTN index, UINTN* size) {
  if (Refused(index)) {
    if (size) *size = 0;
    return nullptr;
  }
  UINTN got = 0;
  UINT8* data = engine::GetVariableByIndex(index, &got);
  if (size) *size = got;
  return data;
}

UINT8 EFIAPI ShowRecordMessageBox(MessageBoxRecord* message, UINT8 type) {
  if (!gInstalled || !message) return kMessageBoxFailed;
  // The boot-UI message box, which the graphical setup replaces with its
  // own while it runs. Located on every call: a kept interface would
  // outlive the driver that provides it.
  BootUiProtocol* ui = nullptr;
  if (EFI_ERROR(engine::LocateProtocolAs(kBootUiProtocolGuid, &ui)) || !ui->ShowMessageBox) return kMessageBoxFailed;
  CHAR16* title = engine::GetEngineHiiString(message->HiiHandle, message->TitleStringId);
  CHAR16* text = engine::GetEngineHiiString(message->HiiHandle, message->MessageStringId);
  UINT8 answer = kMessageBoxFailed;
  // Starts as an error so that a string that could not be fetched ends in kMessageBoxFailed
  // without the box being called.
  EFI_STATUS status = EFI_OUT_OF_RESOURCES;
  if (title && text) status = ui->ShowMessageBox(title, text, type, &answer);
  engine::FreePoolAndNull(&title);
  engine::FreePoolAndNull(&text);
  return EFI_ERROR(status) ? kMessageBoxFailed : answer;
}

// Reads name no further than its first difference from stored, so a shorter name stops the loop at
// its own NUL: "Setup" against "Set" differs at index 3.
bool SameName(const CHAR16* stored, UINTN capacity, const CHAR16* name) {
  for (UINTN i = 0; i < capacity; ++i) {
    if (stored[i] != name[i]) return false;
    if (stored[i] == 0) return true;
  }
  // A stored name without its NUL matches nothing.
  return false;
}

// The first entry matching both GUID and name decides the answer. The outputs are written only on
// success, and *data then points at the cached data itself, not at a copy.
EFI_STATUS EFIAPI FindVariable(const CHAR16* name, const EFI_GUID* guid, VOID** data, UINTN* size) {
  if (!name || !guid || !data || !size) return EFI_INVALID_PARAMETER;
  const UINT32 count = engine::VariableCount();
  for (UINTN i = 0; i < count; ++i) {
    const engine::VariableInfo* info = engine::VariableAt(i);
    if (!info || engine::EngineCompareMem(&info->Guid, guid, sizeof *guid) != 0) continue;
    if (!SameName(info->Name, sizeof info->Name / sizeof info->Name[0], name)) continue;
    // Tested before the cache, so a refused variable gets the same answer whether or not the cache
    // exists.
    if (Refused(i)) return EFI_ACCESS_DENIED;
    const engine::VariableCacheTable& cache = engine::gVariableCache;
    if (!cache.entries) return EFI_NOT_READY;
    if (i >= cache.count || !cache.entries[i].Data) return EFI_NOT_FOUND;
    *data = cache.entries[i].Data;
    *size = cache.entries[i].Size;
    return EFI_SUCCESS;
  }
  return EFI_NOT_FOUND;
}

UINT64 EFIAPI GetEditCommitFlags() { return EditCommitFlags; }

UINT64 EFIAPI ReservedMember() { return 0; }

EFI_STATUS EFIAPI ShowTextInputDialog(EFI_HII_HANDLE hii, UINT16 titleId, UINT16 promptId, CHAR16* text,
                                      UINT64 maxLength) {
  if (!gInstalled) return EFI_NOT_READY;
  if (!gFrontEnd || !gFrontEnd->ShowTextInputDialog) return EFI_UNSUPPORTED;
  return gFrontEnd->ShowTextInputDialog(hii, titleId, promptId, text, maxLength);
}

EFI_STATUS EFIAPI LaunchUserProfile(ProfileHandler handler) {
  if (!gInstalled) return EFI_NOT_READY;
  if (!gFrontEnd || !gFrontEnd->LaunchUserProfile) return EFI_UNSUPPORTED;
  return gFrontEnd->LaunchUserProfile(handler);
}

VOID EFIAPI LoadOptimizedDefaults() {
  if (gInstalled && gFrontEnd && gFrontEnd->LoadOptimizedDefaults) gFrontEnd->LoadOptimizedDefaults();
}

// Filled by position: the order here has to follow the member order of SetupServiceProtocol, and
// ReservedMember keeps the later members in their slots.
SetupServiceProtocol gService = {
    GetVariableTables,  SetVariableByIndex, GetVariableByIndex,  ShowRecordMessageBox, FindVariable,
    GetEditCommitFlags, ReservedMember,     ShowTextInputDialog, LaunchUserProfile,    LoadOptimizedDefaults,
};

}  // namespace

SetupServiceProtocol* SetupService() { return &gService; }

void SetSetupServiceFrontEnd(const SetupServiceFrontEnd* frontEnd) { gFrontEnd = frontEnd; }

// A call while installed does nothing; a failed installation leaves gInstalled false, so a later
// call tries again.
void InstallSetupServiceProtocol() {
  EFI_BOOT_SERVICES* bs = fw::gBootServices;
  if (!bs || gInstalled) return;
  gServiceHandle = nullptr;
  if (EFI_ERROR(bs->InstallProtocolInterface(&gServiceHandle, fw::GuidPtr(kSetupServiceProtocolGuid),
                                             EFI_NATIVE_INTERFACE, &gService))) {
    gServiceHandle = nullptr;
    return;
  }
  // Set before the signal, so a module that calls back from its notification already finds the
  // user-interface members answering.
  gInstalled = true;
  engine::SignalProtocolEvent(&kSetupServiceReadyGuid);
}

void UninstallSetupServiceProtocol() {
  EFI_BOOT_SERVICES* bs = fw::gBootServices;
  if (gInstalled && bs)
    bs->UninstallProtocolInterface(gServiceHandle, fw::GuidPtr(kSetupServiceProtocolGuid), &gService);
  gInstalled = false;
  gServiceHandle = nullptr;
  // Done even when nothing was installed: SetupService() gives the table out regardless, so a copy
  // may exist.
  engine::FreePoolAndNull(&gTablesCopy);
  gTablesCopyCapacity = 0;
}

EFI_STATUS AttachSetupServiceHookMembers() {
  return engine::AttachHookFunction(engine::HookFunction::InstallSetupServiceProtocol, &InstallSetupServiceProtocol);
}

}  // namespace gui
