// The logos of the POST screen: a decoded picture drawn at one of the
// nine badging placements (optionally scaled into 4/10 of the screen),
// the bounding box of what was drawn, and the small logo of the text POST
// screen.
//
// Pictures come from firmware volumes and other drivers: decoding checks
// them (bmp_decode.h, jpeg_decode.h), and every size computed from them
// here is overflow-checked.
#pragma once

#include "engine/core/consoles.h"
#include "uefi/protocols/graphics_output.h"
#include "uefi/uefi.h"

namespace engine {

// The pictures the engine reads by firmware-file GUID (raw sections).

// Placements (the badging display attributes).
enum LogoPlacement : UINTN {
  kPlaceLeftTop = 0,
  kPlaceCentreTop = 1,
  kPlaceRightTop = 2,
  kPlaceCentreRight = 3,
  kPlaceRightBottom = 4,
  kPlaceCentreBottom = 5,
  kPlaceLeftBottom = 6,
  kPlaceCentreLeft = 7,
  kPlaceCentre = 8,
  kPlaceCustom = 9,
};

// The logo is drawn scaled into 4/10 of the screen during a logo pass (1
// at load; the large-screen prompt members clear it).
extern UINT8 gScaledLogoMode;
// Not 0 during a logo pass: every picture drawn widens the bounding box
// and counts here.
extern UINT8 gLogoDrawCount;
struct LogoBox {
  INT64 Left, Top, Right, Bottom;
};
extern LogoBox gLogoBoundingBox;
// The graphics mode in force when the last logo was drawn is recorded for
// the launcher of boot options, which goes back to it before a boot
// (RecordBootGraphicsMode).
// Set only by outside components: with Active, placement 0 uses the
// offsets, placement 8 adds them to the centred position, and a nonzero
// width or height replaces the drawn size (held to the picture's).
struct PlacementOverride {
  UINT8 Active;
  UINT16 X, Y, Width, Height;
};
extern PlacementOverride gPlacementOverride;

// Starts a logo pass: an empty bounding box, LogoDrawCount 1.
void BeginLogoPass();
// Ends it: LogoDrawCount 0.
void EndLogoPass();
// Widens the box by a rectangle (the first of a pass sets it) and counts
// it.
void AddToLogoBox(INT64 x, INT64 y, INT64 width, INT64 height);
// The box as x, y, width, height (0s when empty).
void GetLogoBox(UINTN* x, UINTN* y, UINTN* width, UINTN* height);

// Decodes a BMP ("BM") or JPEG (FF D8) picture and draws it (see
// logo.cpp); *width and *height receive the decoded size. EFI_UNSUPPORTED
// without a graphics output or for another format; the decoder's failure;
// success when drawn or when skipped for being larger than the screen.
EFI_STATUS DrawLogoImage(const VOID* image, UINTN size, UINTN placement, UINTN x, UINTN y, BOOLEAN fit, UINTN* width,
                         UINTN* height);

// Offsets further out than this are off every screen: outside values are
// held to it, so that the placements' signed arithmetic cannot overflow.
inline constexpr INT64 kLogoCoordinateLimit = INT64(1) << 32;

// Blits width x height pixels (rows of rowLength pixels) at a placement,
// clipped to the screen; returns the Blt status (success when nothing of
// it is on the screen; EFI_INVALID_PARAMETER for a size beyond
// kLogoCoordinateLimit). x and y are held to +-kLogoCoordinateLimit.
EFI_STATUS DrawImageAtPlacement(const EFI_GRAPHICS_OUTPUT_BLT_PIXEL* pixels, UINTN placement, UINTN width, UINTN height,
                                INT64 x, INT64 y, UINTN rowLength);

// Draws the small logo at the top left of the text area (the text POST
// screen's logo drawer, see post_window.h).
EFI_STATUS DrawSmallPostLogo(UINTN* heightInPixels);

}  // namespace engine
