// Unicode Collation 2 protocol (and the older Unicode Collation, which has
// the same layout with ISO 639-2 language codes).
#pragma once

#include "uefi/types.h"

// Declares a table of functions that compare, match and change the case of strings and convert
// them to and from FAT file names. Two GUIDs publish the same table, and the one used to find it
// decides how SupportedLanguages is to be read. A caller checks that list for its language before
// using the functions.
inline constexpr EFI_GUID kEfiUnicodeCollation2ProtocolGuid = {
    0xA4C751FC, 0x23AE, 0x4C3E, {0x92, 0xE9, 0x49, 0x64, 0xCF, 0x63, 0xF3, 0x49}};
inline constexpr EFI_GUID kEfiUnicodeCollationProtocolGuid = {
    0x1D85CD7F, 0xF43D, 0x11D2, {0x9A, 0x0C, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};

struct EFI_UNICODE_COLLATION_PROTOCOL;

typedef INTN(EFIAPI* EFI_UNICODE_COLLATION_STRICOLL)(EFI_UNICODE_COLLATION_PROTOCOL* This, CHAR16* s1, CHAR16* s2);
typedef BOOLEAN(EFIAPI* EFI_UNICODE_COLLATION_METAIMATCH)(EFI_UNICODE_COLLATION_PROTOCOL* This, CHAR16* String,
                                                          CHAR16* Pattern);
typedef VOID(EFIAPI* EFI_UNICODE_COLLATION_STRLWR)(EFI_UNICODE_COLLATION_PROTOCOL* This, CHAR16* String);
typedef VOID(EFIAPI* EFI_UNICODE_COLLATION_STRUPR)(EFI_UNICODE_COLLATION_PROTOCOL* This, CHAR16* String);
typedef VOID(EFIAPI* EFI_UNICODE_COLLATION_FATTOSTR)(EFI_UNICODE_COLLATION_PROTOCOL* This, UINTN FatSize, CHAR8* Fat,
                                                     CHAR16* String);
// The result is TRUE when some characters could not be converted and were substituted, so TRUE
// does not mean success.
typedef BOOLEAN(EFIAPI* EFI_UNICODE_COLLATION_STRTOFAT)(EFI_UNICODE_COLLATION_PROTOCOL* This, CHAR16* String,
                                                        UINTN FatSize, CHAR8* Fat);

// Seven 8-byte pointers give the asserted 56 bytes, which ties the check to 64-bit builds.
struct EFI_UNICODE_COLLATION_PROTOCOL {
  EFI_UNICODE_COLLATION_STRICOLL StriColl;
  EFI_UNICODE_COLLATION_METAIMATCH MetaiMatch;
  EFI_UNICODE_COLLATION_STRLWR StrLwr;
  EFI_UNICODE_COLLATION_STRUPR StrUpr;
  EFI_UNICODE_COLLATION_FATTOSTR FatToStr;
  EFI_UNICODE_COLLATION_STRTOFAT StrToFat;
  CHAR8* SupportedLanguages;  // "en" (RFC 4646) for version 2
};
static_assert(sizeof(EFI_UNICODE_COLLATION_PROTOCOL) == 56, "unicode collation");
