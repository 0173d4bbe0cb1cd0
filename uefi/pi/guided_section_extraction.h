// GUIDed section extraction: a protocol installed under the GUID a
// GUID-defined section names, which turns that section into the section
// stream it encapsulates.
#pragma once

#include "uefi/types.h"

struct EFI_GUIDED_SECTION_EXTRACTION_PROTOCOL;
// With *OutputBuffer null on entry the protocol allocates the output from
// the pool (the caller frees it).
struct EFI_GUIDED_SECTION_EXTRACTION_PROTOCOL {
  EFI_STATUS(EFIAPI* ExtractSection)
  (EFI_GUIDED_SECTION_EXTRACTION_PROTOCOL* This, const VOID* InputSection, VOID** OutputBuffer, UINTN* OutputSize,
   UINT32* AuthenticationStatus);
};

// The LZMA-compressed GUID-defined section.
inline constexpr EFI_GUID kLzmaCustomDecompressGuid = {
    0xEE4E5898, 0x3914, 0x4259, {0x9D, 0x6E, 0xDC, 0x7B, 0xD7, 0x94, 0x03, 0xCF}};
