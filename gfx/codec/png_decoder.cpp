// The PNG decoder: libpng's reader, fed from a kit stream, with its memory
// from the pool and its errors caught by setjmp. Every colour type comes
// out as 8-bit BGRA with alpha (the kit's pixel order), then premultiplied.
#include <png.h>

#include "base/pool.h"
#include "gfx/codec/image_decoder.h"

namespace gfx {

namespace {

class PngDecoder final : public ImageDecoder {
 public:
  Format GetFormat() const override { return Format::kPng; }

 protected:
  bool OnDecode(Stream* stream, Bitmap* bitmap) override;
};

void ReadFromStream(png_structp png, png_bytep data, png_size_t length) {
  auto* stream = static_cast<Stream*>(png_get_io_ptr(png));
  if (stream->Read(data, length) != length) png_error(png, "truncated");
}

void OnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnWarning(png_structp, png_const_charp) {}
png_voidp Allocate(png_structp, png_alloc_size_t size) { return fw::PoolAlloc(size); }
void Release(png_structp, png_voidp p) { fw::PoolFree(p); }

// Everything libpng touches between setjmp and longjmp lives here, so that
// no object with a destructor is skipped by the jump.
struct PngRead {
  png_structp png;
  png_infop info;
  png_bytep* rows;
  Bitmap* bitmap;
  png_uint_32 width;
  png_uint_32 height;
  bool opaque;
};

bool Run(PngRead* d, Stream* stream) {
  if (setjmp(png_jmpbuf(d->png))) return false;
  png_set_read_fn(d->png, stream, ReadFromStream);
  png_set_user_limits(d->png, kMaxPictureSide, kMaxPictureSide);
  // Ancillary chunks are not kept; their size is still bounded.
  png_set_chunk_malloc_max(d->png, 8u << 20);
  png_read_info(d->png, d->info);
  int depth, colorType, interlace;
  png_get_IHDR(d->png, d->info, &d->width, &d->height, &depth, &colorType, &interlace, nullptr, nullptr);
  d->opaque = !(colorType & PNG_COLOR_MASK_ALPHA) && !png_get_valid(d->png, d->info, PNG_INFO_tRNS);
  png_set_expand(d->png);
  png_set_strip_16(d->png);
  png_set_gray_to_rgb(d->png);
  png_set_bgr(d->png);
  png_set_filler(d->png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(d->png);
  png_read_update_info(d->png, d->info);
  if (png_get_rowbytes(d->png, d->info) != static_cast<png_size_t>(d->width) * 4) return false;
  if (!d->bitmap->SetConfig(Bitmap::Config::kARGB8888, static_cast<int32_t>(d->width),
                            static_cast<int32_t>(d->height)) ||
      !d->bitmap->AllocPixels())
    return false;
  d->rows = static_cast<png_bytep*>(fw::PoolAlloc(d->height * sizeof(png_bytep)));
  if (!d->rows) return false;
  for (png_uint_32 y = 0; y < d->height; ++y)
    d->rows[y] = reinterpret_cast<png_bytep>(d->bitmap->Row(static_cast<int32_t>(y)));
  png_read_image(d->png, d->rows);
  png_read_end(d->png, nullptr);
  return true;
}

bool PngDecoder::OnDecode(Stream* stream, Bitmap* bitmap) {
  PngRead d = {};
  d.bitmap = bitmap;
  d.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning, nullptr, Allocate, Release);
  if (!d.png) return false;
  d.info = png_create_info_struct(d.png);
  bool ok = d.info && Run(&d, stream);
  png_destroy_read_struct(&d.png, d.info ? &d.info : nullptr, nullptr);
  fw::PoolFree(d.rows);
  if (!ok) return false;
  size_t n = static_cast<size_t>(d.width) * d.height;
  uint32_t* px = bitmap->Pixels();
  if (!d.opaque)
    for (size_t i = 0; i < n; ++i) px[i] = Premultiply(px[i]);
  bitmap->SetOpaque(d.opaque);
  return true;
}

}  // namespace

ImageDecoder* CreatePngDecoder(Stream* stream) {
  if (!stream) return nullptr;
  uint8_t signature[8] = {};
  if (stream->Read(signature, 8) != 8 || png_sig_cmp(signature, 0, 8) != 0) return nullptr;
  return new PngDecoder;
}

}  // namespace gfx
