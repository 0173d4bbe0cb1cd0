// HII Font protocol and the font formats: font information, the simple
// (8 x 19 and 16 x 19 bitmap) font package and the font package with its
// glyph blocks.
#pragma once

#include "uefi/protocols/graphics_output.h"
#include "uefi/protocols/hii_database.h"
#include "uefi/status.h"
#include "uefi/types.h"

// Declares the interface for drawing strings and glyphs into a bitmap or onto the screen, and the
// byte layouts of two font package formats. A caller describes font and colours in an
// EFI_FONT_DISPLAY_INFO, passes it through the protocol's function table and exchanges pixels
// through an EFI_IMAGE_OUTPUT. The package structures are packed because they map a byte stream,
// while the call structures keep natural alignment. Static asserts pin the main layouts, so a
// changed field stops the build instead of shifting later data.
inline constexpr EFI_GUID kEfiHiiFontProtocolGuid = {
    0xE9CA4775, 0x8657, 0x47FC, {0x97, 0xE7, 0x7E, 0xD6, 0x5A, 0x08, 0x43, 0x24}};

struct EFI_GRAPHICS_OUTPUT_PROTOCOL;

typedef UINT32 EFI_HII_FONT_STYLE;
#define EFI_HII_FONT_STYLE_NORMAL 0x00000000
#define EFI_HII_FONT_STYLE_BOLD 0x00000001
#define EFI_HII_FONT_STYLE_ITALIC 0x00000002
#define EFI_HII_FONT_STYLE_EMBOSS 0x00010000
#define EFI_HII_FONT_STYLE_OUTLINE 0x00020000
#define EFI_HII_FONT_STYLE_SHADOW 0x00040000
#define EFI_HII_FONT_STYLE_UNDERLINE 0x00080000
#define EFI_HII_FONT_STYLE_DBL_UNDER 0x00100000

// The size of 8 already counts one character of the name. A four-letter name needs 6 + 2 * 5 = 16
// bytes with its terminator, and copying by plain assignment cuts it off after the first
// character.
struct EFI_FONT_INFO {
  EFI_HII_FONT_STYLE FontStyle;
  UINT16 FontSize;     // character cell height in pixels
  CHAR16 FontName[1];  // zero-terminated, runs past the structure
};
static_assert(sizeof(EFI_FONT_INFO) == 8, "font info");

// The SYS bits take the matching property from the system default instead of the structure, so the
// field they cover is ignored.
typedef UINT32 EFI_FONT_INFO_MASK;
#define EFI_FONT_INFO_SYS_FONT 0x00000001
#define EFI_FONT_INFO_SYS_SIZE 0x00000002
#define EFI_FONT_INFO_SYS_STYLE 0x00000004
#define EFI_FONT_INFO_SYS_FORE_COLOR 0x00000010
#define EFI_FONT_INFO_SYS_BACK_COLOR 0x00000020
#define EFI_FONT_INFO_RESIZE 0x00001000
#define EFI_FONT_INFO_RESTYLE 0x00002000
#define EFI_FONT_INFO_ANY_FONT 0x00010000
#define EFI_FONT_INFO_ANY_SIZE 0x00020000
#define EFI_FONT_INFO_ANY_STYLE 0x00040000

// FontInfo must stay last because its name runs on past the end. With a four-letter name the whole
// takes 12 + 16 = 28 bytes.
struct EFI_FONT_DISPLAY_INFO {
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL ForegroundColor;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL BackgroundColor;
  EFI_FONT_INFO_MASK FontInfoMask;
  EFI_FONT_INFO FontInfo;
};
static_assert(offsetof(EFI_FONT_DISPLAY_INFO, FontInfo) == 12, "font display info");

// Nothing in the structure tells which union member is valid: EFI_HII_DIRECT_TO_SCREEN in the
// flags of the same call selects Screen, otherwise it is Bitmap. The size of 16 includes 4 bytes
// of padding before an 8-byte pointer, so the assert holds for 64-bit builds.
struct EFI_IMAGE_OUTPUT {
  UINT16 Width;
  UINT16 Height;
  union {
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL* Bitmap;
    EFI_GRAPHICS_OUTPUT_PROTOCOL* Screen;
  } Image;
};
static_assert(sizeof(EFI_IMAGE_OUTPUT) == 16, "image output");

