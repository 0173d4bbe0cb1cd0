// The forms engine's small HII routines beside the core's string fetch
// (engine/core/strings.h): a string of another driver's package in the
// platform's language, writing a block into the form browser's copy of a
// variable, and the system table's configuration tables.
#pragma once

#include "uefi/protocols/hii_database.h"
#include "uefi/uefi.h"

namespace engine {

// HII String GetString for a package in the best of the platform language
// (read afresh), "en-US" and the package's first language; a string
// missing there is tried in each of its languages. Size and buffer as in
// GetString. EFI_NOT_FOUND without HII String, languages or a match.
EFI_STATUS HiiGetString(EFI_HII_HANDLE handle, EFI_STRING_ID id, UINTN* size, CHAR16* buffer);
// The same text in a new pool string (the caller frees it); null when the
// package has no such string (id 0 never exists) or memory runs out.
// Texts longer than kMaxHiiStringCharacters are refused.
inline constexpr UINTN kMaxHiiStringCharacters = 0x4000;
CHAR16* HiiGetStringAlloc(EFI_HII_HANDLE handle, EFI_STRING_ID id);

// Writes `size` bytes of `block` into the form browser's current copy of
// the variable (GUID and name): the variable's results are retrieved with
// Form Browser 2 BrowserCallback, turned into a request for the same
// offsets and widths, filled from the block by Config Routing BlockToConfig
// and stored back with BrowserCallback. EFI_NOT_FOUND without Form Browser
// 2 or Config Routing; the first retrieval's result unless it is
// EFI_BUFFER_TOO_SMALL; otherwise the result of the last step.
EFI_STATUS SetBrowserData(UINTN size, const UINT8* block, const EFI_GUID* variableGuid, const CHAR16* variableName);

// The table of the first configuration-table entry with that GUID (the
// HOB list, ACPI and capsule tables), or null.
VOID* GetSystemConfigurationTable(const EFI_GUID& guid);

}  // namespace engine
