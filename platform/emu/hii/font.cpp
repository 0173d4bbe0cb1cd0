// The HII Font protocol of the emulated board: the system font (a simple
// font package of 8 x 19 and 16 x 19 glyphs, generated at build time) drawn
// into bitmaps.
#include <algorithm>
#include <cstring>

#include "platform/emu/hii/hii.h"

namespace emu::hii {

namespace {

// Layout, drawing, image height and the reported font size all use this one value, so changing it
// affects them together.
constexpr int kCellHeight = EFI_GLYPH_HEIGHT;
constexpr UINTN kBaseline = 16;  // rows from the top of the cell to the baseline
// WantsSystemFont compares this name exactly, case included. GetFontInfo copies it by sizeof,
// which takes the terminator along.
const char16_t kSystemFontName[] = u"fwsetup system";
constexpr EFI_GRAPHICS_OUTPUT_BLT_PIXEL kDefaultFore = {0xFF, 0xFF, 0xFF, 0};
constexpr EFI_GRAPHICS_OUTPUT_BLT_PIXEL kDefaultBack = {0x00, 0x00, 0x00, 0};

// The current machine must already have its Hii when a protocol function runs, because the pointer
// from Find is dereferenced directly.
Hii& H() { return *Find(Machine::Current()); }

// A glyph in a simple font package of another driver: not necessarily
// sorted, so searched in order.
bool FindGlyphAnyOrder(const std::vector<uint8_t>& font, char16_t c, Glyph* out) {
  if (font.size() < sizeof(EFI_HII_SIMPLE_FONT_PACKAGE_HDR)) return false;
  uint16_t narrow, wide;
  // The two glyph counts follow the 4-byte package header. They are copied out because the byte
  // buffer promises no alignment.
  std::memcpy(&narrow, font.data() + 4, 2);
  std::memcpy(&wide, font.data() + 6, 2);
  size_t at = sizeof(EFI_HII_SIMPLE_FONT_PACKAGE_HDR);
  // Both arrays are checked against the package size once, here, so the loops below can read
  // glyphs without a bounds check of their own.
  if (at + size_t(narrow) * sizeof(EFI_NARROW_GLYPH) + size_t(wide) * sizeof(EFI_WIDE_GLYPH) > font.size())
    return false;
  for (uint16_t i = 0; i < narrow; ++i, at += sizeof(EFI_NARROW_GLYPH)) {
    // The returned Glyph points into these bytes rather than copying them, so it is good only
    // while the package stays in place.
    const uint8_t* g = font.data() + at;
    // The character is stored low byte first: U+20AC is found as AC 20.
    if (g[0] == (c & 0xFF) && g[1] == (c >> 8)) {
      *out = Glyph{false, g[2], g + 3, nullptr};
      return true;
    }
  }
  // The first loop has left `at` just past the narrow array, which is where the wide glyphs begin.
  for (uint16_t i = 0; i < wide; ++i, at += sizeof(EFI_WIDE_GLYPH)) {
    const uint8_t* g = font.data() + at;
    if (g[0] == (c & 0xFF) && g[1] == (c >> 8)) {
      *out = Glyph{true, g[2], g + 3, g + 3 + EFI_GLYPH_HEIGHT};
      return true;
    }
  }
  return false;
}

// The system font first, then the simple fonts other drivers added.
bool LookupGlyph(Hii& h, char16_t c, Glyph* out) {
  if (FindGlyph(h.SystemFont(), c, out)) return true;
  for (EFI_HII_HANDLE handle : h.Handles()) {
    // The system font was already searched above by binary search, so its list is passed over
    // here.
    if (handle == h.systemFontHandle) continue;
    PackageList* l = h.Lookup(handle);
    for (auto& p : l->packages)
      if (p->live && p->type() == EFI_HII_PACKAGE_SIMPLE_FONTS && FindGlyphAnyOrder(p->bytes(), c, out)) return true;
  }
  return false;
}

// CR followed by LF counts as two characters here; LayOut joins the pair into one break.
bool IsLineBreak(char16_t c) { return c == 0x0A || c == 0x0D || c == 0x2028 || c == 0x2029; }

void Colours(const EFI_FONT_DISPLAY_INFO* info, EFI_GRAPHICS_OUTPUT_BLT_PIXEL* fore,
             EFI_GRAPHICS_OUTPUT_BLT_PIXEL* back) {
  *fore = kDefaultFore;
  *back = kDefaultBack;
  if (!info) return;
  // A set mask bit keeps the system colour. A mask of zero therefore takes both colours from the
  // caller.
  if (!(info->FontInfoMask & EFI_FONT_INFO_SYS_FORE_COLOR)) *fore = info->ForegroundColor;
  if (!(info->FontInfoMask & EFI_FONT_INFO_SYS_BACK_COLOR)) *back = info->BackgroundColor;
}

// Whether the display info asks for a font we have: the system font, any
// font, or ours by name and size.
bool WantsSystemFont(const EFI_FONT_DISPLAY_INFO* info) {
  if (!info) return true;
  EFI_FONT_INFO_MASK m = info->FontInfoMask;
  bool nameOk = (m & (EFI_FONT_INFO_SYS_FONT | EFI_FONT_INFO_ANY_FONT)) != 0;
  if (!nameOk) {
    // The copy stops at 64 characters, which bounds the read of an unterminated name. An empty
    // name is accepted as no preference.
    std::u16string name;
    for (size_t i = 0; i < 64 && info->FontInfo.FontName[i]; ++i) name += info->FontInfo.FontName[i];
    nameOk = name.empty() || name == kSystemFontName;
  }
  // A resize or restyle request is accepted without any scaling or restyling: the glyphs stay 19
  // rows high and GetFontInfo reports that size.
  bool sizeOk = (m & (EFI_FONT_INFO_SYS_SIZE | EFI_FONT_INFO_ANY_SIZE | EFI_FONT_INFO_RESIZE)) ||
                info->FontInfo.FontSize == 0 || info->FontInfo.FontSize == kCellHeight;
  bool styleOk = (m & (EFI_FONT_INFO_SYS_STYLE | EFI_FONT_INFO_ANY_STYLE | EFI_FONT_INFO_RESTYLE)) ||
                 info->FontInfo.FontStyle == EFI_HII_FONT_STYLE_NORMAL;
  return nameOk && sizeOk && styleOk;
}

struct Placed {
  // StringToImageImpl uses this to write the glyph's position into the caller's column array.
  size_t index;  // in the string
  Glyph glyph;
  UINTN x, y;  // top-left in the image
};

struct Layout {
  std::vector<Placed> glyphs;
  std::vector<EFI_HII_ROW_INFO> rows;
  // The rightmost x reached by any row, counted from the image's left edge and so including
  // originX. An image allocated with this width has room for the indent.
  UINTN width = 0;
};

// Lays the text out in lines of one cell height. `maxWidth` 0: no wrapping.
Layout LayOut(Hii& h, const char16_t* s, size_t n, EFI_HII_OUT_FLAGS flags, UINTN originX, UINTN originY,
              UINTN maxWidth) {
  Layout out;
  // lastX remembers where the latest spacing glyph began, for the non-spacing glyphs drawn over
  // it.
  UINTN x = originX, y = originY, lastX = originX;
  size_t rowStart = 0;
  // Closes the current row; endIndex is exclusive. From origin 0 with narrow glyphs, "AB", LF, "C"
  // gives a row 0 to 2 of width 16 and a row 3 to 4 of width 8. The width must be taken before x
  // is reset.
  auto endRow = [&](size_t endIndex) {
    EFI_HII_ROW_INFO r{rowStart, endIndex, kCellHeight, x - originX, kBaseline};
    out.rows.push_back(r);
    out.width = std::max(out.width, x);
    x = originX;
    y += kCellHeight;
  };
  for (size_t i = 0; i < n; ++i) {
    char16_t c = s[i];
    if (IsLineBreak(c)) {
      // An ignored break takes no space, and its index stays inside the current row.
      if (flags & EFI_HII_IGNORE_LINE_BREAK) continue;
      endRow(i);
      // CR LF ends one row, not two: the row stops at the CR and the next one starts after the LF.
      if (c == 0x0D && i + 1 < n && s[i + 1] == 0x0A) ++i;
      rowStart = i + 1;
      continue;
    }
    Glyph g;
    if (!LookupGlyph(h, c, &g)) {
      if (flags & EFI_HII_IGNORE_IF_NO_GLYPH) continue;
      // A missing glyph is replaced by U+FFFD, or else by a space. With neither available the
      // character is left out.
      if (!LookupGlyph(h, 0xFFFD, &g) && !LookupGlyph(h, u' ', &g)) continue;
    }
    UINTN w = g.wide ? 16 : 8;
    // A non-spacing glyph is placed at lastX and does not advance x, so it adds nothing to the row
    // width and never causes a wrap.
    if (g.attributes & EFI_GLYPH_NON_SPACING) {
      out.glyphs.push_back({i, g, lastX, y});
      continue;
    }
    // Wrapping is by glyph, not by word. With a width of 20 and origin 0, two narrow glyphs reach
    // 16 and the third, needing 24, starts a new row. The test x > originX keeps a glyph wider
    // than the image from leaving an empty row before it.
    if ((flags & EFI_HII_OUT_FLAG_WRAP) && maxWidth && x > originX && x + w > maxWidth) {
      endRow(i);
      rowStart = i;
    }
    out.glyphs.push_back({i, g, x, y});
    lastX = x;
    x += w;
  }
  // The last row is closed even when nothing is in it, so an empty string still yields one row, of
  // width 0.
  endRow(n);
  return out;
}

void DrawGlyph(EFI_IMAGE_OUTPUT* img, const Placed& p, EFI_GRAPHICS_OUTPUT_BLT_PIXEL fore,
               EFI_GRAPHICS_OUTPUT_BLT_PIXEL back, bool transparent) {
  int cols = p.glyph.wide ? 2 : 1;
  for (int row = 0; row < kCellHeight; ++row) {
    UINTN py = p.y + UINTN(row);
    // Glyphs are clipped at the bottom and right edges here, whatever flags the caller gave; this
    // is what keeps writes inside the bitmap.
    if (py >= img->Height) break;
    for (int col = 0; col < cols; ++col) {
      uint8_t bits = (col == 0 ? p.glyph.col1 : p.glyph.col2)[row];
      for (int b = 0; b < 8; ++b) {
        UINTN px = p.x + UINTN(col * 8 + b);
        if (px >= img->Width) break;
        // The top bit is the leftmost pixel: 0x81 lights columns 0 and 7 of its byte.
        bool on = bits & (0x80 >> b);
        EFI_GRAPHICS_OUTPUT_BLT_PIXEL* dst = &img->Image.Bitmap[py * img->Width + px];
        // Unlit pixels of a non-spacing glyph are left as they are, or the mark would wipe out the
        // character beneath it.
        if (on)
          *dst = fore;
        else if (!transparent && !(p.glyph.attributes & EFI_GLYPH_NON_SPACING))
          *dst = back;
      }
    }
  }
}

EFI_IMAGE_OUTPUT* AllocImage(Machine& m, UINTN width, UINTN height) {
  // The image header holds 16-bit sizes, so a larger image is refused instead of being cut down to
  // the low bits.
  if (width > 0xFFFF || height > 0xFFFF) return nullptr;
  auto* img = static_cast<EFI_IMAGE_OUTPUT*>(m.pool().Allocate(EfiBootServicesData, sizeof(EFI_IMAGE_OUTPUT)));
  if (!img) return nullptr;
  // At least one pixel is allocated, so an image of width 0, as for an empty string, still gets a
  // bitmap.
  size_t pixels = std::max<size_t>(1, size_t(width) * height);
  auto* bmp = static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL*>(
      m.pool().Allocate(EfiBootServicesData, pixels * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL)));
  if (!bmp) {
    m.pool().Free(img);
    return nullptr;
  }
  // Pixels that no glyph covers, such as the indent or the end of a short row, stay zero.
  std::memset(bmp, 0, pixels * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL));
  img->Width = UINT16(width);
  img->Height = UINT16(height);
  img->Image.Bitmap = bmp;
  return img;
}

