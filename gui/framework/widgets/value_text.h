// Conversions between a value block and its UTF-16 text. Every result is
// a new pool block the caller owns; none of them keeps state. Out of
// memory gives a null result.
#pragma once

#include <stdint.h>

#include "gui/framework/widgets/value_kinds.h"
#include "uefi/types.h"

namespace gui {

// Capacity IntToDecimalString needs: sign, 19 digits, NUL.
inline constexpr uint32_t kDecimalTextUnits = 21;

// The decimal text of `value` with a leading '-' when negative (INT64_MIN
// too) into `buffer` (kDecimalTextUnits units).
void IntToDecimalString(int64_t value, CHAR16* buffer);
// A number of kinds 101-104 (zero-extended) or 110-113 (sign-extended)
// into *out; any other kind leaves *out unchanged. The return is *out.
int64_t ReadNumber(const void* block, int64_t* out, uint32_t valueKind);
// Decimal (0x00, 0x10) or upper-case hexadecimal (0x20) text of a number;
// *out null for other kinds; an unknown format gives the empty text.
void NumberToText(const void* block, CHAR16** out, uint32_t valueKind, uint8_t format);
// "HH:MM:SS" or, when `shortForm`, "HH:MM" (kinds 109, 116 only).
void TimeToText(const TimeRecord* time, CHAR16** out, uint32_t valueKind, bool shortForm);
// The text form of a value by its kind (null for kinds without one).
void ValueToText(const void* block, CHAR16** out, uint32_t valueKind, uint8_t format);
// The value of a text: numbers as an 8-byte block (hex with format 0x20,
// else decimal), texts of kinds 105, 106 and 114 as a copy; *out left
// unchanged for 107-109, null for the others.
void TextToValue(const CHAR16* text, void** out, uint32_t valueKind, uint8_t format);
// A whole text as hexadecimal into a new 8-byte block: false for a
// character that is no hex digit or more than 16 significant digits (the
// value would not fit); the empty text is 0.
bool HexTextToValue(const CHAR16* text, void** out);
// Digits of a number in its display form (a negative number in format
// 0x00 counts its sign); 0 has 0 digits; 0 for other formats.
uint16_t DigitCount(const void* block, uint8_t format, uint32_t valueKind);
// Bytes of a value block of a kind (a text's with its NUL), for copies;
// 0 for a kind without a form.
uint32_t ValueBlockSize(const void* block, uint32_t valueKind);

}  // namespace gui
