// Test pictures made on the fly: BMP files written from known pixels, and
// JPEG files encoded (and decoded, as the reference) with libjpeg. Shared by
// the decoder tests and the fuzzers' seed generator.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// libjpeg declares INT16 and INT32 of its own unless told that another
// header (here the UEFI types) has them; it does not use them itself.
#ifndef XMD_H
#define XMD_H
#endif
#include <jpeglib.h>

namespace fwtest::pictures {

using Bytes = std::vector<uint8_t>;

// A picture of 8-bit RGB triples, rows top-down.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
  const uint8_t* At(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

// A small deterministic generator (no global state, same values everywhere).
class Lcg {
 public:
  explicit Lcg(uint32_t seed) : state_(seed * 2654435761u + 1) {}
  uint32_t Next() {
    state_ = state_ * 1664525u + 1013904223u;
    return state_ >> 8;
  }
  uint32_t Below(uint32_t n) { return Next() % n; }

 private:
  uint32_t state_;
};

// Smooth colour gradients with a few hard edges and some noise: what a logo
// looks like to a DCT. `noise` 255 gives pure noise (the largest
// coefficients).
inline Picture MakePicture(int width, int height, uint32_t seed, int noise = 24) {
  Picture p;
  p.width = width;
  p.height = height;
  p.rgb.resize(static_cast<size_t>(width) * height * 3);
  Lcg rng(seed);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      int base[3] = {x * 255 / (width > 1 ? width - 1 : 1), y * 255 / (height > 1 ? height - 1 : 1),
                     ((x + y) * 4) & 255};
      if ((x / 5 + y / 7) % 3 == 0) base[2] = 255 - base[2];  // edges
      for (int c = 0; c < 3; ++c) {
        int v = noise >= 255 ? static_cast<int>(rng.Below(256))
                             : base[c] + static_cast<int>(rng.Below(noise + 1)) - noise / 2;
        p.rgb[(static_cast<size_t>(y) * width + x) * 3 + c] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
      }
    }
  }
  return p;
}

// Flat squares of random colours, `block` pixels on a side.
inline Picture MakeBlocks(int width, int height, int block, uint32_t seed) {
  Picture p;
  p.width = width;
  p.height = height;
  p.rgb.resize(static_cast<size_t>(width) * height * 3);
  Lcg rng(seed);
  int columns = (width + block - 1) / block;
  std::vector<uint32_t> colours(static_cast<size_t>(columns) * ((height + block - 1) / block));
  for (auto& c : colours) c = rng.Next();
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c)
        p.rgb[(static_cast<size_t>(y) * width + x) * 3 + c] =
            static_cast<uint8_t>(colours[(y / block) * columns + x / block] >> (8 * c));
  return p;
}

// --- BMP ---------------------------------------------------------------

struct BmpSpec {
  int width = 0;
  int height = 0;
  int bitsPerPixel = 24;
  bool topDown = false;
  uint32_t infoHeaderSize = 40;
  uint32_t colorsUsed = 0;  // written into the header as it is
  uint32_t compression = 0;
  std::vector<uint32_t> palette;  // 0x00RRGGBB, written after the info header
  std::vector<uint32_t> pixels;   // rows top-down: palette indices or 0x00RRGGBB
};

