/*
 * Looks up the Graphics Output protocol when the surface is first asked for and moves pixels
 * through its Blt call. Drawing clips to the size recorded by SetGraphicsOutput, while saving and
 * restoring read the current mode anew. After a mode change, SetGraphicsOutput must therefore run
 * again before drawing follows the new size.
 */
#include "gui/framework/views/screen_surface.h"

#include "base/guid.h"
#include "base/pool.h"
#include "base/services.h"

namespace gui {

namespace {
CScreenSurface* gScreenSurface;
}

CScreenSurface* GetScreenSurface() {
  if (gScreenSurface) return gScreenSurface;
  // The empty parentheses zero the object: the class has no constructor or member initialisers to
  // do it.
  gScreenSurface = new (fw::kPool) CScreenSurface();
  if (gScreenSurface && fw::gBootServices) {
    VOID* gop = nullptr;
    // When no protocol is found the surface is still returned, with gop_ null, and later calls do
    // not search again.
    if (!EFI_ERROR(fw::gBootServices->LocateProtocol(fw::GuidPtr(kEfiGraphicsOutputProtocolGuid), nullptr, &gop)))
      gScreenSurface->SetGraphicsOutput(static_cast<EFI_GRAPHICS_OUTPUT_PROTOCOL*>(gop));
  }
  return gScreenSurface;
}

bool CScreenSurface::CurrentMode(uint32_t* width, uint32_t* height) const {
  if (!gop_ || !gop_->Mode || !gop_->Mode->Info) return false;
  *width = gop_->Mode->Info->HorizontalResolution;
  *height = gop_->Mode->Info->VerticalResolution;
  return *width && *height;
}

void CScreenSurface::SetGraphicsOutput(EFI_GRAPHICS_OUTPUT_PROTOCOL* gop) {
  gop_ = gop;
  // CurrentMode leaves its outputs alone when there is no mode, so the sizes are zeroed first; a
  // zero size clips every rectangle away.
  width_ = height_ = 0;
  CurrentMode(&width_, &height_);
}

void CScreenSurface::BlitDirtyRects(int n, const gfx::Rect* rects, const uint32_t* pixels, uint32_t rowPixels,
                                    uint32_t sourceHeight) {
  if (!gop_ || !pixels) return;
  const int64_t maxX = rowPixels < width_ ? rowPixels : width_;
  const int64_t maxY = sourceHeight < height_ ? sourceHeight : height_;
  auto* source = reinterpret_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL*>(const_cast<uint32_t*>(pixels));
  for (int i = 0; i < n; ++i) {
    const gfx::Rect& r = rects[i];
    int64_t x = static_cast<int64_t>(r.left), y = static_cast<int64_t>(r.top);
    int64_t w = static_cast<int64_t>(r.right - r.left), h = static_cast<int64_t>(r.bottom - r.top);
    // The size shrinks before the origin moves: x = -5 with w = 20 becomes x = 0 with w = 15.
    if (x < 0) w += x, x = 0;
    if (y < 0) h += y, y = 0;
    if (x + w > maxX) w = maxX - x;
    if (y + h > maxY) h = maxY - y;
    if (w <= 0 || h <= 0) continue;
    gop_->Blt(gop_, source, EfiBltBufferToVideo, UINTN(x), UINTN(y), UINTN(x), UINTN(y), UINTN(w), UINTN(h),
              UINTN(rowPixels) * 4);
  }
}

void CScreenSurface::SaveScreen() {
  uint32_t w = 0, h = 0;
  // The old copy goes first, so a failure below leaves no copy rather than a stale one.
  fw::PoolFreeAndNull(saved_);
  savedWidth_ = savedHeight_ = 0;
  if (!CurrentMode(&w, &h)) return;
  saved_ = static_cast<uint32_t*>(fw::PoolAlloc(size_t(w) * h * 4));
  if (!saved_) return;
  if (EFI_ERROR(gop_->Blt(gop_, reinterpret_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL*>(saved_), EfiBltVideoToBltBuffer, 0, 0,
                          0, 0, w, h, UINTN(w) * 4))) {
    fw::PoolFreeAndNull(saved_);
    return;
  }
  savedWidth_ = w;
  savedHeight_ = h;
}

void CScreenSurface::RestoreScreen() {
  uint32_t w = 0, h = 0;
  if (!saved_ || !CurrentMode(&w, &h)) return;
  if (w > savedWidth_) w = savedWidth_;
  if (h > savedHeight_) h = savedHeight_;
  // The row length stays that of the saved copy even when w was cut: a copy 1024 wide shown at 800
  // still steps 4096 bytes a row.
  gop_->Blt(gop_, reinterpret_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL*>(saved_), EfiBltBufferToVideo, 0, 0, 0, 0, w, h,
            UINTN(savedWidth_) * 4);
}

}  // namespace gui
