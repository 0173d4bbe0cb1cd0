// What the screen-capture tests share: the frames the emulator writes
// (PNG) and the captures the board writes (32-bit BMP) as pixels to
// compare, and the captures on a stick folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/png_pictures.h"

namespace capturetest {

namespace fs = std::filesystem;

// Pixels as 0xRRGGBB.
using Picture = fwtest::RgbPicture;

inline Picture ReadPng(const std::string& path) { return fwtest::ReadPngPicture(path); }

inline uint32_t U32(const std::string& b, size_t at) {
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
         uint32_t(uint8_t(b[at + 3])) << 24;
}

// A 32-bit bottom-up BMP as the capture writes it (empty when it is not
// one, or its sizes disagree with the file's).
inline Picture ReadBmp(const std::string& bytes) {
  Picture p;
  if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M' || U32(bytes, 10) != 54 || U32(bytes, 14) != 40 ||
      uint8_t(bytes[28]) != 32 || U32(bytes, 30) != 0)
    return p;
  uint32_t w = U32(bytes, 18), h = U32(bytes, 22);
  if (int32_t(h) <= 0 || U32(bytes, 2) != bytes.size() || U32(bytes, 34) != size_t(w) * h * 4 ||
      bytes.size() != 54 + size_t(w) * h * 4)
    return p;
  p.width = w;
  p.height = h;
  p.pixels.resize(size_t(w) * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      p.pixels[size_t(y) * w + x] = U32(bytes, 54 + (size_t(h - 1 - y) * w + x) * 4) & 0xFFFFFF;
  return p;
}

// Pixels that differ, in the rows from y0 to before y1 (all by default).
inline size_t Differences(const Picture& a, const Picture& b, uint32_t y0 = 0, uint32_t y1 = UINT32_MAX) {
  if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size()) return SIZE_MAX;
  size_t n = 0;
  for (uint32_t y = y0; y < y1 && y < a.height; ++y)
    for (uint32_t x = 0; x < a.width; ++x) n += a.At(x, y) != b.At(x, y);
  return n;
}

inline std::vector<fs::path> Bmps(const std::string& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".BMP") out.push_back(e.path());
  return out;
}

}  // namespace capturetest
