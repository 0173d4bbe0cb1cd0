// The update file the platform handed over in memory (the flash-update
// boot mode): the capsule blocks of the HOB list, each possibly wrapped in
// an outer capsule whose GUID the variable "FwUpdCapGuid" names. The
// capsule's contents come from the operating system: every header size is
// checked against the block before it is used, and the file found still
// goes through the same authentication as a file from a USB drive.
#pragma once

#include "uefi/status.h"
#include "uefi/types.h"

namespace update {

// The first capsule block holding an update file: EFI_SUCCESS with *file
// and *size (the file's own CapsuleImageSize, within the block);
// EFI_NOT_FOUND.
EFI_STATUS FindUpdateCapsule(const UINT8** file, UINTN* size);

// The same over a HOB list (its first block) and an outer capsule GUID.
EFI_STATUS FindUpdateCapsuleIn(const VOID* hobList, const EFI_GUID& outer, const UINT8** file, UINTN* size);

}  // namespace update
