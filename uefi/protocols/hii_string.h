// HII String protocol and the string package format: the package header
// and the string information blocks (SIBT) that follow it.
#pragma once

#include "uefi/protocols/hii_database.h"
#include "uefi/protocols/hii_font.h"
#include "uefi/status.h"
#include "uefi/types.h"

inline constexpr EFI_GUID kEfiHiiStringProtocolGuid = {
    0x0FD96974, 0x23AA, 0x4CDC, {0xB9, 0xCB, 0x98, 0xD1, 0x77, 0x50, 0x32, 0x2A}};

#pragma pack(push, 1)

struct EFI_HII_STRING_PACKAGE_HDR {
  EFI_HII_PACKAGE_HEADER Header;
  UINT32 HdrSize;           // this header, the language text included
  UINT32 StringInfoOffset;  // offset of the first string block
  CHAR16 LanguageWindow[16];
  EFI_STRING_ID LanguageName;  // id of the language's own name
  CHAR8 Language[1];           // zero-terminated RFC 4646 tag(s), ';'-separated
};
static_assert(offsetof(EFI_HII_STRING_PACKAGE_HDR, LanguageName) == 44, "string package header");
static_assert(offsetof(EFI_HII_STRING_PACKAGE_HDR, Language) == 46, "string package header");

struct EFI_HII_STRING_BLOCK {
  UINT8 BlockType;
};

#pragma pack(pop)

// String information block types.
#define EFI_HII_SIBT_END 0x00
#define EFI_HII_SIBT_STRING_SCSU 0x10
#define EFI_HII_SIBT_STRING_SCSU_FONT 0x11
#define EFI_HII_SIBT_STRINGS_SCSU 0x12
#define EFI_HII_SIBT_STRINGS_SCSU_FONT 0x13
#define EFI_HII_SIBT_STRING_UCS2 0x14
#define EFI_HII_SIBT_STRING_UCS2_FONT 0x15
#define EFI_HII_SIBT_STRINGS_UCS2 0x16
#define EFI_HII_SIBT_STRINGS_UCS2_FONT 0x17
#define EFI_HII_SIBT_DUPLICATE 0x20
#define EFI_HII_SIBT_SKIP2 0x21
#define EFI_HII_SIBT_SKIP1 0x22
#define EFI_HII_SIBT_EXT1 0x30
#define EFI_HII_SIBT_EXT2 0x31
#define EFI_HII_SIBT_EXT4 0x32
#define EFI_HII_SIBT_FONT 0x40  // an extended block (EXT2) type

// Block layouts (all byte-packed, after the one-byte block type):
//   STRING_SCSU        text (zero-terminated bytes)
//   STRING_SCSU_FONT   UINT8 font id, text
//   STRINGS_SCSU       UINT16 count, count texts
//   STRINGS_SCSU_FONT  UINT8 font id, UINT16 count, count texts
//   STRING_UCS2        text (zero-terminated CHAR16)
//   STRING_UCS2_FONT   UINT8 font id, text
//   STRINGS_UCS2       UINT16 count, count texts
//   STRINGS_UCS2_FONT  UINT8 font id, UINT16 count, count texts
//   DUPLICATE          EFI_STRING_ID of an earlier string
//   SKIP1 / SKIP2      UINT8 / UINT16 number of ids skipped
//   EXT1 / EXT2 / EXT4 UINT8 block type 2, UINT8 / UINT16 / UINT32 length of
//                      the whole block
//   FONT (EXT2)        UINT8 font id, UINT16 size, EFI_HII_FONT_STYLE style,
//                      CHAR16 font name (zero-terminated)

struct EFI_HII_STRING_PROTOCOL;

typedef EFI_STATUS(EFIAPI* EFI_HII_NEW_STRING)(CONST EFI_HII_STRING_PROTOCOL* This, EFI_HII_HANDLE PackageList,
                                               EFI_STRING_ID* StringId, CONST CHAR8* Language,
                                               CONST CHAR16* LanguageName, CONST EFI_STRING String,
                                               CONST EFI_FONT_INFO* StringFontInfo);
typedef EFI_STATUS(EFIAPI* EFI_HII_GET_STRING)(CONST EFI_HII_STRING_PROTOCOL* This, CONST CHAR8* Language,
                                               EFI_HII_HANDLE PackageList, EFI_STRING_ID StringId, EFI_STRING String,
                                               UINTN* StringSize, EFI_FONT_INFO** StringFontInfo);
typedef EFI_STATUS(EFIAPI* EFI_HII_SET_STRING)(CONST EFI_HII_STRING_PROTOCOL* This, EFI_HII_HANDLE PackageList,
                                               EFI_STRING_ID StringId, CONST CHAR8* Language, CONST EFI_STRING String,
                                               CONST EFI_FONT_INFO* StringFontInfo);
typedef EFI_STATUS(EFIAPI* EFI_HII_GET_LANGUAGES)(CONST EFI_HII_STRING_PROTOCOL* This, EFI_HII_HANDLE PackageList,
                                                  CHAR8* Languages, UINTN* LanguagesSize);
typedef EFI_STATUS(EFIAPI* EFI_HII_GET_2ND_LANGUAGES)(CONST EFI_HII_STRING_PROTOCOL* This, EFI_HII_HANDLE PackageList,
                                                      CONST CHAR8* PrimaryLanguage, CHAR8* SecondaryLanguages,
                                                      UINTN* SecondaryLanguagesSize);

struct EFI_HII_STRING_PROTOCOL {
  EFI_HII_NEW_STRING NewString;
  EFI_HII_GET_STRING GetString;
  EFI_HII_SET_STRING SetString;
  EFI_HII_GET_LANGUAGES GetLanguages;
  EFI_HII_GET_2ND_LANGUAGES GetSecondaryLanguages;
};
