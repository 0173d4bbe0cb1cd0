/*
 * Wraps firmware services for the engine: reading variables, reporting status codes, timer events,
 * walking hand-off blocks, controller names, protocol signals, HII strings and text collation.
 * Most functions stand alone, check their pointers and fetch the service table on entry, and pass
 * firmware errors back to the caller. Buffers handed to a caller come from the pool and are the
 * caller's to free. The one state kept between calls is the status-code interface.
 */
#include "engine/core/util_services.h"

#include <initializer_list>

#include "base/guid.h"
#include "base/services.h"
#include "base/utility.h"
#include "engine/core/util_pool.h"
#include "uefi/pi/hob.h"
#include "uefi/protocols/block_io.h"
#include "uefi/protocols/component_name.h"

namespace engine {

namespace {

// Marks failure where a string id is expected, both from the setString callback and in the result
// of AddStringInLanguages.
constexpr UINT16 kNoString = 0xFFFF;

// The status-code interface, kept with the generation of the service
// tables it was located under.
EFI_STATUS_CODE_PROTOCOL* gStatusCode;

// The name of a controller from one driver (the agent of an open).
bool AskDriver(EFI_HANDLE agent, EFI_HANDLE controller, EFI_HANDLE child, CHAR16** name) {
  EFI_BOOT_SERVICES* bs = fw::gBootServices;
  EFI_COMPONENT_NAME2_PROTOCOL* cn = nullptr;
  if (!EFI_ERROR(
          bs->HandleProtocol(agent, fw::GuidPtr(kEfiComponentName2ProtocolGuid), reinterpret_cast<VOID**>(&cn))) &&
      cn && cn->GetControllerName) {
    // Component Name 2 takes language tags of this form, while the older protocol asked below
    // takes three-letter codes such as "eng". The first driver answer wins, and name receives the
    // driver's own pointer, not a copy.
    for (const char* language : {"en-US", "en"}) {
      CHAR16* text = nullptr;
      if (!EFI_ERROR(cn->GetControllerName(cn, controller, child, const_cast<CHAR8*>(language), &text)) && text) {
        *name = text;
        return true;
      }
    }
  }
  cn = nullptr;
  if (!EFI_ERROR(
          bs->HandleProtocol(agent, fw::GuidPtr(kEfiComponentNameProtocolGuid), reinterpret_cast<VOID**>(&cn))) &&
      cn && cn->GetControllerName) {
    CHAR16* text = nullptr;
    if (!EFI_ERROR(cn->GetControllerName(cn, controller, child, const_cast<CHAR8*>("eng"), &text)) && text) {
      *name = text;
      return true;
    }
  }
  return false;
}

}  // namespace

EFI_STATUS EngineGetVariableGrow(const CHAR16* name, const EFI_GUID* guid, UINT32* attributes, UINTN* size,
                                 void** buffer) {
  if (!name || !guid || !size || !buffer) return EFI_INVALID_PARAMETER;
  EFI_RUNTIME_SERVICES* rt = fw::gRuntimeServices;
  if (!rt) return EFI_NOT_READY;
  // Without a buffer any size left in the variable would be false, so 0 makes the first call
  // report the size needed.
  if (!*buffer) *size = 0;
  EFI_STATUS status = rt->GetVariable(const_cast<CHAR16*>(name), fw::GuidPtr(*guid), attributes, size, *buffer);
  if (status != EFI_BUFFER_TOO_SMALL) return status;
  // The old block is released before the new one is requested, so *buffer must be null or a pool
  // block and its contents do not survive. If the allocation fails, *buffer is left null.
  FreePoolAndNull(buffer);
  *buffer = EngineAllocatePool(*size);
  if (!*buffer) return EFI_OUT_OF_RESOURCES;
  return rt->GetVariable(const_cast<CHAR16*>(name), fw::GuidPtr(*guid), attributes, size, *buffer);
}

void* GetVariableAlloc(const CHAR16* name, const EFI_GUID* guid, UINT32* attributes, UINTN* size) {
  if (!name || !guid || !size) return nullptr;
  EFI_RUNTIME_SERVICES* rt = fw::gRuntimeServices;
  if (!rt) return nullptr;
  UINTN needed = 0;
  // Only the too-small answer proves that the variable exists and has data; any other status ends
  // the search with null.
  if (rt->GetVariable(const_cast<CHAR16*>(name), fw::GuidPtr(*guid), nullptr, &needed, nullptr) != EFI_BUFFER_TOO_SMALL)
    return nullptr;
  UINTN allocation;
  // The two spare zero bytes end a UTF-16 value that was stored without a terminator: 6 bytes of
  // data get a block of 8, while *size still reports 6.
  if (!fw::CheckedAdd<UINTN>(needed, 2, &allocation)) return nullptr;
  void* data = EngineAllocateZeroPool(allocation);
  if (!data) return nullptr;
  UINT32 attrs = 0;
  UINTN got = needed;
  // If the variable has grown since its size was asked, this read fails and the block is freed.
  // The caller's size and attributes are written only on success.
  if (EFI_ERROR(rt->GetVariable(const_cast<CHAR16*>(name), fw::GuidPtr(*guid), &attrs, &got, data)) || got > needed) {
    FreePoolAndNull(&data);
    return nullptr;
  }
  *size = got;
  if (attributes) *attributes = attrs;
  return data;
}

EFI_STATUS EngineReportStatusCode(EFI_STATUS_CODE_TYPE type, EFI_STATUS_CODE_VALUE value, UINT32 instance,
                                  EFI_STATUS_CODE_DATA* data) {
  EFI_BOOT_SERVICES* bs = fw::gBootServices;
  if (!bs) return EFI_NOT_READY;
  // The interface is looked up until one with a usable function is found and then reused; a failed
  // lookup stores nothing, so the next call tries again.
  if (!gStatusCode) {
    EFI_STATUS_CODE_PROTOCOL* found = nullptr;
    EFI_STATUS status = LocateProtocolAs(kEfiStatusCodeRuntimeProtocolGuid, &found);
    if (EFI_ERROR(status)) return status;
    if (!found->ReportStatusCode) return EFI_NOT_FOUND;
    gStatusCode = found;
  }
  return gStatusCode->ReportStatusCode(type, value, instance, nullptr, data);
}

void EngineReportDebugText(const CHAR8* text) {
  EFI_STATUS_CODE_STRING_DATA data{};
  data.DataHeader.HeaderSize = sizeof(EFI_STATUS_CODE_DATA);
  // Size counts only the data after the common header, so the header's own size is taken off.
  data.DataHeader.Size = static_cast<UINT16>(sizeof data - sizeof(EFI_STATUS_CODE_DATA));
  data.DataHeader.Type = kEfiStatusCodeDataTypeStringGuid;
  data.StringType = EfiStringAscii;
  data.String = text;
  EngineReportStatusCode(EFI_DEBUG_CODE, 0, 0, &data.DataHeader);
}

EFI_STATUS CreateTimerEvent(EFI_EVENT* event, EFI_EVENT_NOTIFY notify, VOID* context, EFI_TIMER_DELAY type,
                            UINT64 period, EFI_TPL tpl) {
  if (!event) return EFI_INVALID_PARAMETER;
  EFI_BOOT_SERVICES* bs = fw::gBootServices;
  if (!bs) return EFI_NOT_READY;
  // Without a notify function the event is a plain timer that can be waited on or polled; with
  // one, the function runs at tpl when the timer signals.
  UINT32 kind = EVT_TIMER | (notify ? EVT_NOTIFY_SIGNAL : 0);
  EFI_STATUS status = bs->CreateEvent(kind, tpl, notify, context, event);
  if (EFI_ERROR(status)) return status;
  status = bs->SetTimer(*event, type, period);
  // An event without its timer would never fire, so it is closed and the caller's variable ends up
  // null.
  if (EFI_ERROR(status)) CloseEventAndNull(event);
  return status;
}

void CloseEventAndNull(EFI_EVENT* event) {
  if (!event || !*event) return;
  // The variable is cleared even when there are no boot services left to close the event with.
  if (fw::gBootServices) fw::gBootServices->CloseEvent(*event);
  *event = nullptr;
}

EFI_STATUS GetNextCapsuleHob(VOID* ignored, VOID** hob) {
  (void)ignored;
  if (!hob || !*hob) return EFI_INVALID_PARAMETER;
  const UINT8* p = static_cast<const UINT8*>(*hob);
  for (;;) {
    auto* header = reinterpret_cast<const EFI_HOB_GENERIC_HEADER*>(p);
    // A length below the header size, above all 0, would keep the walk on the same spot for ever,
    // so it ends the search like the end marker does. *hob is then unchanged.
    if (header->HobType == EFI_HOB_TYPE_END_OF_HOB_LIST || header->HobLength < sizeof(EFI_HOB_GENERIC_HEADER))
      return EFI_NOT_FOUND;
    // Stepping on before the type test means the block passed in is never returned itself, so a
    // caller can feed each result back in to get the next capsule.
    p += header->HobLength;
    auto* next = reinterpret_cast<const EFI_HOB_GENERIC_HEADER*>(p);
    if (next->HobType == EFI_HOB_TYPE_UEFI_CAPSULE) {
      *hob = const_cast<UINT8*>(p);
      return EFI_SUCCESS;
    }
  }
}

BOOLEAN EngineGetControllerName(EFI_HANDLE controller, EFI_HANDLE child, CHAR16** name, BOOLEAN* childMatched) {
  EFI_BOOT_SERVICES* bs = fw::gBootServices;
  if (!bs || !controller || !name) return FALSE;
  EFI_GUID** protocols = nullptr;
  UINTN protocolCount = 0;
  if (EFI_ERROR(bs->ProtocolsPerHandle(controller, &protocols, &protocolCount))) return FALSE;
  if (childMatched) *childMatched = FALSE;
  bool found = false;
  // Both loops stop through found rather than a break, so the list of opens is freed in the round
  // that finds the name too.
  for (UINTN i = 0; i < protocolCount && !found; ++i) {
    if (!protocols[i] || *protocols[i] == kEfiDiskIoProtocolGuid) continue;
    EFI_OPEN_PROTOCOL_INFORMATION_ENTRY* opens = nullptr;
    UINTN openCount = 0;
    if (EFI_ERROR(bs->OpenProtocolInformation(controller, protocols[i], &opens, &openCount))) continue;
    for (UINTN k = 0; k < openCount && !found; ++k) {
      const EFI_OPEN_PROTOCOL_INFORMATION_ENTRY& e = opens[k];
      // For a child, the driver wanted is one that opened the protocol on behalf of exactly that
      // child; without one, it is a driver managing the controller itself.
      bool take = child ? (e.Attributes & EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER) && e.ControllerHandle == child
                        : (e.Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) != 0;
      if (!take) continue;
      // Set before the driver is asked, so a caller can tell a child that was found but has no
      // name from one that was not found.
      if (child && childMatched) *childMatched = TRUE;
      found = AskDriver(e.AgentHandle, controller, child, name);
    }
    FreePoolAndNull(&opens);
  }
  FreePoolAndNull(&protocols);
  return found ? TRUE : FALSE;
}

EFI_STATUS SignalProtocolEvent(const EFI_GUID* guid) {
  if (!guid) return EFI_INVALID_PARAMETER;
  EFI_BOOT_SERVICES* bs = fw::gBootServices;
  if (!bs) return EFI_NOT_READY;
  EFI_HANDLE handle = nullptr;
  // Installing on a new handle with no interface fires the events registered for this GUID.
  // Removing it again leaves nothing behind, as it was the only protocol on that handle.
  EFI_STATUS status = bs->InstallProtocolInterface(&handle, fw::GuidPtr(*guid), EFI_NATIVE_INTERFACE, nullptr);
  if (EFI_ERROR(status)) return status;
  bs->UninstallProtocolInterface(handle, fw::GuidPtr(*guid), nullptr);
  return EFI_SUCCESS;
}

UINT16 AddStringInLanguages(VOID* hiiHandle, const CHAR16* text, const CHAR16* const* languages, UINTN count,
                            SetStringForLanguageFn setString) {
  if (!text || !languages || count == 0 || !setString) return kNoString;
  // Id 0 asks for a new string id; the later calls pass that id to add the other languages to it.
  const UINT16 first = setString(hiiHandle, 0, languages[0], text);
  if (first == kNoString) return kNoString;
  for (UINTN i = 1; i < count; ++i) {
    if (setString(hiiHandle, first, languages[i], text) != kNoString) continue;
    // This language cannot take the id: it makes one of its own, and the
    // others take the text under that id too.
    UINT16 replacement = setString(hiiHandle, 0, languages[i], text);
    if (replacement == kNoString) return first;
    for (UINTN k = 0; k < count; ++k)
      if (k != i) setString(hiiHandle, replacement, languages[k], text);
    return replacement;
  }
  return first;
}

EFI_STATUS LocateUnicodeCollation(EFI_UNICODE_COLLATION_PROTOCOL** collation) {
  if (!collation) return EFI_INVALID_PARAMETER;
  EFI_STATUS status = LocateProtocolAs(kEfiUnicodeCollation2ProtocolGuid, collation);
  // The older protocol is only a fallback; both are handed out through the same interface type, so
  // the caller need not know which one answered.
  if (EFI_ERROR(status)) status = LocateProtocolAs(kEfiUnicodeCollationProtocolGuid, collation);
  return status;
}

}  // namespace engine
