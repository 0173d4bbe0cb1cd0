// Picture decoders of the kit: a stream in, an ARGB8888 bitmap out
// (premultiplied; opaque pictures are marked so). CreateImageDecoder picks
// the decoder for a stream: the registered factories first, then JPEG by
// its signature, then PNG, and the BMP decoder for anything else (which
// refuses what is not a BMP). Pictures come from outside the driver (USB
// drives, firmware volumes): every decoder refuses malformed data and
// pictures larger than kMaxPictureSide on a side.
#pragma once

#include <stdint.h>

#include "base/pool.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/stream/stream.h"

namespace gfx {

inline constexpr int32_t kMaxPictureSide = 8192;

class ImageDecoder : public fw::PoolObject {
 public:
  enum class Format { kUnknown = 0, kBmp = 1, kGif = 2, kIco = 3, kJpeg = 4, kPng = 5 };

  virtual ~ImageDecoder() = default;
  virtual Format GetFormat() const = 0;
  // Decodes the stream (from its current position) into `bitmap`; true
  // when the bitmap holds the picture. On failure the bitmap is reset.
  bool Decode(Stream* stream, Bitmap* bitmap);

  int SampleSize() const { return sampleSize_; }
  bool DitherImage() const { return dither_; }

 protected:
  virtual bool OnDecode(Stream* stream, Bitmap* bitmap) = 0;

 private:
  int sampleSize_ = 1;
  bool dither_ = true;
};

// A factory of the registry: a decoder for the stream, or null.
using ImageDecoderFactory = ImageDecoder* (*)(Stream* stream);
// Adds a factory (at most 8); false when the registry is full.
bool RegisterImageDecoderFactory(ImageDecoderFactory factory);

// The decoder for a readable, rewindable stream (rewound after each look);
// null only when out of memory. The caller deletes it.
ImageDecoder* CreateImageDecoder(Stream* stream);
// Picks a decoder and decodes: true when `bitmap` holds the picture.
bool DecodeImage(Stream* stream, Bitmap* bitmap);

// A picture of the boot path's decoders (Blt pixels: rows of `width`
// words, no alpha) into `bitmap` as opaque ARGB. False when a side is
// larger than kMaxPictureSide, or the bitmap cannot take the size.
bool BitmapFromBltPixels(const void* pixels, size_t width, size_t height, Bitmap* bitmap);

// The kit's own decoders.
ImageDecoder* CreatePngDecoder(Stream* stream);  // null unless a PNG signature
ImageDecoder* CreateBmpDecoder();
ImageDecoder* CreateJpegDecoder();

}  // namespace gfx
