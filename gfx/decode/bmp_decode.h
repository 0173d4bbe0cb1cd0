// Decoding of uncompressed BMP pictures (logos in firmware files) into
// Graphics Output Blt pixels.
//
// Pictures come from outside the driver: every read is checked against the
// given size and a malformed picture is refused with a status.
#pragma once

#include "gfx/decode/picture_limits.h"
#include "uefi/protocols/graphics_output.h"
#include "uefi/uefi.h"

namespace gfx {

// Decodes a BMP ("BM", BITMAPINFOHEADER or a later header, no compression)
// of 1, 4 or 8 bits per pixel with a palette, or 24 or 32 bits per pixel,
// stored bottom-up (positive height) or top-down (negative height).
//
// Output: width x height pixels, rows top-down, row length = width. The
// fourth byte of each pixel is not written.
//
// With *buffer null the decoder allocates a zero-filled pool buffer of
// exactly the needed size, stores it in *buffer and its size in *bufferSize;
// the caller frees it. With *buffer set, *bufferSize is that buffer's size
// in bytes: when it is too small the result is EFI_BUFFER_TOO_SMALL with the
// needed size in *bufferSize (and the picture's size in *height, *width);
// on success it is left as it was.
//
// Results: EFI_SUCCESS; EFI_INVALID_PARAMETER (a null argument);
// EFI_UNSUPPORTED (not a BMP, compressed, an unsupported depth, a zero or
// too large size, data or palette missing from the image, a palette index
// beyond the palette); EFI_OUT_OF_RESOURCES; EFI_BUFFER_TOO_SMALL. On a
// failure an allocated buffer is freed and *buffer left as it was; a
// caller's buffer may hold part of the picture.
EFI_STATUS DecodeBmp(const void* image, UINTN size, EFI_GRAPHICS_OUTPUT_BLT_PIXEL** buffer, UINTN* bufferSize,
                     UINTN* height, UINTN* width);

}  // namespace gfx
