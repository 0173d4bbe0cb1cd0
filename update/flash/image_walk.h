// The walk of a firmware image: firmware volumes, their FFS files and the
// sections inside them, through nested volumes, GUID-defined sections (the
// extraction protocol each names) and compression sections (none, the
// Decompress protocol's standard compression, LZMA).
//
// The image is outside input and every length is checked against its
// container before it is used: a volume's FvLength, HeaderLength and
// extended header, each file's and section's size. Every step moves
// forward (a size of 0 ends the walk), encapsulations nest at most
// kWalkMaxDepth deep, and the bytes expanded by extraction and
// decompression add up to at most kWalkMaxExpanded in one walk.
#pragma once

#include "uefi/status.h"
#include "uefi/types.h"

namespace update {

inline constexpr UINTN kWalkMaxDepth = 8;
inline constexpr UINTN kWalkMaxExpanded = 64u << 20;
inline constexpr UINTN kWalkMaxBuffers = 32;
// Volumes are looked for at every 4 KiB step of the image.
inline constexpr UINTN kVolumeSearchStep = 4096;

// One walk's state: its depth and budget, and the buffers extraction and
// decompression made (a found section may lie in one), freed by
// ReleaseWalk.
struct ImageWalk {
  UINTN depth = 0;
  UINTN expanded = 0;
  UINTN bufferCount = 0;
  VOID* buffers[kWalkMaxBuffers] = {};
};
void ReleaseWalk(ImageWalk* walk);

// The first FFS file named `name` in the volumes of data (searched at each
// 4 KiB step), nested volumes included. EFI_SUCCESS with *file at its
// header, and *fileSize its whole size; EFI_NOT_FOUND.
EFI_STATUS FindFfsFileInVolumes(ImageWalk* walk, const UINT8* data, UINTN size, const EFI_GUID& name,
                                const UINT8** file, UINTN* fileSize);

// The first section of `type`: with a name, in that file of the volumes in
// data; without one, in data as a run of sections. Encapsulations are
// opened on the way. EFI_SUCCESS with *section at its header and
// *sectionSize its whole size (header included); EFI_NOT_FOUND; the error
// of a failed extraction or decompression; EFI_VOLUME_CORRUPTED when a
// bound is reached (depth, expanded bytes).
EFI_STATUS FindSectionInFile(ImageWalk* walk, const UINT8* data, UINTN size, const EFI_GUID* name, UINT8 type,
                             const UINT8** section, UINTN* sectionSize);

// A compression section (`section`, `size` bytes with its header): expands
// it and looks for `type` in the result.
EFI_STATUS DecompressSection(ImageWalk* walk, const UINT8* section, UINTN size, UINT8 type, const UINT8** found,
                             UINTN* foundSize);

// A section's header size (4, or 8 with the extended size).
UINTN SectionHeaderSize(const UINT8* section);

}  // namespace update
