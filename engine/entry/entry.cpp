// The driver entry, in this order:
//  1. keep the image handle (the service tables are the base library's);
//  2. register the program's own strings: the HII Package List protocol on
//     the image handle is added to the HII database (a failure is not
//     reported: the engine has no strings of its own then);
//  3. locate the HII protocols (a failure ends the entry);
//  4. allocate the two text screens (EFI_OUT_OF_RESOURCES ends the entry:
//     every screen the engine draws needs them);
//  5-8. load the setup data (a failure ends the entry through
//     ExitSetupEngine), set the engine's strings ids in its strings record,
//     and load the variable cache (a failure ends the entry); each outcome
//     is reported as a debug status code;
//  9. EngineInitHook (the POST defaults, the POST key service);
// 10. EngineState 0;
// 11. BootUiProtocol and BootLogoInvalidateProtocol on a new handle, with
//     the engine's Form Browser 2 once it exists;
// 12. the console notifications (which draw the POST screen when the
//     consoles are there already). When they cannot be registered, what
//     step 11 installed is removed again and the failure returned. Only
//     after this step succeeded are other Form Browser 2 instances
//     removed, so a failed entry never leaves the platform without one.
#include "engine/entry/entry.h"
#include "engine/core/consoles.h"

#include "base/guid.h"
#include "base/memory.h"
#include "base/pool.h"
#include "base/services.h"
#include "engine/board/amd_setup.h"
#include "engine/board/board_hooks.h"
#include "engine/board/setup_members.h"
#include "engine/boot/boot_flow.h"
#include "engine/boot/boot_options.h"
#include "engine/core/boot_requests.h"
#include "engine/core/engine_state.h"
#include "engine/core/glyphs.h"
#include "engine/core/hooks.h"
#include "engine/core/hot_keys.h"
#include "engine/core/key_map.h"
#include "engine/core/setup_data.h"
#include "engine/core/strings.h"
#include "engine/core/text_screen.h"
#include "engine/core/util_devpath.h"
#include "engine/core/util_format.h"
#include "engine/core/util_pool.h"
#include "engine/core/util_services.h"
#include "engine/core/variable_cache.h"
#include "engine/entry/boot_ui.h"
#include "engine/entry/form_browser.h"
#include "engine/forms/config_routing.h"
#include "engine/forms/driver_health.h"
#include "engine/forms/dynamic_forms.h"
#include "engine/post/firmware_version.h"
#include "engine/post/logo.h"
#include "engine/post/post_screen.h"
#include "engine/post/post_window.h"
#include "engine/post/quiet_boot_screen.h"
#include "engine/security/hdd_security.h"
#include "engine/security/passwords.h"
#include "engine/setup/defaults.h"
#include "uefi/board/console_control.h"
#include "uefi/board/gui_pointer.h"
#include "uefi/fwsetup/boot_ui.h"
#include "uefi/fwsetup/variables.h"
#include "uefi/protocols/form_browser2.h"
#include "uefi/protocols/hii_database.h"
#include "uefi/system_table.h"