typedef UINT32 EFI_HII_OUT_FLAGS;
#define EFI_HII_OUT_FLAG_CLIP 0x00000001
#define EFI_HII_OUT_FLAG_WRAP 0x00000002
#define EFI_HII_OUT_FLAG_CLIP_CLEAN_Y 0x00000004
#define EFI_HII_OUT_FLAG_CLIP_CLEAN_X 0x00000008
#define EFI_HII_OUT_FLAG_TRANSPARENT 0x00000010
#define EFI_HII_IGNORE_IF_NO_GLYPH 0x00000020
#define EFI_HII_IGNORE_LINE_BREAK 0x00000040
#define EFI_HII_DIRECT_TO_SCREEN 0x00000080

struct EFI_HII_ROW_INFO {
  UINTN StartIndex;
  UINTN EndIndex;
  UINTN LineHeight;
  UINTN LineWidth;
  UINTN BaselineOffset;
};

// Opaque to the caller. GetFontInfo takes a pointer to it, so that a search can resume from the
// font found by the previous call; a null handle starts at the first font.
typedef VOID* EFI_FONT_HANDLE;

struct EFI_HII_FONT_PROTOCOL;

// Blt is a double pointer because a null *Blt on entry asks the callee to allocate the image,
// which the caller then frees.
typedef EFI_STATUS(EFIAPI* EFI_HII_STRING_TO_IMAGE)(CONST EFI_HII_FONT_PROTOCOL* This, EFI_HII_OUT_FLAGS Flags,
                                                    CONST EFI_STRING String, CONST EFI_FONT_DISPLAY_INFO* StringInfo,
                                                    EFI_IMAGE_OUTPUT** Blt, UINTN BltX, UINTN BltY,
                                                    EFI_HII_ROW_INFO** RowInfoArray, UINTN* RowInfoArraySize,
                                                    UINTN* ColumnInfoArray);
typedef EFI_STATUS(EFIAPI* EFI_HII_STRING_ID_TO_IMAGE)(CONST EFI_HII_FONT_PROTOCOL* This, EFI_HII_OUT_FLAGS Flags,
                                                       EFI_HII_HANDLE PackageList, EFI_STRING_ID StringId,
                                                       CONST CHAR8* Language, CONST EFI_FONT_DISPLAY_INFO* StringInfo,
                                                       EFI_IMAGE_OUTPUT** Blt, UINTN BltX, UINTN BltY,
                                                       EFI_HII_ROW_INFO** RowInfoArray, UINTN* RowInfoArraySize,
                                                       UINTN* ColumnInfoArray);
typedef EFI_STATUS(EFIAPI* EFI_HII_GET_GLYPH)(CONST EFI_HII_FONT_PROTOCOL* This, CHAR16 Char,
                                              CONST EFI_FONT_DISPLAY_INFO* StringInfo, EFI_IMAGE_OUTPUT** Blt,
                                              UINTN* Baseline);
typedef EFI_STATUS(EFIAPI* EFI_HII_GET_FONT_INFO)(CONST EFI_HII_FONT_PROTOCOL* This, EFI_FONT_HANDLE* FontHandle,
                                                  CONST EFI_FONT_DISPLAY_INFO* StringInfoIn,
                                                  EFI_FONT_DISPLAY_INFO** StringInfoOut, CONST EFI_STRING String);

// Callers reach these functions by position in the table, so the order of the members is part of
// the binary interface.
struct EFI_HII_FONT_PROTOCOL {
  EFI_HII_STRING_TO_IMAGE StringToImage;
  EFI_HII_STRING_ID_TO_IMAGE StringIdToImage;
  EFI_HII_GET_GLYPH GetGlyph;
  EFI_HII_GET_FONT_INFO GetFontInfo;
};

// ---------------------------------------------------------------------------
// Simple font package: fixed 8 x 19 (narrow) and 16 x 19 (wide) glyphs,
// one byte per row and column of 8 pixels, most significant bit leftmost.

