// The BMP decoder: the boot path's BMP decoder (gfx/decode/bmp_decode.h)
// over the whole stream, its Blt pixels made opaque ARGB.
#include "base/pool.h"
#include "gfx/codec/image_decoder.h"
#include "gfx/decode/bmp_decode.h"

namespace gfx {

namespace {

class BmpDecoder final : public ImageDecoder {
 public:
  Format GetFormat() const override { return Format::kBmp; }

 protected:
  bool OnDecode(Stream* stream, Bitmap* bitmap) override {
    size_t size;
    uint8_t* data = ReadAll(stream, &size);
    if (!data) return false;
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL* pixels = nullptr;
    UINTN bytes = 0, height = 0, width = 0;
    EFI_STATUS s = DecodeBmp(data, size, &pixels, &bytes, &height, &width);
    fw::PoolFree(data);
    if (EFI_ERROR(s)) return false;
    bool ok = BitmapFromBltPixels(pixels, width, height, bitmap);
    fw::PoolFree(pixels);
    return ok;
  }
};

}  // namespace

ImageDecoder* CreateBmpDecoder() { return new BmpDecoder; }

}  // namespace gfx