namespace engine {

EFI_HANDLE gEngineHandle = nullptr;

namespace {

constexpr UINT64 kOsIndicationBootToFirmwareUi = 0x1;
constexpr UINTN kPostWindowColumns = 80;
constexpr UINTN kPostWindowRows = 24;
// Handles one notification looks at before it gives up (a registration
// that keeps answering would otherwise hold the notification for ever).
constexpr UINTN kMaxHandlesPerArrival = 64;

EFI_EVENT gGopEvent;
VOID* gGopRegistration;
BOOLEAN gBootUiInstalled;
BOOLEAN gLogoInvalidateInstalled;
BOOLEAN gFormBrowserInstalled;

EFI_BOOT_SERVICES* Bs() { return fw::gBootServices; }

// Registers the driver's own package list with the HII database.
void RegisterOwnStrings(EFI_HANDLE imageHandle) {
  VOID* list = nullptr;
  if (EFI_ERROR(Bs()->OpenProtocol(imageHandle, fw::GuidPtr(kEfiHiiPackageListProtocolGuid), &list, imageHandle,
                                   nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL)) ||
      !list)
    return;
  EFI_HII_DATABASE_PROTOCOL* database = nullptr;
  if (EFI_ERROR(LocateProtocolAs(kEfiHiiDatabaseProtocolGuid, &database))) return;
  EFI_HII_HANDLE handle = nullptr;
  if (!EFI_ERROR(database->NewPackageList(database, static_cast<EFI_HII_PACKAGE_LIST_HEADER*>(list), nullptr, &handle)))
    SetEngineHiiHandle(handle);
}

// A debug record of the entry: the text, with the status when it failed.
void ReportEntryDebug(const CHAR8* text, EFI_STATUS status) {
  CHAR8 line[80];
  if (EFI_ERROR(status))
    EngineAsciiSPrint(line, sizeof line, "fwsetup: %a: %r", text, status);
  else
    EngineAsciiSPrint(line, sizeof line, "fwsetup: %a", text);
  EngineReportDebugText(line);
}

// The boot flow reaches the POST screen, the sign-on strings, the teardown
// and the display mode through these.
BOOLEAN PostScreenDrawn() { return gEnginePostFlags.PostScreenShown; }
void DrawPostScreenFromBootFlow() {
  gEnginePostFlags.PostScreenShown = 1;
  DrawPostScreen();
}
void SetNearestMode(UINT32 width, UINT32 height) {
  UINTN w = width, h = height;
  SetNearestGopMode(&w, &h);
}

void RunHddSecurityBeforeBoot() { RunHddSecurityOnce(); }

UINT32 AccessLevelForBootFlow() { return PasswordAccessLevel(); }
BOOLEAN UserPasswordInstalled() { return (GetInstalledPasswords() & kUserPasswordBit) != 0; }
BOOLEAN AdminPasswordInstalled() { return (GetInstalledPasswords() & kAdminPasswordBit) != 0; }

void AttachEngineServices() {
  BootFlowServices services = GetBootFlowServices();
  // Password services attached before the entry (a platform's own) stay.
  if (!services.PasswordAccessLevel) services.PasswordAccessLevel = AccessLevelForBootFlow;
  if (!services.UserPasswordInstalled) services.UserPasswordInstalled = UserPasswordInstalled;
  if (!services.AdminPasswordInstalled) services.AdminPasswordInstalled = AdminPasswordInstalled;
  services.PostScreenDrawn = PostScreenDrawn;
  services.DrawPostScreen = DrawPostScreenFromBootFlow;
  services.UpdateSetupTitleStrings = UpdateVersionStrings;
  services.UpdateVersionStrings = UpdateVersionStrings;
  services.ExitSetupEngine = ExitSetupEngine;
  // A machine without its settings record yet (the first boot, or a
  // cleared NVRAM) gets the setup defaults before it boots.
  services.LoadSetupDefaults = LoadSetupDefaults;
  services.SetNearestGopMode = SetNearestMode;
  services.CancelAuxiliaryPostTimer = StopPostTimers;
  services.RunHddSecurityOnce = RunHddSecurityBeforeBoot;
  services.RunPendingHddSecurity = RunPendingHddSecurity;
  AttachPostKeyHddSecurity(RunHddSecurityOnce);
  AttachBootFlowServices(services);
  AttachConfigRouting();
}

void AttachEngineHookMembers() {
  AttachMappingHookDefaults();
  AttachAmdSetupMembers();
  AttachBootPathHookMembers();
  AttachHookFunction(HookFunction::InitPostDefaults, &InitPostDefaults);
  AttachPostScreenHookMembers();
  AttachPasswordHookMembers();
  AttachHddSecurityHookMembers();
  AttachBoardHookMembers();
  AttachSetupHookMembers();
}

void UninstallEngineProtocols() {
  EFI_GUID guid;
  if (gFormBrowserInstalled) {
    guid = kEfiFormBrowser2ProtocolGuid;
    Bs()->UninstallProtocolInterface(gEngineHandle, &guid, const_cast<VOID*>(EngineFormBrowser()));
    gFormBrowserInstalled = FALSE;
  }
  if (gLogoInvalidateInstalled) {
    guid = kBootLogoInvalidateProtocolGuid;
    Bs()->UninstallProtocolInterface(gEngineHandle, &guid, EngineBootLogoInvalidate());
    gLogoInvalidateInstalled = FALSE;
  }
  if (gBootUiInstalled) {
    guid = kBootUiProtocolGuid;
    Bs()->UninstallProtocolInterface(gEngineHandle, &guid, EngineBootUi());
    gBootUiInstalled = FALSE;
  }
  gEngineHandle = nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// The entry

EFI_STATUS SetupEngineEntry(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE* systemTable) {
  if (!systemTable || !systemTable->BootServices || !fw::gBootServices) return EFI_INVALID_PARAMETER;
  RegisterOwnStrings(imageHandle);
  EFI_STATUS status = LocateHiiProtocols();
  if (EFI_ERROR(status)) return status;
  if (EFI_ERROR(AllocateTextScreens())) return EFI_OUT_OF_RESOURCES;

  // A failure here has been through ExitSetupEngine already.
  status = LoadEngineSetupData(imageHandle);
  if (EFI_ERROR(status)) return status;

  return StartEngineServices();
}

EFI_STATUS StartEngineServices() {
  AttachEngineHookMembers();
  AttachEngineServices();
  RunHook(HookId::EngineInitHook);
  gEngineState = kEngineLoaded;

  EFI_HANDLE handle = nullptr;
  if (!EFI_ERROR(Bs()->InstallMultipleProtocolInterfaces(&handle, fw::GuidPtr(kBootUiProtocolGuid), EngineBootUi(),
                                                         nullptr))) {
    gEngineHandle = handle;
    gBootUiInstalled = TRUE;
    gLogoInvalidateInstalled =
        !EFI_ERROR(Bs()->InstallProtocolInterface(&gEngineHandle, fw::GuidPtr(kBootLogoInvalidateProtocolGuid),
                                                  EFI_NATIVE_INTERFACE, EngineBootLogoInvalidate()));
    if (const VOID* browser = EngineFormBrowser())
      gFormBrowserInstalled = !EFI_ERROR(InstallEngineFormBrowser(browser));
  }

  EFI_STATUS status = RegisterConsoleNotifications();
  if (EFI_ERROR(status)) {
    UninstallEngineProtocols();
    return status;
  }
  if (gFormBrowserInstalled) RemoveForeignFormBrowsers();
  return status;
}

EFI_STATUS LoadEngineSetupData(EFI_HANDLE imageHandle) {
  EFI_STATUS status = LoadSetupData(imageHandle);
  if (EFI_ERROR(status)) {
    ReportEntryDebug("setup data not loaded", status);
    return ExitSetupEngine(status);
  }
  // The progress bar's state comes with the setup data; every POST screen
  // with a logo may use it.
  if (!ParseSetupDataHeader()) {
    UnloadSetupData();
    ReportEntryDebug("setup data not loaded", EFI_OUT_OF_RESOURCES);
    return ExitSetupEngine(EFI_OUT_OF_RESOURCES);
  }
  ForceSetupStringIds();
  status = LoadVariableCache(&gVariableCache, nullptr);
  if (EFI_ERROR(status)) {
    ReportEntryDebug("variable cache not loaded", status);
    return status;
  }
  CHAR8 line[48];
  EngineAsciiSPrint(line, sizeof line, "setup data: %d variables", VariableCount());
  ReportEntryDebug(line, EFI_SUCCESS);
  return EFI_SUCCESS;
}

EFI_STATUS ExitSetupEngine(EFI_STATUS status) {
  // The forms: the refresh events (and their control copies) closed, the
  // queued package notifications dropped, the driver-health list freed.
  // The working cache is freed (and its pointer cleared): whoever needs it
  // next loads it again.
  CloseRefreshEvents();
  DiscardPackageNotifications();
  FreeDriverHealthList();
  FreeVariableSnapshot();
  FreeVariableCache(&gVariableCache);
  FreeStringWidthTable();
  EFI_SYSTEM_TABLE* st = fw::gSystemTable;
  if (st && st->ConOut) {
    st->ConOut->Reset(st->ConOut, FALSE);
    st->ConOut->ClearScreen(st->ConOut);
    st->ConOut->EnableCursor(st->ConOut, FALSE);
  }
  return status;
}

// ---------------------------------------------------------------------------
// Form Browser 2

const VOID* EngineFormBrowser() { return EngineFormBrowser2(); }

EFI_STATUS InstallEngineFormBrowser(const VOID* browser) {
  if (!gEngineHandle) return EFI_NOT_READY;
  if (!browser) return EFI_INVALID_PARAMETER;
  return Bs()->InstallProtocolInterface(&gEngineHandle, fw::GuidPtr(kEfiFormBrowser2ProtocolGuid), EFI_NATIVE_INTERFACE,
                                        const_cast<VOID*>(browser));
}

UINTN RemoveForeignFormBrowsers() {
  UINTN count = 0;
  EFI_HANDLE* handles = nullptr;
  if (EFI_ERROR(
          Bs()->LocateHandleBuffer(ByProtocol, fw::GuidPtr(kEfiFormBrowser2ProtocolGuid), nullptr, &count, &handles)))
    return 0;
  UINTN remaining = 0;
  for (UINTN i = 0; i < count; ++i) {
    if (handles[i] == gEngineHandle) continue;
    VOID* browser = nullptr;
    if (EFI_ERROR(Bs()->HandleProtocol(handles[i], fw::GuidPtr(kEfiFormBrowser2ProtocolGuid), &browser)) ||
        EFI_ERROR(Bs()->UninstallProtocolInterface(handles[i], fw::GuidPtr(kEfiFormBrowser2ProtocolGuid), browser)))
      ++remaining;
  }
  fw::PoolFree(handles);
  return remaining;
}

// ---------------------------------------------------------------------------
// Consoles

EFI_STATUS RegisterConsoleNotifications() {
  EFI_BOOT_SERVICES* bs = Bs();
  for (UINTN i = 0; i < kConsoleRecordCount; ++i) {
    ConsoleRecord& r = ConsoleRecords()[i];
    if (!r.Protocol) continue;
    if (EFI_ERROR(bs->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnConsoleProtocolArrival, &r, &r.Event))) continue;
    EFI_GUID guid = *r.Protocol;
    if (EFI_ERROR(bs->RegisterProtocolNotify(&guid, r.Event, &r.Registration))) continue;
    bs->SignalEvent(r.Event);
  }
  EFI_STATUS status = bs->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnGopArrival, nullptr, &gGopEvent);
  if (EFI_ERROR(status)) return status;
  status = bs->RegisterProtocolNotify(fw::GuidPtr(kEfiGraphicsOutputProtocolGuid), gGopEvent, &gGopRegistration);
  if (EFI_ERROR(status)) {
    bs->CloseEvent(gGopEvent);
    gGopEvent = nullptr;
    return status;
  }
  bs->SignalEvent(gGopEvent);
  return EFI_SUCCESS;
}

VOID EFIAPI OnConsoleProtocolArrival(EFI_EVENT, VOID* context) {
  auto* r = static_cast<ConsoleRecord*>(context);
  EFI_BOOT_SERVICES* bs = Bs();
  EFI_SYSTEM_TABLE* st = fw::gSystemTable;
  if (!r || !bs || !st || gEngineState >= kEngineSetup) return;
  EFI_GUID guid = *r->Protocol;
  EFI_HANDLE found = nullptr;
  for (UINTN n = 0; n < kMaxHandlesPerArrival && !found; ++n) {
    UINTN count = 0;
    EFI_HANDLE* handles = nullptr;
    if (EFI_ERROR(bs->LocateHandleBuffer(ByRegisterNotify, &guid, r->Registration, &count, &handles))) return;
    EFI_HANDLE h = count ? handles[0] : nullptr;
    fw::PoolFree(handles);
    if (!h) return;
    if (r->NeedsDevicePath && !HandleHasDevicePath(h)) continue;
    found = h;
  }
  if (!found) return;
  VOID* iface = nullptr;
  if (EFI_ERROR(bs->HandleProtocol(found, &guid, &iface))) return;
  r->Handle = found;
  r->Interface = iface;
  // One rule for the engine's graphics output: the first handle with a
  // device path.
  if (r->Bit == kConsoleGraphics) SelectGraphicsOutput();

  if (gConsolePresentMask & r->Bit) return;
  if (r->Bit == kConsoleTextIn) {
    if (st->ConIn) gConsolePresentMask |= r->Bit;
  } else {
    gConsolePresentMask |= r->Bit;
  }
  if ((gConsolePresentMask & kConsolesForPost) == kConsolesForPost && st->ConIn && !gEnginePostFlags.PostScreenShown) {
    gEnginePostFlags.PostScreenShown = 1;
    DrawPostScreen();
    LoadHotKeysAndProbeScreen();
  }
}

VOID EFIAPI OnGopArrival(EFI_EVENT, VOID*) { SelectGraphicsOutput(); }

void LoadHotKeysAndProbeScreen() {
  BuildHotKeyList();
  if (!gEngineGraphicsOutput) return;
  UINTN w = 0, h = 0;
  fw::PoolFree(CaptureGraphicsScreen(&w, &h));
}

// ---------------------------------------------------------------------------
// EngineInitHook's default

void InitPostDefaults() {
  ResetPostWindow(kPostWindowColumns, kPostWindowRows);
  EFI_RUNTIME_SERVICES* rt = fw::gRuntimeServices;
  if (!rt) return;
  UINT64 supported = kOsIndicationBootToFirmwareUi;
  if (EFI_ERROR(rt->SetVariable(const_cast<CHAR16*>(u"OsIndicationsSupported"), fw::GuidPtr(kEfiGlobalVariableGuid),
                                EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS, sizeof supported,
                                &supported)))
    return;
  UINT64 indications = 0;
  UINT32 attributes = 0;
  UINTN size = sizeof indications;
  if (EFI_ERROR(rt->GetVariable(const_cast<CHAR16*>(u"OsIndications"), fw::GuidPtr(kEfiGlobalVariableGuid), &attributes,
                                &size, &indications))) {
    indications = 0;
    rt->SetVariable(const_cast<CHAR16*>(u"OsIndications"), fw::GuidPtr(kEfiGlobalVariableGuid),
                    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS,
                    sizeof indications, &indications);
    return;
  }
  if (!(indications & kOsIndicationBootToFirmwareUi)) return;
  UINT32 flow = kBootFlowEnterSetup;
  rt->SetVariable(const_cast<CHAR16*>(u"BootFlow"), fw::GuidPtr(kBootFlowVariableGuid), EFI_VARIABLE_BOOTSERVICE_ACCESS,
                  sizeof flow, &flow);
  indications &= ~kOsIndicationBootToFirmwareUi;
  rt->SetVariable(const_cast<CHAR16*>(u"OsIndications"), fw::GuidPtr(kEfiGlobalVariableGuid), attributes, size,
                  &indications);
}

}  // namespace engine
