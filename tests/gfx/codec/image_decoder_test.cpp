// The kit's picture decoders: the decoder choice (registered factories,
// JPEG by its signature, PNG, BMP for the rest), PNG in every colour type
// libpng writes, premultiplied, BMP made opaque, and the JPEG pictures'
// own rules: JFIF required, no restart intervals, no samplings the
// decoder would only paint black, one DHT and one DQT segment carrying all
// tables accepted, a 100 x 50 4:2:0 picture decoding to 100 x 50.
#include <png.h>

#include "gfx/codec/image_decoder.h"
#include "gfx/gfx_test_support.h"
#include "support/test_pictures.h"

namespace {

namespace pics = fwtest::pictures;
using gfx::Bitmap;
using gfx::ImageDecoder;

// PNG, JPEG and BMP files are made in memory, opened through gfx::CreateImageDecoder and checked
// for format, size, opacity and pixels. EncodePng calls libpng's simplified writer twice, first
// without a buffer to learn the size and then to write. Decode is the path the tests share: one
// stream is shown to the factory and then read by the decoder it returned. The JPEG test derives
// its refused streams from the picture and options of one that is accepted.
std::vector<uint8_t> EncodePng(int w, int h, uint32_t format, const void* pixels, const void* colormap = nullptr,
                               int colors = 0) {
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  image.width = w;
  image.height = h;
  image.format = format;
  image.colormap_entries = colors;
  png_alloc_size_t size = 0;
  EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, pixels, 0, colormap));
  std::vector<uint8_t> out(size);
  EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, pixels, 0, colormap));
  out.resize(size);
  return out;
}

bool Decode(const std::vector<uint8_t>& bytes, Bitmap* out, ImageDecoder::Format* format = nullptr) {
  gfx::Ref<gfx::Stream> s(new gfx::MemoryStream(bytes.data(), bytes.size()));
  ImageDecoder* d = gfx::CreateImageDecoder(s.Get());
  if (!d) return false;
  // Set before decoding, so a refused file still reports which decoder was chosen; the GIF and
  // truncated PNG checks rely on this.
  if (format) *format = d->GetFormat();
  bool ok = d->Decode(s.Get(), out);
  delete d;
  return ok;
}

class ImageDecoderTest : public fwtest::MachineTest {};

TEST_F(ImageDecoderTest, PngInEachColourTypeComesOutPremultiplied) {
  const int w = 7, h = 5;
  std::vector<uint8_t> rgba(w * h * 4), gray(w * h), rgb16(w * h * 6);
  for (int i = 0; i < w * h; ++i) {
    rgba[i * 4 + 0] = uint8_t(i * 7), rgba[i * 4 + 1] = uint8_t(200 - i), rgba[i * 4 + 2] = uint8_t(i * 3);
    // Alpha climbs from 0 to 255 over the 35 pixels, with pixel 17 at 17 * 255 / 34 = 127, so
    // premultiplying is tested at both ends and in between.
    rgba[i * 4 + 3] = uint8_t(i * 255 / (w * h - 1));
    gray[i] = uint8_t(i * 6);
  }
  uint8_t palette[3 * 3] = {255, 0, 0, 0, 255, 0, 0, 0, 255};
  std::vector<uint8_t> indices(w * h);
  for (int i = 0; i < w * h; ++i) indices[i] = uint8_t(i % 3);

  Bitmap b;
  ImageDecoder::Format f;
  ASSERT_TRUE(Decode(EncodePng(w, h, PNG_FORMAT_RGBA, rgba.data()), &b, &f));
  EXPECT_EQ(f, ImageDecoder::Format::kPng);
  EXPECT_FALSE(b.IsOpaque());
  for (int i = 0; i < w * h; ++i) {
    gfx::Color c = gfx::PackARGB(rgba[i * 4 + 3], rgba[i * 4], rgba[i * 4 + 1], rgba[i * 4 + 2]);
    EXPECT_EQ(b.Pixels()[i], gfx::Premultiply(c)) << i;
  }
  ASSERT_TRUE(Decode(EncodePng(w, h, PNG_FORMAT_GRAY, gray.data()), &b));
  // The bitmap last held the RGBA picture, so its opaque state must follow the new picture and not
  // linger.
  EXPECT_TRUE(b.IsOpaque());
  // Column 3 of row 2 is index 2 * 7 + 3 = 17, whose grey value is 17 * 6 = 102.
  EXPECT_EQ(b.PixelAt(3, 2), gfx::PackARGB(255, gray[17], gray[17], gray[17]));
  ASSERT_TRUE(Decode(EncodePng(w, h, PNG_FORMAT_RGB_COLORMAP, indices.data(), palette, 3), &b));
  // Pixel i uses palette entry i % 3, so the first row starts red, green, blue.
  EXPECT_EQ(b.PixelAt(1, 0), 0xFF00FF00u);
  EXPECT_EQ(b.PixelAt(2, 0), 0xFF0000FFu);
}