inline void PutLe16(Bytes& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void PutLe32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

inline size_t BmpStride(int width, int bitsPerPixel) {
  return (static_cast<size_t>(width) * bitsPerPixel + 31) / 32 * 4;
}

inline Bytes WriteBmp(const BmpSpec& s) {
  size_t stride = BmpStride(s.width, s.bitsPerPixel);
  size_t dataOffset = 14 + s.infoHeaderSize + 4 * s.palette.size();
  Bytes b(dataOffset + stride * s.height, 0);
  b[0] = 'B';
  b[1] = 'M';
  PutLe32(b, 2, static_cast<uint32_t>(b.size()));
  PutLe32(b, 10, static_cast<uint32_t>(dataOffset));
  PutLe32(b, 14, s.infoHeaderSize);
  PutLe32(b, 18, static_cast<uint32_t>(s.width));
  PutLe32(b, 22, static_cast<uint32_t>(s.topDown ? -s.height : s.height));
  PutLe16(b, 26, 1);
  PutLe16(b, 28, static_cast<uint32_t>(s.bitsPerPixel));
  PutLe32(b, 30, s.compression);
  PutLe32(b, 34, static_cast<uint32_t>(stride * s.height));
  PutLe32(b, 38, 2835);
  PutLe32(b, 42, 2835);
  PutLe32(b, 46, s.colorsUsed);
  for (size_t i = 0; i < s.palette.size(); ++i) {
    size_t at = 14 + s.infoHeaderSize + 4 * i;
    b[at] = static_cast<uint8_t>(s.palette[i]);
    b[at + 1] = static_cast<uint8_t>(s.palette[i] >> 8);
    b[at + 2] = static_cast<uint8_t>(s.palette[i] >> 16);
  }
  for (int y = 0; y < s.height; ++y) {
    uint8_t* row = &b[dataOffset + stride * (s.topDown ? y : s.height - 1 - y)];
    for (int x = 0; x < s.width; ++x) {
      uint32_t v = s.pixels[static_cast<size_t>(y) * s.width + x];
      switch (s.bitsPerPixel) {
        case 1: row[x / 8] |= static_cast<uint8_t>((v & 1) << (7 - x % 8)); break;
        case 4: row[x / 2] |= static_cast<uint8_t>((v & 15) << (x % 2 ? 0 : 4)); break;
        case 8: row[x] = static_cast<uint8_t>(v); break;
        case 16: PutLe16(b, &row[2 * x] - b.data(), v); break;
        default: {
          size_t step = s.bitsPerPixel / 8;
          row[x * step] = static_cast<uint8_t>(v);
          row[x * step + 1] = static_cast<uint8_t>(v >> 8);
          row[x * step + 2] = static_cast<uint8_t>(v >> 16);
          if (step == 4) row[x * step + 3] = 0x5A;  // the unused byte: must be ignored
        }
      }
    }
  }
  return b;
}

// A BMP of random pixels (and a random palette for the palette depths).
inline BmpSpec RandomBmp(int width, int height, int bitsPerPixel, bool topDown, uint32_t seed) {
  BmpSpec s;
  s.width = width;
  s.height = height;
  s.bitsPerPixel = bitsPerPixel;
  s.topDown = topDown;
  Lcg rng(seed);
  uint32_t entries = bitsPerPixel <= 8 ? 1u << bitsPerPixel : 0;
  for (uint32_t i = 0; i < entries; ++i) s.palette.push_back(rng.Next() & 0xFFFFFF);
  for (int i = 0; i < width * height; ++i) s.pixels.push_back(entries ? rng.Below(entries) : rng.Next() & 0xFFFFFF);
  return s;
}

// --- JPEG (libjpeg) ----------------------------------------------------

struct JpegOptions {
  int quality = 85;
  int lumaH = 2;  // luminance sampling factors: 2, 2 is 4:2:0; 1, 1 is 4:4:4
  int lumaV = 2;
  unsigned restartInterval = 0;  // in MCUs
  bool optimize = false;         // tables made for the picture
  bool progressive = false;
  bool arithmetic = false;
  bool grayscale = false;
};

namespace detail {
struct JpegError {
  jpeg_error_mgr manager;
  jmp_buf jump;
};
[[noreturn]] inline void OnJpegError(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}
inline void QuietJpegMessage(j_common_ptr) {}
}  // namespace detail

// Encodes with libjpeg; empty on failure. (Only C objects live between the
// setjmp and a possible longjmp.)
inline Bytes EncodeJpeg(const Picture& p, const JpegOptions& o) {
  Bytes out;
  std::vector<uint8_t> gray;
  if (o.grayscale)
    for (size_t i = 0; i < p.rgb.size(); i += 3) gray.push_back(p.rgb[i + 1]);
  jpeg_compress_struct c;
  detail::JpegError err;
  unsigned char* mem = nullptr;
  unsigned long memSize = 0;
  c.err = jpeg_std_error(&err.manager);
  err.manager.error_exit = detail::OnJpegError;
  err.manager.output_message = detail::QuietJpegMessage;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&c);
    std::free(mem);
    return {};
  }
  jpeg_create_compress(&c);
  jpeg_mem_dest(&c, &mem, &memSize);
  c.image_width = static_cast<JDIMENSION>(p.width);
  c.image_height = static_cast<JDIMENSION>(p.height);
  c.input_components = o.grayscale ? 1 : 3;
  c.in_color_space = o.grayscale ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, o.quality, TRUE);
  if (!o.grayscale) {
    c.comp_info[0].h_samp_factor = o.lumaH;
    c.comp_info[0].v_samp_factor = o.lumaV;
    for (int i = 1; i < 3; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
  }
  c.restart_interval = o.restartInterval;
  c.optimize_coding = o.optimize ? TRUE : FALSE;
  c.arith_code = o.arithmetic ? TRUE : FALSE;
  if (o.progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  int components = o.grayscale ? 1 : 3;
  const uint8_t* pixels = o.grayscale ? gray.data() : p.rgb.data();
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(pixels + static_cast<size_t>(c.next_scanline) * p.width * components);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  out.assign(mem, mem + memSize);
  jpeg_destroy_compress(&c);
  std::free(mem);
  return out;
}

// The reference decode: libjpeg's accurate integer inverse DCT and plain
// (replicating) chroma upsampling, the method the firmware decoder uses.
inline bool DecodeJpegReference(const Bytes& data, Picture* out) {
  jpeg_decompress_struct d;
  detail::JpegError err;
  d.err = jpeg_std_error(&err.manager);
  err.manager.error_exit = detail::OnJpegError;
  err.manager.output_message = detail::QuietJpegMessage;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&d);
    return false;
  }
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&d, TRUE);
  d.out_color_space = JCS_RGB;
  d.do_fancy_upsampling = FALSE;
  d.dct_method = JDCT_ISLOW;
  jpeg_start_decompress(&d);
  out->width = static_cast<int>(d.output_width);
  out->height = static_cast<int>(d.output_height);
  out->rgb.assign(static_cast<size_t>(out->width) * out->height * 3, 0);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = &out->rgb[static_cast<size_t>(d.output_scanline) * out->width * 3];
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return true;
}

