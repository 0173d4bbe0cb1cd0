// An HII string fetched into a buffer the caller keeps between calls (the
// pages' and dialogs' way of reading their texts again and again).
#pragma once

#include "uefi/protocols/hii_database.h"
#include "uefi/uefi.h"

namespace gui {

// The string (the engine's own package for the all-ones handle) in the
// best of the platform language and "en-US", into *buffer of *size bytes.
// A null *buffer first sets *size to 0. When the buffer is too small it
// is freed, one of the reported size allocated (EFI_OUT_OF_RESOURCES,
// *buffer null, when that fails) and the string fetched once more. Any
// other result is returned as it came. The caller owns *buffer.
EFI_STATUS GetHiiStringToBuffer(EFI_HII_HANDLE handle, UINT16 id, UINT64* size, CHAR16** buffer);

}  // namespace gui
