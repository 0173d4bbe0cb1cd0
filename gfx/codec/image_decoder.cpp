#include "gfx/codec/image_decoder.h"

namespace gfx {

namespace {
ImageDecoderFactory gFactories[8];
int gFactoryCount;
}  // namespace

bool ImageDecoder::Decode(Stream* stream, Bitmap* bitmap) {
  if (!stream || !bitmap) return false;
  if (OnDecode(stream, bitmap)) return true;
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

bool DecodeImage(Stream* stream, Bitmap* bitmap) {
  ImageDecoder* d = CreateImageDecoder(stream);
  if (!d) return false;
  bool ok = d->Decode(stream, bitmap);
  delete d;
  return ok;
}

}  // namespace gfx
