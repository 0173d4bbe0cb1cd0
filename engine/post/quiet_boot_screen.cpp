/*
 * Saves the quiet-boot screen as pixels, puts it back later, and fills rectangles on it. A capture
 * passes its buffer to the caller, and RestoreGraphicsScreen takes it back and frees it. When the
 * logo is gone by then, the restore ends in the text POST screen instead.
 */
#include "engine/post/quiet_boot_screen.h"

#include "base/memory.h"
#include "base/pool.h"
#include "base/services.h"
#include "engine/core/consoles.h"
#include "engine/core/text_screen.h"
#include "engine/post/bgrt.h"
#include "engine/post/post_screen.h"
#include "engine/post/post_window.h"
#include "uefi/board/console_control.h"

namespace engine {

EFI_GRAPHICS_OUTPUT_BLT_PIXEL* CaptureGraphicsScreen(UINTN* width, UINTN* height) {
  UINTN W = 0, H = 0;
  // The sizes are zeroed first and set only after the copy succeeded, so a null result comes with
  // 0 x 0.
  if (width) *width = 0;
  if (height) *height = 0;
  EFI_GRAPHICS_OUTPUT_PROTOCOL* gop = gEngineGraphicsOutput;
  if (!gQuietBootActive || EFI_ERROR(GetScreenResolution(&W, &H))) return nullptr;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL* buffer = AllocateBltCapture(W, H);
  if (!buffer) return nullptr;
  if (EFI_ERROR(gop->Blt(gop, buffer, EfiBltVideoToBltBuffer, 0, 0, 0, 0, W, H, 0))) {
    fw::PoolFree(buffer);
    return nullptr;
  }
  if (width) *width = W;
  if (height) *height = H;
  return buffer;
}

void RestoreGraphicsScreen(EFI_GRAPHICS_OUTPUT_BLT_PIXEL* buffer, UINTN width, UINTN height) {
  EFI_GRAPHICS_OUTPUT_PROTOCOL* gop = gEngineGraphicsOutput;
  if (auto* control = static_cast<EFI_CONSOLE_CONTROL_PROTOCOL*>(ConsoleInterface(kConsoleControl)))
    control->SetMode(control, EfiConsoleControlScreenGraphics);
  UINTN W = 0, H = 0;
  if (buffer && !EFI_ERROR(GetScreenResolution(&W, &H))) {
    if (W != width || H != height) {
      UINTN w = width, h = height;
      SetNearestGopMode(&w, &h);
      // The resolution is read again because the nearest mode may still differ. The pixels are
      // copied only on an exact match, as the buffer's rows are exactly width pixels long.
      GetScreenResolution(&W, &H);
    }
    if (W == width && H == height) gop->Blt(gop, buffer, EfiBltBufferToVideo, 0, 0, 0, 0, width, height, 0);
  }
  // Freed on every path, also when nothing was drawn; the caller must not use the buffer
  // afterwards.
  fw::PoolFree(buffer);
  if (fw::gSystemTable && fw::gSystemTable->ConOut && (!gQuietBootActive || !gop)) {
    // The shadow copy is emptied before the redraw, because the graphics drawn over the text have
    // made it stale.
    if (TextScreenBuffer* shadow = ShadowScreen()) fw::MemZero(shadow, sizeof *shadow);
    ClearGraphicsScreen(gop);
    MarkBgrtNotDisplayed();
    RedrawPostScreen();
  }
}

void FillScreenRect(UINTN x, UINTN y, UINTN width, UINTN height, EFI_GRAPHICS_OUTPUT_BLT_PIXEL pixel) {
  EFI_GRAPHICS_OUTPUT_PROTOCOL* gop = gEngineGraphicsOutput;
  if (!gQuietBootActive || !gop || width == 0 || height == 0) return;
  gop->Blt(gop, &pixel, EfiBltVideoFill, 0, 0, x, y, width, height, 0);
}

}  // namespace engine
