/*
 * Does the engine's work at setup's hook points and binds it, with the members of the other board
 * files, in AttachSetupHookMembers. Setup entry records the CSM state and registers an event;
 * PreSaveCsmCheck compares against that record when the event fires, so registration has to come
 * first. Edits before a save go to working copies obtained from the setup service, whose built-in
 * lookup hands out pointers straight into the variable cache, so a write there changes the cached
 * value in place. The save counter, the TPM fields and the SATA command use other routes: runtime
 * services, the engine's variable writer and the drives.
 */
#include "engine/board/setup_members.h"

#include "base/guid.h"
#include "base/memory.h"
#include "base/pool.h"
#include "base/services.h"
#include "engine/board/boot_members.h"
#include "engine/board/port_names.h"
#include "engine/board/secure_boot_state.h"
#include "engine/core/hooks.h"
#include "engine/core/setup_data.h"
#include "engine/core/util_services.h"
#include "engine/core/variable_cache.h"
#include "engine/setup/save.h"
#include "platform/hw.h"
#include "uefi/board/boot_time_services.h"
#include "uefi/board/variables.h"
#include "uefi/fwsetup/forms.h"
#include "uefi/fwsetup/signals.h"
#include "uefi/fwsetup/variables.h"

namespace engine {

namespace {

struct PageMatch {
  const EFI_GUID* formSet;
  UINT16 formId;
  EFI_HII_HANDLE handle;  // null: any
};

constexpr PageMatch kDetachedPages[] = {
    {&kSetupFormSetGuid, 0x2713, nullptr}, {&kSetupFormSetGuid, 0x2714, nullptr}, {&kSetupFormSetGuid, 0x2719, nullptr},
    {&kSetupFormSetGuid, 0x271A, nullptr}, {&kSetupFormSetGuid, 0x271D, nullptr}, {&kSetupFormSetGuid, 0x271F, nullptr},
    {&kSetupFormSetGuid, 0x2721, nullptr}, {&kSetupFormSetGuid, 0x2722, nullptr},
};
constexpr PageMatch kTablessPages[] = {
    {&kSetupFormSetGuid, 0x2711, nullptr},
    {&kSetupFormSetGuid, 0x2723, nullptr},
    {&kTablessFormSetGuid, 0, nullptr},
};
constexpr UINT32 kPageFlagTopLevel = 0x20;
constexpr UINT32 kPageFlagNoTab = 0x01;

// The CSM state when setup started.
UINT8 gCsmAtStart;
// Together with gCsmAtStart this is recorded by RegisterPreSaveCsmCheck and read at save time;
// only the presence of "ForceCsmEnable" is kept, not its value.
bool gForceCsmExisted;
// Non-null only while a registration is pending. Both the next registration and the handler close
// it through this variable.
EFI_EVENT gPreSaveEvent;
VOID* gPreSaveRegistration;

bool gSetupServiceInstalled;

// The members this stand-in does not serve.
EFI_STATUS EFIAPI NoTables(SetupServiceTables*) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI NoSetByIndex(UINTN, VOID*, UINTN) { return EFI_UNSUPPORTED; }
// The size is zeroed as well, so a caller that looks only at the size finds nothing to read.
UINT8* EFIAPI NoGetByIndex(UINTN, UINTN* size) {
  if (size) *size = 0;
  return nullptr;
}
UINT8 EFIAPI NoMessageBox(MessageBoxRecord*, UINT8) { return kMessageBoxFailed; }
UINT64 EFIAPI NoCommitFlags() { return 0; }
EFI_STATUS EFIAPI NoTextInput(EFI_HII_HANDLE, UINT16, UINT16, CHAR16*, UINT64) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI NoProfile(ProfileHandler) { return EFI_UNSUPPORTED; }
VOID EFIAPI NoDefaults() {}

// Has static storage because the firmware keeps the address of an installed interface, not a copy.
SetupServiceProtocol gSetupService;

template <UINTN N>
void ForMatchingPages(const PageMatch (&matches)[N], void (*apply)(PageInfo*)) {
  const SetupTables& t = EngineTables();
  if (!t.pageList || !t.pageBase) return;
  // The page list starts with its 32-bit entry count, read without assuming alignment.
  UINT32 count = fw::LoadUnaligned<UINT32>(t.pageList);
  for (UINT32 i = 0; i < count; ++i) {
    PageInfo* page = nullptr;
    // An entry that cannot be fetched is skipped, so one bad page does not keep the rest from
    // being adjusted.
    if (EFI_ERROR(GetPageInfo(i, &page))) continue;
    const FormSetInfo* formSet = FormSetAt(page->FormSetIndex);
    if (!formSet) continue;
    // The form id is compared literally, also for the row with id 0: that row matches a page whose
    // id is 0, not every page of its form set.
    for (const PageMatch& m : matches)
      if (page->FormId == m.formId && (!m.handle || page->HiiHandle == m.handle) &&
          GuidEqual(formSet->Guid, *m.formSet))
        apply(page);
  }
}

// The working copy of a variable through the setup service; null when
// the service or the variable is missing.
UINT8* WorkingCopy(const CHAR16* name, const EFI_GUID& guid, UINTN* size) {
  *size = 0;
  SetupServiceProtocol* service = nullptr;
  if (EFI_ERROR(LocateProtocolAs(kSetupServiceProtocolGuid, &service)) || !service->FindVariable) return nullptr;
  VOID* data = nullptr;
  // The pointer is borrowed from the service. Callers write through it but must not free it.
  if (EFI_ERROR(service->FindVariable(name, &guid, &data, size)) || !data) {
    *size = 0;
    return nullptr;
  }
  return static_cast<UINT8*>(data);
}

void DeleteVariable(const CHAR16* name, const EFI_GUID& guid) {
  // Size 0 with attributes 0 is the UEFI way to delete a variable. The status is dropped, so a
  // variable that does not exist is no problem.
  fw::gRuntimeServices->SetVariable(const_cast<CHAR16*>(name), fw::GuidPtr(guid), 0, 0, nullptr);
}

}  // namespace

void PrepareSetupPages() {
  ForMatchingPages(kDetachedPages, [](PageInfo* page) { page->ParentPageIndex = 0; });
  // Clears one flag and sets the other, leaving the rest alone: 0x24 becomes 0x05.
  ForMatchingPages(kTablessPages,
                   [](PageInfo* page) { page->Flags = (page->Flags & ~kPageFlagTopLevel) | kPageFlagNoTab; });
}

EFI_STATUS RegisterPreSaveCsmCheck() {
  if (!fw::gRuntimeServices || !fw::gBootServices) return EFI_NOT_READY;
  // Zero data length deletes the flag left from earlier, whatever the outcome of the steps below.
  fw::gRuntimeServices->SetVariable(const_cast<CHAR16*>(u"VgaNotFoundFlag"), fw::GuidPtr(kSetupVariableGuid),
                                    EFI_VARIABLE_NON_VOLATILE, 0, nullptr);
  UINTN size = 0;
  auto* setup = static_cast<UINT8*>(GetVariableAlloc(u"Setup", &kSetupVariableGuid, nullptr, &size));
  // A missing or too short "Setup" counts as 1. PreSaveCsmCheck drops the stored boot orders only
  // after a start value of 2, so an unknown start never deletes them.
  gCsmAtStart = setup && size > kSetupCsmByte ? setup[kSetupCsmByte] : 1;
  fw::PoolFree(setup);
  UINT8 force = 0;
  UINTN forceSize = sizeof force;
  gForceCsmExisted = !EFI_ERROR(fw::gRuntimeServices->GetVariable(
      const_cast<CHAR16*>(u"ForceCsmEnable"), fw::GuidPtr(kSetupVariableGuid), nullptr, &forceSize, &force));
  // Setup entered again before a save: the earlier registration is replaced.
  CloseEventAndNull(&gPreSaveEvent);
  EFI_STATUS status =
      fw::gBootServices->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &PreSaveCsmCheck, nullptr, &gPreSaveEvent);
  if (EFI_ERROR(status)) return status;
  // The event fires when an interface with this GUID is installed, which is how the coming save is
  // announced.
  status = fw::gBootServices->RegisterProtocolNotify(fw::GuidPtr(kPreSaveGuid), gPreSaveEvent, &gPreSaveRegistration);
  // An event that was never registered could not fire, so it is closed here and the variable goes
  // back to null.
  if (EFI_ERROR(status)) CloseEventAndNull(&gPreSaveEvent);
  return status;
}

