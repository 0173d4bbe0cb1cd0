// Decoding of baseline JPEG pictures (logos in firmware files) into
// Graphics Output Blt pixels, with no outside image library.
//
// The decoder takes sequential Huffman-coded JPEGs with three components
// in 4:4:4 or 4:2:0 layout in one interleaved scan. Pictures come from
// outside the driver: the marker walk, the tables and the bit reader stay
// inside the given size, and a malformed or truncated stream is refused
// with a status. The Huffman code builder, the 8-point inverse DCT and the
// colour conversion are shared with the graphical front end's JPEG path,
// and ParseJpegMarkers, JpegLayoutDecodable and DecodeJpegScan are the
// decoder's core for any picture path that brings its own buffer.
#pragma once

#include "gfx/decode/jpeg_pixels.h"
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

// One Huffman code table and its decoding index.
inline constexpr UINTN kJpegLookupBits = 9;
struct JpegHuffmanTable {
  UINT16 codes[JpegHuffmanTableValues(256)];  // BuildHuffmanCodeTable's table
  // The next kJpegLookupBits bits of the stream index `lookup`: the code's
  // length << 8 | its symbol, for codes that short; 0 for longer ones.
  UINT16 lookup[1 << kJpegLookupBits];
  // Longer codes: a code of length n is below limit[n] (0: no code of
  // that length), and its symbol is symbols[code + offset[n]].
  UINT32 limit[17];
  INT32 offset[17];
  UINT8 symbols[256];
  // AC tables: for a code and its extra bits within kJpegLookupBits bits
  // whose value fits 16 bits, the value << 16 | run << 8 | extra bits
  // << 4 | code length; 0 for the rest (end of block and 16 zeros among
  // them).
  INT32 fastAc[1 << kJpegLookupBits];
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
  UINTN position;  // next byte of entropy-coded data not yet in `bits`
  UINT64 bits;     // the next `bitCount` bits of the data, from the top
  UINT32 bitCount;
  BOOLEAN exhausted;  // the entropy-coded data ended
};

// Walks the markers of `image`: TRUE when the stream is acceptable (FF D8,
// a baseline frame, exactly two quantisation and four Huffman tables, a
// start of scan inside the data). Records the frame, the restart interval
// and the start of the entropy-coded data in `d`, and installs the tables.
BOOLEAN ParseJpegMarkers(JpegDecoder* d, const UINT8* image, UINTN size);

// Whether ParseJpegMarkers' frame is one DecodeJpegScan decodes: three
// components, the first sampled 0x11 (8 x 8 MCUs) or 0x22 (16 x 16 MCUs,
// 4:2:0), the other two 0x11, in one interleaved scan. A layout that is
// not decoded gives a black picture.
BOOLEAN JpegLayoutDecodable(const JpegDecoder* d);

// Decodes the scan of a JpegLayoutDecodable frame into `out`: rowLength x
// rows pixels, at least the frame padded to whole 16 x 16 blocks (16-pixel
// multiples of width and height). Every pixel of the padded frame is
// written (blue, green, red, the fourth byte 0; what lies past the MCUs of
// a 4:4:4 frame black); nothing outside it. FALSE when the entropy-coded
// data ends before the last block (the buffer then holds part of the
// picture). Reads stay within the image ParseJpegMarkers was given.
BOOLEAN DecodeJpegScan(JpegDecoder* d, EFI_GRAPHICS_OUTPUT_BLT_PIXEL* out, UINTN rowLength, UINTN rows);

}  // namespace gfx
