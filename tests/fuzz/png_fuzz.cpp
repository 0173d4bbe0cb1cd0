// libFuzzer target: PNG pictures through the kit (libpng under the kit's
// stream, pool and error handling) into a bitmap, drawn once.
#include "gfx/canvas/canvas.h"
#include "gfx/codec/image_decoder.h"
#include "kit_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::KitPool();
  size_t before = fuzz::Pool::Live();
  {
    gfx::MemoryStream* stream = new gfx::MemoryStream(data, size);
    gfx::ImageDecoder* decoder = gfx::CreatePngDecoder(stream);
    if (decoder) {
      stream->Rewind();
      gfx::Bitmap b;
      if (decoder->Decode(stream, &b)) {
        FUZZ_CHECK(b.IsDrawable() && b.Width() <= gfx::kMaxPictureSide && b.Height() <= gfx::kMaxPictureSide);
        // Every pixel is premultiplied.
        for (int32_t i = 0; i < b.Width() * b.Height(); ++i) {
          uint32_t p = b.Pixels()[i], a = p >> 24;
          FUZZ_CHECK(((p >> 16) & 0xFF) <= a && ((p >> 8) & 0xFF) <= a && (p & 0xFF) <= a);
        }
        gfx::Bitmap target;
        if (target.SetConfig(gfx::Bitmap::Config::kARGB8888, 16, 16) && target.AllocPixels()) {
          gfx::Canvas canvas(target);
          canvas.DrawBitmapRect(b, nullptr, {0, 0, 16, 16});
        }
      } else {
        FUZZ_CHECK(!b.IsDrawable());
      }
      delete decoder;
    }
    stream->Release();
  }
  FUZZ_CHECK(fuzz::Pool::Live() == before);  // a decode leaves nothing behind
  return 0;
}
