/*
 * Decodes logo pictures, fits them to the screen and draws them at a named placement, while
 * recording the area they cover. DrawLogoImage picks the decoder from the leading bytes, may scale
 * the result or change the graphics mode, and passes the pixels to DrawImageAtPlacement, which
 * turns the placement into screen coordinates, clips and copies. Between BeginLogoPass and
 * EndLogoPass, drawn rectangles are merged into a shared bounding box that GetLogoBox reports
 * afterwards. The small text-screen logo takes the same path with a picture read from firmware.
 */
#include "engine/post/logo.h"
#include "engine/core/consoles.h"
#include "uefi/board/legacy_bios.h"

#include "base/guid.h"
#include "base/memory.h"
#include "base/pool.h"
#include "base/services.h"
#include "base/utility.h"
#include "engine/core/firmware_files.h"
#include "engine/core/strings.h"
#include "engine/core/text_screen.h"
#include "engine/core/util_format.h"
#include "engine/core/util_string.h"
#include "engine/post/post_screen.h"
#include "engine/post/post_window.h"
#include "gfx/decode/bmp_decode.h"
#include "gfx/decode/jpeg_decode.h"
#include "gfx/scale/bilinear_scale.h"
#include "resources/strings/string_ids.h"
#include "uefi/board/console_control.h"
#include "uefi/board/post_services.h"
#include "uefi/fwsetup/firmware_files.h"
#include "uefi/pi/firmware_volume2.h"
#include "uefi/protocols/acpi_table.h"

