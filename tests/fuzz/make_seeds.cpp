// Writes the fuzzers' seed corpora: small BMP and JPEG files of every form
// the decoders take, and of the near misses they refuse.
//   make_seeds BMP_DIR JPEG_DIR
#include <cstdio>
#include <functional>
#include <string>

#include "support/test_pictures.h"

namespace {

using namespace fwtest::pictures;

// True only if every byte was written and the close succeeded too; an empty vector gives an empty
// file.
bool Write(const std::string& path, const Bytes& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_seeds BMP_DIR JPEG_DIR\n");
    return 2;
  }
  std::string bmpDir = argv[1], jpegDir = argv[2];
  bool ok = true;

  int n = 0;
  for (int bpp : {1, 4, 8, 24, 32}) {
    for (bool topDown : {false, true}) {
      // n gives each of the ten pictures its own seed. Rows of 11 one-bit or 5 four-bit pixels end
      // in the middle of a byte.
      BmpSpec s = RandomBmp(bpp == 1 ? 11 : 5, 3, bpp, topDown, static_cast<uint32_t>(n));
      ok &= Write(bmpDir + "/depth" + std::to_string(bpp) + (topDown ? "-topdown" : "") + ".bmp", WriteBmp(s));
      ++n;
    }
  }
  BmpSpec v5 = RandomBmp(4, 2, 4, false, 40);
  v5.infoHeaderSize = 124;
  ok &= Write(bmpDir + "/v5-header.bmp", WriteBmp(v5));
  BmpSpec fewColours = RandomBmp(6, 2, 8, false, 41);
  fewColours.palette.resize(4);
  // The indices must fit the shortened palette: 9 becomes 1.
  for (auto& v : fewColours.pixels) v %= 4;
  fewColours.colorsUsed = 4;
  ok &= Write(bmpDir + "/colours-used.bmp", WriteBmp(fewColours));
  BmpSpec depth16 = RandomBmp(4, 2, 24, false, 42);
  // Only the depth field changes, after the picture was made for 24 bits.
  depth16.bitsPerPixel = 16;
  ok &= Write(bmpDir + "/depth16.bmp", WriteBmp(depth16));
  BmpSpec rle = RandomBmp(4, 2, 8, false, 43);
  // In a BMP header, 1 stands for 8-bit run-length encoding.
  rle.compression = 1;
  ok &= Write(bmpDir + "/rle8.bmp", WriteBmp(rle));

  // One JPEG to write: adjust changes the options all seeds start from, and merge asks for a
  // further pass over the encoded bytes.
  struct JpegSeed {
    const char* name;
    int width, height;
    std::function<void(JpegOptions&)> adjust;
    bool merge;
  } const seeds[] = {
      {"444", 8, 8, [](JpegOptions& o) { o.lumaH = o.lumaV = 1; }, false},
      {"420", 16, 16, [](JpegOptions&) {}, false},
      {"420-padded-restart", 20, 12, [](JpegOptions& o) { o.restartInterval = 1; }, false},
      {"444-optimised-restart", 24, 8,
       [](JpegOptions& o) {
         o.lumaH = o.lumaV = 1;
         o.optimize = true;
         // Without subsampling, 24 by 8 pixels make three 8 by 8 units, so an interval of 2 puts
         // one restart after the second.
         o.restartInterval = 2;
       },
       false},
      {"444-quality100", 16, 8,
       [](JpegOptions& o) {
         o.lumaH = o.lumaV = 1;
         o.quality = 100;
       },
       false},
      {"420-merged-tables", 16, 16, [](JpegOptions&) {}, true},
      {"420-1x1", 1, 1, [](JpegOptions&) {}, false},
      {"422-black", 17, 9, [](JpegOptions& o) { o.lumaV = 1; }, false},
      {"progressive", 16, 16, [](JpegOptions& o) { o.progressive = true; }, false},
      {"grayscale", 8, 8, [](JpegOptions& o) { o.grayscale = true; }, false},
      {"arithmetic", 8, 8, [](JpegOptions& o) { o.arithmetic = true; }, false},
  };
  for (const auto& s : seeds) {
    JpegOptions o;
    // Set before adjust runs, so that a seed can override it, as 444-quality100 does.
    o.quality = 75;
    s.adjust(o);
    Bytes jpeg = EncodeJpeg(MakePicture(s.width, s.height, 7), o);
    if (s.merge) jpeg = MergeTableSegments(jpeg);
    // An empty encoder result writes no file and fails the run, but the remaining seeds are still
    // tried.
    ok &= !jpeg.empty() && Write(jpegDir + "/" + s.name + ".jpg", jpeg);
  }
  if (!ok) std::fprintf(stderr, "make_seeds: could not write the seeds\n");
  return ok ? 0 : 1;
}
