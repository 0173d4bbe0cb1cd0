// The image provider: the board's pictures by numeric id, served from
// image-set files (tools/art/imageset.py), for the demo board and for a
// generic UEFI firmware (OVMF), which have none of their own.
//
// An image set is named by a GUID, and its file is the firmware-volume
// file of that GUID (the raw section), or a built-in copy handed to the
// install. OpenImageSet reads and checks the file and keeps it until the
// matching CloseImageSet; GetImage and GetFrame serve a set that is open,
// and read a closed one for the one call. A picture is handed out as a
// pool copy of its PNG file (the caller frees it with FreePool). Strip
// frames are pictures of their own ids: GetFrame(id) serves picture id.
//
// The set file is checked before any use (magic, version, the entry table
// and every entry inside the file); a file that fails is not served.
//
// The provider runs in the calling image: its code and data must stay as
// long as anyone may use them (the launcher, the emulator's board).
#pragma once

#include "uefi/uefi.h"

// Installs ImageProviderProtocol on a new handle unless one exists.
// `builtIn` (may be null) is an image-set file served for `builtInSet`
// before any firmware-volume file of that GUID; it must outlive the
// provider. EFI_SUCCESS when a provider is present afterwards.
EFI_STATUS InstallImageProviderStandIn(EFI_SYSTEM_TABLE* systemTable, const EFI_GUID* builtInSet = nullptr,
                                       const void* builtIn = nullptr, UINTN builtInSize = 0);

// Finds picture `id` in an image-set file: its bytes and size. False for a
// file that fails the checks or has no such picture.
bool FindImageSetPicture(const void* file, UINTN fileSize, UINT32 id, const UINT8** data, UINTN* size);
