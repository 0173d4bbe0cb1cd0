/*
 * Measures text by adding up system-font glyph widths, remembered in a table that is created on
 * first use, and draws text into a bitmap sized from that measurement. Rendering therefore depends
 * on GetStringWidth and converts its 1/19 columns back into pixels.
 */
#include "engine/core/glyphs.h"

#include "base/pool.h"
#include "engine/core/strings.h"
#include "engine/core/util_services.h"

namespace engine {

namespace {

constexpr UINTN kGlyphCodes = 0x10000;
constexpr UINTN kGlyphHeight = 19;

UINT8* gGlyphWidths;  // one byte per UTF-16 code, 0 = not looked up yet

// The font protocol for width look-ups, located when it is not known yet.
EFI_HII_FONT_PROTOCOL* Font() {
  if (!gHiiFont) LocateProtocolAs(kEfiHiiFontProtocolGuid, &gHiiFont);
  return gHiiFont;
}

void FreeImage(EFI_IMAGE_OUTPUT* image) {
  if (!image) return;
  fw::PoolFree(image->Image.Bitmap);
  fw::PoolFree(image);
}

UINT8* GlyphWidths() {
  // If this allocation fails, measuring still works but looks up every character, and the next
  // call tries again.
  if (!gGlyphWidths) gGlyphWidths = static_cast<UINT8*>(fw::PoolAllocZero(kGlyphCodes));
  return gGlyphWidths;
}

// The width in pixels of a glyph of the system font, 0 when the font
// cannot tell. *unknown is set for a character without a glyph.
EFI_STATUS LookUpGlyphWidth(CHAR16 c, UINT8* width, bool* unknown) {
  *width = 0;
  *unknown = false;
  EFI_HII_FONT_PROTOCOL* font = Font();
  if (!font) return EFI_NOT_FOUND;
  EFI_IMAGE_OUTPUT* glyph = nullptr;
  EFI_STATUS status = font->GetGlyph(font, c, nullptr, &glyph, nullptr);
  // This status is a warning, which EFI_ERROR does not catch, so it is tested first; otherwise the
  // width of the replacement image would be taken.
  if (status == EFI_WARN_UNKNOWN_GLYPH) {
    *unknown = true;
    status = EFI_SUCCESS;
  } else if (!EFI_ERROR(status) && glyph) {
    *width = static_cast<UINT8>(glyph->Width & 0xFF);
  }
  FreeImage(glyph);
  return status;
}

}  // namespace

void FreeStringWidthTable() { fw::PoolFreeAndNull(gGlyphWidths); }

UINTN GetStringWidth(const CHAR16* text) {
  if (!text) return 0;
  UINT8* table = GlyphWidths();
  UINTN pixels = 0;
  for (const CHAR16* p = text; *p; ++p) {
    UINT8 width = table ? table[*p] : 0;
    // Zero doubles as "not looked up", so a glyph that really is 0 pixels wide is looked up each
    // time.
    if (width == 0) {
      bool unknown = false;
      // A font error ends the measuring, and the width summed so far is still returned.
      if (EFI_ERROR(LookUpGlyphWidth(*p, &width, &unknown))) break;
      if (unknown) {
        // A character without a glyph measures as a blank.
        width = table ? table[u' '] : 0;
        // The call resets unknown, so the test after it concerns the blank itself.
        if (width == 0 && (EFI_ERROR(LookUpGlyphWidth(u' ', &width, &unknown)) || unknown)) break;
        if (table) table[u' '] = width;
      }
      if (table) table[*p] = width;
    }
    pixels += width;
  }
  // Partial columns are dropped: 50 pixels give 6 columns, returned as 114.
  return pixels / 8 * 19;
}

EFI_STATUS RenderStringToBitmap(const CHAR16* text, EFI_GRAPHICS_OUTPUT_BLT_PIXEL foreground,
                                EFI_GRAPHICS_OUTPUT_BLT_PIXEL background, UINTN* width,
                                EFI_GRAPHICS_OUTPUT_BLT_PIXEL** pixels, UINTN* rowLength) {
  if (!text || !width || !pixels || !rowLength) return EFI_INVALID_PARAMETER;
  *pixels = nullptr;
  *width = *rowLength = 0;
  EFI_STATUS status = LocateHiiProtocols();
  if (EFI_ERROR(status)) return status;
  // Always a multiple of 8: 114 becomes 6 columns and 48 pixels, and the clip flag cuts off
  // anything drawn beyond that.
  UINTN lineWidth = GetStringWidth(text) / 19 * 8;
  if (lineWidth == 0) return EFI_INVALID_PARAMETER;
  // The image width field has only 16 bits.
  if (lineWidth > 0xFFFF) return EFI_UNSUPPORTED;
  auto* bitmap = static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL*>(
      fw::PoolAllocZero(lineWidth * kGlyphHeight * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL)));
  if (!bitmap) return EFI_OUT_OF_RESOURCES;
  EFI_IMAGE_OUTPUT image{};
  image.Width = static_cast<UINT16>(lineWidth);
  image.Height = kGlyphHeight;
  image.Image.Bitmap = bitmap;
  // Passing an existing image makes StringToImage draw into this bitmap instead of allocating its
  // own.
  EFI_IMAGE_OUTPUT* target = &image;
  EFI_FONT_DISPLAY_INFO info{};
  info.ForegroundColor = foreground;
  info.BackgroundColor = background;
  // Font, size and style come from the system; the colours are not in the mask, so the two set
  // above apply.
  info.FontInfoMask = EFI_FONT_INFO_SYS_FONT | EFI_FONT_INFO_SYS_SIZE | EFI_FONT_INFO_SYS_STYLE;
  status = gHiiFont->StringToImage(gHiiFont, EFI_HII_OUT_FLAG_CLIP | EFI_HII_IGNORE_LINE_BREAK,
                                   const_cast<CHAR16*>(text), &info, &target, 0, 0, nullptr, nullptr, nullptr);
  if (EFI_ERROR(status)) {
    fw::PoolFree(bitmap);
    return status;
  }
  *pixels = bitmap;
  *width = lineWidth;
  *rowLength = lineWidth;
  return status;
}

}  // namespace engine
