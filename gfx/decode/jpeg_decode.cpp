#include "gfx/decode/jpeg_decode.h"

#include "base/memory.h"
#include "base/pool.h"

namespace gfx {
namespace {

// Memory of a decode: zero-filled boot-services pool.
void* AllocateZero(UINTN bytes) { return fw::PoolAllocZero(bytes); }
void Free(void* p) { fw::PoolFree(p); }

// Stream position k of a block's coefficients -> its row-major position.
constexpr UINT8 kZigzagToNatural[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                        12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                        35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                        58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

constexpr UINTN kQuantTableBytes = 65;  // id byte and 64 8-bit entries
constexpr UINTN kDhtHeaderBytes = 17;   // class/id byte and 16 counts

// Huffman table slots: DC 0, DC 1, AC 0, AC 1.
constexpr UINTN kDcLuma = 0, kDcChroma = 1, kAcLuma = 2, kAcChroma = 3;

UINT16 Be16(const UINT8* p) { return static_cast<UINT16>(p[0] << 8 | p[1]); }

// --- Marker walk -------------------------------------------------------

bool ReadFrame(JpegDecoder* d, const UINT8* body, UINTN size) {
  if (size < 6) return false;
  UINTN components = body[5];
  if (size != 6 + 3 * components) return false;
  d->height = Be16(body + 1);
  d->width = Be16(body + 3);
  d->components = static_cast<UINT8>(components);
  for (UINTN i = 0; i < 3; ++i) d->sampling[i] = i < components ? body[6 + 3 * i + 1] : 0;
  d->frameSeen = TRUE;
  return true;
}

bool ReadScan(JpegDecoder* d, const UINT8* body, UINTN size) {
  if (size < 1) return false;
  UINTN components = body[0];
  if (size != 1 + 2 * components + 3) return false;
  d->scanComponents = static_cast<UINT8>(components);
  return true;
}

// A DQT segment holds one or more tables of 65 bytes.
bool AddQuantTables(JpegDecoder* d, const UINT8* body, UINTN size) {
  if (size == 0 || size % kQuantTableBytes != 0) return false;
  for (UINTN at = 0; at < size; at += kQuantTableBytes) {
    if (d->quantCount == 2) return false;
    d->quantTables[d->quantCount++] = body + at;
  }
  return true;
}

// A DHT segment holds one or more tables, each as long as its counts say.
bool AddHuffmanTables(JpegDecoder* d, const UINT8* body, UINTN size) {
  if (size == 0) return false;
  for (UINTN at = 0; at < size;) {
    UINTN table = JpegDhtTableSize(body + at, size - at);
    if (table == 0 || d->huffmanCount == 4) return false;
    d->huffmanTables[d->huffmanCount] = body + at;
    d->huffmanSizes[d->huffmanCount++] = table;
    at += table;
  }
  return true;
}

// Entries of one length are consecutive and their codes count up, so a
// code read so far is found from the first entry of its length.
void IndexHuffmanTable(JpegHuffmanTable* t) {
  fw::MemZero(t->first, sizeof(t->first));
  fw::MemZero(t->count, sizeof(t->count));
  fw::MemZero(t->firstCode, sizeof(t->firstCode));
  for (UINTN i = 0; t->codes[3 * i] != kJpegHuffmanEndLength; ++i) {
    UINT16 len = t->codes[3 * i];
    if (t->count[len]++ == 0) {
      t->first[len] = static_cast<UINT16>(i);
      t->firstCode[len] = t->codes[3 * i + 1];
    }
  }
}

void InstallTables(JpegDecoder* d) {
  for (UINTN i = 0; i < d->quantCount; ++i) {
    const UINT8* t = d->quantTables[i];
    if (t[0] < 2) fw::MemCopy(d->quant[t[0]], t + 1, 64);
  }
  for (UINTN i = 0; i < d->huffmanCount; ++i) {
    const UINT8* t = d->huffmanTables[i];
    UINTN slot;
    switch (t[0]) {
      case 0x00: slot = kDcLuma; break;
      case 0x01: slot = kDcChroma; break;
      case 0x10: slot = kAcLuma; break;
      case 0x11: slot = kAcChroma; break;
      default: continue;
    }
    // The walk checked the table already; it fits any table's room.
    JpegHuffmanTable* h = &d->huffman[slot];
    BuildHuffmanCodeTable(h->codes, JpegHuffmanTableValues(256), t, d->huffmanSizes[i]);
    IndexHuffmanTable(h);
  }
}

// --- Entropy-coded data ------------------------------------------------

// Takes the next data byte: FF 00 is a stuffed FF, FF FF a fill byte,
// FF D0-D7 a restart marker passed over; any other marker (end of image
// above all) or the end of the image ends the data.
bool FetchByte(JpegDecoder* d) {
  const UINT8* p = d->data;
  while (d->position < d->size) {
    UINT8 b = p[d->position];
    if (b != 0xFF) {
      d->byte = b;
      d->position += 1;
      d->bitsUsed = 0;
      return true;
    }
    if (d->size - d->position < 2) return false;
    UINT8 next = p[d->position + 1];
    if (next == 0x00) {
      d->byte = 0xFF;
      d->position += 2;
      d->bitsUsed = 0;
      return true;
    }
    if (next == 0xFF) {
      d->position += 1;
    } else if (next >= 0xD0 && next <= 0xD7) {
      d->position += 2;
    } else {
      return false;
    }
  }
  return false;
}

// The next bit, most significant first; 0 once the data ended.
UINT32 ReadBit(JpegDecoder* d) {
  if (d->bitsUsed == 8 && !FetchByte(d)) {
    d->exhausted = TRUE;
    return 0;
  }
  return (d->byte >> (7 - d->bitsUsed++)) & 1;
}

// Reads one Huffman code. A bit string that matches no code within 16 bits
// is corrupt data and decodes as symbol 0, so a damaged picture still ends.
UINT8 DecodeSymbol(JpegDecoder* d, const JpegHuffmanTable* t) {
  UINT32 code = 0;
  for (UINTN len = 1; len <= 16; ++len) {
    code = code << 1 | ReadBit(d);
    if (d->exhausted) return 0;
    if (t->count[len] && code >= t->firstCode[len] && code - t->firstCode[len] < t->count[len])
      return static_cast<UINT8>(t->codes[3 * (t->first[len] + (code - t->firstCode[len])) + 2]);
  }
  return 0;
}

// n extra bits (n <= 16) as a signed value (JPEG's EXTEND).
INT32 ReceiveExtend(JpegDecoder* d, UINT32 n) {
  if (n == 0) return 0;
  UINT32 v = 0;
  for (UINT32 i = 0; i < n; ++i) v = v << 1 | ReadBit(d);
  if (v < (1u << (n - 1))) return static_cast<INT32>(v) - static_cast<INT32>((1u << n) - 1);
  return static_cast<INT32>(v);
}

// One 8 x 8 block into sample values (luminance level-shifted to 0-255,
// chrominance centred on 0).
void DecodeBlock(JpegDecoder* d, INT16* out, UINTN dcSlot, UINTN acSlot, UINTN component) {
  INT16 coef[64] = {};
  UINT8 s = DecodeSymbol(d, &d->huffman[dcSlot]);
  // A DC difference has at most 16 extra bits; a larger count is corrupt.
  INT32 diff = s <= 16 ? ReceiveExtend(d, s) : 0;
  d->predictor[component] = static_cast<INT16>(d->predictor[component] + diff);
  coef[0] = d->predictor[component];
  const JpegHuffmanTable* ac = &d->huffman[acSlot];
  for (UINTN k = 1; k < 64;) {
    UINT8 symbol = DecodeSymbol(d, ac);
    if (symbol == 0) break;  // end of block
    k += symbol >> 4;        // run of zero coefficients
    if (k > 63) break;       // a run past the block's end: corrupt data
    coef[k] = static_cast<INT16>(ReceiveExtend(d, symbol & 0x0F));
    ++k;
  }
  const UINT8* quant = d->quant[component == 0 ? 0 : 1];
  for (UINTN k = 0; k < 64; ++k) out[kZigzagToNatural[k]] = static_cast<INT16>(static_cast<INT32>(coef[k]) * quant[k]);
  for (UINTN row = 0; row < 8; ++row) InverseDct8(out + row * 8, 1);
  for (UINTN col = 0; col < 8; ++col) InverseDct8(out + col, 8);
  if (component == 0)
    for (UINTN i = 0; i < 64; ++i) out[i] = static_cast<INT16>(out[i] + 128);
}

void ResetEntropyDecoder(JpegDecoder* d) {
  d->predictor[0] = d->predictor[1] = d->predictor[2] = 0;
  d->bitsUsed = 8;
}

// Decodes the scan into the padded picture (rowLength x rows pixels).
// False when the entropy-coded data ends before the last block.
bool DecodeScan(JpegDecoder* d, EFI_GRAPHICS_OUTPUT_BLT_PIXEL* out, UINTN rowLength, UINTN rows, bool subsampled) {
  UINTN mcu = subsampled ? 16 : 8;
  UINTN mcuColumns = (d->width + mcu - 1) / mcu;
  UINTN mcuRows = (d->height + mcu - 1) / mcu;
  UINTN lumaBlocks = subsampled ? 4 : 1;
  d->position = d->scanStart;
  d->exhausted = FALSE;
  ResetEntropyDecoder(d);
  INT16 luma[4][64];
  INT16 cb[64];
  INT16 cr[64];
  UINTN decoded = 0;
  for (UINTN my = 0; my < mcuRows; ++my) {
    for (UINTN mx = 0; mx < mcuColumns; ++mx) {
      for (UINTN b = 0; b < lumaBlocks; ++b) DecodeBlock(d, luma[b], kDcLuma, kAcLuma, 0);
      DecodeBlock(d, cb, kDcChroma, kAcChroma, 1);
      DecodeBlock(d, cr, kDcChroma, kAcChroma, 2);
      if (d->exhausted) return false;

      for (UINTN b = 0; b < lumaBlocks; ++b) {
        UINTN left = mx * mcu + (b & 1) * 8;
        UINTN top = my * mcu + (b >> 1) * 8;
        UINTN chromaBase = subsampled ? (b & 1) * 4 + (b >> 1) * 32 : 0;
        for (UINTN r = 0; r < 8 && top + r < rows; ++r) {
          EFI_GRAPHICS_OUTPUT_BLT_PIXEL* line = out + (top + r) * rowLength;
          for (UINTN c = 0; c < 8 && left + c < rowLength; ++c) {
            UINTN k = r * 8 + c;
            UINTN ck = subsampled ? chromaBase + (r / 2) * 8 + c / 2 : k;
            UINT32 rgb = JpegYCbCrToRgb(luma[b][k], cb[ck], cr[ck]);
            EFI_GRAPHICS_OUTPUT_BLT_PIXEL* px = line + left + c;
            px->Blue = static_cast<UINT8>(rgb);
            px->Green = static_cast<UINT8>(rgb >> 8);
            px->Red = static_cast<UINT8>(rgb >> 16);
          }
        }
      }

      ++decoded;
      if (d->restartInterval && decoded % d->restartInterval == 0 && d->size - d->position >= 2 &&
          d->data[d->position] == 0xFF && d->data[d->position + 1] >= 0xD0 && d->data[d->position + 1] <= 0xD7) {
        ResetEntropyDecoder(d);
        d->position += 2;
      }
    }
  }
  return true;
}

}  // namespace

UINTN JpegDhtTableSize(const UINT8* dht, UINTN available) {
  if (!dht || available < kDhtHeaderBytes) return 0;
  UINTN symbols = 0;
  UINT32 code = 0;  // first code of the current length
  for (UINTN len = 1; len <= 16; ++len) {
    symbols += dht[len];
    code += dht[len];
    if (code > (1u << len)) return 0;  // codes would not fit their length
    code <<= 1;
  }
  if (symbols > 256 || symbols > available - kDhtHeaderBytes) return 0;
  return kDhtHeaderBytes + symbols;
}

UINTN BuildHuffmanCodeTable(UINT16* table, UINTN capacity, const UINT8* dht, UINTN dhtSize) {
  if (!table || capacity == 0) return kJpegHuffmanRefused;
  UINTN size = JpegDhtTableSize(dht, dhtSize);
  if (size == 0 || JpegHuffmanTableValues(size - kDhtHeaderBytes) > capacity) {
    table[0] = kJpegHuffmanEndLength;
    return kJpegHuffmanRefused;
  }
  const UINT8* symbol = dht + kDhtHeaderBytes;
  UINTN n = 0;
  UINT32 code = 0;
  for (UINT16 len = 1; len <= 16; ++len) {
    for (UINTN i = 0; i < dht[len]; ++i) {
      table[n++] = len;
      table[n++] = static_cast<UINT16>(code++);
      table[n++] = *symbol++;
    }
    code <<= 1;
  }
  table[n] = kJpegHuffmanEndLength;
  return n;
}

void InverseDct8(INT16* values, UINTN stride) {
  // P(x, K) = (x * K) >> 14; products are taken in 64 bits so that no
  // input of 16 bits can overflow them.
  auto P = [](INT32 x, INT32 k) { return static_cast<INT32>((static_cast<INT64>(x) * k) >> 14); };
  INT32 in0 = values[0], in1 = values[stride], in2 = values[2 * stride], in3 = values[3 * stride],
        in4 = values[4 * stride], in5 = values[5 * stride], in6 = values[6 * stride], in7 = values[7 * stride];
  INT32 e = P(in7 + in5 + in1 + in3, 11585);
  INT32 f = P(in1 + in3 + e, 8867);
  INT32 g = P(in3 + in5, 11585);
  INT32 t = P(in4, 11585);
  INT32 h = P(in0, 11585);
  INT32 l = t + h;
  INT32 m = P(in6 + in2, 11585);
  INT32 o = P(in2 + m, 8867);
  INT32 r = P(in1 + g + f, 8352);
  INT32 e2 = P(in1 + in3 - e, 21407);
  INT32 h2 = h - t;
  INT32 b = P(in2 - m, 21407);
  INT32 s = P(in1 + e2 - g, 9852);
  INT32 e3 = P(in1 - g - e2, 14745);
  INT32 dd = P(in1 + g - f, 41990);
  values[0] = static_cast<INT16>((l + o + r) >> 1);
  values[7 * stride] = static_cast<INT16>((l + o - r) >> 1);
  values[1 * stride] = static_cast<INT16>((h2 + b + s) >> 1);
  values[6 * stride] = static_cast<INT16>((h2 + b - s) >> 1);
  values[2 * stride] = static_cast<INT16>((h2 + e3 - b) >> 1);
  values[5 * stride] = static_cast<INT16>((h2 - b - e3) >> 1);
  values[3 * stride] = static_cast<INT16>((l + dd - o) >> 1);
  values[4 * stride] = static_cast<INT16>((l - o - dd) >> 1);
}

UINT32 JpegYCbCrToRgb(INT16 y, INT16 cb, INT16 cr) {
  INT32 d = static_cast<INT32>(y) * 16384;
  INT32 r = (d + cr * 23400) >> 14;
  INT32 g = (d - cb * 5638 - cr * 11700) >> 14;
  INT32 b = (d + ((cb * 5638) >> 3) + cb * 28190) >> 14;
  // Each channel is taken as a 16-bit value: negative is 0, above 255 is 255.
  auto clamp = [](INT32 v) -> UINT32 {
    INT16 w = static_cast<INT16>(v);
    return w < 0 ? 0u : w > 255 ? 255u : static_cast<UINT32>(w);
  };
  return clamp(r) << 16 | clamp(g) << 8 | clamp(b);
}

BOOLEAN ParseJpegMarkers(JpegDecoder* d, const UINT8* image, UINTN size) {
  if (!d) return FALSE;
  fw::MemZero(d, sizeof(*d));
  for (JpegHuffmanTable& h : d->huffman) h.codes[0] = kJpegHuffmanEndLength;
  d->data = image;
  d->size = size;
  if (!image || size < 2 || image[0] != 0xFF || image[1] != 0xD8) return FALSE;

  bool scan = false;
  for (UINTN pos = 2; !scan;) {
    if (size - pos < 2 || image[pos] != 0xFF) return FALSE;
    UINT8 marker = image[pos + 1];
    if (marker == 0xD9) break;               // end of image
    if (marker >= 0xD0 && marker <= 0xD7) {  // restart markers stand alone
      pos += 2;
      continue;
    }
    bool known = marker == 0xC0 || marker == 0xC4 || marker == 0xDB || marker == 0xDD || marker == 0xDA ||
                 (marker >= 0xE0 && marker <= 0xFE);
    if (!known) return FALSE;  // other frame types, arithmetic coding, reserved
    if (size - pos < 4) return FALSE;
    UINTN length = Be16(image + pos + 2);  // counts itself
    if (length < 2 || length > size - pos - 2) return FALSE;
    const UINT8* body = image + pos + 4;
    UINTN bodySize = length - 2;
    switch (marker) {
      case 0xC0:
        if (!ReadFrame(d, body, bodySize)) return FALSE;
        break;
      case 0xC4:
        if (!AddHuffmanTables(d, body, bodySize)) return FALSE;
        break;
      case 0xDB:
        if (!AddQuantTables(d, body, bodySize)) return FALSE;
        break;
      case 0xDD:
        if (bodySize != 2) return FALSE;
        d->restartInterval = Be16(body);
        break;
      case 0xDA:
        if (!ReadScan(d, body, bodySize)) return FALSE;
        d->scanStart = pos + 2 + length;
        scan = true;
        break;
      default: break;  // application and other segments
    }
    pos += 2 + length;
  }
  if (!scan || !d->frameSeen || d->quantCount != 2 || d->huffmanCount != 4) return FALSE;
  InstallTables(d);
  return TRUE;
}

EFI_STATUS DecodeJpeg(const void* image, UINTN size, EFI_GRAPHICS_OUTPUT_BLT_PIXEL** buffer, UINTN* bufferSize,
                      UINTN* height, UINTN* width) {
  if (!image || !buffer || !bufferSize || !height || !width) return EFI_INVALID_PARAMETER;
  JpegDecoder* d = static_cast<JpegDecoder*>(AllocateZero(sizeof(JpegDecoder)));
  if (!d) return EFI_OUT_OF_RESOURCES;
  EFI_STATUS status = EFI_UNSUPPORTED;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL* out = *buffer;
  bool ours = out == nullptr;

  do {
    if (!ParseJpegMarkers(d, static_cast<const UINT8*>(image), size)) break;
    UINTN w = d->width, h = d->height;
    if (w == 0 || h == 0) break;
    UINTN paddedWidth = (w + 15) & ~static_cast<UINTN>(15);
    UINTN paddedHeight = (h + 15) & ~static_cast<UINTN>(15);
    if (static_cast<UINT64>(paddedWidth) * paddedHeight >= kMaxPicturePixels) break;

    bool decodable = d->components == 3 && d->sampling[1] == 0x11 && d->sampling[2] == 0x11 &&
                     (d->sampling[0] == 0x11 || d->sampling[0] == 0x22);
    bool subsampled = d->sampling[0] == 0x22;
    if (decodable) {
      // One interleaved scan of the three components is what is decoded.
      if (d->scanComponents != 3) break;
      // Every block takes at least two bits (a DC and an end-of-block
      // code): data too short for the picture is refused before the
      // buffer is had.
      UINTN mcu = subsampled ? 16 : 8;
      UINT64 blocks = static_cast<UINT64>((w + mcu - 1) / mcu) * ((h + mcu - 1) / mcu) * (subsampled ? 6 : 3);
      if ((2 * blocks + 7) / 8 > size - d->scanStart) break;
    }

    UINTN needed = paddedWidth * paddedHeight * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL);
    if (ours) {
      out = static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL*>(AllocateZero(needed));
      if (!out) {
        status = EFI_OUT_OF_RESOURCES;
        break;
      }
    } else if (*bufferSize < needed) {
      *bufferSize = needed;
      *height = h;
      *width = w;
      status = EFI_BUFFER_TOO_SMALL;
      break;
    } else {
      fw::MemZero(out, needed);
    }

    // A layout other than 4:4:4 and 4:2:0 stays black.
    if (decodable && !DecodeScan(d, out, paddedWidth, paddedHeight, subsampled)) {
      if (ours) Free(out);
      break;
    }
    // Pack the rows to the picture's width (in place: each row moves to a
    // lower address).
    if (paddedWidth != w)
      for (UINTN row = 1; row < h; ++row) fw::MemMove(out + row * w, out + row * paddedWidth, w * sizeof(*out));
    if (ours) {
      *buffer = out;
      *bufferSize = w * h * sizeof(*out);
    }
    *height = h;
    *width = w;
    status = EFI_SUCCESS;
  } while (false);

  Free(d);
  return status;
}

}  // namespace gfx
