// The JPEG pictures of the graphical setup: the boot path's baseline
// decoder (gfx/decode/jpeg_decode.h: its marker walk, tables, Huffman
// decoding, inverse DCT and colour conversion) under the stricter rules
// these pictures follow. A picture is taken only with a JFIF APP0 segment,
// without restart intervals, with three 8-bit components in 4:4:4 or
// 4:2:0 and at most 8192 pixels a side; everything else is refused (so the
// image cache shows its placeholder), including the samplings the decoder
// would only paint black.
#include "base/pool.h"
#include "base/utility.h"
#include "gfx/codec/image_decoder.h"
#include "gfx/decode/jpeg_decode.h"

namespace gfx {

namespace {

// Walks the segments from SOI to the scan by their lengths; true when an
// APP0 segment says "JFIF\0".
bool HasJfifApp0(const uint8_t* data, size_t size) {
  if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) return false;
  size_t at = 2;
  while (at + 4 <= size) {
    if (data[at] != 0xFF) return false;
    uint8_t marker = data[at + 1];
    if (marker == 0xFF) {  // fill bytes before a marker
      ++at;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) return false;
    size_t length = (static_cast<size_t>(data[at + 2]) << 8) | data[at + 3];
    if (length < 2 || length > size - at - 2) return false;
    if (marker == 0xE0 && length >= 7 && data[at + 4] == 'J' && data[at + 5] == 'F' && data[at + 6] == 'I' &&
        data[at + 7] == 'F' && data[at + 8] == 0)
      return true;
    at += 2 + length;
  }
  return false;
}

class JpegImageDecoder final : public ImageDecoder {
 public:
  Format GetFormat() const override { return Format::kJpeg; }

 protected:
  bool OnDecode(Stream* stream, Bitmap* bitmap) override;
};

bool Acceptable(const uint8_t* data, size_t size) {
  if (!HasJfifApp0(data, size)) return false;
  auto* d = static_cast<JpegDecoder*>(fw::PoolAllocZero(sizeof(JpegDecoder)));
  if (!d) return false;
  bool ok = ParseJpegMarkers(d, data, size) && d->restartInterval == 0 && d->components == 3 && d->width >= 1 &&
            d->height >= 1 && d->width <= kMaxPictureSide && d->height <= kMaxPictureSide &&
            (d->sampling[0] == 0x11 || d->sampling[0] == 0x22) && d->sampling[1] == 0x11 && d->sampling[2] == 0x11;
  fw::PoolFree(d);
  return ok;
}

bool JpegImageDecoder::OnDecode(Stream* stream, Bitmap* bitmap) {
  size_t size;
  uint8_t* data = ReadAll(stream, &size);
  if (!data) return false;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL* pixels = nullptr;
  UINTN bytes = 0, height = 0, width = 0;
  bool ok = Acceptable(data, size) && !EFI_ERROR(DecodeJpeg(data, size, &pixels, &bytes, &height, &width));
  fw::PoolFree(data);
  ok = ok && BitmapFromBltPixels(pixels, width, height, bitmap);
  fw::PoolFree(pixels);
  return ok;
}

}  // namespace

ImageDecoder* CreateJpegDecoder() { return new JpegImageDecoder; }

}  // namespace gfx
