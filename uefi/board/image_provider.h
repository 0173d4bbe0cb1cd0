// ImageProviderProtocol: the board's picture resources by numeric id
// (icons, animation strips), each an encoded picture file (PNG, BMP or
// JPEG).
//
// Four members are called, at fixed offsets: +0x80 and +0x90 open and
// close an image set (by its GUID) around the graphical setup; +0x88 a
// picture by id and +0x98 one frame of an animation strip. The last two
// take the resource GUID and return a pool buffer that the caller frees
// (FreePool) with its size.
#pragma once

#include <stddef.h>

#include "uefi/status.h"
#include "uefi/types.h"

inline constexpr EFI_GUID kImageProviderProtocolGuid = {
    0xDE97C321, 0x8C29, 0x4AA7, {0x85, 0x43, 0x18, 0xF4, 0xC3, 0x94, 0x9A, 0x18}};

// The resource of the graphical setup's own pictures (icons, the mouse
// pointer, animation strips).
inline constexpr EFI_GUID kGuiImageResourceGuid = {
    0xCC5840D2, 0xD8EA, 0x459E, {0xBA, 0xF4, 0x34, 0x9A, 0xC7, 0x10, 0xEB, 0xBE}};

// The constant the strip member takes after the id.
inline constexpr UINT32 kImageProviderStripKind = 28;

struct ImageProviderProtocol;
typedef EFI_STATUS(EFIAPI* IMAGE_PROVIDER_IMAGE_SET)(const EFI_GUID* Set);
typedef EFI_STATUS(EFIAPI* IMAGE_PROVIDER_GET_IMAGE)(const EFI_GUID* Resource, UINT32 Id, VOID** Data, UINTN* Size);
typedef EFI_STATUS(EFIAPI* IMAGE_PROVIDER_GET_FRAME)(const EFI_GUID* Resource, UINT32 Id, UINT32 Kind, UINT32 Frame,
                                                     VOID** Data, UINTN* Size);

struct ImageProviderProtocol {
  VOID* Reserved[16];
  IMAGE_PROVIDER_IMAGE_SET OpenImageSet;   // +0x80
  IMAGE_PROVIDER_GET_IMAGE GetImage;       // +0x88
  IMAGE_PROVIDER_IMAGE_SET CloseImageSet;  // +0x90
  IMAGE_PROVIDER_GET_FRAME GetFrame;       // +0x98
};
static_assert(offsetof(ImageProviderProtocol, OpenImageSet) == 0x80, "image provider layout");
static_assert(offsetof(ImageProviderProtocol, CloseImageSet) == 0x90, "image provider layout");
static_assert(offsetof(ImageProviderProtocol, GetImage) == 0x88, "image provider layout");
static_assert(offsetof(ImageProviderProtocol, GetFrame) == 0x98, "image provider layout");
