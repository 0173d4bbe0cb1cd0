#include "gui/framework/surface/surface.h"

#include "base/memory.h"
#include "base/pool.h"

namespace gui {

CSurface::CSurface(int width, int height) : width_(width), height_(height) {
  if (!bitmap_.SetConfig(gfx::Bitmap::Config::kARGB8888, width, height)) return;
  pixels_ = static_cast<uint32_t*>(fw::PoolAlloc(bitmap_.ByteSize()));
  if (!pixels_) {
    bitmap_.Reset();
    return;
  }
  bitmap_.SetPixels(pixels_);
  fw::MemZero(pixels_, bitmap_.ByteSize());
  SetBitmapDevice(bitmap_);
}

CSurface::~CSurface() {
  // The canvas holds an attached copy of the bitmap: detach it first.
  SetBitmapDevice(gfx::Bitmap());
  bitmap_.Reset();
  fw::PoolFree(pixels_);
}

}  // namespace gui
