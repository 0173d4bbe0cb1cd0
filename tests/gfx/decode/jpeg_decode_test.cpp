// The baseline JPEG decoder: pictures against libjpeg as the reference,
// the layouts and sizes it takes and refuses, malformed and truncated
// streams, and its Huffman code builder.
#include "gfx/decode/jpeg_decode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "base/pool.h"
#include "base/services.h"
#include "support/decoded_picture.h"
#include "support/test_machine.h"
#include "support/test_pictures.h"

namespace {

using fwtest::pictures::Bytes;
using fwtest::pictures::JpegOptions;
using fwtest::pictures::Picture;
using fwtest::pictures::Segment;

using fwtest::pictures::Decoded;

// Decodes into a buffer of the decoder's own, copies it out and frees it.
Decoded Decode(const Bytes& jpeg) { return fwtest::pictures::DecodeWith(gfx::DecodeJpeg, jpeg); }

bool SamePixels(const std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL>& a, const EFI_GRAPHICS_OUTPUT_BLT_PIXEL* b,
                size_t count) {
  return a.size() == count && std::equal(a.begin(), a.end(), b, [](auto& x, auto& y) {
           return x.Blue == y.Blue && x.Green == y.Green && x.Red == y.Red && x.Reserved == y.Reserved;
         });
}

// Every test checks that the decoder left no pool memory behind.
class JpegDecodeTest : public fwtest::MachineTest {
 protected:
  void SetUp() override { serial_ = m->pool().Serial(); }
  void TearDown() override {
    EXPECT_TRUE(m->pool().LiveSince(serial_).empty()) << "pool blocks left behind";
    MachineTest::TearDown();
  }
  uint64_t serial_ = 0;
};

// How far a decode is from a reference, over all channels of all pixels.
struct Difference {
  int max = 0;
  int p99 = 0;  // 99 % of the channel values are at most this far off
  double mean = 0;
};
Difference Compare(const Decoded& d, const Picture& ref) {
  std::vector<int> all;
  for (int y = 0; y < ref.height; ++y) {
    for (int x = 0; x < ref.width; ++x) {
      const auto& p = d.pixels[static_cast<size_t>(y) * ref.width + x];
      const uint8_t* q = ref.At(x, y);
      all.push_back(std::abs(p.Red - q[0]));
      all.push_back(std::abs(p.Green - q[1]));
      all.push_back(std::abs(p.Blue - q[2]));
    }
  }
  std::sort(all.begin(), all.end());
  Difference diff;
  diff.max = all.back();
  diff.p99 = all[all.size() * 99 / 100];
  long total = 0;
  for (int v : all) total += v;
  diff.mean = static_cast<double>(total) / all.size();
  return diff;
}

JpegOptions Options(bool subsampled, int quality = 85) {
  JpegOptions o;
  o.quality = quality;
  o.lumaH = o.lumaV = subsampled ? 2 : 1;
  return o;
}

// A 16 x 16 4:2:0 picture: the base of the malformed-stream cases.
Bytes SmallJpeg(JpegOptions options = Options(true)) {
  return fwtest::pictures::EncodeJpeg(fwtest::pictures::MakePicture(16, 16, 3), options);
}

// --- Against the reference decoder ----------------------------------------

// The decoder's 14-bit inverse DCT truncates at every step, which puts
// single samples of busy blocks up to about 20 levels from an exact
// decode; the mean stays near 2 levels.
TEST_F(JpegDecodeTest, MatchesTheReferenceDecoder) {
  struct Case {
    const char* name;
    int width, height;
    bool subsampled;
    int quality;
    unsigned restart;
    bool optimize;
    int noise;
  } const cases[] = {
      {"444 16x16", 16, 16, false, 90, 0, false, 24},
      {"420 20x20, padded to 32x32", 20, 20, true, 75, 0, false, 24},
      {"420 100x50", 100, 50, true, 90, 0, false, 24},
      {"444 33x17 quality 100", 33, 17, false, 100, 0, false, 24},
      {"420 48x40 restart every MCU", 48, 40, true, 50, 1, false, 24},
      {"444 64x24 restart every 3 MCUs, optimised tables", 64, 24, false, 85, 3, true, 24},
      {"420 1x1", 1, 1, true, 95, 0, false, 24},
      {"420 257x3", 257, 3, true, 80, 0, false, 24},
      {"444 noise quality 100", 24, 24, false, 100, 0, false, 255},
      {"420 noise quality 30, restart every 2 MCUs", 40, 40, true, 30, 2, true, 255},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Picture source = fwtest::pictures::MakePicture(c.width, c.height, c.width * 31 + c.height, c.noise);
    JpegOptions o = Options(c.subsampled, c.quality);
    o.restartInterval = c.restart;
    o.optimize = c.optimize;
    Bytes jpeg = fwtest::pictures::EncodeJpeg(source, o);
    ASSERT_FALSE(jpeg.empty());
    Picture ref;
    ASSERT_TRUE(fwtest::pictures::DecodeJpegReference(jpeg, &ref));
    Decoded d = Decode(jpeg);
    ASSERT_EQ(d.status, EFI_SUCCESS);
    ASSERT_EQ(d.width, static_cast<UINTN>(c.width));
    ASSERT_EQ(d.height, static_cast<UINTN>(c.height));
    EXPECT_EQ(d.bufferSize, d.width * d.height * 4);
    Difference diff = Compare(d, ref);
    EXPECT_LE(diff.mean, 3.5);
    EXPECT_LE(diff.p99, 14);
    EXPECT_LE(diff.max, 24);
    EXPECT_TRUE(std::all_of(d.pixels.begin(), d.pixels.end(), [](auto& p) { return p.Reserved == 0; }));
  }
}

// Flat blocks have no AC terms, so only rounding and the colour equations
// (the decoder's R = Y + 1.4282 Cr against JFIF's 1.402) separate the
// decoder from the reference: colours and their placement (the chroma of
// 16 x 16 MCUs included) must agree closely.
TEST_F(JpegDecodeTest, FlatColoursMatchTheReferenceClosely) {
  for (bool subsampled : {false, true}) {
    SCOPED_TRACE(subsampled ? "420" : "444");
    Picture source = fwtest::pictures::MakeBlocks(48, 32, subsampled ? 16 : 8, 5);
    Bytes jpeg = fwtest::pictures::EncodeJpeg(source, Options(subsampled, 95));
    Picture ref;
    ASSERT_TRUE(fwtest::pictures::DecodeJpegReference(jpeg, &ref));
    Decoded d = Decode(jpeg);
    ASSERT_EQ(d.status, EFI_SUCCESS);
    Difference diff = Compare(d, ref);
    EXPECT_LE(diff.max, 5);
    EXPECT_LE(diff.mean, 2.5);
  }
}

// --- Sizes and buffers -------------------------------------------------------

TEST_F(JpegDecodeTest, PaddedPicturesArePackedToTheirWidth) {
  Bytes jpeg20 = fwtest::pictures::EncodeJpeg(fwtest::pictures::MakePicture(20, 20, 1), Options(true));
  Decoded own = Decode(jpeg20);
  ASSERT_EQ(own.status, EFI_SUCCESS);
  EXPECT_EQ(own.width, 20u);
  EXPECT_EQ(own.height, 20u);
  EXPECT_EQ(own.bufferSize, 20u * 20 * 4);

  // A caller's buffer must hold the padded 32 x 32 picture.
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> mine(32 * 32);
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL* buffer = mine.data();
  UINTN size = 32 * 32 * 4 - 1, width = 0, height = 0;
  EXPECT_EQ(gfx::DecodeJpeg(jpeg20.data(), jpeg20.size(), &buffer, &size, &height, &width), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 32u * 32 * 4);
  EXPECT_EQ(width, 20u);
  EXPECT_EQ(height, 20u);
  for (auto& p : mine) p = {0xAA, 0xAA, 0xAA, 0xAA};
  ASSERT_EQ(gfx::DecodeJpeg(jpeg20.data(), jpeg20.size(), &buffer, &size, &height, &width), EFI_SUCCESS);
  EXPECT_EQ(buffer, mine.data());
  EXPECT_EQ(size, 32u * 32 * 4);
  EXPECT_TRUE(SamePixels(own.pixels, mine.data(), 20 * 20)) << "rows packed in the caller's buffer";

  // A picture of whole 16 x 16 blocks is returned as decoded.
  Bytes jpeg32 = fwtest::pictures::EncodeJpeg(fwtest::pictures::MakePicture(32, 32, 1), Options(true));
  Decoded whole = Decode(jpeg32);
  ASSERT_EQ(whole.status, EFI_SUCCESS);
  EXPECT_EQ(whole.bufferSize, 32u * 32 * 4);
  size = 32 * 32 * 4;
  ASSERT_EQ(gfx::DecodeJpeg(jpeg32.data(), jpeg32.size(), &buffer, &size, &height, &width), EFI_SUCCESS);
  EXPECT_TRUE(SamePixels(whole.pixels, mine.data(), 32 * 32));
}

TEST_F(JpegDecodeTest, LayoutsAndFrameTypes) {
  Picture source = fwtest::pictures::MakePicture(24, 20, 9);
  auto encode = [&](std::function<void(JpegOptions&)> adjust) {
    JpegOptions o = Options(true);
    adjust(o);
    return fwtest::pictures::EncodeJpeg(source, o);
  };
  Bytes plain = encode([](JpegOptions&) {});
  Decoded reference = Decode(plain);
  ASSERT_EQ(reference.status, EFI_SUCCESS);

  // Progressive and arithmetic-coded frames, and a grayscale picture (one
  // quantisation and two Huffman tables), are refused.
  EXPECT_EQ(Decode(encode([](JpegOptions& o) { o.progressive = true; })).status, EFI_UNSUPPORTED);
  EXPECT_EQ(Decode(encode([](JpegOptions& o) { o.arithmetic = true; })).status, EFI_UNSUPPORTED);
  EXPECT_EQ(Decode(encode([](JpegOptions& o) { o.grayscale = true; })).status, EFI_UNSUPPORTED);

  // 4:2:2 and 4:4:0 are well formed but not decoded: black pictures of
  // their size.
  for (int h : {1, 2}) {
    Decoded black = Decode(encode([h](JpegOptions& o) {
      o.lumaH = h;
      o.lumaV = 3 - h;
    }));
    ASSERT_EQ(black.status, EFI_SUCCESS);
    EXPECT_EQ(black.width, 24u);
    EXPECT_EQ(black.height, 20u);
    EXPECT_TRUE(std::all_of(black.pixels.begin(), black.pixels.end(),
                            [](auto& p) { return !p.Blue && !p.Green && !p.Red && !p.Reserved; }));
  }

  // Both quantisation tables in one DQT segment and all four Huffman tables
  // in one DHT segment: the same picture.
  Bytes merged = fwtest::pictures::MergeTableSegments(plain);
  auto segments = fwtest::pictures::Segments(merged);
  EXPECT_EQ(std::count_if(segments.begin(), segments.end(), [](auto& s) { return s.marker == 0xDB; }), 1);
  EXPECT_EQ(std::count_if(segments.begin(), segments.end(), [](auto& s) { return s.marker == 0xC4; }), 1);
  Decoded fromMerged = Decode(merged);
  ASSERT_EQ(fromMerged.status, EFI_SUCCESS);
  EXPECT_TRUE(SamePixels(reference.pixels, fromMerged.pixels.data(), fromMerged.pixels.size()));
}

TEST_F(JpegDecodeTest, MarkerWalkRecordsTheStream) {
  JpegOptions o = Options(false);
  o.restartInterval = 2;
  Bytes jpeg = fwtest::pictures::MergeTableSegments(SmallJpeg(o));
  auto segments = fwtest::pictures::Segments(jpeg);
  const Segment* sos = fwtest::pictures::FindSegment(segments, 0xDA);
  const Segment* dqt = fwtest::pictures::FindSegment(segments, 0xDB);
  ASSERT_TRUE(sos && dqt);
  auto* d = new gfx::JpegDecoder;
  ASSERT_TRUE(gfx::ParseJpegMarkers(d, jpeg.data(), jpeg.size()));
  EXPECT_EQ(d->width, 16);
  EXPECT_EQ(d->height, 16);
  EXPECT_EQ(d->components, 3);
  EXPECT_EQ(d->sampling[0], 0x11);
  EXPECT_EQ(d->restartInterval, 2);
  EXPECT_EQ(d->scanStart, sos->offset + sos->size);
  EXPECT_EQ(d->quantCount, 2u);
  EXPECT_EQ(d->huffmanCount, 4u);
  // Table 1 starts 65 bytes after table 0 in the one segment.
  EXPECT_EQ(std::memcmp(d->quant[0], &jpeg[dqt->offset + 5], 64), 0);
  EXPECT_EQ(std::memcmp(d->quant[1], &jpeg[dqt->offset + 5 + 65], 64), 0);
  EXPECT_EQ(d->huffman[0].codes[0], 2);  // the standard luminance DC table: one code of length 2
  delete d;
}

// --- Malformed, truncated and corrupted streams --------------------------

Bytes Body(std::initializer_list<int> bytes, size_t zeros = 0) {
  Bytes b;
  for (int v : bytes) b.push_back(static_cast<uint8_t>(v));
  b.insert(b.end(), zeros, 0);
  return b;
}

// A DHT table with the given counts by length (1-16) and as many symbol
// bytes as `symbols` says.
Bytes DhtTable(std::vector<std::pair<int, int>> countAtLength, size_t symbols) {
  Bytes b(17, 0);
  for (auto [length, count] : countAtLength) b[length] = static_cast<uint8_t>(count);
  b.insert(b.end(), symbols, 1);
  return b;
}

TEST_F(JpegDecodeTest, MalformedStreamsAreRefused) {
  using namespace fwtest::pictures;
  const Bytes base = SmallJpeg();
  ASSERT_EQ(Decode(base).status, EFI_SUCCESS);
  const auto seg = Segments(base);
  auto at = [&](uint8_t marker) { return *FindSegment(seg, marker); };
  auto patched = [&](size_t offset, std::initializer_list<int> bytes) {
    Bytes b = base;
    for (int v : bytes) b[offset++] = static_cast<uint8_t>(v);
    return b;
  };
  auto replaced = [&](uint8_t marker, const Bytes& body) { return ReplaceSegment(base, at(marker), body); };
  auto frame = [&](int height, int width) {
    return patched(at(0xC0).offset + 5, {height >> 8, height & 255, width >> 8, width & 255});
  };
  Bytes dqt0(base.begin() + at(0xDB).offset + 4, base.begin() + at(0xDB).offset + at(0xDB).size);
  Bytes dht0(base.begin() + at(0xC4).offset + 4, base.begin() + at(0xC4).offset + at(0xC4).size);

  struct Case {
    const char* name;
    Bytes stream;
  } const cases[] = {
      {"no start of image", patched(1, {0xD9})},
      {"a segment not starting with FF", patched(at(0xE0).offset, {0x00})},
      {"marker byte 00", patched(at(0xE0).offset + 1, {0x00})},
      {"reserved marker C8", patched(at(0xE0).offset + 1, {0xC8})},
      {"marker DC", patched(at(0xE0).offset + 1, {0xDC})},
      {"marker 01", patched(at(0xE0).offset + 1, {0x01})},
      {"marker FF", patched(at(0xE0).offset + 1, {0xFF})},
      {"a second start of image", patched(at(0xE0).offset + 1, {0xD8})},
      {"extended frame C1", patched(at(0xC0).offset + 1, {0xC1})},
      {"progressive frame C2", patched(at(0xC0).offset + 1, {0xC2})},
      {"lossless frame C3", patched(at(0xC0).offset + 1, {0xC3})},
      {"arithmetic frame C9", patched(at(0xC0).offset + 1, {0xC9})},
      {"no frame", patched(at(0xC0).offset + 1, {0xE1})},
      {"segment length below 2", patched(at(0xE0).offset + 2, {0x00, 0x01})},
      {"segment length past the end", patched(at(0xE0).offset + 2, {0xFF, 0xFF})},
      {"quantisation table of 64 bytes", replaced(0xDB, Bytes(dqt0.begin(), dqt0.end() - 1))},
      {"16-bit quantisation table", replaced(0xDB, Body({0x10}, 128))},
      {"empty quantisation segment", replaced(0xDB, {})},
      {"a third quantisation table", InsertSegment(base, at(0xC0).offset, 0xDB, dqt0)},
      {"one quantisation table", patched(at(0xDB).offset + 1, {0xE1})},
      {"a fifth Huffman table", InsertSegment(base, at(0xDA).offset, 0xC4, dht0)},
      {"three Huffman tables", patched(at(0xC4).offset + 1, {0xE1})},
      {"Huffman table of 257 symbols", replaced(0xC4, DhtTable({{9, 200}, {10, 57}}, 257))},
      {"Huffman symbols past the segment", replaced(0xC4, DhtTable({{2, 1}, {3, 11}}, 5))},
      {"Huffman codes too many for their length", replaced(0xC4, DhtTable({{1, 3}}, 3))},
      {"Huffman table cut in its counts", replaced(0xC4, Body({0x00, 0, 1, 5}))},
      {"empty Huffman segment", replaced(0xC4, {})},
      {"frame width 0", frame(16, 0)},
      {"frame height 0", frame(0, 16)},
      {"frame of 2^30 padded pixels", frame(32768, 32768)},
      {"frame length disagrees with its components", patched(at(0xC0).offset + 9, {4})},
      {"frame segment too short", replaced(0xC0, Body({8, 0, 16, 0}))},
      {"scan header length disagrees with its components", patched(at(0xDA).offset + 4, {2})},
      {"scan of one component", replaced(0xDA, Body({1, 1, 0x00, 0, 63, 0}))},
      {"restart segment of 3 bytes", InsertSegment(base, at(0xDA).offset, 0xDD, Body({0, 1, 0}))},
      {"end of image before the scan", patched(at(0xDA).offset + 1, {0xD9})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Decode(c.stream).status, EFI_UNSUPPORTED);
  }
}

// A picture whose frame promises far more blocks than its data can hold is
// refused before the picture buffer is allocated (a 32752 x 32752 frame of
// a few hundred bytes would otherwise ask for 4 GiB).
TEST_F(JpegDecodeTest, HugeFrameWithLittleDataAllocatesNoPicture) {
  Bytes jpeg = SmallJpeg();
  auto sof = *fwtest::pictures::FindSegment(fwtest::pictures::Segments(jpeg), 0xC0);
  jpeg[sof.offset + 5] = 0x7F;  // 32752 = 0x7FF0
  jpeg[sof.offset + 6] = 0xF0;
  jpeg[sof.offset + 7] = 0x7F;
  jpeg[sof.offset + 8] = 0xF0;
  uint64_t before = m->pool().Serial();
  EXPECT_EQ(Decode(jpeg).status, EFI_UNSUPPORTED);
  EXPECT_EQ(m->pool().Serial() - before, 1u) << "only the decoder state was allocated";
}

TEST_F(JpegDecodeTest, TruncatedStreamsAreRefused) {
  JpegOptions o = Options(true);
  o.restartInterval = 1;
  Bytes full = fwtest::pictures::EncodeJpeg(fwtest::pictures::MakePicture(32, 16, 4), o);
  Decoded whole = Decode(full);
  ASSERT_EQ(whole.status, EFI_SUCCESS);
  ASSERT_EQ(full[full.size() - 2], 0xFF);
  ASSERT_EQ(full[full.size() - 1], 0xD9);
  for (size_t n = 1; n < full.size(); ++n) {
    SCOPED_TRACE(n);
    Bytes prefix(full.begin(), full.begin() + n);
    Decoded d = Decode(prefix);
    if (n + 2 >= full.size()) {
      // Only the end-of-image marker is missing: every block is there.
      ASSERT_EQ(d.status, EFI_SUCCESS);
      EXPECT_TRUE(SamePixels(whole.pixels, d.pixels.data(), d.pixels.size()));
    } else {
      ASSERT_EQ(d.status, EFI_UNSUPPORTED);
    }
  }
}

// Fill bytes (FF) may stand before a marker. A restart marker behind them
// at an interval's end is not the marker right after the data, so the
// decoder does not restart there: it passes over the fill bytes and the
// marker as it reads on, as if neither were in the stream.
TEST_F(JpegDecodeTest, ARestartMarkerBehindFillBytesIsPassedOver) {
  JpegOptions o = Options(false);
  o.restartInterval = 1;
  Bytes base = fwtest::pictures::EncodeJpeg(fwtest::pictures::MakePicture(40, 16, 6), o);
  auto sos = *fwtest::pictures::FindSegment(fwtest::pictures::Segments(base), 0xDA);
  size_t marker = 0;
  for (size_t i = sos.offset + sos.size; i + 1 < base.size(); ++i)
    if (base[i] == 0xFF && base[i + 1] >= 0xD0 && base[i + 1] <= 0xD7 && ++marker == 2) {
      marker = i;
      break;
    }
  ASSERT_GT(marker, sos.offset);
  Bytes filled = base, removed = base;
  filled.insert(filled.begin() + marker, {0xFF, 0xFF, 0xFF});
  removed.erase(removed.begin() + marker, removed.begin() + marker + 2);
  Decoded a = Decode(filled), b = Decode(removed);
  ASSERT_EQ(a.status, EFI_SUCCESS);
  ASSERT_EQ(b.status, EFI_SUCCESS);
  EXPECT_TRUE(SamePixels(a.pixels, b.pixels.data(), b.pixels.size()));
}

TEST_F(JpegDecodeTest, CorruptedBytesNeverFault) {
  JpegOptions o = Options(true);
  o.restartInterval = 1;
  const Bytes base = SmallJpeg(o);
  for (size_t i = 0; i < base.size(); ++i) {
    for (int v : {0x00, 0xFF, base[i] ^ 0x5A}) {
      Bytes b = base;
      b[i] = static_cast<uint8_t>(v);
      EFI_STATUS s = Decode(b).status;
      ASSERT_TRUE(s == EFI_SUCCESS || s == EFI_UNSUPPORTED) << "byte " << i << " = " << v;
    }
  }
}

TEST_F(JpegDecodeTest, ArgumentsAndMemory) {
  Bytes jpeg = SmallJpeg();
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL* buffer = nullptr;
  UINTN size = 0, width = 0, height = 0;
  EXPECT_EQ(gfx::DecodeJpeg(nullptr, 10, &buffer, &size, &height, &width), EFI_INVALID_PARAMETER);
  EXPECT_EQ(gfx::DecodeJpeg(jpeg.data(), jpeg.size(), nullptr, &size, &height, &width), EFI_INVALID_PARAMETER);
  EXPECT_EQ(gfx::DecodeJpeg(jpeg.data(), jpeg.size(), &buffer, nullptr, &height, &width), EFI_INVALID_PARAMETER);
  EXPECT_EQ(gfx::DecodeJpeg(jpeg.data(), jpeg.size(), &buffer, &size, nullptr, &width), EFI_INVALID_PARAMETER);
  EXPECT_EQ(gfx::DecodeJpeg(jpeg.data(), jpeg.size(), &buffer, &size, &height, nullptr), EFI_INVALID_PARAMETER);
  // Without pool memory there is no decoder state, even for a caller's buffer.
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> mine(16 * 16);
  fw::gBootServices = nullptr;  // no pool memory
  EXPECT_EQ(gfx::DecodeJpeg(jpeg.data(), jpeg.size(), &buffer, &size, &height, &width), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(buffer, nullptr);
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL* given = mine.data();
  size = mine.size() * 4;
  EXPECT_EQ(gfx::DecodeJpeg(jpeg.data(), jpeg.size(), &given, &size, &height, &width), EFI_OUT_OF_RESOURCES);
  fw::BaseInitialize(m->images().CoreHandle(), m.st());
}

// --- Building blocks -----------------------------------------------------

TEST(JpegHuffmanCodes, CanonicalCodesFromCounts) {
  // Counts {0, 1, 5, 0, ...}: 00 (length 2), then 010 ... 110 (length 3).
  Bytes dht = DhtTable({{2, 1}, {3, 5}}, 0);
  for (int s : {7, 8, 9, 10, 11, 12}) dht.push_back(static_cast<uint8_t>(s));
  EXPECT_EQ(gfx::JpegDhtTableSize(dht.data(), dht.size()), 23u);
  UINT16 table[gfx::JpegHuffmanTableValues(256)];
  ASSERT_EQ(gfx::BuildHuffmanCodeTable(table, gfx::JpegHuffmanTableValues(256), dht.data(), dht.size()), 18u);
  const UINT16 expected[] = {2, 0b00, 7, 3, 0b010, 8, 3, 0b011, 9, 3, 0b100, 10, 3, 0b101, 11, 3, 0b110, 12, 17};
  EXPECT_TRUE(std::equal(std::begin(expected), std::end(expected), table));
  // A table of exactly the needed room.
  EXPECT_EQ(gfx::BuildHuffmanCodeTable(table, 19, dht.data(), dht.size()), 18u);
}

TEST(JpegHuffmanCodes, MalformedTablesAreRefused) {
  struct Case {
    const char* name;
    Bytes dht;
    UINTN capacity;
  } const cases[] = {
      {"more than 256 symbols", DhtTable({{9, 200}, {10, 57}}, 257), gfx::JpegHuffmanTableValues(300)},
      {"symbols missing", DhtTable({{2, 1}, {3, 5}}, 5), gfx::JpegHuffmanTableValues(256)},
      {"counts cut short", Bytes(16, 0), gfx::JpegHuffmanTableValues(256)},
      {"three codes of length 1", DhtTable({{1, 3}}, 3), gfx::JpegHuffmanTableValues(256)},
      {"codes overflowing at length 16", DhtTable({{8, 255}, {16, 255}}, 510), gfx::JpegHuffmanTableValues(600)},
      {"no room in the code table", DhtTable({{2, 1}, {3, 5}}, 6), gfx::JpegHuffmanTableValues(6) - 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<UINT16> table(c.capacity, 0xEEEE);
    EXPECT_EQ(gfx::BuildHuffmanCodeTable(table.data(), c.capacity, c.dht.data(), c.dht.size()),
              gfx::kJpegHuffmanRefused);
    EXPECT_EQ(table[0], 17);  // just the end mark
  }
}

}  // namespace
