// From a JPEG block's coefficients to pixels: the 8-point inverse DCT in
// 14-bit fixed point, the 2-D transform of a whole block, and the YCbCr to
// RGB conversion, each exact to its scalar definition.
//
// InverseDct8 and JpegYCbCrToRgb are the definitions (one transform, one
// pixel). The block and row functions compute the same numbers faster:
// a block with only its DC term is one value, and a block whose values
// keep every product of the transform within 16-bit factors runs eight
// transforms at once in SSE2 (part of x86-64; the compiler's own
// intrinsics, no library); any other block takes the definition, so the
// output never depends on the path.
#pragma once

#include "uefi/protocols/graphics_output.h"
#include "uefi/uefi.h"

namespace gfx {

// 8-point inverse DCT in place on values[0], values[stride], ...,
// values[7 * stride], in 14-bit fixed point. Run on the rows and then on
// the columns of a block it gives the 2-D inverse DCT.
void InverseDct8(INT16* values, UINTN stride);

// The 2-D inverse DCT of one block: InverseDct8 on the 8 rows of
// `coefficients` (dequantised, row-major), then on the 8 columns, each
// result taken as a 16-bit value, then `bias` added to every value (128
// for luminance, 0 for chrominance), into `samples`. `coefficients` is
// all zero on return, ready for the next block. `maxAbs` bounds the
// coefficients' magnitudes and `dcOnly` says the 63 AC terms are zero
// (both as the caller found them while decoding; they only choose the
// path).
void InverseDctBlock(INT16* coefficients, INT16* samples, UINT32 maxAbs, BOOLEAN dcOnly, INT16 bias);

// YCbCr (Y level-shifted to 0-255, Cb and Cr centred on 0) to 0x00RRGGBB,
// in 14-bit fixed point, each channel clamped to 0-255.
UINT32 JpegYCbCrToRgb(INT16 y, INT16 cb, INT16 cr);

// JpegYCbCrToRgb of one MCU into Blt pixels (the fourth byte 0) at `out`,
// rows `rowLength` pixels apart: with one luminance block an 8 x 8 MCU
// whose Cb and Cr blocks are sampled as it is (4:4:4); with four (top
// left, top right, bottom left, bottom right) a 16 x 16 MCU whose Cb and
// Cr values each serve 2 x 2 pixels (4:2:0). Blocks hold 64 samples in
// row-major order.
void JpegYCbCrMcuToBlt(const INT16 (*luma)[64], UINTN lumaBlocks, const INT16* cb, const INT16* cr,
                       EFI_GRAPHICS_OUTPUT_BLT_PIXEL* out, UINTN rowLength);

// Fills an 8 x 8 block of Blt pixels at `out` (rows `rowLength` pixels
// apart) with one 0x00RRGGBB colour, the fourth byte 0.
void JpegFillBlock(EFI_GRAPHICS_OUTPUT_BLT_PIXEL* out, UINTN rowLength, UINT32 rgb);

}  // namespace gfx
