// An 8-bit coverage mask over a pixel rectangle (0 none, 255 full), the
// form in which the kit blurs shapes and keeps clip regions and glyphs.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "gfx/core/geometry.h"

namespace gfx {

class Mask {
 public:
  Mask() = default;
  Mask(const Mask&) = delete;
  Mask& operator=(const Mask&) = delete;
  Mask(Mask&& o) noexcept;
  Mask& operator=(Mask&& o) noexcept;
  ~Mask();

  // Allocates a cleared mask over `bounds`; false when empty or out of
  // memory.
  bool Allocate(const IRect& bounds);
  // Takes `pixels` (a pool block of bounds' size) as its own.
  void Adopt(const IRect& bounds, uint8_t* pixels);
  void Reset();

  const IRect& Bounds() const { return bounds_; }
  int32_t RowBytes() const { return bounds_.Width(); }
  uint8_t* Pixels() const { return pixels_; }
  // The row of device row y (which must lie inside the bounds).
  uint8_t* Row(int32_t y) const {
    return pixels_ + static_cast<size_t>(y - bounds_.top) * static_cast<size_t>(RowBytes());
  }
  bool IsEmpty() const { return !pixels_; }
  // Coverage at a device pixel; 0 outside the bounds.
  uint8_t At(int32_t x, int32_t y) const { return bounds_.Contains(x, y) ? Row(y)[x - bounds_.left] : 0; }

 private:
  IRect bounds_;
  uint8_t* pixels_ = nullptr;
};

}  // namespace gfx