#define EFI_GLYPH_HEIGHT 19
#define EFI_GLYPH_WIDTH 8
#define EFI_GLYPH_NON_SPACING 0x01
#define EFI_GLYPH_WIDE 0x02

#pragma pack(push, 1)

// Pixel x of row r is the bit 0x80 >> x of GlyphCol1[r].
struct EFI_NARROW_GLYPH {
  CHAR16 UnicodeWeight;
  UINT8 Attributes;
  UINT8 GlyphCol1[EFI_GLYPH_HEIGHT];
};
static_assert(sizeof(EFI_NARROW_GLYPH) == 22, "narrow glyph");

// GlyphCol1 holds pixels 0 to 7 and GlyphCol2 pixels 8 to 15: x = 10 is bit 0x80 >> 2 = 0x20 of
// GlyphCol2. Pad belongs to the stored format and must be counted when stepping to the next glyph.
struct EFI_WIDE_GLYPH {
  CHAR16 UnicodeWeight;
  UINT8 Attributes;
  UINT8 GlyphCol1[EFI_GLYPH_HEIGHT];
  UINT8 GlyphCol2[EFI_GLYPH_HEIGHT];
  UINT8 Pad[3];
};
static_assert(sizeof(EFI_WIDE_GLYPH) == 44, "wide glyph");

// The wide glyphs have no offset of their own and start at 8 + 22 * NumberOfNarrowGlyphs; with 95
// narrow glyphs that is byte 2098.
struct EFI_HII_SIMPLE_FONT_PACKAGE_HDR {
  EFI_HII_PACKAGE_HEADER Header;
  UINT16 NumberOfNarrowGlyphs;
  UINT16 NumberOfWideGlyphs;
  // EFI_NARROW_GLYPH NarrowGlyphs[]; EFI_WIDE_GLYPH WideGlyphs[];
};
static_assert(sizeof(EFI_HII_SIMPLE_FONT_PACKAGE_HDR) == 8, "simple font package header");

// ---------------------------------------------------------------------------
// Font package: a font family with glyph blocks (GIBT).

struct EFI_HII_GLYPH_INFO {
  UINT16 Width;
  UINT16 Height;
  INT16 OffsetX;
  INT16 OffsetY;
  INT16 AdvanceX;
};
static_assert(sizeof(EFI_HII_GLYPH_INFO) == 10, "glyph info");

// FontStyle falls on offset 22, which natural alignment would move to 24, so the packing is needed
// here. The fixed size of 28 counts one character of FontFamily; a reader should find the blocks
// by GlyphBlockOffset, not by sizeof.
struct EFI_HII_FONT_PACKAGE_HDR {
  EFI_HII_PACKAGE_HEADER Header;
  UINT32 HdrSize;
  UINT32 GlyphBlockOffset;
  EFI_HII_GLYPH_INFO Cell;
  EFI_HII_FONT_STYLE FontStyle;
  CHAR16 FontFamily[1];
};
static_assert(sizeof(EFI_HII_FONT_PACKAGE_HDR) == 28, "font package header");

#pragma pack(pop)

#define EFI_HII_GIBT_END 0x00
#define EFI_HII_GIBT_GLYPH 0x10
#define EFI_HII_GIBT_GLYPHS 0x11
#define EFI_HII_GIBT_GLYPH_DEFAULT 0x12
#define EFI_HII_GIBT_GLYPHS_DEFAULT 0x13
#define EFI_HII_GIBT_GLYPH_VARIABILITY 0x14
#define EFI_HII_GIBT_DUPLICATE 0x20
// The digit in SKIP and EXT names is the width in bytes of the count or length field, not an
// amount to skip. SKIP2 has the lower code of the two skips.
#define EFI_HII_GIBT_SKIP2 0x21
#define EFI_HII_GIBT_SKIP1 0x22
#define EFI_HII_GIBT_DEFAULTS 0x23
#define EFI_HII_GIBT_EXT1 0x30
#define EFI_HII_GIBT_EXT2 0x31
#define EFI_HII_GIBT_EXT4 0x32
