/*
 * Manages the pool block behind a mask: one owner at a time, with moves handing the block over and
 * leaving the source empty.
 */
#include "gfx/raster/mask.h"

#include "base/pool.h"

namespace gfx {

Mask::Mask(Mask&& o) noexcept : bounds_(o.bounds_), pixels_(o.pixels_) {
  o.pixels_ = nullptr;
  o.bounds_ = {};
}

Mask& Mask::operator=(Mask&& o) noexcept {
  if (this != &o) {
    Reset();
    bounds_ = o.bounds_, pixels_ = o.pixels_;
    o.pixels_ = nullptr;
    o.bounds_ = {};
  }
  return *this;
}

Mask::~Mask() { Reset(); }

// The old pixels are freed first, so a failed call leaves the mask empty rather than unchanged.
bool Mask::Allocate(const IRect& bounds) {
  Reset();
  if (bounds.IsEmpty()) return false;
  size_t bytes = static_cast<size_t>(bounds.Width()) * static_cast<size_t>(bounds.Height());
  pixels_ = static_cast<uint8_t*>(fw::PoolAllocZero(bytes));
  if (!pixels_) return false;
  bounds_ = bounds;
  return true;
}

// The block is later released with PoolFree.
void Mask::Adopt(const IRect& bounds, uint8_t* pixels) {
  Reset();
  bounds_ = bounds;
  pixels_ = pixels;
}

void Mask::Reset() {
  fw::PoolFree(pixels_);
  pixels_ = nullptr;
  bounds_ = {};
}

}  // namespace gfx