void RegisterPreSaveCsmCheckMember() { RegisterPreSaveCsmCheck(); }

VOID EFIAPI PreSaveCsmCheck(EFI_EVENT event, VOID*) {
  // One registration serves one save: the event is closed at its first firing, and setup must
  // register again for the next. A direct call with a null event leaves a pending registration in
  // place.
  if (event && event == gPreSaveEvent) CloseEventAndNull(&gPreSaveEvent);
  UINTN setupSize = 0, secureSize = 0;
  UINT8* setup = WorkingCopy(u"Setup", kSetupVariableGuid, &setupSize);
  // This working copy is looked up under the setup form set's GUID, unlike "Setup", which has a
  // variable GUID of its own.
  UINT8* secure = WorkingCopy(u"SecureBootSetup", kSetupFormSetGuid, &secureSize);
  // Both copies must hold every byte used: another board's "Setup" is
  // left alone.
  if (!setup || !secure || setupSize <= kSetupCsmDefaultsLast || secureSize < 1) return;
  // An explicit request wins and leaves the dependent CSM fields as they are. Without one, the CSM
  // byte follows the secure-boot setting and those fields go back to their defaults.
  if (setup[kSetupCsmRequestByte] != 0) {
    setup[kSetupCsmByte] = setup[kSetupCsmRequestByte];
  } else {
    // A secure-boot byte of 1 gives 2 here; any other value gives 1.
    setup[kSetupCsmByte] = secure[0] == 1 ? 2 : 1;
    // One value for each byte from kSetupCsmDefaultsFirst on. The size check above covers the
    // range up to kSetupCsmDefaultsLast, so the table and both constants must change together.
    static const UINT8 kCsmDefaults[] = {0, 5, 5, 2, 5};
    fw::MemCopy(setup + kSetupCsmDefaultsFirst, kCsmDefaults, sizeof kCsmDefaults);
  }
  // Must come after the choice above, which it overrides: with no request and secure-boot byte 1
  // the CSM byte has just become 2, and a "ForceCsmEnable" seen at setup entry turns it back to 1.
  if (setup[kSetupCsmRequestByte] == 0 && gForceCsmExisted) setup[kSetupCsmByte] = 1;
  // Only the change from 2 to 1 discards the stored orders; going from 1 to 2, or staying the
  // same, keeps them.
  if (gCsmAtStart == 2 && setup[kSetupCsmByte] == 1) {
    DeleteVariable(u"DefaultBootOrder", kDefaultBootOrderGuid);
    DeleteVariable(u"DefaultLegacyDevOrder", kDefaultLegacyDevOrderGuid);
  }
}

