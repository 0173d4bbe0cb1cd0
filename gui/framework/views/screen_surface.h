// CScreenSurface: the GUI's hold on the Graphics Output protocol. It
// copies the window manager's dirty rectangles from the back buffer to
// the screen, and saves and restores the whole screen around screens that
// another component draws (the F8 boot menu, exits that leave the
// graphical screen). The saved copy keeps the size it was taken at: a
// restore after a mode change copies only what both modes share.
#pragma once

#include <stdint.h>

#include "gfx/core/geometry.h"
#include "uefi/protocols/graphics_output.h"

namespace gui {

class CScreenSurface {
 public:
  // Takes the protocol and its current mode's size.
  void SetGraphicsOutput(EFI_GRAPHICS_OUTPUT_PROTOCOL* gop);
  EFI_GRAPHICS_OUTPUT_PROTOCOL* GraphicsOutput() const { return gop_; }
  uint32_t Width() const { return width_; }
  uint32_t Height() const { return height_; }

  // Blits each non-empty rectangle (truncated to whole pixels, clipped to
  // the screen and the source) from pixels whose rows are `rowPixels`
  // long, at the same place on the screen.
  void BlitDirtyRects(int n, const gfx::Rect* rects, const uint32_t* pixels, uint32_t rowPixels, uint32_t sourceHeight);

  // A copy of the whole screen of the current mode (the previous copy is
  // freed; none when out of memory).
  void SaveScreen();
  // Puts the copy back (it stays); nothing without one.
  void RestoreScreen();
  bool HasSavedScreen() const { return saved_ != nullptr; }

 private:
  bool CurrentMode(uint32_t* width, uint32_t* height) const;

  EFI_GRAPHICS_OUTPUT_PROTOCOL* gop_;
  uint32_t width_;
  uint32_t height_;
  uint32_t* saved_;
  uint32_t savedWidth_;
  uint32_t savedHeight_;
};

// The surface, made (zero-filled, over the first Graphics Output protocol
// found) on first call.
CScreenSurface* GetScreenSurface();

}  // namespace gui