// --- JPEG stream edits -------------------------------------------------

// One marker segment before the scan: the offset of its FF and its total
// size (marker and length field included).
struct Segment {
  uint8_t marker;
  size_t offset;
  size_t size;
};

// The segments from SOI up to and including SOS, for a well-formed stream.
inline std::vector<Segment> Segments(const Bytes& jpeg) {
  std::vector<Segment> out;
  out.push_back({0xD8, 0, 2});
  size_t pos = 2;
  while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF) {
    uint8_t marker = jpeg[pos + 1];
    size_t size = 2 + (static_cast<size_t>(jpeg[pos + 2]) << 8 | jpeg[pos + 3]);
    out.push_back({marker, pos, size});
    if (marker == 0xDA) break;
    pos += size;
  }
  return out;
}

inline const Segment* FindSegment(const std::vector<Segment>& segments, uint8_t marker) {
  for (auto& s : segments)
    if (s.marker == marker) return &s;
  return nullptr;
}

// Rewrites the stream with all its quantisation tables in one DQT segment
// and all its Huffman tables in one DHT segment (where the first of each
// was).
inline Bytes MergeTableSegments(const Bytes& jpeg) {
  auto segments = Segments(jpeg);
  Bytes dqt, dht;
  for (auto& s : segments) {
    Bytes* into = s.marker == 0xDB ? &dqt : s.marker == 0xC4 ? &dht : nullptr;
    if (into) into->insert(into->end(), jpeg.begin() + s.offset + 4, jpeg.begin() + s.offset + s.size);
  }
  auto emit = [](Bytes& out, uint8_t marker, const Bytes& body) {
    size_t length = body.size() + 2;
    out.insert(out.end(), {0xFF, marker, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
    out.insert(out.end(), body.begin(), body.end());
  };
  Bytes out;
  bool dqtDone = false, dhtDone = false;
  for (auto& s : segments) {
    if (s.marker == 0xDB) {
      if (!dqtDone) emit(out, 0xDB, dqt);
      dqtDone = true;
    } else if (s.marker == 0xC4) {
      if (!dhtDone) emit(out, 0xC4, dht);
      dhtDone = true;
    } else if (s.marker == 0xDA) {
      out.insert(out.end(), jpeg.begin() + s.offset, jpeg.end());
    } else {
      out.insert(out.end(), jpeg.begin() + s.offset, jpeg.begin() + s.offset + s.size);
    }
  }
  return out;
}

// Inserts a segment (marker, body) before the segment at `offset`.
inline Bytes InsertSegment(const Bytes& jpeg, size_t offset, uint8_t marker, const Bytes& body) {
  Bytes out(jpeg.begin(), jpeg.begin() + offset);
  size_t length = body.size() + 2;
  out.insert(out.end(), {0xFF, marker, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
  out.insert(out.end(), body.begin(), body.end());
  out.insert(out.end(), jpeg.begin() + offset, jpeg.end());
  return out;
}

// Replaces the segment at `s` by one with the same marker and a new body.
inline Bytes ReplaceSegment(const Bytes& jpeg, const Segment& s, const Bytes& body) {
  Bytes rest(jpeg.begin(), jpeg.begin() + s.offset);
  Bytes tail(jpeg.begin() + s.offset + s.size, jpeg.end());
  Bytes out = InsertSegment(rest, rest.size(), s.marker, body);
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

}  // namespace fwtest::pictures
