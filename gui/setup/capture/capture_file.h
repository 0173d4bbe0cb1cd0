// A screen capture as a file: the pixels of the screen copied at F12,
// written to a volume as a 32-bit BMP (54-byte header, no palette, rows
// bottom-up, each pixel four bytes blue, green, red, reserved) under a
// name made of the volume's plain name and the real-time clock,
// "fsN:\YYMMDDhhmmss.BMP".
#pragma once

#include "gfx/bitmap/bitmap.h"
#include "uefi/protocols/simple_file_system.h"
#include "uefi/uefi.h"

namespace gui {

// The screen's pixels: `height` rows of `width` pixels, `rowBytes` apart,
// each pixel a word in the Graphics Output protocol's blit order (the
// window manager's back buffer). The copy owns its pixels.
struct ScreenPixels {
  UINT32* pixels;
  UINT32 width;
  UINT32 height;
  UINTN rowBytes;
};

inline constexpr UINTN kBmpHeaderBytes = 54;
// The name's characters at most, the terminator included.
inline constexpr UINTN kCaptureNameChars = 100;

// Copies the bitmap's pixels into `to` (freeing what it held first).
// False, with `to` empty, for a bitmap without pixels or out of memory.
bool CopyScreenPixels(const gfx::Bitmap& from, ScreenPixels* to);
void FreeScreenPixels(ScreenPixels* pixels);

// The file's size: the header and width x height x 4 pixel bytes; 0 for
// no pixels or a size the header's 32-bit fields cannot state.
UINT64 BmpFileBytes(const ScreenPixels& screen);
// Writes the whole file (BmpFileBytes of it) into `out`: the header, then
// the last screen row first, width pixels from each row.
void EncodeBmp(const ScreenPixels& screen, UINT8* out);

// Writes the capture as the file's whole content (a longer file there
// before keeps nothing after it) and flushes it. EFI_SUCCESS only when
// every byte was written and the flush succeeded; otherwise the failing
// step's status (EFI_VOLUME_FULL when fewer bytes were written,
// EFI_OUT_OF_RESOURCES without memory for the file's bytes,
// EFI_INVALID_PARAMETER without pixels or file). The file stays open.
EFI_STATUS WriteBmpFile(EFI_FILE_PROTOCOL* file, const ScreenPixels& screen);

// `volumeName` ("fs2:\") followed by the time's two-digit year (the year
// modulo 100), month, day, hour, minute and second and ".BMP", into `out`
// (`capacity` characters): only digits after the volume, so the name is
// a valid FAT file name whatever the clock says (a field past 99 keeps
// its last two digits). False when the name does not fit.
bool CaptureFileName(const CHAR16* volumeName, const EFI_TIME& time, CHAR16* out, UINTN capacity);
// The part of the name after the volume's backslash ("231231235958.BMP").
const CHAR16* CaptureLeafName(const CHAR16* path);

}  // namespace gui
