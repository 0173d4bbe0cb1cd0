// Writes the seed corpora of the 2D kit's fuzzers: PNG files of each
// colour type, small TrueType fonts (a square, a composite glyph, a cmap of
// format 4 and 12) and, for the image cache's loaders, BMP, JPEG and PNG
// pictures behind a byte that picks the loader.
//   make_kit_seeds PNG_DIR FONT_DIR IMAGE_CACHE_DIR
#include <png.h>

#include <cstdio>
#include <string>

#include "support/test_pictures.h"

namespace {

using namespace fwtest::pictures;

bool Write(const std::string& path, const Bytes& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose stands first so that the file is closed after a short write too. Its result counts
  // because buffered bytes may fail only when they are flushed.
  return std::fclose(f) == 0 && ok;
}

Bytes Png(int w, int h, uint32_t format, int colors = 0) {
  Bytes pixels(size_t(w) * h * PNG_IMAGE_PIXEL_SIZE(format) * 2);
  // With a palette the samples are indices and must stay below colormap_entries: for 5 colours,
  // sample 12 is (444 + 2) % 5 = 1. Without one they wrap at 256.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t((i * 37 + i / 5) % (colors ? colors : 256));
  Bytes colormap(256 * 4, 0x80);
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  image.width = w, image.height = h, image.format = format, image.colormap_entries = colors;
  png_alloc_size_t size = 0;
  // With a null buffer libpng only reports the size it needs; the second call encodes into a
  // buffer of that size. The stride of 0 means tightly packed rows.
  png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, colormap.data());
  Bytes out(size);
  png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, colormap.data());
  out.resize(size);
  return out;
}

// A TrueType font of its own: tables in tag order, big-endian, checksums
// left 0 (FreeType does not check them).
struct Font {
  std::vector<std::pair<std::string, Bytes>> tables;
  static void U16(Bytes& b, uint32_t v) { b.push_back(uint8_t(v >> 8)), b.push_back(uint8_t(v)); }
  static void U32(Bytes& b, uint32_t v) { U16(b, v >> 16), U16(b, v & 0xFFFF); }
  Bytes Build() const {
    Bytes out;
    U32(out, 0x00010000), U16(out, uint32_t(tables.size())), U16(out, 64), U16(out, 2), U16(out, 0);
    // Table data starts after the 12-byte header and a 16-byte record per table, at 156 for nine
    // tables. Each record takes its offset before its data is appended, and the unpadded length;
    // padding keeps the next offset a multiple of four. After a 44-byte cmap, glyf starts at 200.
    uint32_t offset = 12 + 16 * uint32_t(tables.size());
    Bytes body;
    for (auto& [tag, data] : tables) {
      out.insert(out.end(), tag.begin(), tag.end());
      U32(out, 0), U32(out, offset + uint32_t(body.size())), U32(out, uint32_t(data.size()));
      body.insert(body.end(), data.begin(), data.end());
      while (body.size() % 4) body.push_back(0);
    }
    out.insert(out.end(), body.begin(), body.end());
    return out;
  }
};