namespace engine {

// Nonzero scales pictures drawn during a logo pass to fit 40% of the screen; zero lets
// DrawLogoImage switch the graphics mode for an oversized picture instead.
UINT8 gScaledLogoMode = 1;
// Zero means no pass is running. A pass starts it at 1, and each recorded rectangle raises it.
UINT8 gLogoDrawCount = 0;
// Right and Bottom lie one past the last covered pixel, so width is Right minus Left.
LogoBox gLogoBoundingBox = {0, 0, 0, 0};
PlacementOverride gPlacementOverride = {0, 0, 0, 0, 0};

namespace {

using Pixel = EFI_GRAPHICS_OUTPUT_BLT_PIXEL;

constexpr UINTN kTextCellWidth = 8;
constexpr UINTN kTextCellHeight = 19;

EFI_GRAPHICS_OUTPUT_PROTOCOL* Gop() { return gEngineGraphicsOutput; }

EFI_STATUS Resolution(EFI_GRAPHICS_OUTPUT_PROTOCOL*, UINTN* width, UINTN* height) {
  return GetScreenResolution(width, height);
}

}  // namespace

// ---------------------------------------------------------------------------
// Logo bounding box

void BeginLogoPass() {
  gLogoBoundingBox = {0, 0, 0, 0};
  gLogoDrawCount = 1;
}

// The box itself is kept, so it can still be read once the pass is over.
void EndLogoPass() { gLogoDrawCount = 0; }

void AddToLogoBox(INT64 x, INT64 y, INT64 width, INT64 height) {
  if (width <= 0 || height <= 0) return;
  LogoBox r = {x, y, x + width, y + height};
  // The counter starts at 1 for a pass: the first rectangle sets the box.
  if (gLogoDrawCount <= 1) {
    gLogoBoundingBox = r;
  } else {
    gLogoBoundingBox.Left = fw::Min(gLogoBoundingBox.Left, r.Left);
    gLogoBoundingBox.Top = fw::Min(gLogoBoundingBox.Top, r.Top);
    gLogoBoundingBox.Right = fw::Max(gLogoBoundingBox.Right, r.Right);
    gLogoBoundingBox.Bottom = fw::Max(gLogoBoundingBox.Bottom, r.Bottom);
  }
  // Stopping at 0xFF matters: a wrap to 0 would look like the end of the pass, and later
  // rectangles would no longer be recorded.
  if (gLogoDrawCount < 0xFF) ++gLogoDrawCount;
}

void GetLogoBox(UINTN* x, UINTN* y, UINTN* width, UINTN* height) {
  const LogoBox& b = gLogoBoundingBox;
  bool empty = b.Right <= b.Left || b.Bottom <= b.Top;
  if (x) *x = empty ? 0 : static_cast<UINTN>(b.Left);
  if (y) *y = empty ? 0 : static_cast<UINTN>(b.Top);
  if (width) *width = empty ? 0 : static_cast<UINTN>(b.Right - b.Left);
  if (height) *height = empty ? 0 : static_cast<UINTN>(b.Bottom - b.Top);
}

// ---------------------------------------------------------------------------
// Drawing

EFI_STATUS DrawImageAtPlacement(const Pixel* pixels, UINTN placement, UINTN width, UINTN height, INT64 x, INT64 y,
                                UINTN rowLength) {
  EFI_GRAPHICS_OUTPUT_PROTOCOL* gop = Gop();
  UINTN screenWidth = 0, screenHeight = 0;
  if (!pixels) return EFI_INVALID_PARAMETER;
  if (EFI_ERROR(Resolution(gop, &screenWidth, &screenHeight))) return EFI_UNSUPPORTED;
  const INT64 W = static_cast<INT64>(screenWidth), H = static_cast<INT64>(screenHeight);
  const INT64 w = static_cast<INT64>(width), h = static_cast<INT64>(height);
  constexpr UINTN kLimit = static_cast<UINTN>(kLogoCoordinateLimit);
  if (width > kLimit || height > kLimit) return EFI_INVALID_PARAMETER;
  // Bounding the size and position first keeps the sums and negations below far from signed
  // overflow.
  x = fw::Clamp(x, -kLogoCoordinateLimit, kLogoCoordinateLimit);
  y = fw::Clamp(y, -kLogoCoordinateLimit, kLogoCoordinateLimit);
  if (gPlacementOverride.Active) {
    if (placement == kPlaceLeftTop) {
      x = gPlacementOverride.X;
      y = gPlacementOverride.Y;
    }
  }
  INT64 left = x, top = y;
  switch (placement) {
    case kPlaceLeftTop:
      left = x;
      top = y;
      break;
    case kPlaceCentreTop:
      left = (W - w) / 2;
      top = y;
      break;
    case kPlaceRightTop:
      // For the right and bottom placements the coordinate is a margin from that edge: on a
      // 1920-wide screen, a 200-wide picture with x = 10 starts at 1710.
      left = W - w - x;
      top = y;
      break;
    case kPlaceCentreRight:
      left = W - w - x;
      top = (H - h) / 2;
      break;
    case kPlaceRightBottom:
      left = W - w - x;
      top = H - h - y;
      break;
    case kPlaceCentreBottom:
      left = (W - w) / 2;
      top = H - h - y;
      break;
    case kPlaceLeftBottom:
      left = x;
      top = H - h - y;
      break;
    case kPlaceCentreLeft:
      left = x;
      top = (H - h) / 2;
      break;
    case kPlaceCentre:
      left = (W - w) / 2;
      if (w <= W * 40 / 100 && h <= H * 40 / 100)
        top = H * 382 / 1000 - h / 2;
      else
        top = (H - h) / 2;
      // Here the override shifts the computed position, whereas for the left-top placement it
      // replaces the coordinates.
      if (gPlacementOverride.Active) {
        left += gPlacementOverride.X;
        top += gPlacementOverride.Y;
      }
      break;
    default:
      left = x;
      top = y;
      break;
  }
  // An outside override of the drawn size never reaches past the picture.
  INT64 drawWidth = w, drawHeight = h;
  if (gPlacementOverride.Active) {
    if (gPlacementOverride.Width) drawWidth = fw::Min<INT64>(gPlacementOverride.Width, w);
    if (gPlacementOverride.Height) drawHeight = fw::Min<INT64>(gPlacementOverride.Height, h);
  }
  // Parts left of or above the screen are skipped in the source: left = -30 with width 200 becomes
  // source column 30, width 170 and left 0.
  INT64 sourceX = 0, sourceY = 0;
  if (left < 0) {
    sourceX = -left;
    drawWidth -= sourceX;
    left = 0;
  }
  if (top < 0) {
    sourceY = -top;
    drawHeight -= sourceY;
    top = 0;
  }
  drawWidth = fw::Min(drawWidth, W - left);
  drawHeight = fw::Min(drawHeight, H - top);
  // A picture wholly off the screen counts as success and does not enlarge the logo box.
  if (drawWidth <= 0 || drawHeight <= 0) return EFI_SUCCESS;
  // The row length is that of the full source picture, not the clipped width; otherwise each row
  // after the first would start at the wrong pixel.
  EFI_STATUS status =
      gop->Blt(gop, const_cast<Pixel*>(pixels), EfiBltBufferToVideo, static_cast<UINTN>(sourceX),
               static_cast<UINTN>(sourceY), static_cast<UINTN>(left), static_cast<UINTN>(top),
               static_cast<UINTN>(drawWidth), static_cast<UINTN>(drawHeight), rowLength * sizeof(Pixel));
  // The clipped rectangle is recorded, so the box covers visible pixels and can be read back from
  // the screen.
  if (gLogoDrawCount) AddToLogoBox(left, top, drawWidth, drawHeight);
  return status;
}

EFI_STATUS DrawLogoImage(const VOID* image, UINTN size, UINTN placement, UINTN x, UINTN y, BOOLEAN fit, UINTN* width,
                         UINTN* height) {
  if (width) *width = 0;
  if (height) *height = 0;
  SelectGraphicsOutput();
  UINTN W = 0, H = 0;
  if (EFI_ERROR(Resolution(Gop(), &W, &H))) return EFI_UNSUPPORTED;
  if (!image || size < 2) return EFI_UNSUPPORTED;
  const auto* bytes = static_cast<const UINT8*>(image);
  Pixel* pixels = nullptr;
  UINTN pixelBytes = 0, h = 0, w = 0;
  EFI_STATUS status;
  if (bytes[0] == 'B' && bytes[1] == 'M')
    status = gfx::DecodeBmp(image, size, &pixels, &pixelBytes, &h, &w);
  else if (bytes[0] == 0xFF && bytes[1] == 0xD8)
    status = gfx::DecodeJpeg(image, size, &pixels, &pixelBytes, &h, &w);
  else
    return EFI_UNSUPPORTED;
  if (EFI_ERROR(status)) return status;
  // The caller gets the decoded size, even when a scaled copy is drawn below.
  if (width) *width = w;
  if (height) *height = h;

  if (fit && (w > W || h > H) && !gScaledLogoMode) {
    UINTN mw = w, mh = h;
    SetNearestGopMode(&mw, &mh);
    // The mode may have changed, so the resolution is read again before it is recorded and used
    // for the size checks.
    Resolution(Gop(), &W, &H);
  }
  RecordBootGraphicsMode(static_cast<UINT32>(W), static_cast<UINT32>(H));

  const Pixel* drawn = pixels;
  Pixel* scaled = nullptr;
  UINTN dw = w, dh = h;
  // Coordinates come from outside (OEM badges): held far off the screen
  // before the placement's signed arithmetic.
  const INT64 left = static_cast<INT64>(fw::Min<UINTN>(x, static_cast<UINTN>(kLogoCoordinateLimit)));
  INT64 top = static_cast<INT64>(fw::Min<UINTN>(y, static_cast<UINTN>(kLogoCoordinateLimit)));
  if (gLogoDrawCount && gScaledLogoMode) {
    UINT64 boxWidth = static_cast<UINT64>(W) * 4 / 10, boxHeight = static_cast<UINT64>(H) * 4 / 10;
    UINT64 sw, sh;
    // Cross-multiplying compares the two aspect ratios without fractions. At 1920x1080 the box is
    // 768x432; for an 800x600 picture 345600 < 460800, so height is the limit and the result is
    // 576x432. Smaller pictures are enlarged by the same rule.
    if (static_cast<UINT64>(w) * boxHeight < static_cast<UINT64>(h) * boxWidth) {
      sh = boxHeight;
      sw = static_cast<UINT64>(H) * w * 4 / 10 / h;
    } else {
      sw = boxWidth;
      sh = static_cast<UINT64>(W) * h * 4 / 10 / w;
    }
    // A very thin picture can round down to 0 in one direction, so at least one pixel is kept.
    sw = fw::Max<UINT64>(sw, 1);
    sh = fw::Max<UINT64>(sh, 1);
    scaled = AllocateBltPixels(static_cast<UINTN>(sw), static_cast<UINTN>(sh));
    // Without memory for the scaled copy, the picture is drawn at its own size and clipped to the
    // screen.
    if (scaled) {
      gfx::ScaleImageBilinear(reinterpret_cast<const UINT32*>(pixels), w, h, reinterpret_cast<UINT32*>(scaled),
                              static_cast<UINTN>(sw), static_cast<UINTN>(sh));
      drawn = scaled;
      dw = static_cast<UINTN>(sw);
      dh = static_cast<UINTN>(sh);
      // The caller's y is replaced so that the scaled picture's middle sits 38.2% down: a height
      // of 432 on a 1080-line screen gives 412 - 216 = 196.
      if (placement == kPlaceCentreTop) top = static_cast<INT64>(H) * 382 / 1000 - static_cast<INT64>(dh / 2);
    }
  } else if (w > W || h > H) {
    fw::PoolFree(pixels);
    return EFI_SUCCESS;  // larger than the screen: not drawn
  }
  status = DrawImageAtPlacement(drawn, placement, dw, dh, left, top, dw);
  fw::PoolFree(scaled);
  fw::PoolFree(pixels);
  return status;
}

// ---------------------------------------------------------------------------
// The small logo of the text POST screen

EFI_STATUS DrawSmallPostLogo(UINTN* heightInPixels) {
  if (heightInPixels) *heightInPixels = 0;
  SelectGraphicsOutput();
  UINTN W = 0, H = 0;
  if (EFI_ERROR(Resolution(Gop(), &W, &H))) return EFI_UNSUPPORTED;
  VOID* picture = nullptr;
  UINTN size = 0;
  EFI_STATUS status = ReadFirmwarePicture(&kSmallPostLogoFile, &picture, &size);
  if (EFI_ERROR(status)) return status;
  // The top left corner of the text area, text cells being 8 x 19 pixels.
  UINTN areaWidth = gScreenColumns * kTextCellWidth, areaHeight = gScreenRows * kTextCellHeight;
  // An 80x25 text area takes 640x475 pixels, so on an 800x600 screen the corner is at (80, 62). A
  // text area larger than the screen starts at 0, which avoids an unsigned underflow.
  UINTN x = W > areaWidth ? (W - areaWidth) / 2 : 0;
  UINTN y = H > areaHeight ? (H - areaHeight) / 2 : 0;
  UINTN w = 0, h = 0;
  status = DrawLogoImage(picture, size, kPlaceLeftTop, x, y, FALSE, &w, &h);
  fw::PoolFree(picture);
  if (!EFI_ERROR(status) && heightInPixels) *heightInPixels = h;
  return status;
}

}  // namespace engine
