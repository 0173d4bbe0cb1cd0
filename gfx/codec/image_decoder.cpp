/*
 * Chooses a decoder by looking at the start of the stream, runs it, and cleans up after a failure.
 * Registered factories are asked in the order they were added, and the first decoder returned wins
 * over the built-in ones.
 */
#include "gfx/codec/image_decoder.h"

namespace gfx {

namespace {
ImageDecoderFactory gFactories[8];
int gFactoryCount;
}  // namespace

bool ImageDecoder::Decode(Stream* stream, Bitmap* bitmap) {
  if (!stream || !bitmap) return false;
  if (OnDecode(stream, bitmap)) return true;
  // A decoder may fail after it has allocated and partly filled the bitmap.
  bitmap->Reset();
  return false;
}

bool RegisterImageDecoderFactory(ImageDecoderFactory factory) {
  if (!factory || gFactoryCount >= 8) return false;
  gFactories[gFactoryCount++] = factory;
  return true;
}

ImageDecoder* CreateImageDecoder(Stream* stream) {
  if (!stream) return nullptr;
  for (int i = 0; i < gFactoryCount; ++i) {
    ImageDecoder* d = gFactories[i](stream);
    // The factory may have read from the stream; the next look and the decoder itself need it from
    // the start.
    stream->Rewind();
    if (d) return d;
  }
  uint8_t head[3] = {};
  bool jpeg = stream->Read(head, 3) == 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
  stream->Rewind();
  if (jpeg) return CreateJpegDecoder();
  ImageDecoder* png = CreatePngDecoder(stream);
  stream->Rewind();
  if (png) return png;
  return CreateBmpDecoder();
}

bool BitmapFromBltPixels(const void* pixels, size_t width, size_t height, Bitmap* bitmap) {
  const size_t most = static_cast<size_t>(kMaxPictureSide);
  // Checked while still size_t, so the casts to int32_t below cannot cut a large side short.
  if (!pixels || width > most || height > most) return false;
  if (!bitmap->SetConfig(Bitmap::Config::kARGB8888, static_cast<int32_t>(width), static_cast<int32_t>(height)) ||
      !bitmap->AllocPixels())
    return false;
  uint32_t* out = bitmap->Pixels();
  const auto* in = static_cast<const uint32_t*>(pixels);
  for (size_t i = 0; i < width * height; ++i) out[i] = in[i] | 0xFF000000;
  bitmap->SetOpaque(true);
  return true;
}

bool DecodeImage(Stream* stream, Bitmap* bitmap) {
  ImageDecoder* d = CreateImageDecoder(stream);
  if (!d) return false;
  bool ok = d->Decode(stream, bitmap);
  delete d;
  return ok;
}

}  // namespace gfx
