/*
 * Manages the pixel memory behind Bitmap values and fills or copies into it. SetConfig fixes the
 * size and must come first, then AllocPixels creates a shared counted block or SetPixels attaches
 * outside memory, for which ref_ stays null. Copies share pixels, so drawing through one shows in
 * all of them.
 */
#include "gfx/bitmap/bitmap.h"

#include "base/memory.h"
#include "base/pool.h"
#include "base/utility.h"

namespace gfx {

PixelRef* PixelRef::Allocate(size_t bytes) {
  void* pixels = fw::PoolAllocZero(bytes);
  if (!pixels) return nullptr;
  auto* ref = new PixelRef;
  if (!ref) {
    fw::PoolFree(pixels);
    return nullptr;
  }
  ref->pixels_ = pixels;
  ref->size_ = bytes;
  return ref;
}

PixelRef::~PixelRef() { fw::PoolFree(pixels_); }

Bitmap::Bitmap(const Bitmap& o)
    : config_(o.config_),
      width_(o.width_),
      height_(o.height_),
      opaque_(o.opaque_),
      pixels_(o.pixels_),
      ref_(SafeRef(o.ref_)) {}

Bitmap& Bitmap::operator=(const Bitmap& o) {
  if (this == &o) return *this;
  // The new block is referenced before the old one is released: if both bitmaps share it, its
  // count cannot drop to zero in between.
  SafeRef(o.ref_);
  SafeRelease(ref_);
  config_ = o.config_, width_ = o.width_, height_ = o.height_, opaque_ = o.opaque_;
  pixels_ = o.pixels_, ref_ = o.ref_;
  return *this;
}

Bitmap::~Bitmap() { SafeRelease(ref_); }

void Bitmap::Reset() {
  SafeRelease(ref_);
  ref_ = nullptr;
  pixels_ = nullptr;
  config_ = Config::kNone;
  width_ = height_ = 0;
  opaque_ = false;
}

bool Bitmap::SetConfig(Config config, int32_t width, int32_t height) {
  // Resets before checking, so a refused size leaves an empty bitmap and not the old one.
  Reset();
  if (config != Config::kARGB8888 || width < 1 || height < 1 || width > kMaxBitmapSide || height > kMaxBitmapSide)
    return false;
  config_ = config, width_ = width, height_ = height;
  return true;
}

bool Bitmap::AllocPixels() {
  if (config_ == Config::kNone) return false;
  // The old pixels are released only once the new block exists, so a failed allocation leaves them
  // in place.
  PixelRef* ref = PixelRef::Allocate(ByteSize());
  if (!ref) return false;
  SafeRelease(ref_);
  ref_ = ref;
  pixels_ = ref->Pixels();
  return true;
}

void Bitmap::SetPixels(void* pixels) {
  SafeRelease(ref_);
  ref_ = nullptr;
  pixels_ = config_ == Config::kNone ? nullptr : pixels;
}

void Bitmap::EraseColor(Color color) {
  if (!IsDrawable()) return;
  PMColor pm = Premultiply(color);
  uint32_t* p = Pixels();
  size_t n = static_cast<size_t>(width_) * static_cast<size_t>(height_);
  if (pm == 0) {
    fw::MemZero(p, n * 4);
    return;
  }
  for (size_t i = 0; i < n; ++i) p[i] = pm;
}

void Bitmap::CopyPixelsIn(const void* src, size_t size, size_t srcRowBytes) {
  if (!IsDrawable() || !src) return;
  auto* s = static_cast<const uint8_t*>(src);
  size_t row = RowBytes();
  if (srcRowBytes == 0) srcRowBytes = row;
  // With size 100 and rows of 40 bytes, rows 0 and 1 are copied whole, row 2 gets 20 bytes and row
  // 3 ends the loop.
  for (int32_t y = 0; y < height_; ++y) {
    size_t offset = static_cast<size_t>(y) * srcRowBytes;
    if (offset >= size) break;
    fw::MemCopy(Row(y), s + offset, fw::Min(row, size - offset));
  }
}

}  // namespace gfx
