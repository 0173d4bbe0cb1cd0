// The engine's string helpers: lengths, copies and conversions of UTF-16
// and ASCII strings, number parsing, the byte compare, and the small
// helpers the forms and the text screens use (bounded append, compare,
// search, colour-sequence stripping).
//
// Strings are null-terminated. Copies come from the boot-services pool and
// belong to the caller (release them with FreePoolAndNull). Functions that
// read text coming from outside the engine (variables, other drivers' HII
// strings) have bounded forms taking the number of characters available.
#pragma once

#include "uefi/uefi.h"

namespace engine {

// Characters before the terminator; 0 for null.
UINTN EngineStrLen(const CHAR16* text);
UINTN EngineAsciiStrLen(const CHAR8* text);
// The same, looking at no more than `max` characters (a text without a
// terminator in that span measures `max`).
UINTN EngineStrnLen(const CHAR16* text, UINTN max);
UINTN EngineAsciiStrnLen(const CHAR8* text, UINTN max);

// Pool copies; null for a null text or when memory runs out.
CHAR16* EngineStrDup(const CHAR16* text);
CHAR8* EngineAsciiStrDup(const CHAR8* text);
// UTF-16 copy of an ASCII text, each byte widened to one character.
CHAR16* EngineAsciiToUnicodeDup(const CHAR8* text);
// ASCII copy keeping the low byte of each character.
CHAR8* EngineUnicodeToAsciiDup(const CHAR16* text);

// Appends source to destination. No bound: only for destinations the
// caller sized for both texts.
void EngineStrCat(CHAR16* destination, const CHAR16* source);
// Bounded append into a buffer of `capacity` characters (terminator
// included). EFI_BUFFER_TOO_SMALL when the joined text and its terminator
// do not fit; the destination is then unchanged. EFI_INVALID_PARAMETER for
// null arguments or a destination without a terminator inside capacity.
EFI_STATUS EngineStrCatS(CHAR16* destination, UINTN capacity, const CHAR16* source);
// Bounded copy, same rules (the destination is left empty when it fails
// for lack of room, so no stale text stays behind).
EFI_STATUS EngineStrCpyS(CHAR16* destination, UINTN capacity, const CHAR16* source);

// Compares at most n characters: 0 when equal within n (also for n = 0),
// else the first differing character of a minus that of b.
INTN EngineStrnCmp(const CHAR16* a, const CHAR16* b, UINTN n);
// Full compare with the same result rule.
INTN EngineStrCmp(const CHAR16* a, const CHAR16* b);
// First occurrence of needle in haystack, or null; an empty needle
// matches at the start.
const CHAR16* EngineStrStr(const CHAR16* haystack, const CHAR16* needle);
inline CHAR16* EngineStrStr(CHAR16* haystack, const CHAR16* needle) {
  return const_cast<CHAR16*>(EngineStrStr(static_cast<const CHAR16*>(haystack), needle));
}

// A new copy of a display text without its colour sequences (null for
// null). A sequence starts with ESC '[' or with the five characters of
// the literal text "\x1b[" and ends with the next 'm', inclusive, or at
// the end of the text.
CHAR16* StripColorSequences(const CHAR16* text);

// Parses a UTF-16 number. Mode 10: decimal digits; 16: hexadecimal digits
// of either case; 32: decimal with an optional leading '-' (the result is
// then the negative value in two's complement). Parsing stops at the first
// other character; any other mode gives 0. A value too large for 64 bits
// saturates (mode 32: at the signed limits) instead of wrapping, so a
// range check after the parse cannot be fooled by an overlong entry.
UINT64 StrToNumber(const CHAR16* text, UINTN mode);

// Byte compare: 0 when equal, else the first differing byte of first
// minus that of second, the bytes taken as signed 8-bit values.
INTN EngineCompareMem(const void* first, const void* second, UINTN length);

}  // namespace engine
