// An LZMA decoder for compressed sections: the ".lzma" layout of five
// property bytes, the 8-byte little-endian decoded size, then the range
// coded stream.
#pragma once

#include "uefi/status.h"
#include "uefi/types.h"

namespace update {

// The scratch the decoder needs for the probability tables of properties
// lc + lp <= 4 (the largest the decoder takes).
inline constexpr UINTN kLzmaScratchSize = 0x10000;

// Expands `sourceSize` bytes into exactly `destinationSize` bytes (the
// caller takes that size from the header after checking it). EFI_SUCCESS;
// EFI_INVALID_PARAMETER for bad properties or too small a scratch;
// EFI_VOLUME_CORRUPTED for a stream that is damaged, ends early, or
// decodes to another size.
EFI_STATUS LzmaDecompress(const UINT8* source, UINTN sourceSize, UINT8* destination, UINTN destinationSize,
                          VOID* scratch, UINTN scratchSize);

}  // namespace update
