// ARGB8888 bitmaps of the 2D kit.
//
// A Bitmap is a small value: its size, its row length and a pointer to its
// pixels (premultiplied 0xAARRGGBB words, rows top-down). The pixels are
// either allocated, in a reference-counted block that every copy of the
// bitmap shares (the last copy frees it), or attached: memory of the
// caller's, which must outlive every copy. A bitmap whose width or height
// lies outside 1-32767 has no pixels and is skipped by the canvas.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "gfx/core/color.h"
#include "gfx/core/geometry.h"
#include "gfx/core/ref_counted.h"

namespace gfx {

inline constexpr int32_t kMaxBitmapSide = 32767;

// A pool block of pixels shared by the bitmaps that show it.
class PixelRef : public RefCounted {
 public:
  // Null when the pool is out of memory.
  static PixelRef* Allocate(size_t bytes);
  void* Pixels() const { return pixels_; }
  size_t Size() const { return size_; }

 private:
  PixelRef() = default;
  ~PixelRef() override;
  void* pixels_ = nullptr;
  size_t size_ = 0;
};

class Bitmap {
 public:
  enum class Config { kNone, kARGB8888 };

  Bitmap() = default;
  Bitmap(const Bitmap& o);
  Bitmap& operator=(const Bitmap& o);
  ~Bitmap();

  // Sets the configuration: ARGB8888, width x height, 4 x width bytes a
  // row. Drops the pixels. False (and the bitmap reset) for a size outside
  // 1-32767.
  bool SetConfig(Config config, int32_t width, int32_t height);
  // Allocates zeroed pixels for the configuration; false when out of
  // memory or there is no configuration.
  bool AllocPixels();
  // Attaches the caller's pixels (rows of RowBytes bytes); null detaches.
  void SetPixels(void* pixels);
  // Forgets configuration and pixels.
  void Reset();

  Config GetConfig() const { return config_; }
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  size_t RowBytes() const { return static_cast<size_t>(width_) * 4; }
  size_t ByteSize() const { return RowBytes() * static_cast<size_t>(height_); }
  IRect Bounds() const { return IRect::MakeWH(width_, height_); }
  bool IsDrawable() const { return config_ == Config::kARGB8888 && pixels_; }
  // Set by decoders of pictures without transparency.
  bool IsOpaque() const { return opaque_; }
  void SetOpaque(bool opaque) { opaque_ = opaque; }

  uint32_t* Pixels() const { return static_cast<uint32_t*>(pixels_); }
  uint32_t* Row(int32_t y) const { return Pixels() + static_cast<size_t>(y) * static_cast<size_t>(width_); }
  uint32_t PixelAt(int32_t x, int32_t y) const { return Row(y)[x]; }
  // Whether the pixels are a shared block (and which one).
  const PixelRef* GetPixelRef() const { return ref_; }

  // Fills every pixel with the colour (premultiplied first).
  void EraseColor(Color color);
  // Copies rows of the caller's (premultiplied ARGB words, `srcRowBytes`
  // apart) into the pixels, at most `size` bytes in all; the rest of the
  // bitmap keeps its pixels.
  void CopyPixelsIn(const void* src, size_t size, size_t srcRowBytes);

 private:
  Config config_ = Config::kNone;
  int32_t width_ = 0;
  int32_t height_ = 0;
  bool opaque_ = false;
  void* pixels_ = nullptr;
  PixelRef* ref_ = nullptr;
};

}  // namespace gfx
