#include "gfx/decode/bmp_decode.h"

#include "base/pool.h"

namespace gfx {
namespace {

// Picture memory from the boot-services pool, not zeroed: the decode
// writes every pixel of a picture of its own whole.
EFI_GRAPHICS_OUTPUT_BLT_PIXEL* AllocatePixels(UINTN bytes) {
  return static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL*>(fw::PoolAlloc(bytes));
}
void FreePixels(EFI_GRAPHICS_OUTPUT_BLT_PIXEL* pixels) { fw::PoolFree(pixels); }

constexpr UINT64 kFileHeaderSize = 14;
constexpr UINT64 kInfoHeaderSize = 40;  // BITMAPINFOHEADER; later headers extend it

UINT16 Le16(const UINT8* p) { return static_cast<UINT16>(p[0] | p[1] << 8); }
UINT32 Le32(const UINT8* p) {
  return static_cast<UINT32>(p[0]) | static_cast<UINT32>(p[1]) << 8 | static_cast<UINT32>(p[2]) << 16 |
         static_cast<UINT32>(p[3]) << 24;
}

// What the headers say, checked against the image: every row and palette
// entry the decode reads lies inside it.
struct BmpLayout {
  UINT64 width;
  UINT64 height;
  bool topDown;
  UINT32 bitsPerPixel;
  UINT64 dataOffset;
  UINT64 stride;  // bytes from one source row to the next
  const UINT8* palette;
  UINT32 paletteEntries;
};

EFI_STATUS ReadLayout(const UINT8* p, UINTN size, BmpLayout* l) {
  if (size < kFileHeaderSize + kInfoHeaderSize) return EFI_UNSUPPORTED;
  if (p[0] != 'B' || p[1] != 'M') return EFI_UNSUPPORTED;
  UINT64 infoSize = Le32(p + 14);
  if (infoSize < kInfoHeaderSize) return EFI_UNSUPPORTED;  // OS/2 core headers
  if (Le32(p + 30) != 0) return EFI_UNSUPPORTED;           // compressed or bit fields
  l->bitsPerPixel = Le16(p + 28);
  switch (l->bitsPerPixel) {
    case 1:
    case 4:
    case 8:
    case 24:
    case 32: break;
    default: return EFI_UNSUPPORTED;
  }
  // Width is unsigned; a negative height is a top-down picture.
  l->width = Le32(p + 18);
  INT64 height = static_cast<INT32>(Le32(p + 22));
  l->topDown = height < 0;
  l->height = static_cast<UINT64>(height < 0 ? -height : height);
  if (l->width == 0 || l->height == 0) return EFI_UNSUPPORTED;
  // Both are below 2^32, so the product cannot wrap in 64 bits.
  if (l->width * l->height >= kMaxPicturePixels) return EFI_UNSUPPORTED;

  l->dataOffset = Le32(p + 10);
  UINT64 rowBits = l->width * l->bitsPerPixel;
  l->stride = (rowBits + 31) / 32 * 4;
  UINT64 rowBytes = (rowBits + 7) / 8;
  if (l->dataOffset > size) return EFI_UNSUPPORTED;
  // The last row needs only its pixels, not the padding after them.
  if ((l->height - 1) * l->stride + rowBytes > size - l->dataOffset) return EFI_UNSUPPORTED;

  l->palette = nullptr;
  l->paletteEntries = 0;
  if (l->bitsPerPixel <= 8) {
    UINT32 most = 1u << l->bitsPerPixel;
    UINT32 used = Le32(p + 46);
    l->paletteEntries = used == 0 || used > most ? most : used;
    UINT64 start = kFileHeaderSize + infoSize;
    if (start > size || static_cast<UINT64>(l->paletteEntries) * 4 > size - start) return EFI_UNSUPPORTED;
    l->palette = p + start;
  }
  return EFI_SUCCESS;
}

// Fills the output rows; false when a pixel names a palette entry the
// picture does not have. A picture in a buffer of the decoder's own is
// written whole, its fourth bytes 0 (one store a pixel); in a caller's
// buffer the fourth bytes are left as they are.
bool DecodeRows(const BmpLayout& l, const UINT8* image, EFI_GRAPHICS_OUTPUT_BLT_PIXEL* out, bool whole) {
  for (UINT64 i = 0; i < l.height; ++i) {
    const UINT8* src = image + l.dataOffset + i * l.stride;
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL* dst = out + (l.topDown ? i : l.height - 1 - i) * l.width;
    if (l.bitsPerPixel >= 24) {
      UINT64 step = l.bitsPerPixel / 8;
      if (whole) {
        for (UINT64 x = 0; x < l.width; ++x, src += step) dst[x] = {src[0], src[1], src[2], 0};
        continue;
      }
      for (UINT64 x = 0; x < l.width; ++x, src += step) {
        dst[x].Blue = src[0];
        dst[x].Green = src[1];
        dst[x].Red = src[2];
      }
      continue;
    }
    for (UINT64 x = 0; x < l.width; ++x) {
      UINT32 index;
      if (l.bitsPerPixel == 8)
        index = src[x];
      else if (l.bitsPerPixel == 4)
        index = (src[x / 2] >> ((x & 1) ? 0 : 4)) & 0x0F;
      else
        index = (src[x / 8] >> (7 - (x & 7))) & 1;
      if (index >= l.paletteEntries) return false;
      const UINT8* entry = l.palette + index * 4;
      dst[x].Blue = entry[0];
      dst[x].Green = entry[1];
      dst[x].Red = entry[2];
      if (whole) dst[x].Reserved = 0;
    }
  }
  return true;
}

}  // namespace

EFI_STATUS DecodeBmp(const void* image, UINTN size, EFI_GRAPHICS_OUTPUT_BLT_PIXEL** buffer, UINTN* bufferSize,
                     UINTN* height, UINTN* width) {
  if (!image || !buffer || !bufferSize || !height || !width) return EFI_INVALID_PARAMETER;
  const UINT8* p = static_cast<const UINT8*>(image);
  BmpLayout l;
  EFI_STATUS status = ReadLayout(p, size, &l);
  if (EFI_ERROR(status)) return status;

  UINTN needed = l.width * l.height * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL);
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL* out = *buffer;
  bool ours = out == nullptr;
  if (ours) {
    out = AllocatePixels(needed);
    if (!out) return EFI_OUT_OF_RESOURCES;
  } else if (*bufferSize < needed) {
    *bufferSize = needed;
    *height = l.height;
    *width = l.width;
    return EFI_BUFFER_TOO_SMALL;
  }

  if (!DecodeRows(l, p, out, ours)) {
    if (ours) FreePixels(out);
    return EFI_UNSUPPORTED;
  }
  if (ours) {
    *buffer = out;
    *bufferSize = needed;
  }
  *height = l.height;
  *width = l.width;
  return EFI_SUCCESS;
}

}  // namespace gfx
