#include "gfx/decode/jpeg_decode.h"

#include "base/memory.h"
#include "base/pool.h"

namespace gfx {
namespace {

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

// The decoding index of a built code table. Entries of one length are
// consecutive and their codes count up, so a code of length n read so far
// is one of them exactly when it is below the last one's code + 1 (a code
// that matched no shorter length is never below the first one's).
void IndexHuffmanTable(JpegHuffmanTable* t) {
  fw::MemZero(t->lookup, sizeof(t->lookup));
  fw::MemZero(t->limit, sizeof(t->limit));
  fw::MemZero(t->offset, sizeof(t->offset));
  for (UINTN i = 0; t->codes[3 * i] != kJpegHuffmanEndLength; ++i) {
    UINT32 len = t->codes[3 * i], code = t->codes[3 * i + 1];
    UINT8 symbol = static_cast<UINT8>(t->codes[3 * i + 2]);
    t->symbols[i] = symbol;
    if (t->limit[len] == 0) t->offset[len] = static_cast<INT32>(i) - static_cast<INT32>(code);
    t->limit[len] = code + 1;
    if (len <= kJpegLookupBits) {
      // Every continuation of the code's bits within the lookup width.
      UINT32 first = code << (kJpegLookupBits - len), count = 1u << (kJpegLookupBits - len);
      for (UINT32 k = 0; k < count; ++k) t->lookup[first + k] = static_cast<UINT16>(len << 8 | symbol);
    }
  }
}

// The value of n extra bits v (JPEG's EXTEND).
inline INT32 Extend(UINT32 v, UINT32 n) {
  return v < (1u << (n - 1)) ? static_cast<INT32>(v) - static_cast<INT32>((1u << n) - 1) : static_cast<INT32>(v);
}

// For an AC table: the codes whose extra bits follow them within the
// lookup width, with their values.
void IndexFastAc(JpegHuffmanTable* t) {
  fw::MemZero(t->fastAc, sizeof(t->fastAc));
  for (UINT32 i = 0; i < (1u << kJpegLookupBits); ++i) {
    UINT16 entry = t->lookup[i];
    UINT32 len = entry >> 8, symbol = entry & 0xFF, run = symbol >> 4, size = symbol & 0x0F;
    if (!entry || size == 0 || len + size > kJpegLookupBits) continue;
    UINT32 bits = (i >> (kJpegLookupBits - len - size)) & ((1u << size) - 1);
    INT32 value = Extend(bits, size);
    t->fastAc[i] = static_cast<INT32>(static_cast<UINT32>(value) << 16 | run << 8 | size << 4 | len);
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
    if (slot == kAcLuma || slot == kAcChroma) IndexFastAc(h);
  }
}

// --- Entropy-coded data ------------------------------------------------
//
// Bits come from `bits`, filled a whole byte at a time by Refill, which
// stops before any marker (a restart marker included), before fill bytes
// and at the end of the image. Where Refill cannot give a symbol the bits it needs (at a
// marker, at the end), the symbol is read a bit at a time by the slow
// path, which passes over a restart marker met between two bytes of data
// and ends the data at any other marker: those are the decoder's rules,
// and the fast path never reads a bit they would not.

// Takes the next data byte: FF 00 is a stuffed FF, FF FF a fill byte,
// FF D0-D7 a restart marker passed over; any other marker (end of image
// above all) or the end of the image ends the data.
bool FetchByte(JpegDecoder* d, UINT8* byte) {
  const UINT8* p = d->data;
  while (d->position < d->size) {
    UINT8 b = p[d->position];
    if (b != 0xFF) {
      *byte = b;
      d->position += 1;
      return true;
    }
    if (d->size - d->position < 2) return false;
    UINT8 next = p[d->position + 1];
    if (next == 0x00) {
      *byte = 0xFF;
      d->position += 2;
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

// Fills `bits` to more than 56 bits where the data allows, stopping before
// a marker, a fill byte or the end.
void Refill(JpegDecoder* d) {
  const UINT8* p = d->data;
  UINTN pos = d->position;
  const UINTN size = d->size;
  UINT64 bits = d->bits;
  UINT32 count = d->bitCount;
  // Four bytes at once while none of them is FF (every FF of the data is
  // a stuffed byte or a marker).
  while (count <= 32 && size - pos >= 4) {
    UINT32 word = static_cast<UINT32>(p[pos]) << 24 | static_cast<UINT32>(p[pos + 1]) << 16 |
                  static_cast<UINT32>(p[pos + 2]) << 8 | p[pos + 3];
    UINT32 inverted = ~word;
    if ((inverted - 0x01010101u) & ~inverted & 0x80808080u) break;  // a byte is FF
    bits |= static_cast<UINT64>(word) << (32 - count);
    count += 32;
    pos += 4;
  }
  while (count <= 56 && pos < size) {
    UINT8 b = p[pos];
    if (b == 0xFF) {
      // A stuffed FF; anything else (a marker, or fill bytes, which may
      // stand before one) is left to the slow path: a restart marker
      // after fill bytes is not the one the interval's end looks for.
      if (size - pos < 2 || p[pos + 1] != 0x00) break;
      pos += 2;
    } else {
      pos += 1;
    }
    bits |= static_cast<UINT64>(b) << (56 - count);
    count += 8;
  }
  d->position = pos;
  d->bits = bits;
  d->bitCount = count;
}

inline void Consume(JpegDecoder* d, UINT32 n) {
  d->bits <<= n;
  d->bitCount -= n;
}

// The next bit, most significant first; 0 once the data ended.
UINT32 ReadBit(JpegDecoder* d) {
  if (d->bitCount == 0) {
    UINT8 byte;
    if (!FetchByte(d, &byte)) {
      d->exhausted = TRUE;
      return 0;
    }
    d->bits = static_cast<UINT64>(byte) << 56;
    d->bitCount = 8;
  }
  UINT32 bit = static_cast<UINT32>(d->bits >> 63);
  Consume(d, 1);
  return bit;
}

// A Huffman code read a bit at a time. A bit string that matches no code
// within 16 bits is corrupt data and decodes as symbol 0, so a damaged
// picture still ends.
UINT8 DecodeSymbolSlowly(JpegDecoder* d, const JpegHuffmanTable* t) {
  UINT32 code = 0;
  for (UINT32 len = 1; len <= 16; ++len) {
    code = code << 1 | ReadBit(d);
    if (d->exhausted) return 0;
    if (code < t->limit[len]) return t->symbols[static_cast<INT32>(code) + t->offset[len]];
  }
  return 0;
}

// Reads one Huffman code: from the lookup table when the code is short,
// by length for the longer ones.
inline UINT8 DecodeSymbol(JpegDecoder* d, const JpegHuffmanTable* t) {
  if (d->bitCount < 16) {
    Refill(d);
    if (d->bitCount < 16) return DecodeSymbolSlowly(d, t);
  }
  UINT32 peek = static_cast<UINT32>(d->bits >> 48);
  UINT16 entry = t->lookup[peek >> (16 - kJpegLookupBits)];
  if (entry) {
    Consume(d, entry >> 8);
    return static_cast<UINT8>(entry);
  }
  for (UINT32 len = kJpegLookupBits + 1; len <= 16; ++len) {
    UINT32 code = peek >> (16 - len);
    if (code < t->limit[len]) {
      Consume(d, len);
      return t->symbols[static_cast<INT32>(code) + t->offset[len]];
    }
  }
  Consume(d, 16);
  return 0;
}

// n extra bits (n <= 16) as a signed value (JPEG's EXTEND).
inline INT32 ReceiveExtend(JpegDecoder* d, UINT32 n) {
  if (n == 0) return 0;
  UINT32 v = 0;
  if (d->bitCount < n) Refill(d);
  if (d->bitCount >= n) {
    v = static_cast<UINT32>(d->bits >> (64 - n));
    Consume(d, n);
  } else {
    for (UINT32 i = 0; i < n; ++i) v = v << 1 | ReadBit(d);
  }
  return Extend(v, n);
}

// One 8 x 8 block's coefficients, dequantised, in row-major order into a
// zeroed `out` (only the nonzero ones are written); reports their largest magnitude and whether the 63 AC
// terms are all zero.
void DecodeCoefficients(JpegDecoder* d, INT16* out, const JpegHuffmanTable* dc, const JpegHuffmanTable* ac,
                        UINTN component, UINT32* maxAbs, BOOLEAN* dcOnly) {
  const UINT8* quant = d->quant[component == 0 ? 0 : 1];
  UINT8 s = DecodeSymbol(d, dc);
  // A DC difference has at most 16 extra bits; a larger count is corrupt.
  INT32 diff = s <= 16 ? ReceiveExtend(d, s) : 0;
  d->predictor[component] = static_cast<INT16>(d->predictor[component] + diff);
  INT16 value = static_cast<INT16>(static_cast<INT32>(d->predictor[component]) * quant[0]);
  out[0] = value;
  UINT32 largest = static_cast<UINT32>(value < 0 ? -value : value);
  BOOLEAN flat = TRUE;
  for (UINTN k = 1; k < 64;) {
    INT16 coefficient;
    if (d->bitCount < 16) Refill(d);
    INT32 fast = d->bitCount >= 16 ? ac->fastAc[d->bits >> (64 - kJpegLookupBits)] : 0;
    if (fast) {
      // A code and its extra bits at once.
      k += (fast >> 8) & 0x0F;
      if (k > 63) {  // a run past the block's end: corrupt data
        Consume(d, fast & 0x0F);
        break;
      }
      Consume(d, (fast & 0x0F) + ((fast >> 4) & 0x0F));
      coefficient = static_cast<INT16>(fast >> 16);
    } else {
      UINT8 symbol = DecodeSymbol(d, ac);
      if (symbol == 0) break;  // end of block
      k += symbol >> 4;        // run of zero coefficients
      if (k > 63) break;       // a run past the block's end: corrupt data
      coefficient = static_cast<INT16>(ReceiveExtend(d, symbol & 0x0F));
    }
    value = static_cast<INT16>(static_cast<INT32>(coefficient) * quant[k]);
    if (value) {
      out[kZigzagToNatural[k]] = value;
      UINT32 magnitude = static_cast<UINT32>(value < 0 ? -value : value);
      if (magnitude > largest) largest = magnitude;
      flat = FALSE;
    }
    ++k;
  }
  *maxAbs = largest;
  *dcOnly = flat;
}

void ResetEntropyDecoder(JpegDecoder* d) {
  d->predictor[0] = d->predictor[1] = d->predictor[2] = 0;
  d->bits = 0;
  d->bitCount = 0;
}

// After a restart interval: a restart marker right after the current byte
// resets the decoder and is passed over. (Whole bytes still in `bits` mean
// the marker cannot be next: Refill never passes one.)
void TakeRestartMarker(JpegDecoder* d) {
  if (d->bitCount < 8 && d->size - d->position >= 2 && d->data[d->position] == 0xFF &&
      d->data[d->position + 1] >= 0xD0 && d->data[d->position + 1] <= 0xD7) {
    ResetEntropyDecoder(d);
    d->position += 2;
  }
}

// The blocks of one MCU: four luminance blocks (4:2:0) or one, then Cb and
// Cr, as samples; and the coefficients of the block being decoded, zero
// between blocks.
struct Mcu {
  INT16 luma[4][64];
  INT16 cb[64];
  INT16 cr[64];
  INT16 coefficients[64];
};

// Decodes and transforms one block; TRUE when it came out one value.
bool DecodeBlock(JpegDecoder* d, Mcu& m, INT16* samples, UINTN dcSlot, UINTN acSlot, UINTN component) {
  UINT32 maxAbs;
  BOOLEAN dcOnly;
  DecodeCoefficients(d, m.coefficients, &d->huffman[dcSlot], &d->huffman[acSlot], component, &maxAbs, &dcOnly);
  InverseDctBlock(m.coefficients, samples, maxAbs, dcOnly, component == 0 ? 128 : 0);
  return dcOnly;
}

// Converts a decoded MCU into the picture at `out` (its top left pixel).
void StoreMcu(const Mcu& m, bool subsampled, bool flat, EFI_GRAPHICS_OUTPUT_BLT_PIXEL* out, UINTN rowLength) {
  if (!flat) {
    JpegYCbCrMcuToBlt(m.luma, subsampled ? 4 : 1, m.cb, m.cr, out, rowLength);
  } else if (!subsampled) {
    JpegFillBlock(out, rowLength, JpegYCbCrToRgb(m.luma[0][0], m.cb[0], m.cr[0]));
  } else {
    // Every block one value: each luminance block is one colour.
    for (UINTN b = 0; b < 4; ++b)
      JpegFillBlock(out + (b >> 1) * 8 * rowLength + (b & 1) * 8, rowLength,
                    JpegYCbCrToRgb(m.luma[b][0], m.cb[0], m.cr[0]));
  }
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

BOOLEAN JpegLayoutDecodable(const JpegDecoder* d) {
  return d && d->components == 3 && d->sampling[1] == 0x11 && d->sampling[2] == 0x11 &&
         (d->sampling[0] == 0x11 || d->sampling[0] == 0x22);
}

BOOLEAN DecodeJpegScan(JpegDecoder* d, EFI_GRAPHICS_OUTPUT_BLT_PIXEL* out, UINTN rowLength, UINTN rows) {
  if (!JpegLayoutDecodable(d) || d->scanComponents != 3 || !out) return FALSE;
  const bool subsampled = d->sampling[0] == 0x22;
  const UINTN mcu = subsampled ? 16 : 8;
  const UINTN mcuColumns = (d->width + mcu - 1) / mcu, mcuRows = (d->height + mcu - 1) / mcu;
  const UINTN paddedWidth = (d->width + 15) & ~static_cast<UINTN>(15);
  const UINTN paddedHeight = (d->height + 15) & ~static_cast<UINTN>(15);
  if (rowLength < paddedWidth || rows < paddedHeight) return FALSE;
  // The MCUs cover the padded frame but for up to 8 columns and rows of a
  // 4:4:4 frame, which stay black.
  const UINTN coveredWidth = mcuColumns * mcu, coveredHeight = mcuRows * mcu;
  for (UINTN r = 0; r < paddedHeight; ++r) {
    UINTN from = r < coveredHeight ? coveredWidth : 0;
    if (from < paddedWidth) fw::MemZero(out + r * rowLength + from, (paddedWidth - from) * sizeof(*out));
  }

  d->position = d->scanStart;
  d->exhausted = FALSE;
  ResetEntropyDecoder(d);
  Mcu m;
  fw::MemZero(m.coefficients, sizeof(m.coefficients));
  const UINTN lumaBlocks = subsampled ? 4 : 1;
  UINTN decoded = 0;
  for (UINTN my = 0; my < mcuRows; ++my) {
    for (UINTN mx = 0; mx < mcuColumns; ++mx) {
      bool flat = true;
      for (UINTN b = 0; b < lumaBlocks; ++b) flat &= DecodeBlock(d, m, m.luma[b], kDcLuma, kAcLuma, 0);
      flat &= DecodeBlock(d, m, m.cb, kDcChroma, kAcChroma, 1);
      flat &= DecodeBlock(d, m, m.cr, kDcChroma, kAcChroma, 2);
      if (d->exhausted) return FALSE;
      StoreMcu(m, subsampled, flat, out + my * mcu * rowLength + mx * mcu, rowLength);
      ++decoded;
      if (d->restartInterval && decoded % d->restartInterval == 0) TakeRestartMarker(d);
    }
  }
  return TRUE;
}

EFI_STATUS DecodeJpeg(const void* image, UINTN size, EFI_GRAPHICS_OUTPUT_BLT_PIXEL** buffer, UINTN* bufferSize,
                      UINTN* height, UINTN* width) {
  if (!image || !buffer || !bufferSize || !height || !width) return EFI_INVALID_PARAMETER;
  JpegDecoder* d = static_cast<JpegDecoder*>(fw::PoolAllocZero(sizeof(JpegDecoder)));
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

    bool decodable = JpegLayoutDecodable(d);
    if (decodable) {
      // One interleaved scan of the three components is what is decoded.
      if (d->scanComponents != 3) break;
      // Every block takes at least two bits (a DC and an end-of-block
      // code): data too short for the picture is refused before the
      // buffer is had.
      UINTN mcu = d->sampling[0] == 0x22 ? 16 : 8;
      UINT64 blocks = static_cast<UINT64>((w + mcu - 1) / mcu) * ((h + mcu - 1) / mcu) * (mcu == 16 ? 6 : 3);
      if ((2 * blocks + 7) / 8 > size - d->scanStart) break;
    }

    UINTN needed = paddedWidth * paddedHeight * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL);
    if (ours) {
      // The scan writes every pixel; only a picture it does not decode
      // needs zeroing.
      out = static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL*>(fw::PoolAlloc(needed));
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
    }

    // A layout other than 4:4:4 and 4:2:0 stays black.
    if (!decodable) {
      fw::MemZero(out, needed);
    } else if (!DecodeJpegScan(d, out, paddedWidth, paddedHeight)) {
      if (ours) fw::PoolFree(out);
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

  fw::PoolFree(d);
  return status;
}

}  // namespace gfx
