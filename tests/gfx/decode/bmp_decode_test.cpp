// The BMP decoder: every bit depth it takes, both row orders, palettes,
// header variants, the caller's and its own buffer, and malformed,
// oversized and truncated files.
#include "gfx/decode/bmp_decode.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/pool.h"
#include "base/services.h"
#include "support/decoded_picture.h"
#include "support/test_machine.h"
#include "support/test_pictures.h"

namespace {

using fwtest::pictures::BmpSpec;
using fwtest::pictures::Bytes;

using fwtest::pictures::Decoded;

// BMP files are built in memory, run through gfx::DecodeBmp and checked for status, size and
// colour. Decode uses the shared helper, while the tests of buffers and arguments call DecodeBmp
// directly to watch its pointer and size parameters. Expected colours mostly come from the BmpSpec
// behind a file, with both sides brought to 0x00RRGGBB. The fixture notes the pool's serial before
// a test and afterwards wants no later block alive. Tests that clear gBootServices must call
// BaseInitialize before anything needs the pool again.
Decoded Decode(const Bytes& bmp) { return fwtest::pictures::DecodeWith(gfx::DecodeBmp, bmp); }

// The colour each pixel of a spec must decode to (0x00RRGGBB).
std::vector<uint32_t> ExpectedColours(const BmpSpec& s) {
  std::vector<uint32_t> out;
  // Up to 8 bits a spec's pixel is a palette index; above that it is the colour itself, and the
  // mask drops the top byte that a 32-bit pixel may carry.
  for (uint32_t v : s.pixels) out.push_back(s.bitsPerPixel <= 8 ? s.palette[v] : v & 0xFFFFFF);
  return out;
}

std::vector<uint32_t> Colours(const std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL>& pixels) {
  std::vector<uint32_t> out;
  // The Reserved byte is left out, so tests that care about it check it separately.
  for (auto& p : pixels) out.push_back(static_cast<uint32_t>(p.Red) << 16 | p.Green << 8 | p.Blue);
  return out;
}

class BmpDecodeTest : public fwtest::MachineTest {
 protected:
  // Blocks allocated earlier, during the machine's own setup, fall before this serial and are not
  // counted as leaks.
  void SetUp() override { serial_ = m->pool().Serial(); }
  void TearDown() override {
    // Checked ahead of the base class's teardown, so it sees the pool as the test left it.
    EXPECT_TRUE(m->pool().LiveSince(serial_).empty()) << "pool blocks left behind";
    MachineTest::TearDown();
  }
  uint64_t serial_ = 0;
};

TEST_F(BmpDecodeTest, EveryDepthAndRowOrder) {
  for (int bpp : {1, 4, 8, 24, 32}) {
    for (bool topDown : {false, true}) {
      // The widths give rows with different padding: 33 pixels at 1 bit take 5 bytes padded to 8,
      // 3 pixels at 24 bits take 9 padded to 12.
      for (int width : {1, 3, 10, 33}) {
        for (int height : {1, 5}) {
          SCOPED_TRACE(testing::Message()
                       << bpp << " bpp " << (topDown ? "top-down " : "bottom-up ") << width << "x" << height);
          BmpSpec spec = fwtest::pictures::RandomBmp(width, height, bpp, topDown, bpp * 1000 + width * 10 + height);
          Decoded d = Decode(fwtest::pictures::WriteBmp(spec));
          ASSERT_EQ(d.status, EFI_SUCCESS);
          EXPECT_EQ(d.width, static_cast<UINTN>(width));
          EXPECT_EQ(d.height, static_cast<UINTN>(height));
          // The output has 4 bytes per pixel and no row padding, whatever the source depth.
          EXPECT_EQ(d.bufferSize, d.width * d.height * 4);
          EXPECT_EQ(Colours(d.pixels), ExpectedColours(spec));
          // In a buffer of the decoder's own the fourth byte must be zero, even for 32-bit
          // sources; in a caller's buffer it keeps its old value, as CallersBuffer checks.
          for (auto& p : d.pixels) ASSERT_EQ(p.Reserved, 0);
        }
      }
    }
  }
}

// Hand-made files, independent of the test writer.
TEST_F(BmpDecodeTest, HandMadeFiles) {
  auto header = [](uint32_t fileSize, uint32_t dataOffset, uint32_t width, uint32_t height, int bpp) {
    // 54 bytes are the 14-byte file header and the 40-byte info header. Fields not set below stay
    // 0, which means no compression and a palette of full size.
    Bytes b(54, 0);
    b[0] = 'B';
    b[1] = 'M';
    fwtest::pictures::PutLe32(b, 2, fileSize);
    fwtest::pictures::PutLe32(b, 10, dataOffset);
    fwtest::pictures::PutLe32(b, 14, 40);
    fwtest::pictures::PutLe32(b, 18, width);
    fwtest::pictures::PutLe32(b, 22, height);
    fwtest::pictures::PutLe16(b, 26, 1);
    fwtest::pictures::PutLe16(b, 28, bpp);
    return b;
  };
  // 3 x 2 at 24 bits: 12-byte rows (9 bytes of pixels, 3 of padding); the
  // bottom source row becomes the top output row.
  Bytes b24 = header(78, 54, 3, 2, 24);
  const uint8_t rows[] = {
      0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0xEE, 0xEE, 0xEE,  // bottom row
      0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0xEE, 0xEE, 0xEE,  // top row
  };
  b24.insert(b24.end(), std::begin(rows), std::end(rows));
  Decoded d = Decode(b24);
  ASSERT_EQ(d.status, EFI_SUCCESS);
  // Pixels are stored blue, green, red, so the bytes 11 12 13 read as 0x131211. Any 0xEE in the
  // result would mean padding was taken for a pixel.
  EXPECT_EQ(Colours(d.pixels), (std::vector<uint32_t>{0x131211, 0x161514, 0x191817, 0x030201, 0x060504, 0x090807}));

  // 10 pixels at 1 bit: 2 bytes of pixels padded to 4; bits past the width
  // are ignored.
  Bytes b1 = header(54 + 8 + 4, 62, 10, 1, 1);
  // Palette entries are blue, green, red and an unused byte, so FF 80 40 00 is the colour
  // 0x4080FF.
  const uint8_t palette[] = {0x00, 0x00, 0x00, 0x00, 0xFF, 0x80, 0x40, 0x00};
  b1.insert(b1.end(), std::begin(palette), std::end(palette));
  const uint8_t row[] = {0b10110001, 0b01111111, 0xEE, 0xEE};
  b1.insert(b1.end(), std::begin(row), std::end(row));
  d = Decode(b1);
  ASSERT_EQ(d.status, EFI_SUCCESS);
  const uint32_t on = 0x4080FF;
  // The highest bit is the leftmost pixel: 10110001 gives the first eight, and the top two bits of
  // the next byte, 0 and 1, give the last two.
  EXPECT_EQ(Colours(d.pixels), (std::vector<uint32_t>{on, 0, on, on, 0, 0, 0, on, 0, on}));
}

TEST_F(BmpDecodeTest, PalettesAndHeaders) {
  // A palette shorter than the depth allows (colours used = 3).
  BmpSpec spec = fwtest::pictures::RandomBmp(7, 3, 8, false, 1);
  spec.palette.resize(3);
  // Brings the indices into 0 to 2, so that each pixel names an entry that is still there.
  for (auto& v : spec.pixels) v %= 3;
  spec.colorsUsed = 3;
  Decoded d = Decode(fwtest::pictures::WriteBmp(spec));
  ASSERT_EQ(d.status, EFI_SUCCESS);
  EXPECT_EQ(Colours(d.pixels), ExpectedColours(spec));
  // A pixel naming an entry past the palette is refused.
  spec.pixels[5] = 3;
  EXPECT_EQ(Decode(fwtest::pictures::WriteBmp(spec)).status, EFI_UNSUPPORTED);

  // Later info headers (V4: 108 bytes, V5: 124): the palette follows them.
  for (uint32_t size : {108u, 124u}) {
    SCOPED_TRACE(size);
    BmpSpec v = fwtest::pictures::RandomBmp(9, 4, 4, true, size);
    v.infoHeaderSize = size;
    d = Decode(fwtest::pictures::WriteBmp(v));
    ASSERT_EQ(d.status, EFI_SUCCESS);
    EXPECT_EQ(Colours(d.pixels), ExpectedColours(v));
  }
}

TEST_F(BmpDecodeTest, CallersBuffer) {
  BmpSpec spec = fwtest::pictures::RandomBmp(5, 4, 24, false, 7);
  Bytes bmp = fwtest::pictures::WriteBmp(spec);
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> mine(20, {0xAA, 0xAA, 0xAA, 0xAA});
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL* buffer = mine.data();
  // One byte less than the 5 x 4 x 4 = 80 needed.
  UINTN size = 79, width = 0, height = 0;
  EXPECT_EQ(gfx::DecodeBmp(bmp.data(), bmp.size(), &buffer, &size, &height, &width), EFI_BUFFER_TOO_SMALL);
  // The failed call reports the needed size, and the second call below passes that value back in
  // unchanged.
  EXPECT_EQ(size, 80u);
  EXPECT_EQ(width, 5u);
  EXPECT_EQ(height, 4u);
  EXPECT_EQ(mine[0].Blue, 0xAA) << "nothing written";

  // The caller's buffer needs no pool memory; the fourth byte is left alone.
  fw::gBootServices = nullptr;  // no pool memory
  EFI_STATUS status = gfx::DecodeBmp(bmp.data(), bmp.size(), &buffer, &size, &height, &width);
  // The status is held in a variable so that the boot services are back before ASSERT_EQ, which
  // would leave the test at once on a failure.
  fw::BaseInitialize(m->images().CoreHandle(), m.st());
  ASSERT_EQ(status, EFI_SUCCESS);
  EXPECT_EQ(buffer, mine.data());
  EXPECT_EQ(size, 80u);
  EXPECT_EQ(Colours(mine), ExpectedColours(spec));
  for (auto& p : mine) EXPECT_EQ(p.Reserved, 0xAA);
}

TEST_F(BmpDecodeTest, ArgumentsAndMemory) {
  Bytes bmp = fwtest::pictures::WriteBmp(fwtest::pictures::RandomBmp(2, 2, 8, false, 3));
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL* buffer = nullptr;
  UINTN size = 0, width = 0, height = 0;
  EXPECT_EQ(gfx::DecodeBmp(nullptr, 10, &buffer, &size, &height, &width), EFI_INVALID_PARAMETER);
  EXPECT_EQ(gfx::DecodeBmp(bmp.data(), bmp.size(), nullptr, &size, &height, &width), EFI_INVALID_PARAMETER);
  EXPECT_EQ(gfx::DecodeBmp(bmp.data(), bmp.size(), &buffer, nullptr, &height, &width), EFI_INVALID_PARAMETER);
  EXPECT_EQ(gfx::DecodeBmp(bmp.data(), bmp.size(), &buffer, &size, nullptr, &width), EFI_INVALID_PARAMETER);
  EXPECT_EQ(gfx::DecodeBmp(bmp.data(), bmp.size(), &buffer, &size, &height, nullptr), EFI_INVALID_PARAMETER);
  fw::gBootServices = nullptr;  // no pool memory
  // With no buffer given the decoder must allocate one, so here the missing pool is an error,
  // unlike in CallersBuffer.
  EXPECT_EQ(gfx::DecodeBmp(bmp.data(), bmp.size(), &buffer, &size, &height, &width), EFI_OUT_OF_RESOURCES);
  fw::BaseInitialize(m->images().CoreHandle(), m.st());
  EXPECT_EQ(buffer, nullptr);
}

TEST_F(BmpDecodeTest, MalformedFilesAreRefused) {
  BmpSpec good = fwtest::pictures::RandomBmp(6, 4, 8, false, 9);
  const Bytes base = fwtest::pictures::WriteBmp(good);
  // Shows that the unpatched file decodes; otherwise the cases below could be refused for a fault
  // they all share.
  ASSERT_EQ(Decode(base).status, EFI_SUCCESS);
  // Takes the file by value, so base stays intact, and writes the value in little-endian order.
  auto put = [](Bytes b, size_t offset, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) b[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    return b;
  };
  auto with = [&](size_t offset, uint32_t value, int bytes = 4) { return put(base, offset, value, bytes); };
  auto size = [&](uint32_t width, uint32_t height) { return put(with(18, width), 22, height, 4); };
  // For changes made before the file is written, so that the writer lays it out to match; patching
  // base would alter the header field alone.
  auto spec = [&](auto adjust) {
    BmpSpec s = fwtest::pictures::RandomBmp(6, 4, 24, false, 9);
    adjust(s);
    return fwtest::pictures::WriteBmp(s);
  };
  // The short last row is exact to the byte: 6 pixels at 8 bits sit in 8-byte rows, so the data
  // needs 3 * 8 + 6 = 30 bytes, and the offset leaves 29. 32768 x 32768 pixels of 4 bytes make
  // 2^32, too much for 32 bits, while 32767 x 32767 just fits and must fail for its missing data.
  struct Case {
    const char* name;
    Bytes file;
  } const cases[] = {
      {"not BM", with(0, 'B' | 'A' << 8, 2)},
      {"RLE8 compression", with(30, 1)},
      {"bit-field compression", with(30, 3)},
      {"16 bits per pixel", spec([](BmpSpec& s) { s.bitsPerPixel = 16; })},
      {"2 bits per pixel", with(28, 2, 2)},
      {"0 bits per pixel", with(28, 0, 2)},
      {"width 0", with(18, 0)},
      {"height 0", with(22, 0)},
      // 65536 x 65536 wraps to 0 in 32 bits.
      {"65536 x 65536", size(65536, 65536)},
      {"2^30 pixels", size(32768, 32768)},
      {"top-down height -2^31", with(22, 0x80000000u)},
      {"32767 x 32767 without the data", size(32767, 32767)},
      {"core (OS/2) info header", with(14, 12)},
      {"pixel data offset past the end", with(10, static_cast<uint32_t>(base.size()) + 1)},
      {"pixel data offset leaving the last row short", with(10, static_cast<uint32_t>(base.size() - (3 * 8 + 6) + 1))},
      {"palette past the end", with(14, 0xFFFFFFF0u)},
      {"header cut short", Bytes(base.begin(), base.begin() + 53)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Decode(c.file).status, EFI_UNSUPPORTED);
  }
}

// Every prefix of a file is refused until its last row's pixels are there
// (the padding after the last row may be missing).
TEST_F(BmpDecodeTest, TruncatedFiles) {
  for (int bpp : {1, 8, 24}) {
    SCOPED_TRACE(bpp);
    BmpSpec spec = fwtest::pictures::RandomBmp(5, 3, bpp, false, 2);
    Bytes full = fwtest::pictures::WriteBmp(spec);
    size_t rowBytes = (5 * bpp + 7) / 8;
    // The file may end right after the last row's pixels. At 24 bits a row is 15 bytes in a stride
    // of 16, so one byte may be missing; at 1 bit it is 1 byte in 4, so three may.
    size_t needed = full.size() - fwtest::pictures::BmpStride(5, bpp) + rowBytes;
    for (size_t n = 1; n <= full.size(); ++n) {
      Decoded d = Decode(Bytes(full.begin(), full.begin() + n));
      ASSERT_EQ(d.status, n >= needed ? EFI_SUCCESS : EFI_UNSUPPORTED) << n;
      if (n >= needed) {
        EXPECT_EQ(Colours(d.pixels), ExpectedColours(spec));
      }
    }
  }
}

}  // namespace
