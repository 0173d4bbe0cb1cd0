/*
 * Shows and acts on the state of controllers that drivers report through the Driver Health
 * protocol. A driver is chosen by its position among the handles that open the protocol;
 * BuildDriverHealthList then probes it with the system's handles and appends one item per answer
 * to a shared list. That call also records the driver in the globals, which the controller names
 * and ProcessDriverHealthItem depend on, so a build has to come first. An item's status is what
 * the driver last answered for it, and it selects the action taken: messages, repair, a linked
 * form, a reconnect or a reset. The debug report walks all drivers with the same functions and
 * clears the shared state at the end.
 */
#include "engine/forms/driver_health.h"

#include "base/guid.h"
#include "base/memory.h"
#include "base/pool.h"
#include "base/services.h"
#include "engine/core/strings.h"
#include "engine/core/util_devpath.h"
#include "engine/core/util_format.h"
#include "engine/core/util_services.h"
#include "engine/core/util_string.h"
#include "engine/core/variable_cache.h"
#include "engine/forms/build_tables.h"
#include "resources/strings/string_ids.h"
#include "uefi/fwsetup/boot_ui.h"
#include "uefi/fwsetup/variables.h"
#include "uefi/protocols/component_name.h"
#include "uefi/protocols/device_path.h"

namespace engine {

using fw::str::kStrDriverHealth;
using fw::str::kStrRebootSystem;
using fw::str::kStrReconnectController;

// The handle of the driver chosen by the last successful lookup in BuildDriverHealthList;
// controller names are asked of it.
EFI_HANDLE gDriverHealthHandle;
// Null until a driver has been chosen; GetDriverHealthControllerName and ProcessDriverHealthItem
// do nothing then.
EFI_DRIVER_HEALTH_PROTOCOL* gDriverHealth;
// Head of the owned list. An item pointer stays valid only until the next FreeDriverHealthList.
DriverHealthItem* gDriverHealthItems;

namespace {

// Bounds both the text array and the walk over a driver's messages, in case no null handle ends
// them sooner.
constexpr UINTN kMaxMessages = 15;
constexpr UINTN kLanguageChars = 15;
// Five spaces; NameWithStatus counts them as a literal 5, so the two must change together.
constexpr CHAR16 kGap[] = u"     ";

// The n-th handle on which Driver Health opens, with its interface.
bool DriverAt(UINTN index, EFI_HANDLE* handle, EFI_DRIVER_HEALTH_PROTOCOL** health) {
  EFI_BOOT_SERVICES* bs = fw::gBootServices;
  if (!bs) return false;
  UINTN count = 0;
  EFI_HANDLE* handles = nullptr;
  if (EFI_ERROR(
          bs->LocateHandleBuffer(ByProtocol, fw::GuidPtr(kEfiDriverHealthProtocolGuid), nullptr, &count, &handles)))
    return false;
  bool found = false;
  // Counts only handles whose interface opens. If the first of three handles fails, index 1 means
  // the third. The handles are enumerated afresh on every call, so an index can shift when drivers
  // come or go.
  UINTN n = 0;
  for (UINTN i = 0; i < count && !found; ++i) {
    VOID* iface = nullptr;
    if (EFI_ERROR(bs->HandleProtocol(handles[i], fw::GuidPtr(kEfiDriverHealthProtocolGuid), &iface)) || !iface)
      continue;
    if (n++ != index) continue;
    *handle = handles[i];
    *health = static_cast<EFI_DRIVER_HEALTH_PROTOCOL*>(iface);
    found = true;
  }
  // Releases only the array; the chosen handle and interface do not depend on it.
  bs->FreePool(handles);
  return found;
}

// The first language of a Component Name 2 list (up to its first ';').
void FirstLanguage(const EFI_COMPONENT_NAME2_PROTOCOL* names, CHAR8 (&out)[kLanguageChars + 1]) {
  UINTN n = 0;
  // "en-US;fr-FR" gives "en-US". A null list gives an empty string, and a code longer than 15
  // characters is cut.
  for (const CHAR8* at = names->SupportedLanguages; at && *at && *at != ';' && n < kLanguageChars; ++at) out[n++] = *at;
  out[n] = 0;
}

// Uses the boot services without a check, so it may be called only once DriverAt has succeeded.
EFI_COMPONENT_NAME2_PROTOCOL* NamesOf(EFI_HANDLE handle) {
  VOID* iface = nullptr;
  if (EFI_ERROR(fw::gBootServices->HandleProtocol(handle, fw::GuidPtr(kEfiComponentName2ProtocolGuid), &iface)))
    return nullptr;
  return static_cast<EFI_COMPONENT_NAME2_PROTOCOL*>(iface);
}

// "<name>     <status>" in new pool text.
CHAR16* NameWithStatus(const CHAR16* name, UINT32 status) {
  const CHAR16* text = DriverHealthStatusText(status);
  // The name, the 5-character gap, the status text and the terminator: "Disk" with "Healthy" takes
  // 4 + 5 + 7 + 1 = 17 characters. The name stays the caller's to free.
  UINTN chars = EngineStrLen(name) + 5 + EngineStrLen(text) + 1;
  auto* out = static_cast<CHAR16*>(fw::PoolAlloc(chars * sizeof(CHAR16)));
  if (out) EngineSPrint(out, chars * sizeof(CHAR16), u"%s%s%s", name, kGap, text);
  return out;
}

// The message array is pool memory handed over by the driver, so it goes back through the boot
// services.
void FreeMessages(EFI_DRIVER_HEALTH_HII_MESSAGE* messages) {
  if (messages) fw::gBootServices->FreePool(messages);
}

// Links the first page of a configuration form's HII handle under the
// control's page, as the control's destination.
void LinkConfigurationForm(ControlInfo* control, EFI_HII_HANDLE form) {
  const UINT8* list = EngineTables().pageList;
  UINT32 count = list ? fw::LoadUnaligned<UINT32>(list) : 0;
  // Page 0 is never considered, and a null control or form ends the loop at once. The first page
  // of the handle wins.
  for (UINT32 i = 1; control && form && i < count; ++i) {
    PageInfo* page = nullptr;
    if (EFI_ERROR(GetPageInfo(i, &page)) || page->HiiHandle != form) continue;
    control->DestinationPage = UINT16(i);
    page->Flags &= ~kPageNoTab;
    SetParentUnlessCycle(UINT16(i), control->PageIndex);
    return;
  }
}

// Asks a yes/no question in a "Driver Health" box; true only on a yes.
bool Confirm(BootUiProtocol* ui, EFI_STRING_ID question, const CHAR16* fallback) {
  CHAR16* title = EngineText(kStrDriverHealth, u"Driver Health");
  CHAR16* text = EngineText(question, fallback);
  // Starts as neither button, so a box that returns without storing a choice counts as a no.
  UINT8 selection = 0xFF;
  // If either text is missing the box is not shown and the answer is no.
  EFI_STATUS status = title && text ? ui->ShowMessageBox(title, text, 2, &selection) : EFI_OUT_OF_RESOURCES;
  fw::PoolFree(title);
  fw::PoolFree(text);
  // Choice 0 is the yes.
  return !EFI_ERROR(status) && selection == 0;
}

}  // namespace

const CHAR16* DriverHealthStatusText(UINT32 status) {
  // Indexed by the EFI_DRIVER_HEALTH_STATUS value, so the order must follow that enumeration, from
  // 0 for healthy to 5 for reboot required.
  static constexpr const CHAR16* kTexts[] = {u"Healthy", u"Repair Required",    u"Configuration Required",
                                             u"Failed",  u"Reconnect Required", u"Reboot Required"};
  return status < sizeof kTexts / sizeof kTexts[0] ? kTexts[status] : u"Unknown";
}

CHAR16* GetDriverHealthName(UINTN driverIndex) {
  EFI_HANDLE handle = nullptr;
  EFI_DRIVER_HEALTH_PROTOCOL* health = nullptr;
  if (!DriverAt(driverIndex, &handle, &health)) return nullptr;
  EFI_DRIVER_HEALTH_STATUS status = EfiDriverHealthStatusHealthy;
  // Null controller and child ask for the driver's overall state. The result is kept aside,
  // because a failure here only drops the status text from the name.
  EFI_STATUS statusRead = health->GetHealthStatus(health, nullptr, nullptr, &status, nullptr, nullptr);

  CHAR16* name = nullptr;
  if (EFI_COMPONENT_NAME2_PROTOCOL* names = NamesOf(handle)) {
    CHAR8 language[kLanguageChars + 1];
    FirstLanguage(names, language);
    CHAR16* given = nullptr;
    // The returned string belongs to the driver, so a copy is taken that can be freed like the
    // other names.
    if (!EFI_ERROR(names->GetDriverName(names, language, &given)) && given && *given) name = EngineStrDup(given);
  }
  // Next choice is the device path on the driver's handle, and after it the handle value itself.
  if (!name) {
    VOID* path = nullptr;
    if (!EFI_ERROR(fw::gBootServices->HandleProtocol(handle, fw::GuidPtr(kEfiDevicePathProtocolGuid), &path)) && path)
      name = DevicePathToShortText(static_cast<const EFI_DEVICE_PATH_PROTOCOL*>(path));
  }
  if (!name) {
    constexpr UINTN kChars = 40;
    // 17 characters of text, up to 16 hex digits and the terminator make 34, within the 40. This
    // last form is returned without a status.
    auto* text = static_cast<CHAR16*>(fw::PoolAlloc(kChars * sizeof(CHAR16)));
    if (text) EngineSPrint(text, kChars * sizeof(CHAR16), u"Driver At Handle %lx", reinterpret_cast<UINTN>(handle));
    return text;
  }
  if (EFI_ERROR(statusRead)) return name;
  CHAR16* result = NameWithStatus(name, status);
  fw::PoolFree(name);
  return result;
}

CHAR16* GetDriverHealthControllerName(DriverHealthItem* item) {
  if (!item || !gDriverHealth) return nullptr;
  EFI_DRIVER_HEALTH_STATUS status = EfiDriverHealthStatusHealthy;
  // Asks again instead of using the stored status, so naming an item also refreshes item->Status.
  // A null result can therefore mean that the driver no longer answers for this pair.
  if (EFI_ERROR(
          gDriverHealth->GetHealthStatus(gDriverHealth, item->Controller, item->Child, &status, nullptr, nullptr)))
    return nullptr;
  item->Status = status;
  CHAR16* name = nullptr;
  if (EFI_COMPONENT_NAME2_PROTOCOL* names = NamesOf(gDriverHealthHandle)) {
    CHAR8 language[kLanguageChars + 1];
    FirstLanguage(names, language);
    CHAR16* given = nullptr;
    if (!EFI_ERROR(names->GetControllerName(names, item->Controller, item->Child, language, &given)) && given && *given)
      name = EngineStrDup(given);
  }
  if (!name) {
    // Two handles of up to 16 hex digits, 18 characters of text and the terminator come to 51.
    constexpr UINTN kChars = 64;
    name = static_cast<CHAR16*>(fw::PoolAlloc(kChars * sizeof(CHAR16)));
    if (!name) return nullptr;
    EngineSPrint(name, kChars * sizeof(CHAR16), u"Controller %lx Child %lx", reinterpret_cast<UINTN>(item->Controller),
                 reinterpret_cast<UINTN>(item->Child));
  }
  CHAR16* result = NameWithStatus(name, status);
  fw::PoolFree(name);
  return result;
}

DriverHealthItem* DriverHealthItemAt(UINTN index) {
  DriverHealthItem* item = gDriverHealthItems;
  // An index past the end gives null.
  for (; item && index; --index) item = item->Next;
  return item;
}

DriverHealthItem* AddDriverHealthItem(EFI_HANDLE controller, EFI_HANDLE child, UINT32 status) {
  auto* item = static_cast<DriverHealthItem*>(fw::PoolAllocZero(sizeof(DriverHealthItem)));
  if (!item) return nullptr;
  *item = DriverHealthItem{controller, child, status, nullptr};
  // Items go to the tail, so list positions follow the order of the build, which
  // DriverHealthItemAt relies on. Working on the link itself covers the empty list without a
  // special case.
  DriverHealthItem** tail = &gDriverHealthItems;
  while (*tail) tail = &(*tail)->Next;
  *tail = item;
  return item;
}

void FreeDriverHealthList() {
  while (DriverHealthItem* item = gDriverHealthItems) {
    // The head moves on before the item is freed, since its Next cannot be read afterwards.
    gDriverHealthItems = item->Next;
    fw::PoolFree(item);
  }
}

// Appends to the list without clearing it, so callers free the old list first. The return value is
// the number of items added by this call.
UINT16 BuildDriverHealthList(UINTN driverIndex) {
  EFI_HANDLE driver = nullptr;
  EFI_DRIVER_HEALTH_PROTOCOL* health = nullptr;
  if (!DriverAt(driverIndex, &driver, &health)) return 0;
  // Set before the handles are listed: a failure after this point returns 0 with the new driver
  // already chosen, while a failed DriverAt leaves the previous one in place.
  gDriverHealthHandle = driver;
  gDriverHealth = health;
  UINTN count = 0;
  EFI_HANDLE* handles = nullptr;
  if (EFI_ERROR(fw::gBootServices->LocateHandleBuffer(AllHandles, nullptr, nullptr, &count, &handles))) return 0;
  UINT16 added = 0;
  // The limit keeps the 16-bit count from wrapping to 0.
  for (UINTN i = 0; i < count && added < 0xFFFF; ++i) {
    EFI_DRIVER_HEALTH_STATUS status;
    // A successful answer is what marks a handle as managed by the driver. An item that cannot be
    // allocated is not counted.
    if (!EFI_ERROR(health->GetHealthStatus(health, handles[i], nullptr, &status, nullptr, nullptr)) &&
        AddDriverHealthItem(handles[i], nullptr, status))
      ++added;
    // Tries each handle as a child of each controller, so the work grows with the square of the
    // count: 200 handles mean 200 + 40000 queries.
    for (UINTN k = 0; k < count && added < 0xFFFF; ++k)
      if (!EFI_ERROR(health->GetHealthStatus(health, handles[i], handles[k], &status, nullptr, nullptr)) &&
          AddDriverHealthItem(handles[i], handles[k], status))
        ++added;
  }
  fw::gBootServices->FreePool(handles);
  return added;
}

EFI_STATUS UpdateDriverHealthCount(UINTN driverIndex) {
  FreeDriverHealthList();
  // Widened to 64 bits, so the variable holds 8 bytes.
  UINT64 count = BuildDriverHealthList(driverIndex);
  if (!fw::gRuntimeServices) return EFI_NOT_READY;
  // With boot-service access as the only attribute, the variable is volatile and cannot be seen by
  // the operating system.
  return fw::gRuntimeServices->SetVariable(const_cast<CHAR16*>(u"DrvHealthCtrlCnt"),
                                           fw::GuidPtr(kDriverHealthCountGuid), EFI_VARIABLE_BOOTSERVICE_ACCESS,
                                           sizeof count, &count);
}

void ShowDriverHealthMessages(const EFI_DRIVER_HEALTH_HII_MESSAGE* messages) {
  if (!messages) return;
  BootUiProtocol* ui = nullptr;
  if (EFI_ERROR(LocateProtocolAs(kBootUiProtocolGuid, &ui)) || !ui->ShowMessageBox) return;
  CHAR16* texts[kMaxMessages] = {};
  UINTN found = 0, chars = 0;
  // A null HII handle ends the array.
  for (UINTN i = 0; i < kMaxMessages && messages[i].HiiHandle; ++i) {
    if (messages[i].StringId == 0xFFFF) continue;
    CHAR16* text = GetEngineHiiString(messages[i].HiiHandle, messages[i].StringId);
    if (!text || !*text) {
      fw::PoolFree(text);
      continue;
    }
    // One more character for the line break after each text.
    chars += EngineStrLen(text) + 1;
    texts[found++] = text;
  }
  // Texts of 4 and 3 characters need 5 + 4 and the terminator, 10 in all. With no usable text
  // there is no allocation and no box.
  auto* all = found ? static_cast<CHAR16*>(fw::PoolAlloc((chars + 1) * sizeof(CHAR16))) : nullptr;
  if (all) {
    CHAR16* at = all;
    for (UINTN i = 0; i < found; ++i) {
      UINTN n = EngineStrLen(texts[i]);
      fw::MemCopy(at, texts[i], n * sizeof(CHAR16));
      at += n;
      *at++ = u'\n';
    }
    *at = 0;
    CHAR16* title = EngineText(kStrDriverHealth, u"Driver Health");
    UINT8 selection = 0;
    if (title) ui->ShowMessageBox(title, all, 1, &selection);
    fw::PoolFree(title);
    fw::PoolFree(all);
  }
  // Runs whether or not the joined text could be allocated. The message array itself stays with
  // the caller.
  for (UINTN i = 0; i < found; ++i) fw::PoolFree(texts[i]);
}

void ProcessDriverHealthItem(ControlInfo* control, UINTN itemIndex) {
  BootUiProtocol* ui = nullptr;
  if (EFI_ERROR(LocateProtocolAs(kBootUiProtocolGuid, &ui)) || !ui->ShowMessageBox) return;
  DriverHealthItem* item = DriverHealthItemAt(itemIndex);
  EFI_DRIVER_HEALTH_PROTOCOL* health = gDriverHealth;
  if (!item || !health) return;
  EFI_DRIVER_HEALTH_STATUS status = EfiDriverHealthStatusHealthy;
  EFI_DRIVER_HEALTH_HII_MESSAGE* messages = nullptr;
  EFI_HII_HANDLE form = nullptr;
  // Asks for the current state, stores it in the item, shows the messages and frees them. The
  // outputs are reset first so that nothing from an earlier query is reused, and a form is
  // requested only when the caller may link it.
  auto ShowStatus = [&](bool withForm) {
    messages = nullptr;
    form = nullptr;
    EFI_STATUS s =
        health->GetHealthStatus(health, item->Controller, item->Child, &status, &messages, withForm ? &form : nullptr);
    if (EFI_ERROR(s)) return false;
    item->Status = status;
    ShowDriverHealthMessages(messages);
    FreeMessages(messages);
    return true;
  };

  // Branches on the status recorded by the last query, not on a fresh one.
  switch (item->Status) {
    case EfiDriverHealthStatusHealthy:
    case EfiDriverHealthStatusFailed: ShowStatus(false); return;
    case EfiDriverHealthStatusRepairRequired:
      // The null argument means that no repair progress is reported. A failed repair ends here
      // without messages.
      if (EFI_ERROR(health->Repair(health, item->Controller, item->Child, nullptr))) return;
      // A repair that leaves the controller needing configuration links
      // its form at once.
      if (ShowStatus(true) && status == EfiDriverHealthStatusConfigurationRequired)
        LinkConfigurationForm(control, form);
      return;
    case EfiDriverHealthStatusConfigurationRequired:
      // A driver that supplies no form leaves the control unchanged, because LinkConfigurationForm
      // ignores a null handle.
      if (ShowStatus(true)) LinkConfigurationForm(control, form);
      return;
    case EfiDriverHealthStatusReconnectRequired:
      if (!Confirm(ui, kStrReconnectController, u"Proceed with Reconnecting the Controller")) return;
      // Disconnecting first makes the drivers bind anew; the TRUE on the next call also connects
      // the controller's children.
      fw::gBootServices->DisconnectController(item->Controller, nullptr, nullptr);
      fw::gBootServices->ConnectController(item->Controller, nullptr, nullptr, TRUE);
      return;
    case EfiDriverHealthStatusRebootRequired:
      if (!Confirm(ui, kStrRebootSystem, u"Proceed with Sytem Reboot")) return;
      // Outstanding repairs of the other items are run before the reset, and they need the list,
      // so it is freed only afterwards.
      for (DriverHealthItem* i = gDriverHealthItems; i; i = i->Next)
        if (i->Status == EfiDriverHealthStatusRepairRequired) health->Repair(health, i->Controller, i->Child, nullptr);
      FreeDriverHealthList();
      // ResetSystem does not come back, so the return below matters only without runtime services.
      if (fw::gRuntimeServices) fw::gRuntimeServices->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
      return;
    default: return;
  }
}

void ReportDriverHealth() {
  CHAR8 line[200];
  for (UINTN driver = 0;; ++driver) {
    CHAR16* name = GetDriverHealthName(driver);
    // A null name is taken as the end of the drivers.
    if (!name) break;
    EngineAsciiSPrint(line, sizeof line, "fwsetup: driver health: %s", name);
    fw::PoolFree(name);
    EngineReportDebugText(line);
    // The list must be emptied first, or the items of the previous driver would be reported under
    // this one.
    FreeDriverHealthList();
    BuildDriverHealthList(driver);
    for (DriverHealthItem* item = gDriverHealthItems; item; item = item->Next) {
      // Refreshes the item's status as well; an item whose driver no longer answers is left out.
      CHAR16* text = GetDriverHealthControllerName(item);
      if (!text) continue;
      EngineAsciiSPrint(line, sizeof line, "fwsetup: driver health:   %s", text);
      fw::PoolFree(text);
      EngineReportDebugText(line);
      EFI_DRIVER_HEALTH_STATUS status;
      EFI_DRIVER_HEALTH_HII_MESSAGE* messages = nullptr;
      // A second query, because the one behind the name did not ask for messages.
      if (EFI_ERROR(gDriverHealth->GetHealthStatus(gDriverHealth, item->Controller, item->Child, &status, &messages,
                                                   nullptr)))
        continue;
      for (UINTN i = 0; messages && i < kMaxMessages && messages[i].HiiHandle; ++i) {
        CHAR16* message =
            messages[i].StringId == 0xFFFF ? nullptr : GetEngineHiiString(messages[i].HiiHandle, messages[i].StringId);
        if (message && *message) {
          EngineAsciiSPrint(line, sizeof line, "fwsetup: driver health:     %s", message);
          EngineReportDebugText(line);
        }
        fw::PoolFree(message);
      }
      FreeMessages(messages);
    }
  }
  // Leaves no driver chosen, so the list has to be built again before items can be named or
  // processed.
  FreeDriverHealthList();
  gDriverHealthHandle = nullptr;
  gDriverHealth = nullptr;
}

}  // namespace engine
