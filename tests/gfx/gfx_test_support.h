// Shared pieces of the 2D kit's tests: a machine for the pool, bitmaps,
// cairo as the oracle (its image backend draws into the same premultiplied
// 0xAARRGGBB words), pixel comparisons, and PNG dumps of what was drawn
// (set FWSETUP_GFX_DUMP to a folder to keep them).
#pragma once

#include <cairo-ft.h>
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gfx/bitmap/bitmap.h"
#include "gfx/stream/stream.h"
#include "support/test_machine.h"

namespace gfxtest {

// A bitmap of the kit filled with one colour.
inline gfx::Bitmap MakeBitmap(int w, int h, gfx::Color fill) {
  gfx::Bitmap b;
  EXPECT_TRUE(b.SetConfig(gfx::Bitmap::Config::kARGB8888, w, h));
  EXPECT_TRUE(b.AllocPixels());
  b.EraseColor(fill);
  return b;
}

// A cairo image surface over pixels of our own.
struct CairoImage {
  CairoImage(int width, int height, gfx::Color fill) : w(width), h(height), pixels(size_t(width) * height) {
    surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels.data()), CAIRO_FORMAT_ARGB32,
                                                  w, h, w * 4);
    cr = cairo_create(surface);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    SetColor(fill);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  }
  ~CairoImage() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  void SetColor(gfx::Color c) {
    cairo_set_source_rgba(cr, gfx::ColorR(c) / 255.0, gfx::ColorG(c) / 255.0, gfx::ColorB(c) / 255.0,
                          gfx::ColorA(c) / 255.0);
  }
  void Flush() { cairo_surface_flush(surface); }
  int w, h;
  std::vector<uint32_t> pixels;
  cairo_surface_t* surface;
  cairo_t* cr;
};

struct Difference {
  double mean;  // mean absolute difference per channel (0-255)
  int max;      // largest difference of one channel
};

inline Difference Compare(const uint32_t* a, const uint32_t* b, size_t count) {
  double sum = 0;
  int max = 0;
  for (size_t i = 0; i < count; ++i) {
    for (int shift = 0; shift < 32; shift += 8) {
      int d = std::abs(int((a[i] >> shift) & 0xFF) - int((b[i] >> shift) & 0xFF));
      sum += d;
      if (d > max) max = d;
    }
  }
  return {count ? sum / (count * 4.0) : 0, max};
}

// Writes pixels as a PNG into $FWSETUP_GFX_DUMP when it is set.
inline void Dump(const std::string& name, const uint32_t* pixels, int w, int h) {
  const char* dir = std::getenv("FWSETUP_GFX_DUMP");
  if (!dir) return;
  cairo_surface_t* s = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(pixels)), CAIRO_FORMAT_ARGB32, w, h, w * 4);
  cairo_surface_write_to_png(s, (std::string(dir) + "/" + name + ".png").c_str());
  cairo_surface_destroy(s);
}

inline std::string ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
// The fonts the tests draw with, from Debian's font packages.
inline const char* kOpenSansPath = "/usr/share/fonts/truetype/open-sans/OpenSans-Regular.ttf";
inline const char* kDejaVuPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const char* kCjkPath = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

// A kit memory stream over a copy of a host file (the caller releases it).
inline gfx::Stream* HostFileStream(const std::string& path) {
  std::string bytes = ReadHostFile(path);
  EXPECT_FALSE(bytes.empty()) << path;
  return gfx::MemoryStream::Copy(bytes.data(), bytes.size());
}

}  // namespace gfxtest