EFI_STATUS RefreshTpmSetupFields() {
  UINTN setupSize = 0;
  UINT8* setup = WorkingCopy(u"Setup", kSetupVariableGuid, &setupSize);
  if (!setup || setupSize <= kSetupTpmEnabledByte) return EFI_NOT_FOUND;
  // The register is read only when the TPM is enabled in "Setup". All ones is what a read with no
  // device answering returns, so 0xFF gives 1; a disabled TPM gives 0 without touching the
  // hardware.
  UINT8 tpmAbsent = setup[kSetupTpmEnabledByte] != 0 && hw::MmioRead8(kTpmRegisterBase) == 0xFF ? 1 : 0;
  // The interface is used as plain bytes at fixed offsets, so the indexes below depend on its
  // exact layout.
  const UINT8* info = nullptr;
  if (EFI_ERROR(LocateProtocolAs(kTpmInfoProtocolGuid, &info))) return EFI_NOT_FOUND;
  UINT8 pcr[kPcrBitmapSize] = {};
  UINTN pcrSize = sizeof pcr;
  if (EFI_ERROR(fw::gRuntimeServices->GetVariable(const_cast<CHAR16*>(u"PCRBitmap"), fw::GuidPtr(kPcrBitmapGuid),
                                                  nullptr, &pcrSize, pcr)))
    pcr[0] = 0;
  UINT32 word = fw::LoadUnaligned<UINT32>(info + 24);
  struct Field {
    UINT8 offset;
    UINT8 value;
  };
  // Each row pairs an offset in the setup variable with its byte. The masked rows keep the bit
  // where it was: a first PCR byte of 0x05 stores 1 at 28, 0 at 29 and 4 at 30. Only offset 37 is
  // shifted down to 0 or 1.
  const Field fields[] = {
      {20, info[19]},
      {17, info[3]},
      {9, info[4]},
      {16, info[8]},
      {10, info[9]},
      {11, info[10]},
      {12, info[11]},
      {14, info[12]},
      {15, info[13]},
      {19, info[14]},
      {18, tpmAbsent},
      {28, static_cast<UINT8>(pcr[0] & 0x01)},
      {29, static_cast<UINT8>(pcr[0] & 0x02)},
      {30, static_cast<UINT8>(pcr[0] & 0x04)},
      {31, static_cast<UINT8>(pcr[0] & 0x08)},
      {32, static_cast<UINT8>(pcr[0] & 0x10)},
      {25, info[23]},
      {33, static_cast<UINT8>(word & 0x01)},
      {34, static_cast<UINT8>(word & 0x02)},
      {35, static_cast<UINT8>(word & 0x04)},
      {36, static_cast<UINT8>(word & 0x08)},
      {37, static_cast<UINT8>((word >> 4) & 1)},
  };
  EFI_STATUS status = EFI_SUCCESS;
  // A failed write does not stop the ones after it, and the status returned is that of the last
  // row.
  for (const Field& f : fields) status = WriteVariableValue(kVarMainSetup, f.offset, 1, &f.value);
  return status;
}

