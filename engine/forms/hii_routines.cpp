/*
 * Fetches strings from HII packages, pushes a variable's block of bytes into the form browser's
 * uncommitted data, and looks up configuration tables by GUID. The string and browser paths both
 * call twice, first for the size and then for the data. The browser path reads the current
 * results, reduces them to a request, has the routing protocol render the block against it, and
 * sends that text back. Its two protocol pointers are looked up on first use and shared by later
 * calls.
 */
#include "engine/forms/hii_routines.h"

#include "base/guid.h"
#include "base/memory.h"
#include "base/pool.h"
#include "base/services.h"
#include "engine/core/strings.h"
#include "engine/core/util_services.h"
#include "engine/core/util_string.h"
#include "engine/forms/config_routing.h"
#include "uefi/protocols/form_browser2.h"
#include "uefi/protocols/hii_config.h"
#include "uefi/system_table.h"

namespace engine {

namespace {

// Located once and kept.
EFI_FORM_BROWSER2_PROTOCOL* gFormBrowser;
EFI_HII_CONFIG_ROUTING_PROTOCOL* gRouting;

// Stands in for the header of the results a browser retrieval writes
// behind it (BlockToConfig wants a whole request).
constexpr CHAR16 kPlaceholderHeader[] = u"GUID=00000000000000000000000000000000&NAME=0000&PATH=00&";
// Leaves out the terminator, so the results written at this offset continue the same string.
constexpr UINTN kPlaceholderCharacters = fw::CountOf(kPlaceholderHeader) - 1;

}  // namespace

EFI_STATUS HiiGetString(EFI_HII_HANDLE handle, EFI_STRING_ID id, UINTN* size, CHAR16* buffer) {
  if (EFI_ERROR(LocateHiiProtocols()) || !gHiiString) return EFI_NOT_FOUND;
  return HiiGetStringForLanguage(handle, id, nullptr, size, buffer);
}

CHAR16* HiiGetStringAlloc(EFI_HII_HANDLE handle, EFI_STRING_ID id) {
  if (!id) return nullptr;
  if (handle == OwnStrings()) handle = EngineHiiHandle();
  UINTN size = 0;
  EFI_STATUS status = HiiGetString(handle, id, &size, nullptr);
  if (status == EFI_INVALID_PARAMETER) {
    // Firmware that refuses a null buffer: room for the terminator alone.
    CHAR16 tiny = 0;
    size = sizeof tiny;
    status = HiiGetString(handle, id, &size, &tiny);
    // Success with two bytes of room means the string is empty; the caller still gets a pool copy
    // to free. A longer string gives its size and goes on below.
    if (status == EFI_SUCCESS) return EngineStrDup(u"");
  }
  if (status != EFI_BUFFER_TOO_SMALL || size > kMaxHiiStringCharacters * sizeof(CHAR16)) return nullptr;
  // The spare zeroed character ends the text even if the firmware wrote no terminator: "OK"
  // reports 6 bytes and gets 8.
  auto* text = static_cast<CHAR16*>(fw::PoolAllocZero(size + sizeof(CHAR16)));
  if (!text) return nullptr;
  UINTN got = size;
  if (EFI_ERROR(HiiGetString(handle, id, &got, text)) || got > size) {
    fw::PoolFree(text);
    return nullptr;
  }
  return text;
}

EFI_STATUS SetBrowserData(UINTN size, const UINT8* block, const EFI_GUID* variableGuid, const CHAR16* variableName) {
  if (!gFormBrowser) LocateProtocolAs(kEfiFormBrowser2ProtocolGuid, &gFormBrowser);
  if (!gRouting) LocateProtocolAs(kEfiHiiConfigRoutingProtocolGuid, &gRouting);
  if (!gFormBrowser || !gRouting || !gFormBrowser->BrowserCallback || !gRouting->BlockToConfig) return EFI_NOT_FOUND;

  UINTN resultsSize = 0;
  EFI_STATUS status =
      gFormBrowser->BrowserCallback(gFormBrowser, &resultsSize, nullptr, TRUE, variableGuid, variableName);
  // Success at size zero also returns here, with nothing sent to the browser.
  if (status != EFI_BUFFER_TOO_SMALL) return status;
  UINTN bytes;
  // The header's size includes its terminator, which leaves one zeroed character after the
  // results.
  if (!fw::CheckedAdd<UINTN>(resultsSize, sizeof kPlaceholderHeader, &bytes)) return EFI_OUT_OF_RESOURCES;
  fw::PoolPtr<CHAR16> request(static_cast<CHAR16*>(fw::PoolAllocZero(bytes)));
  if (!request) return EFI_OUT_OF_RESOURCES;
  fw::MemCopy(request.Get(), kPlaceholderHeader, kPlaceholderCharacters * sizeof(CHAR16));
  UINTN room = resultsSize;
  status = gFormBrowser->BrowserCallback(gFormBrowser, &room, request.Get() + kPlaceholderCharacters, TRUE,
                                         variableGuid, variableName);
  if (EFI_ERROR(status)) return status;
  StripConfigValues(request.Get(), bytes);

  CHAR16* progress = nullptr;
  fw::PoolPtr<CHAR16> config;
  status = gRouting->BlockToConfig(gRouting, request.Get(), block, size, config.Out(), &progress);
  if (EFI_ERROR(status)) return status;
  if (!config) return EFI_NOT_FOUND;
  // The browser takes a size in bytes, terminator included.
  UINTN configSize = (EngineStrLen(config.Get()) + 1) * sizeof(CHAR16);
  return gFormBrowser->BrowserCallback(gFormBrowser, &configSize, config.Get(), FALSE, variableGuid, variableName);
}

VOID* GetSystemConfigurationTable(const EFI_GUID& guid) {
  EFI_SYSTEM_TABLE* st = fw::gSystemTable;
  if (!st || !st->ConfigurationTable) return nullptr;
  for (UINTN i = 0; i < st->NumberOfTableEntries; ++i)
    if (GuidEqual(st->ConfigurationTable[i].VendorGuid, guid)) return st->ConfigurationTable[i].VendorTable;
  return nullptr;
}

}  // namespace engine
