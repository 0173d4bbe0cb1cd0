// The picture side of the POST screen: drawing a decoded logo at one of
// the nine badging placements (optionally scaled into 4/10 of the
// screen), choosing a graphics mode near a size, capturing and restoring
// the whole screen, the quiet-boot progress bar, the BMP capture of the
// logo area and the boot graphics resource table (BGRT) that publishes it
// to the operating system, the version line of the sign-on, and the small
// logo of the text POST screen.
//
// Pictures come from firmware volumes and other drivers: decoding checks
// them (bmp_decode.h, jpeg_decode.h), and every size computed from them
// here is overflow-checked.
#pragma once

#include "uefi/uefi.h"
#include "uefi/protocols/graphics_output.h"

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

// The current mode's resolution; EFI_NOT_READY without a graphics output.
EFI_STATUS GetScreenResolution(UINTN* width, UINTN* height);

// Sets the graphics mode with the smallest |width difference| + |height
// difference| among the modes QueryMode reports (the later mode wins a
// tie; a mode that is already set is not set again). In: the size wanted;
// out: the size chosen. EFI_NOT_READY without a graphics output,
// EFI_NOT_FOUND when no mode answers.
EFI_STATUS SetNearestGopMode(UINTN* width, UINTN* height);

// Decodes a BMP ("BM") or JPEG (FF D8) picture and draws it (see
// logo.cpp); *width and *height receive the decoded size. EFI_UNSUPPORTED
// without a graphics output or for another format; the decoder's failure;
// success when drawn or when skipped for being larger than the screen.
EFI_STATUS DrawLogoImage(const VOID* image, UINTN size, UINTN placement, UINTN x, UINTN y, BOOLEAN fit,
                         UINTN* width, UINTN* height);

// Blits width x height pixels (rows of rowLength pixels) at a placement,
// clipped to the screen; returns the Blt status (success when nothing of
// it is on the screen).
EFI_STATUS DrawImageAtPlacement(const EFI_GRAPHICS_OUTPUT_BLT_PIXEL* pixels, UINTN placement, UINTN width,
                                UINTN height, INT64 x, INT64 y, UINTN rowLength);

// While the quiet-boot logo is up and a graphics output exists: a pool
// copy of the whole screen and its size; else null.
EFI_GRAPHICS_OUTPUT_BLT_PIXEL* CaptureGraphicsScreen(UINTN* width, UINTN* height);
// Puts a captured screen back (console control to graphics, the mode of
// that size) and frees the buffer; then, when there is a console output
// and the logo is gone or there is no graphics output, redraws the text
// POST screen.
void RestoreGraphicsScreen(EFI_GRAPHICS_OUTPUT_BLT_PIXEL* buffer, UINTN width, UINTN height);

// One rectangle filled with a pixel, only while the quiet-boot logo is up.
void FillScreenRect(UINTN x, UINTN y, UINTN width, UINTN height, EFI_GRAPHICS_OUTPUT_BLT_PIXEL pixel);

// The BMP of the logo bounding box: 24-bit rows bottom-up, each padded to
// 4 bytes, in a zeroed pool buffer of at least 4 MiB. Null without a
// graphics output, for an empty box or when memory runs out.
VOID* CaptureLogoAreaAsBmp(UINTN* size);

// The 56-byte BGRT for an image at (x, y), its status bit 0 (displayed)
// from `displayed`, checksummed; a pool block. Null when memory runs out.
UINT8* BuildBgrtTable(UINT64 imageAddress, UINT32 x, UINT32 y, BOOLEAN displayed);
// Builds the BGRT and installs it through the ACPI Table protocol; the
// table and the image (a pool block the engine then owns) replace the
// previous ones, which are uninstalled and freed. Without the protocol,
// or when installing fails, the image is freed and the status returned.
EFI_STATUS InstallBgrtTable(VOID* image, UINT32 x, UINT32 y, BOOLEAN displayed);


// The firmware version from record 18: major, minor, build and year, each
// run of decimal digits read as hexadecimal digits so that "%x"
// conversions print it unchanged. The service's status, EFI_NOT_FOUND for
// a record shorter than 14 characters or one whose digit positions hold
// other characters.
struct FirmwareVersion {
  UINT32 Major, Minor, Build, Year;
};
EFI_STATUS ReadFirmwareVersion(FirmwareVersion* version);
// A new pool text: the format (four conversions: major, minor, build,
// year) filled from record 18, or from the built-in 1, 0x05, 0x0300 and
// 0x2019 when the record cannot be had.
CHAR16* FormatFirmwareVersion(const CHAR16* format);

// The one routine that fills the sign-on strings: for every language of
// the engine's language list, engine string 4 (the version line) from
// FormatFirmwareVersion and string 3 (the title line) with the year,
// each formatted from its text in the driver's own package and stored
// back in that language. Running it again gives the same strings.
void UpdateVersionStrings();

// The Legacy BIOS protocol, located once and remembered; the failure is
// returned each time (nothing is remembered then).
EFI_STATUS LocateLegacyBios(VOID** legacyBios);

// The raw section of a firmware file found in any firmware volume (a new
// pool buffer the caller frees).
EFI_STATUS ReadFirmwarePicture(const EFI_GUID* file, VOID** data, UINTN* size);

// Draws the small logo at the top left of the text area (the text POST
// screen's logo drawer, see post_window.h).
EFI_STATUS DrawSmallPostLogo(UINTN* heightInPixels);

// Forgets the state of an earlier boot or test machine.
void ResetLogoState();

}  // namespace engine