Bytes MakeFont(bool composite, bool format12) {
  using B = Bytes;
  Font f;
  // cmap: 'A' -> 1, 'B' -> 2.
  B cmap;
  Font::U16(cmap, 0), Font::U16(cmap, 1), Font::U16(cmap, 3), Font::U16(cmap, format12 ? 10 : 1), Font::U32(cmap, 12);
  if (format12) {
    // One group maps a run of codes to consecutive glyphs from 1. The 16-byte header and the
    // 12-byte group make up the length of 28.
    Font::U16(cmap, 12), Font::U16(cmap, 0), Font::U32(cmap, 28), Font::U32(cmap, 0), Font::U32(cmap, 1);
    Font::U32(cmap, 'A'), Font::U32(cmap, 'B'), Font::U32(cmap, 1);
  } else {
    // Two segments: A-B and the 0xFFFF end.
    Font::U16(cmap, 4), Font::U16(cmap, 32), Font::U16(cmap, 0), Font::U16(cmap, 4), Font::U16(cmap, 4);
    Font::U16(cmap, 1), Font::U16(cmap, 0);
    Font::U16(cmap, 'B'), Font::U16(cmap, 0xFFFF), Font::U16(cmap, 0);
    Font::U16(cmap, 'A'), Font::U16(cmap, 0xFFFF);
    // Deltas are added modulo 65536: 1 - 'A' is stored as 0xFFC0, and 65 + 65472 wraps to 1. The
    // end segment's delta takes 0xFFFF to glyph 0.
    Font::U16(cmap, uint16_t(1 - 'A')), Font::U16(cmap, 1);
    Font::U16(cmap, 0), Font::U16(cmap, 0);
  }
  // glyf: 0 empty, 1 a square, 2 the square again (composite) or a triangle.
  B glyf, loca;
  // Appends a glyph of one contour under a fixed 600 by 700 bounding box, so the points must stay
  // inside that. Coordinates are stored as differences, all x before all y: the square's x values
  // become 100, 0, 500, 0. The final pad is needed because loca holds halved offsets.
  auto simple = [&](std::vector<std::pair<int, int>> pts) {
    Font::U16(glyf, 1), Font::U16(glyf, 0), Font::U16(glyf, 0), Font::U16(glyf, 600), Font::U16(glyf, 700);
    Font::U16(glyf, uint32_t(pts.size() - 1)), Font::U16(glyf, 0);
    for (size_t i = 0; i < pts.size(); ++i) glyf.push_back(0x01);  // on-curve, 16-bit deltas
    int x = 0, y = 0;
    for (auto& p : pts) Font::U16(glyf, uint16_t(p.first - x)), x = p.first;
    for (auto& p : pts) Font::U16(glyf, uint16_t(p.second - y)), y = p.second;
    while (glyf.size() % 2) glyf.push_back(0);
  };
  // Glyph 0 starts and ends at 0, which makes it empty. Each later entry is the end of the glyph
  // just appended, so this order must stay; the 34-byte square gives 17.
  Font::U16(loca, 0);
  Font::U16(loca, 0);
  simple({{100, 0}, {100, 700}, {600, 700}, {600, 0}});
  Font::U16(loca, uint32_t(glyf.size() / 2));
  if (composite) {
    Font::U16(glyf, 0xFFFF), Font::U16(glyf, 0), Font::U16(glyf, 0), Font::U16(glyf, 600), Font::U16(glyf, 700);
    // The flags say that the arguments are 16-bit x and y offsets: glyph 1 again, moved 20 units
    // right, with no further component.
    Font::U16(glyf, 0x0002 | 0x0001), Font::U16(glyf, 1), Font::U16(glyf, 20), Font::U16(glyf, 0);
  } else {
    simple({{0, 0}, {300, 700}, {600, 0}});
  }
  Font::U16(loca, uint32_t(glyf.size() / 2));
  B head;
  Font::U32(head, 0x00010000), Font::U32(head, 0), Font::U32(head, 0), Font::U32(head, 0x5F0F3CF5);
  Font::U16(head, 0), Font::U16(head, 1000);
  for (int i = 0; i < 4; ++i) Font::U32(head, 0);
  Font::U16(head, 0), Font::U16(head, 0), Font::U16(head, 600), Font::U16(head, 700);
  // The fourth value, 0, selects the short loca form that the halved offsets rely on.
  Font::U16(head, 0), Font::U16(head, 8), Font::U16(head, 2), Font::U16(head, 0), Font::U16(head, 0);
  B hhea;
  Font::U32(hhea, 0x00010000), Font::U16(hhea, 800), Font::U16(hhea, uint16_t(-200)), Font::U16(hhea, 0);
  Font::U16(hhea, 650);
  for (int i = 0; i < 11; ++i) Font::U16(hhea, 0);
  // Must match the number of pairs in hmtx.
  Font::U16(hhea, 3);
  B hmtx;
  for (int i = 0; i < 3; ++i) Font::U16(hmtx, 650), Font::U16(hmtx, 50);
  B maxp;
  Font::U32(maxp, 0x00010000), Font::U16(maxp, 3);
  for (int i = 0; i < 13; ++i) Font::U16(maxp, i == 0 ? 4 : i == 2 ? 1 : 0);
  B name;
  // Strings start at 18, after a 6-byte header and one 12-byte record.
  Font::U16(name, 0), Font::U16(name, 1), Font::U16(name, 18);
  Font::U16(name, 3), Font::U16(name, 1), Font::U16(name, 0x409), Font::U16(name, 1), Font::U16(name, 8),
      Font::U16(name, 0);
  for (char c : std::string("Seed")) Font::U16(name, uint8_t(c));
  B post;
  Font::U32(post, 0x00030000);
  for (int i = 0; i < 7; ++i) Font::U32(post, 0);
  // Build keeps the order given, so this list itself has to stay sorted by tag.
  f.tables = {{"cmap", cmap}, {"glyf", glyf}, {"head", head}, {"hhea", hhea}, {"hmtx", hmtx},
              {"loca", loca}, {"maxp", maxp}, {"name", name}, {"post", post}};
  return f.Build();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: make_kit_seeds PNG_DIR FONT_DIR IMAGE_CACHE_DIR\n");
    return 2;
  }
  std::string png = argv[1], font = argv[2], cache = argv[3];
  bool ok = true;
  ok &= Write(png + "/rgba.png", Png(5, 4, PNG_FORMAT_RGBA));
  ok &= Write(png + "/gray.png", Png(7, 3, PNG_FORMAT_GRAY));
  ok &= Write(png + "/palette.png", Png(6, 6, PNG_FORMAT_RGB_COLORMAP, 5));
  ok &= Write(font + "/square.ttf", MakeFont(false, false));
  ok &= Write(font + "/composite.ttf", MakeFont(true, false));
  ok &= Write(font + "/format12.ttf", MakeFont(false, true));
  JpegOptions o;
  o.quality = 80;
  Bytes pictures[] = {Png(4, 4, PNG_FORMAT_RGBA), WriteBmp(RandomBmp(5, 3, 24, false, 1)),
                      EncodeJpeg(MakePicture(16, 16, 3), o)};
  int n = 0;
  for (const Bytes& p : pictures)
    for (uint8_t loader : {0, 1, 2}) {
      // The fuzz target takes this byte modulo 3 to choose the loader. For example, picture5 is
      // the BMP with loader 2.
      Bytes b{loader};
      b.insert(b.end(), p.begin(), p.end());
      ok &= Write(cache + "/picture" + std::to_string(n++), b);
    }
  return ok ? 0 : 1;
}