void RefreshTpmSetupFieldsMember() { RefreshTpmSetupFields(); }

void IncrementSaveCount() {
  if (!fw::gRuntimeServices) return;
  UINT32 count = 0;
  UINTN size = sizeof count;
  // A counter that is missing, unreadable or of another size starts over, so the value stored
  // below is then 1.
  if (EFI_ERROR(fw::gRuntimeServices->GetVariable(const_cast<CHAR16*>(u"SetUpdateCountVar"),
                                                  fw::GuidPtr(kSaveCountVariableGuid), nullptr, &size, &count)) ||
      size != sizeof count)
    count = 0;
  ++count;
  fw::gRuntimeServices->SetVariable(
      const_cast<CHAR16*>(u"SetUpdateCountVar"), fw::GuidPtr(kSaveCountVariableGuid),
      EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS, sizeof count, &count);
}

void LoadDefaultsHookMember(VOID* defaultsCache, UINT64 confirmation) {
  // The hook carries the message box record as a 64-bit number, which is turned back into a
  // pointer here.
  LoadDefaultValues(static_cast<const VariableCacheTable*>(defaultsCache),
                    reinterpret_cast<const MessageBoxRecord*>(static_cast<UINTN>(confirmation)));
}

UINTN DisableSataFeatureBeforeReset() {
  if (!fw::gBootServices) return 0;
  UINTN count = 0;
  EFI_HANDLE* handles = nullptr;
  // No SATA controller makes this fail, which is an ordinary case: nothing is sent and the result
  // is 0.
  if (EFI_ERROR(fw::gBootServices->LocateHandleBuffer(ByProtocol, fw::GuidPtr(kSataControllerProtocolGuid), nullptr,
                                                      &count, &handles)))
    return 0;
  // A controller's device list is the SATA driver's; a cycle in it must
  // not hang the reset.
  constexpr UINTN kMaxDevices = 64;
  for (UINTN i = 0; i < count; ++i) {
    SataControllerProtocol* sata = nullptr;
    if (EFI_ERROR(fw::gBootServices->HandleProtocol(handles[i], fw::GuidPtr(kSataControllerProtocolGuid),
                                                    reinterpret_cast<VOID**>(&sata))) ||
        !sata || !sata->ExecuteCommand)
      continue;
    UINTN seen = 0;
    for (SataDeviceRecord* d = sata->Devices; d && seen < kMaxDevices; d = d->Next, ++seen) {
      // A drive gets the command only when it is present, supports settings preservation and has
      // it switched on. Others are passed over, so they never see a command they might reject.
      if (!d->Present || !(d->Identify[kIdentifySataFeaturesSupported] & kSataSettingsPreservationBit) ||
          !(d->Identify[kIdentifySataFeaturesEnabled] & kSataSettingsPreservationBit))
        continue;
      SataCommand command{kAtaSetFeatures, kAtaDisableSataFeature, kSataFeatureSettingsPreservation, 0};
      // The result is not looked at, so a drive that refuses does not keep the remaining ones from
      // being handled before the reset.
      sata->ExecuteCommand(sata, d, &command);
    }
  }
  // LocateHandleBuffer allocates the handle array for the caller, who has to free it.
  fw::PoolFree(handles);
  // Counts the controllers found, not the drives that were sent a command.
  return count;
}

void DisableSataFeatureBeforeResetMember() { DisableSataFeatureBeforeReset(); }

