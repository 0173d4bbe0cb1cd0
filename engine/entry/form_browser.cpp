#include "engine/entry/form_browser.h"

#include "base/guid.h"
#include "base/memory.h"
#include "base/pool.h"
#include "base/services.h"
#include "engine/boot/boot_flow.h"
#include "engine/core/boot_requests.h"
#include "engine/core/setup_data.h"
#include "engine/core/util_format.h"
#include "engine/core/util_services.h"
#include "engine/core/variable_cache.h"
#include "engine/entry/boot_ui.h"
#include "engine/forms/build_tables.h"
#include "engine/forms/callback_context.h"
#include "engine/forms/callbacks.h"
#include "engine/forms/config_routing.h"
#include "engine/forms/driver_health.h"
#include "engine/forms/dynamic_forms.h"
#include "engine/forms/ifr_parser.h"
#include "engine/forms/setup_tables.h"
#include "uefi/fwsetup/boot_ui.h"

namespace engine {

UINT8 gResetRequested;

namespace {

const EFI_FORM_BROWSER2_PROTOCOL kFormBrowser = {SendForm, BrowserCallback};

bool SameText(const CHAR16* a, const CHAR16* b) {
  while (*a && *a == *b) ++a, ++b;
  return *a == *b;
}

// Hex digits up to the first other character (at most 16).
bool ParseHexNumber(const CHAR16* at, UINT64* value, const CHAR16** end) {
  UINT64 v = 0;
  UINTN n = 0;
  for (; n < 17; ++n, ++at) {
    CHAR16 c = *at;
    UINT64 d;
    if (c >= u'0' && c <= u'9')
      d = c - u'0';
    else if (c >= u'a' && c <= u'f')
      d = c - u'a' + 10;
    else if (c >= u'A' && c <= u'F')
      d = c - u'A' + 10;
    else
      break;
    v = v << 4 | d;
  }
  if (!n || n > 16) return false;
  *value = v;
  *end = at;
  return true;
}

bool StartsWith(const CHAR16* at, const CHAR16* prefix) {
  while (*prefix)
    if (*at++ != *prefix++) return false;
  return true;
}

// One "OFFSET=..&WIDTH=..&VALUE=.." block; *next is behind it (its '&' or
// the end).
bool ParseBlock(const CHAR16* at, UINT64* offset, UINT64* width, const CHAR16** value, const CHAR16** next) {
  if (!StartsWith(at, u"OFFSET=") || !ParseHexNumber(at + 7, offset, &at)) return false;
  if (!StartsWith(at, u"&WIDTH=") || !ParseHexNumber(at + 7, width, &at)) return false;
  if (!StartsWith(at, u"&VALUE=")) return false;
  *value = at + 7;
  at += 7;
  while (*at && *at != u'&') ++at;
  *next = at;
  return true;
}

// The variable a callback may reach: with a GUID, the one of that GUID and
// name owned by the running callback's form set (never another form set's,
// never an NVRAM or name/value store); without one, the callback's own.
EFI_STATUS FindCallbackVariable(const EFI_GUID* guid, const CHAR16* name, UINT32* index) {
  UINT32 count = VariableCount();
  if (!guid) {
    if (gCallbackVariableIndex >= count) return EFI_NOT_FOUND;
    *index = gCallbackVariableIndex;
    return EFI_SUCCESS;
  }
  if (!name || !count) return EFI_NOT_FOUND;
  for (UINT32 i = 0; i < count; ++i) {
    const VariableInfo* v = VariableAt(i);
    if (!v || !GuidEqual(v->Guid, *guid) || (v->Flags & (kVariableEfiStore | kVariableNameValue))) continue;
    if (v->HiiHandle != gCallbackFormSetHandle || !gCallbackFormSetHandle) continue;
    CHAR16 stored[41] = {};
    fw::MemCopy(stored, v->Name, sizeof v->Name);
    if (!SameText(stored, name)) continue;
    *index = i;
    return EFI_SUCCESS;
  }
  return EFI_NOT_FOUND;
}

constexpr CHAR16 kHex[] = u"0123456789abcdef";

void ReportSetupWithoutFrontEnd() {
  EFI_STATUS status = BuildSetupTables();
  // The working cache again, with the stores of the form sets just parsed
  // (read through their drivers' Config Access).
  FreeVariableCache(&gVariableCache);
  LoadVariableCache(&gVariableCache, nullptr);
  if (EFI_ERROR(status)) {
    CHAR8 line[64];
    EngineAsciiSPrint(line, sizeof line, "fwsetup: SendForm: tables not built (%r)", status);
    EngineReportDebugText(line);
  }
  ReportDriverHealth();
  FreeSetupTables();
}

}  // namespace

const EFI_FORM_BROWSER2_PROTOCOL* EngineFormBrowser2() { return &kFormBrowser; }

EFI_STATUS EFIAPI BrowserCallback(const EFI_FORM_BROWSER2_PROTOCOL*, UINTN* resultsSize, EFI_STRING results,
                                  BOOLEAN retrieve, const EFI_GUID* variableGuid, const CHAR16* variableName) {
  if (!gCallbackSequenceActive && !gInsideDriverCall) return EFI_UNSUPPORTED;
  if (!resultsSize || (*resultsSize && !results)) return EFI_INVALID_PARAMETER;
  UINT32 index = 0;
  EFI_STATUS status = FindCallbackVariable(variableGuid, variableName, &index);
  if (EFI_ERROR(status)) return status;
  const VariableInfo* info = VariableAt(index);
  if (info->Flags & kVariableEfiStore) return EFI_INVALID_PARAMETER;
  if (info->Flags & kVariableNameValue) return EFI_UNSUPPORTED;
  UINT64 size = 0;
  UINT8* copy = CopyVariableFromCache(index, &size);
  if (!copy || !size) {
    fw::PoolFree(copy);
    return EFI_NOT_FOUND;
  }
  if (retrieve) {
    // "OFFSET=0&WIDTH=<size>&VALUE=<the bytes as one number, last byte first>".
    CHAR16 head[48];
    UINTN n = 0;
    for (const CHAR16* p = u"OFFSET=0&WIDTH="; *p;) head[n++] = *p++;
    CHAR16 digits[17];
    UINTN d = 0;
    UINT64 w = size;
    do digits[d++] = kHex[w & 0xF], w >>= 4;
    while (w);
    while (d) head[n++] = digits[--d];
    for (const CHAR16* p = u"&VALUE="; *p;) head[n++] = *p++;
    UINTN need = (n + 2 * size + 1) * sizeof(CHAR16);
    if (*resultsSize < need) {
      *resultsSize = need;
      status = EFI_BUFFER_TOO_SMALL;
    } else {
      fw::MemCopy(results, head, n * sizeof(CHAR16));
      CHAR16* out = results + n;
      for (UINT64 i = size; i-- > 0;) {
        *out++ = kHex[copy[i] >> 4];
        *out++ = kHex[copy[i] & 0xF];
      }
      *out = 0;
      *resultsSize = need;
    }
    fw::MemZero(copy, size);
    fw::PoolFree(copy);
    return status;
  }
  fw::PoolFree(copy);
  if (!results) return EFI_INVALID_PARAMETER;
  // Every block is checked before any is written.
  UINT8 scratch[64];
  for (int pass = 0; pass < 2; ++pass) {
    const CHAR16* at = results;
    bool any = false;
    while (*at) {
      UINT64 offset, width;
      const CHAR16 *value, *next;
      if (!ParseBlock(at, &offset, &width, &value, &next) || !width || offset > size || width > size - offset)
        return EFI_INVALID_PARAMETER;
      UINT8* buffer = width <= sizeof scratch ? scratch : static_cast<UINT8*>(fw::PoolAllocZero(width));
      if (!buffer) return EFI_OUT_OF_RESOURCES;
      EFI_STATUS decoded = ConfigHexToBuffer(value, buffer, width);
      if (!EFI_ERROR(decoded) && pass == 1) status = WriteVariableValue(index, offset, width, buffer);
      if (buffer != scratch) fw::PoolFree(buffer);
      if (EFI_ERROR(decoded)) return EFI_INVALID_PARAMETER;
      if (pass == 1 && EFI_ERROR(status)) return status;
      any = true;
      at = *next ? next + 1 : next;
    }
    if (!any) return EFI_INVALID_PARAMETER;
  }
  return status;
}

EFI_STATUS EFIAPI SendForm(const EFI_FORM_BROWSER2_PROTOCOL*, EFI_HII_HANDLE* handles, UINTN handleCount,
                           EFI_GUID* formSetGuid, UINT16, const EFI_SCREEN_DESCRIPTOR*, UINTN* actionRequest) {
  // 1. Never nested, never from inside a setup run.
  if (gSetupRunning) {
    BootUiProtocol* ui = EngineBootUi();
    if (ui && ui->ShowMessageBox)
      ui->ShowMessageBox(u"SendForm Unsupported", u"SendForm Not suppored Nestedly or from Valid Setup Context!", 1,
                         nullptr);
    return EFI_UNSUPPORTED;
  }
  // Setup runs at application priority; a caller above it (an event's
  // notification) cannot be served without lowering its priority.
  EFI_TPL tpl = fw::gBootServices->RaiseTPL(TPL_HIGH_LEVEL);
  fw::gBootServices->RestoreTPL(tpl);
  if (tpl > TPL_APPLICATION) return EFI_UNSUPPORTED;

  EFI_STATUS status = EFI_INVALID_PARAMETER;
  if (handles && handleCount) {
    // 3. The POST screen first.
    const BootFlowServices& services = GetBootFlowServices();
    if (services.PostScreenDrawn && !services.PostScreenDrawn() && services.DrawPostScreen) services.DrawPostScreen();
    // 4. The handles whose lists carry a form set.
    gSendFormHandles = static_cast<EFI_HII_HANDLE*>(fw::PoolAllocZero(handleCount * sizeof(EFI_HII_HANDLE)));
    gSendFormHandleCount = 0;
    status = gSendFormHandles ? EFI_NOT_FOUND : EFI_OUT_OF_RESOURCES;
    for (UINTN i = 0; gSendFormHandles && i < handleCount; ++i) {
      UINT8* package = ExportFormPackage(handles[i], nullptr, nullptr);
      if (!package) continue;
      fw::PoolFree(package);
      gSendFormHandles[gSendFormHandleCount++] = handles[i];
    }
    CHAR8 line[80];
    EngineAsciiSPrint(line, sizeof line, "fwsetup: SendForm: %d of %d handles carry forms", gSendFormHandleCount,
                      handleCount);
    EngineReportDebugText(line);
    if (gSendFormHandleCount) {
      gSendFormFormSetGuid = formSetGuid;
      gSendFormActive = TRUE;
      // 5. The run.
      if (!gVariableCache.entries) {
        FreeVariableSnapshot();
        LoadVariableCache(&gVariableCache, nullptr);
      }
      if (services.UpdateSetupTitleStrings) services.UpdateSetupTitleStrings();
      EFI_SYSTEM_TABLE* st = fw::gSystemTable;
      if (st && st->ConIn) st->ConIn->Reset(st->ConIn, FALSE);
      UINT8 enterSetup = gEnterSetupRequest;
      status = RunGraphicalSetup();
      gEnterSetupRequest = enterSetup;
      // Without the graphical front end nothing can be shown: the caller's
      // form sets are still parsed as setup would show them, and reported
      // with the drivers' health (debug records), so that an integrator
      // sees what the engine makes of them.
      if (!services.RunGuiSession) ReportSetupWithoutFrontEnd();
    }
    fw::PoolFreeAndNull(gSendFormHandles);
    gSendFormHandleCount = 0;
    gSendFormFormSetGuid = nullptr;
    gSendFormActive = FALSE;
  }
  // 6. A reset asked for while setup ran.
  if (gResetRequested) {
    if (actionRequest) *actionRequest = EFI_BROWSER_ACTION_REQUEST_RESET;
    gResetRequested = 0;
  }
  // 7. The next run starts from the stored values.
  if (gPackageNotifyPending) DiscardPackageNotifications();
  FreeVariableSnapshot();
  return status;
}

}  // namespace engine