EFI_STATUS StringToImageImpl(EFI_HII_OUT_FLAGS flags, const CHAR16* string, const EFI_FONT_DISPLAY_INFO* info,
                             EFI_IMAGE_OUTPUT** blt, UINTN bltX, UINTN bltY, EFI_HII_ROW_INFO** rowInfo,
                             UINTN* rowCount, UINTN* columns) {
  Hii& h = H();
  if (!string || !blt) return EFI_INVALID_PARAMETER;
  // Clean clipping only refines ordinary clipping, so it is rejected without the CLIP flag.
  if ((flags & (EFI_HII_OUT_FLAG_CLIP_CLEAN_X | EFI_HII_OUT_FLAG_CLIP_CLEAN_Y)) && !(flags & EFI_HII_OUT_FLAG_CLIP))
    return EFI_INVALID_PARAMETER;
  if (flags & EFI_HII_DIRECT_TO_SCREEN) return EFI_UNSUPPORTED;  // bitmaps only
  if (rowInfo && !rowCount) return EFI_INVALID_PARAMETER;
  if (!WantsSystemFont(info)) return EFI_NOT_FOUND;
  // The string must end within 0x10000 characters; a longer one is refused before layout.
  size_t n = 0;
  while (n < 0x10000 && string[n]) ++n;
  if (n == 0x10000) return EFI_INVALID_PARAMETER;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL fore, back;
  Colours(info, &fore, &back);
  // A supplied image sets the wrapping limit. With none, the limit is 0, nothing wraps, and the
  // new image takes the width of the text.
  UINTN maxWidth = *blt ? (*blt)->Width : 0;
  Layout lay = LayOut(h, string, n, flags, bltX, bltY, maxWidth);
  bool allocated = false;
  if (!*blt) {
    // Two rows at bltY 5 need 5 + 2 * 19 = 43 pixel rows.
    UINTN height = bltY + lay.rows.size() * kCellHeight;
    EFI_IMAGE_OUTPUT* img = AllocImage(h.machine(), lay.width, height);
    if (!img) return EFI_OUT_OF_RESOURCES;
    *blt = img;
    allocated = true;
  } else if (!(*blt)->Image.Bitmap) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_IMAGE_OUTPUT* img = *blt;
  bool transparent = flags & EFI_HII_OUT_FLAG_TRANSPARENT;
  // Every column starts as all ones and only drawn glyphs overwrite it, so line breaks, missing
  // glyphs and cleanly clipped ones keep that mark.
  if (columns)
    for (size_t i = 0; i < n; ++i) columns[i] = ~UINTN(0);
  for (const Placed& p : lay.glyphs) {
    UINTN w = p.glyph.wide ? 16 : 8;
    // Clean clipping leaves out glyphs that do not fit whole.
    if ((flags & EFI_HII_OUT_FLAG_CLIP_CLEAN_X) && p.x + w > img->Width) continue;
    if ((flags & EFI_HII_OUT_FLAG_CLIP_CLEAN_Y) && p.y + kCellHeight > img->Height) continue;
    DrawGlyph(img, p, fore, back, transparent);
    if (columns) columns[p.index] = p.x;
  }
  if (rowInfo) {
    auto* rows = static_cast<EFI_HII_ROW_INFO*>(
        h.machine().pool().Allocate(EfiBootServicesData, lay.rows.size() * sizeof(EFI_HII_ROW_INFO)));
    if (!rows) {
      // Only an image made by this call is undone. One supplied by the caller stays theirs, with
      // the text already drawn in it.
      if (allocated) {
        h.machine().pool().Free(img->Image.Bitmap);
        h.machine().pool().Free(img);
        *blt = nullptr;
      }
      return EFI_OUT_OF_RESOURCES;
    }
    std::memcpy(rows, lay.rows.data(), lay.rows.size() * sizeof(EFI_HII_ROW_INFO));
    *rowInfo = rows;
    *rowCount = lay.rows.size();
  } else if (rowCount) {
    *rowCount = lay.rows.size();
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI StringToImage(CONST EFI_HII_FONT_PROTOCOL*, EFI_HII_OUT_FLAGS flags, CONST EFI_STRING string,
                                CONST EFI_FONT_DISPLAY_INFO* info, EFI_IMAGE_OUTPUT** blt, UINTN x, UINTN y,
                                EFI_HII_ROW_INFO** rows, UINTN* rowCount, UINTN* columns) {
  return StringToImageImpl(flags, string, info, blt, x, y, rows, rowCount, columns);
}

EFI_STATUS EFIAPI StringIdToImage(CONST EFI_HII_FONT_PROTOCOL*, EFI_HII_OUT_FLAGS flags, EFI_HII_HANDLE list,
                                  EFI_STRING_ID id, CONST CHAR8* language, CONST EFI_FONT_DISPLAY_INFO* info,
                                  EFI_IMAGE_OUTPUT** blt, UINTN x, UINTN y, EFI_HII_ROW_INFO** rows, UINTN* rowCount,
                                  UINTN* columns) {
  Hii& h = H();
  if (!blt) return EFI_INVALID_PARAMETER;
  const CHAR8* lang = language ? language : "en-US";
  UINTN size = 0;
  EFI_STATUS s = h.GetString(lang, list, id, nullptr, &size, nullptr);
  // The first call has no buffer and only asks for the size, so "too small" is the expected
  // answer. Plain success there is reported as not found.
  if (s != EFI_BUFFER_TOO_SMALL) return EFI_ERROR(s) ? s : EFI_NOT_FOUND;
  // The size is in bytes. The extra zeroed element keeps the text terminated: 6 bytes give 4
  // elements.
  std::vector<CHAR16> text(size / 2 + 1);
  s = h.GetString(lang, list, id, text.data(), &size, nullptr);
  if (EFI_ERROR(s)) return s;
  return StringToImageImpl(flags, text.data(), info, blt, x, y, rows, rowCount, columns);
}

EFI_STATUS EFIAPI GetGlyph(CONST EFI_HII_FONT_PROTOCOL*, CHAR16 c, CONST EFI_FONT_DISPLAY_INFO* info,
                           EFI_IMAGE_OUTPUT** blt, UINTN* baseline) {
  Hii& h = H();
  // The glyph always goes into a new image, so the caller must pass a pointer that holds null.
  if (!blt || *blt) return EFI_INVALID_PARAMETER;
  if (!WantsSystemFont(info)) return EFI_NOT_FOUND;
  EFI_STATUS status = EFI_SUCCESS;
  Glyph g;
  if (!LookupGlyph(h, c, &g)) {
    // The warning is returned together with a usable image of the replacement glyph.
    status = EFI_WARN_UNKNOWN_GLYPH;
    if (!LookupGlyph(h, 0xFFFD, &g) && !LookupGlyph(h, u' ', &g)) return EFI_NOT_FOUND;
  }
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL fore, back;
  Colours(info, &fore, &back);
  EFI_IMAGE_OUTPUT* img = AllocImage(h.machine(), g.wide ? 16 : 8, kCellHeight);
  if (!img) return EFI_OUT_OF_RESOURCES;
  // The flag is cleared on a copy so that DrawGlyph paints the background too; the glyph stands
  // alone here, with nothing beneath it to keep.
  Glyph spacing = g;
  spacing.attributes &= uint8_t(~EFI_GLYPH_NON_SPACING);
  DrawGlyph(img, Placed{0, spacing, 0, 0}, fore, back, false);
  *blt = img;
  if (baseline) *baseline = kBaseline;
  return status;
}

EFI_STATUS EFIAPI GetFontInfo(CONST EFI_HII_FONT_PROTOCOL*, EFI_FONT_HANDLE* handle, CONST EFI_FONT_DISPLAY_INFO* in,
                              EFI_FONT_DISPLAY_INFO** out, CONST EFI_STRING string) {
  Hii& h = H();
  // One font only: the system font, found on the first call.
  if (handle && *handle) return EFI_NOT_FOUND;
  if (!WantsSystemFont(in)) return EFI_NOT_FOUND;
  if (string) {
    // One character without a glyph rules the font out. Line breaks need none, as they are never
    // drawn.
    for (size_t i = 0; i < 0x10000 && string[i]; ++i) {
      Glyph g;
      if (!IsLineBreak(string[i]) && !LookupGlyph(h, string[i], &g)) return EFI_NOT_FOUND;
    }
  }
  if (out) {
    // The name is a variable-length tail, so the size is its offset plus the name with its
    // terminator.
    size_t bytes =
        offsetof(EFI_FONT_DISPLAY_INFO, FontInfo) + offsetof(EFI_FONT_INFO, FontName) + sizeof kSystemFontName;
    auto* info = static_cast<EFI_FONT_DISPLAY_INFO*>(h.machine().pool().Allocate(EfiBootServicesData, bytes));
    if (!info) return EFI_OUT_OF_RESOURCES;
    Colours(in, &info->ForegroundColor, &info->BackgroundColor);
    info->FontInfoMask =
        in ? in->FontInfoMask : EFI_FONT_INFO_SYS_FONT | EFI_FONT_INFO_SYS_SIZE | EFI_FONT_INFO_SYS_STYLE;
    info->FontInfo.FontStyle = EFI_HII_FONT_STYLE_NORMAL;
    info->FontInfo.FontSize = kCellHeight;
    std::memcpy(info->FontInfo.FontName, kSystemFontName, sizeof kSystemFontName);
    *out = info;
  }
  // Any non-null value would do as the handle. Passing it back makes the next call return not
  // found, which ends the enumeration.
  if (handle) *handle = &h.fontProtocol;
  return EFI_SUCCESS;
}

}  // namespace

// The package must be sorted by character within each array; FindGlyphAnyOrder is the one for
// packages that may not be.
bool FindGlyph(const std::vector<uint8_t>& font, char16_t c, Glyph* out) {
  if (font.size() < sizeof(EFI_HII_SIMPLE_FONT_PACKAGE_HDR)) return false;
  uint16_t narrow, wide;
  std::memcpy(&narrow, font.data() + 4, 2);
  std::memcpy(&wide, font.data() + 6, 2);
  size_t narrowAt = sizeof(EFI_HII_SIMPLE_FONT_PACKAGE_HDR);
  size_t wideAt = narrowAt + size_t(narrow) * sizeof(EFI_NARROW_GLYPH);
  if (wideAt + size_t(wide) * sizeof(EFI_WIDE_GLYPH) > font.size()) return false;
  // Glyphs are sorted by character within each array: binary search.
  auto search = [&](size_t base, size_t count, size_t stride) -> const uint8_t* {
    // The range is half open, hi excluded. An empty array gives lo == hi and finds nothing.
    size_t lo = 0, hi = count;
    while (lo < hi) {
      size_t mid = (lo + hi) / 2;
      const uint8_t* g = font.data() + base + mid * stride;
      uint16_t w;
      std::memcpy(&w, g, 2);
      if (w == c) return g;
      if (w < c)
        lo = mid + 1;
      else
        hi = mid;
    }
    return nullptr;
  };
  if (const uint8_t* g = search(narrowAt, narrow, sizeof(EFI_NARROW_GLYPH))) {
    *out = Glyph{false, g[2], g + 3, nullptr};
    return true;
  }
  if (const uint8_t* g = search(wideAt, wide, sizeof(EFI_WIDE_GLYPH))) {
    *out = Glyph{true, g[2], g + 3, g + 3 + EFI_GLYPH_HEIGHT};
    return true;
  }
  return false;
}

// The functions are listed in the order of the protocol's members.
void FillFont(Hii& h) { h.fontProtocol = {StringToImage, StringIdToImage, GetGlyph, GetFontInfo}; }

}  // namespace emu::hii
