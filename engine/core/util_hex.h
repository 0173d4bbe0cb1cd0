// Hexadecimal conversions of HII configuration strings.
//
// Reading: digits '0'-'9', 'A'-'F' and 'a'-'f' are accepted, a digit's
// value is 0-15 whatever its case, and a text ends at its first
// non-digit. Configuration strings come from other drivers, so every
// output is bounded by the size the caller gives and malformed input gets
// a clear status.
//
// Writing: values ("numbers") in upper case, names, GUIDs and device
// paths in lower case, as the configuration-string syntax is used here.
#pragma once

#include "uefi/uefi.h"

namespace engine {

// Number of leading hex digits of a text (0 for null).
UINTN HexDigitCount(const CHAR16* text);

// A hex number into bytes, least significant byte first: the last digit
// is the low nibble of byte 0, the one before it its high nibble, and so
// on. n digits need (n + 1) / 2 bytes; *size is set to that, and when the
// given size was smaller the result is EFI_BUFFER_TOO_SMALL and nothing is
// written. n = 0 sets *size to 0 and succeeds. *digits (when asked)
// receives n.
EFI_STATUS HexStringToBytesReversed(UINT8* bytes, UINTN* size, const CHAR16* text, UINTN* digits = nullptr);

// A character string into UTF-16 units: each group of four digits d0 d1
// d2 d3 becomes the bytes (d2 d3), (d0 d1), one little-endian unit. The
// digit count must be a multiple of four (else EFI_INVALID_PARAMETER,
// nothing written); n digits need n / 2 bytes, with the size rule above.
EFI_STATUS HexStringToBytes(UINT8* bytes, UINTN* size, const CHAR16* text, UINTN* digits = nullptr);

// Writes `count` bytes as upper-case digit pairs backwards from
// text[index] (the terminator goes at text[index], byte 0 ends just
// before it, so the text reads last byte first) and sets *length to
// index + 1. The digits need index >= 2 x count (else
// EFI_INVALID_PARAMETER, nothing written); the caller's text holds at
// least index + 1 characters.
EFI_STATUS BytesToHexReversed(CHAR16* text, UINTN* length, const UINT8* bytes, UINTN count, UINTN index);

// A value in its configuration form, in a new pool text: 8 bytes or fewer
// become one upper-case hex number of 2 x length digits (last byte
// first); a longer value is a UTF-16 string (at most length / 2
// characters, up to its terminator) and each character becomes 4
// upper-case digits. *size receives the text's size in bytes, terminator
// included. EFI_OUT_OF_RESOURCES when memory runs out.
EFI_STATUS ValueToConfigHex(CHAR16** text, UINTN* size, const void* bytes, UINTN length);

// Each UTF-16 character of a string as 4 lower-case digits (the NAME=
// form). Needs 8 x characters + 2 bytes: a smaller *size gives
// EFI_BUFFER_TOO_SMALL with the needed size.
EFI_STATUS StrToConfigHexLower(CHAR16* text, UINTN* size, const CHAR16* string);

// Bytes in memory order, first byte first, two lower-case digits each (the
// GUID= and PATH= forms), into a text of `capacity` characters: needs
// 2 x length + 1, else EFI_BUFFER_TOO_SMALL.
EFI_STATUS BytesToConfigHexLower(CHAR16* text, UINTN capacity, const void* bytes, UINTN length);

}  // namespace engine
