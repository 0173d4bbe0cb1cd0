// The Decompress protocol: the UEFI specification's standard compression.
#pragma once

#include "uefi/types.h"

// Decompression in two steps: GetInfo reports how large the output and scratch buffers must be,
// the caller allocates both, and Decompress then fills the destination, using the scratch buffer
// as working memory.
inline constexpr EFI_GUID kEfiDecompressProtocolGuid = {
    0xD8117CFE, 0x94A6, 0x11D4, {0x9A, 0x3A, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};

struct EFI_DECOMPRESS_PROTOCOL;
struct EFI_DECOMPRESS_PROTOCOL {
  EFI_STATUS(EFIAPI* GetInfo)
  (EFI_DECOMPRESS_PROTOCOL* This, VOID* Source, UINT32 SourceSize, UINT32* DestinationSize, UINT32* ScratchSize);
  EFI_STATUS(EFIAPI* Decompress)
  (EFI_DECOMPRESS_PROTOCOL* This, VOID* Source, UINT32 SourceSize, VOID* Destination, UINT32 DestinationSize,
   VOID* Scratch, UINT32 ScratchSize);
};