EFI_STATUS EFIAPI SetupServiceFindVariableInCache(const CHAR16* name, const EFI_GUID* guid, VOID** data, UINTN* size) {
  if (!name || !guid || !data || !size) return EFI_INVALID_PARAMETER;
  UINTN index = 0;
  // The index comes from the variable list but is used on the cache, so it is checked against the
  // cache's own count before use.
  if (!FindVariableInfo(*guid, name, &index) || !gVariableCache.entries || index >= gVariableCache.count)
    return EFI_NOT_FOUND;
  // The password record and the HDD view never leave setup.
  if (IsSecretIndex(index)) return EFI_ACCESS_DENIED;
  VariableCacheEntry& e = gVariableCache.entries[index];
  // An entry without loaded data is reported as not found, and the outputs are set only on
  // success. The caller then holds the cache's own buffer, not a copy.
  if (!e.Data || !e.Size) return EFI_NOT_FOUND;
  *data = e.Data;
  *size = static_cast<UINTN>(e.Size);
  return EFI_SUCCESS;
}

void InstallSetupServiceProtocol() {
  if (!fw::gBootServices) return;
  // A later call skips the installation and only signals again, which avoids installing the same
  // interface twice.
  if (!gSetupServiceInstalled) {
    // Until the graphical front end attaches its full service in place of
    // this member, only FindVariable is served; the others refuse.
    gSetupService = SetupServiceProtocol{
        &NoTables,      &NoSetByIndex,  &NoGetByIndex, &NoMessageBox, &SetupServiceFindVariableInCache,
        &NoCommitFlags, &NoCommitFlags, &NoTextInput,  &NoProfile,    &NoDefaults};
    // The install call takes the handle by address and may write to it, so a local copy protects
    // the global one.
    EFI_HANDLE handle = fw::gImageHandle;
    if (EFI_ERROR(fw::gBootServices->InstallProtocolInterface(&handle, fw::GuidPtr(kSetupServiceProtocolGuid),
                                                              EFI_NATIVE_INTERFACE, &gSetupService)))
      return;
    // Set only after success, so a failed installation is tried again at the next call.
    gSetupServiceInstalled = true;
  }
  // Signalled after the installation, so whoever waits for it can locate the service at once.
  SignalProtocolEvent(&kSetupServiceReadyGuid);
}

void AttachSetupHookMembers() {
  using F = HookFunction;
  AttachHookFunction(F::SignalConsoleReadyGroup, &SignalConsoleReadyGroup);
  AttachHookFunction(F::AddPortNamesToBootOptions, &AddPortNamesToBootOptions);
  AttachHookFunction(F::NotifyOsBootProtocolOnSetup, &NotifyOsBootProtocolOnSetup);
  AttachHookFunction(F::ClearLegacyMemoryRange, &ClearLegacyMemoryRange);
  AttachHookFunction(F::PrepareBootTablesBeforeBoot, &PrepareBootTablesBeforeBootMember);
  // This function returns a status the hook has no use for. The lambda drops it, and having no
  // captures it converts to the plain function pointer a hook stores.
  AttachHookFunction(F::NotifyBeforeUefiBoot, static_cast<HookPlainFn>([] { NotifyBeforeUefiBoot(); }));
  AttachHookFunction(F::LaunchOsBootManagerFromDisk, static_cast<HookPlainFn>([] { LaunchOsBootManagerFromDisk(); }));
  AttachHookFunction(F::NotifyAfterUefiBoot, static_cast<HookPlainFn>([] { NotifyAfterUefiBoot(); }));
  AttachHookFunction(F::IncrementSaveCount, &IncrementSaveCount);
  AttachHookFunction(F::RefreshSecureBootKeyState, &RefreshSecureBootKeyState);
  AttachHookFunction(F::RefreshTpmSetupFields, &RefreshTpmSetupFieldsMember);
  // The one member here that takes arguments: the hook passes it the defaults cache and the
  // confirmation record.
  AttachHookFunction(F::LoadDefaultsHookMember, &LoadDefaultsHookMember);
  AttachHookFunction(F::DisableSataFeatureBeforeReset, &DisableSataFeatureBeforeResetMember);
  AttachHookFunction(F::ResetIfFlashUpdateBootMode, &ResetIfFlashUpdateBootMode);
  AttachHookFunction(F::PrepareSetupPages, &PrepareSetupPages);
  AttachHookFunction(F::RegisterPreSaveCsmCheck, &RegisterPreSaveCsmCheckMember);
  AttachHookFunction(F::InstallSetupServiceProtocol, &InstallSetupServiceProtocol);
}

}  // namespace engine
