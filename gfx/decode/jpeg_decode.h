// Decoding of baseline JPEG pictures (logos in firmware files) into
// Graphics Output Blt pixels, with no outside image library.
//
// The decoder takes sequential Huffman-coded JPEGs with three components
// in 4:4:4 or 4:2:0 layout in one interleaved scan. Pictures come from
// outside the driver: the marker walk, the tables and the bit reader stay
// inside the given size, and a malformed or truncated stream is refused
// with a status. The Huffman code builder, the 8-point inverse DCT and the
// colour conversion are shared with the graphical front end's JPEG path.
#pragma once

#include "gfx/decode/picture_limits.h"
#include "uefi/protocols/graphics_output.h"
#include "uefi/uefi.h"

namespace gfx {

// Decodes a JPEG (FF D8 ...). The picture is decoded into a buffer padded
// to whole 16 x 16 blocks; rows are then packed so that the result is
// width x height pixels, rows top-down, row length = width, the fourth
// byte of each pixel 0.
//
// With *buffer null the decoder allocates the padded buffer from the pool,
// stores it in *buffer and the picture's byte size (width x height x 4) in
// *bufferSize; the caller frees it. With *buffer set, *bufferSize is that
// buffer's size in bytes and must hold the padded picture; when it does
// not, the result is EFI_BUFFER_TOO_SMALL with the padded size in
// *bufferSize (and the picture's size in *height, *width); on success it is
// left as it was.
//
// Results: EFI_SUCCESS (also for a well-formed picture in a layout this
// decoder does not take, which comes out black); EFI_INVALID_PARAMETER (a
// null argument); EFI_UNSUPPORTED (a stream ParseJpegMarkers refuses, a
// zero or too large size, a scan other than one of the three components,
// entropy-coded data that ends before the picture does);
// EFI_OUT_OF_RESOURCES; EFI_BUFFER_TOO_SMALL. On a failure an allocated
// buffer is freed and *buffer left as it was; a caller's buffer may hold
// part of the picture.
EFI_STATUS DecodeJpeg(const void* image, UINTN size, EFI_GRAPHICS_OUTPUT_BLT_PIXEL** buffer, UINTN* bufferSize,
                      UINTN* height, UINTN* width);

// A Huffman code table: triples {code length 1-16, code, symbol} in the
// order of the DHT table, ended by an entry of length 17.
inline constexpr UINT16 kJpegHuffmanEndLength = 17;
constexpr UINTN JpegHuffmanTableValues(UINTN symbols) { return 3 * symbols + 1; }
// BuildHuffmanCodeTable's answer for a table it refuses.
inline constexpr UINTN kJpegHuffmanRefused = ~static_cast<UINTN>(0);

// Byte size of one table of a DHT segment (class/id byte, 16 counts, the
// symbols), or 0 when it does not fit in `available` bytes, has more than
// 256 symbols, or has codes that do not fit their lengths.
UINTN JpegDhtTableSize(const UINT8* dht, UINTN available);

// Builds the canonical codes of one DHT table (`dhtSize` bytes available
// from `dht`) into `table` (room for `capacity` 16-bit values). Returns the
// number of values written before the end mark, or kJpegHuffmanRefused for
// a table JpegDhtTableSize refuses or that does not fit `capacity`; the
// table then holds just the end mark (when capacity allows one).
UINTN BuildHuffmanCodeTable(UINT16* table, UINTN capacity, const UINT8* dht, UINTN dhtSize);

// 8-point inverse DCT in place on values[0], values[stride], ...,
// values[7 * stride], in 14-bit fixed point. Run on the rows and then on
// the columns of a block it gives the 2-D inverse DCT.
void InverseDct8(INT16* values, UINTN stride);

// YCbCr (Y level-shifted to 0-255, Cb and Cr centred on 0) to 0x00RRGGBB,
// in 14-bit fixed point, each channel clamped to 0-255.
UINT32 JpegYCbCrToRgb(INT16 y, INT16 cb, INT16 cr);

// One Huffman code table with an index by code length for decoding.
struct JpegHuffmanTable {
  UINT16 codes[JpegHuffmanTableValues(256)];
  UINT16 first[17];      // index of the first entry of each length
  UINT16 count[17];      // entries of each length
  UINT32 firstCode[17];  // code of the first entry of each length
};

// The state of one decode, from the marker walk to the last block.
struct JpegDecoder {
  const UINT8* data;
  UINTN size;
  // Tables: quantisation 0 (luminance) and 1 (chrominance), 64 entries in
  // zig-zag order; Huffman DC 0, DC 1, AC 0, AC 1.
  UINT8 quant[2][64];
  JpegHuffmanTable huffman[4];
  // Segments found by the marker walk.
  const UINT8* quantTables[2];
  UINTN quantCount;
  const UINT8* huffmanTables[4];
  UINTN huffmanSizes[4];
  UINTN huffmanCount;
  BOOLEAN frameSeen;
  UINT16 width;
  UINT16 height;
  UINT8 components;   // in the frame
  UINT8 sampling[3];  // sampling bytes of the first three components
  UINT8 scanComponents;
  UINT16 restartInterval;
  UINTN scanStart;  // offset of the entropy-coded data
  // Decoding.
  INT16 predictor[3];
  UINTN position;  // next byte of entropy-coded data
  UINT8 byte;
  UINT8 bitsUsed;     // 8: the next bit needs a new byte
  BOOLEAN exhausted;  // the entropy-coded data ended
};

// Walks the markers of `image`: TRUE when the stream is acceptable (FF D8,
// a baseline frame, exactly two quantisation and four Huffman tables, a
// start of scan inside the data). Records the frame, the restart interval
// and the start of the entropy-coded data in `d`, and installs the tables.
BOOLEAN ParseJpegMarkers(JpegDecoder* d, const UINT8* image, UINTN size);

}  // namespace gfx
