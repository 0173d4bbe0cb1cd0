// The image cache: every picture a view shows, decoded once into an
// ARGB8888 bitmap and shared by all the views that show it.
//
// Pictures are named by a URL or file path (file port), by a numeric id of
// the board's image provider, by the GUID of a firmware-volume file, or
// handed over as raw pixels under a 16-byte key. A failed load returns the
// placeholder (decoded once from "file://invalid.png"; null when that
// failed too) and is not remembered, so the next request tries again.
//
// Each entry's Bitmap object lives as long as the cache (for the life of
// the image): a pointer the cache returns never dangles. Pixel keys have a
// table of their own, apart from firmware-file GUIDs; a new GetFromPixels
// under a key gives the same Bitmap object new pixels, and the old pixels
// are freed once no copy of the bitmap (a view's, a canvas's) still holds
// them.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "gfx/bitmap/bitmap.h"
#include "uefi/types.h"

namespace gui {

// Strips of the image provider: ids 2385-2414 are frames of the first,
// 2415-2444 of the second.
inline constexpr uint32_t kFirstStripId = 2385;
inline constexpr uint32_t kSecondStripId = 2415;
inline constexpr uint32_t kStripEndId = 2445;

class CImageCache;
struct ImageTable;

// The cache, made on first use.
CImageCache* GetImageCache();

class CImageCache {
 public:
  gfx::Bitmap* GetByUrl(const char* url);
  // The low 16 bits of id not 0: the provider's picture `id` (its table is
  // keyed by the 16-bit id alone); 0: the firmware file `guid`.
  gfx::Bitmap* GetByRef(const EFI_GUID* guid, uint32_t id);
  // A copy of the caller's pixels (rows of width x 4 bytes, premultiplied
  // ARGB; min(size, width x height x 4) bytes are copied, the rest stays
  // transparent) under `key`. The placeholder for no pixels, no size or a
  // size outside 1-32767.
  gfx::Bitmap* GetFromPixels(const uint8_t key[16], const void* pixels, size_t size, int32_t width, int32_t height);
  gfx::Bitmap* Placeholder() const { return placeholder_; }

 private:
  friend CImageCache* GetImageCache();
  gfx::Bitmap* placeholder_;
  ImageTable* byUrl_;
  ImageTable* byId_;
  ImageTable* byFile_;
  ImageTable* byPixels_;
};

// The loaders (false when nothing could be decoded; `out` is then reset).
bool DecodeImageFromUrl(const char* url, gfx::Bitmap* out);
bool DecodeImageFromFvFile(const EFI_GUID* guid, gfx::Bitmap* out);
bool DecodeImageById(const EFI_GUID* guid, uint32_t id, gfx::Bitmap* out);

}  // namespace gui
