/*
 * Writes one formatted text under a single string id, once for each language code the package list
 * reports. The protocol comes from the engine's global, which is looked up when still empty, and
 * the language list is fetched in two calls, size first and data second.
 */
#include "gui/setup/panel/hii_print.h"

#include "base/pool.h"
#include "engine/core/strings.h"

namespace gui {

namespace {

EFI_HII_STRING_PROTOCOL* HiiString() {
  if (!engine::gHiiString) engine::LocateHiiProtocols();
  return engine::gHiiString;
}

}  // namespace

EFI_STATUS PrintToHiiStringV(EFI_HII_HANDLE handle, UINT16 stringId, const CHAR16* format, engine::FmtArgs args) {
  if (!format) return EFI_INVALID_PARAMETER;
  EFI_HII_STRING_PROTOCOL* hii = HiiString();
  if (!hii) return EFI_NOT_FOUND;
  if (handle == engine::OwnStrings()) handle = engine::EngineHiiHandle();
  fw::PoolPtr<CHAR16> text(static_cast<CHAR16*>(fw::PoolAllocZero(kHiiPrintChars * sizeof(CHAR16))));
  if (!text) return EFI_OUT_OF_RESOURCES;
  engine::EngineVSPrint(text.Get(), kHiiPrintChars, format, args);

  UINTN size = 0;
  EFI_STATUS status = hii->GetLanguages(hii, handle, nullptr, &size);
  if (status != EFI_BUFFER_TOO_SMALL) return status;
  // Zeroed and one byte longer than reported, so the list ends in a terminator even if the
  // protocol wrote none.
  fw::PoolPtr<CHAR8> languages(static_cast<CHAR8*>(fw::PoolAllocZero(size + 1)));
  if (!languages) return EFI_OUT_OF_RESOURCES;
  status = hii->GetLanguages(hii, handle, languages.Get(), &size);
  if (EFI_ERROR(status)) return status;

  // Each ';'-separated code in turn, terminated in place.
  CHAR8* list = languages.Get();
  for (UINTN start = 0; list[start];) {
    UINTN end = start;
    while (list[end] && list[end] != ';') ++end;
    // Noted before the cut, after which a ';' and the end of the list look the same.
    const bool last = list[end] == 0;
    list[end] = 0;
    // An empty code, as in "en-US;;fr-FR", is stepped over.
    if (end > start) {
      status = hii->SetString(hii, handle, stringId, list + start, text.Get(), nullptr);
      if (EFI_ERROR(status)) return status;
    }
    if (last) break;
    start = end + 1;
  }
  return EFI_SUCCESS;
}

}  // namespace gui
