// The PNG frames the emulator writes, as the tests compare them: pixels
// as 0xRRGGBB, rows top-down.
#pragma once

#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

namespace fwtest {

struct RgbPicture {
  uint32_t width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint32_t At(uint32_t x, uint32_t y) const { return pixels[size_t(y) * width + x]; }
  // How many pixels of the rectangle (cut to the picture) have the colour.
  int Count(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t rgb) const {
    return CountNear(x, y, w, h, rgb, 0);
  }
  // ... are within `tolerance` of it in each channel (a scaled picture
  // blends its edges).
  int CountNear(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t rgb, int tolerance) const {
    auto near = [&](uint32_t a) {
      for (int shift = 0; shift < 24; shift += 8) {
        int d = int((a >> shift) & 0xFF) - int((rgb >> shift) & 0xFF);
        if (d > tolerance || d < -tolerance) return false;
      }
      return true;
    };
    int n = 0;
    for (uint32_t j = y; j < y + h && j < height; ++j)
      for (uint32_t i = x; i < x + w && i < width; ++i) n += near(At(i, j));
    return n;
  }
};

// Empty (0 x 0, no pixels) when the file cannot be read as a PNG.
inline RgbPicture ReadPngPicture(const std::string& path) {
  RgbPicture p;
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return p;
  image.format = PNG_FORMAT_BGRA;
  std::vector<uint32_t> pixels(size_t(image.width) * image.height);
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return p;
  p.width = image.width;
  p.height = image.height;
  p.pixels = std::move(pixels);
  for (uint32_t& px : p.pixels) px &= 0xFFFFFF;
  return p;
}

}  // namespace fwtest