TEST_F(ImageDecoderTest, TheChoiceOfDecoder) {
  pics::Picture p = pics::MakePicture(32, 24, 7);
  pics::JpegOptions o;
  o.quality = 90;
  Bitmap b;
  ImageDecoder::Format f;
  // JPEG by its signature (FF D8 FF).
  ASSERT_TRUE(Decode(pics::EncodeJpeg(p, o), &b, &f));
  EXPECT_EQ(f, ImageDecoder::Format::kJpeg);
  EXPECT_EQ(b.Width(), 32);
  EXPECT_TRUE(b.IsOpaque());
  // BMP: the decoder of last resort; a BMP decodes, a GIF is refused.
  pics::Bytes bmp = pics::WriteBmp(pics::RandomBmp(9, 4, 24, false, 3));
  ASSERT_TRUE(Decode(bmp, &b, &f));
  EXPECT_EQ(f, ImageDecoder::Format::kBmp);
  EXPECT_EQ(b.Width(), 9);
  EXPECT_EQ(b.PixelAt(0, 0) >> 24, 0xFFu);
  const char gif[] = "GIF89a\x01\x00\x01\x00\x80\x00\x00";
  // sizeof counts the closing zero of the string as well, so 14 bytes go in.
  std::vector<uint8_t> g(gif, gif + sizeof gif);
  EXPECT_FALSE(Decode(g, &b, &f));
  EXPECT_EQ(f, ImageDecoder::Format::kBmp);
  // The bitmap held the decoded BMP until now; a refused file must not leave that old picture
  // drawable.
  EXPECT_FALSE(b.IsDrawable());
  // A truncated PNG is refused.
  std::vector<uint8_t> gray(16, 0x80);
  std::vector<uint8_t> png = EncodePng(4, 4, PNG_FORMAT_GRAY, gray.data());
  // The closing IEND chunk takes 12 bytes, so cutting 20 also removes the last 8 bytes of the
  // chunk before it.
  png.resize(png.size() - 20);
  EXPECT_FALSE(Decode(png, &b, &f));
  EXPECT_EQ(f, ImageDecoder::Format::kPng);
}

TEST_F(ImageDecoderTest, JpegPicturesFollowTheirOwnRules) {
  pics::Picture p = pics::MakePicture(100, 50, 11);
  pics::JpegOptions o;
  o.quality = 85;
  // Luma sampled 2 x 2 gives 16 x 16 coding units, so 100 x 50 is stored as 112 x 64 and the
  // decoder has to cut it back.
  o.lumaH = o.lumaV = 2;
  pics::Bytes jpeg = pics::EncodeJpeg(p, o);
  Bitmap b;
  ASSERT_TRUE(Decode(jpeg, &b));
  EXPECT_EQ(b.Width(), 100);
  EXPECT_EQ(b.Height(), 50);
  // One DHT and one DQT segment with every table.
  EXPECT_TRUE(Decode(pics::MergeTableSegments(jpeg), &b));

  struct Case {
    const char* what;
    pics::Bytes data;
  };
  auto segments = pics::Segments(jpeg);
  const pics::Segment* app0 = pics::FindSegment(segments, 0xE0);
  ASSERT_NE(app0, nullptr);
  // Copies the stream around the APP0 segment, leaving everything else in order.
  pics::Bytes noJfif(jpeg.begin(), jpeg.begin() + app0->offset);
  noJfif.insert(noJfif.end(), jpeg.begin() + app0->offset + app0->size, jpeg.end());
  // Offset 2 is just behind the two-byte start-of-image marker, where APP0 stood.
  pics::Bytes exifOnly = pics::InsertSegment(noJfif, 2, 0xE1, {'E', 'x', 'i', 'f', 0, 0});
  pics::JpegOptions restart = o;
  restart.restartInterval = 2;
  pics::JpegOptions gray = o;
  gray.grayscale = true;
  pics::JpegOptions h2v1 = o;
  // Luma stays doubled across but not down, which is 4:2:2.
  h2v1.lumaV = 1;
  pics::JpegOptions progressive = o;
  progressive.progressive = true;
  Case refused[] = {
      {"no JFIF APP0", noJfif},
      {"only an EXIF APP1", exifOnly},
      {"restart intervals", pics::EncodeJpeg(p, restart)},
      {"grayscale", pics::EncodeJpeg(p, gray)},
      {"4:2:2", pics::EncodeJpeg(p, h2v1)},
      {"progressive", pics::EncodeJpeg(p, progressive)},
      {"cut in the scan", pics::Bytes(jpeg.begin(), jpeg.begin() + jpeg.size() / 2)},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    // An empty stream would be refused too, so a failed encode could otherwise pass for the
    // expected refusal.
    ASSERT_FALSE(c.data.empty());
    EXPECT_FALSE(Decode(c.data, &b));
  }
}

}  // namespace
