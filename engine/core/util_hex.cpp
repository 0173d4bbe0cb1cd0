/*
 * Converts between hexadecimal text and bytes in the two byte orders that configuration strings
 * use: numbers read last byte first, strings and raw data in sequence. The readers count the
 * leading digits first, derive the byte count from that, and report it through the size before
 * they check the room, so a caller can ask for the size and then call again. The writers work out
 * the room for the digits and terminator before storing anything. All share the same small digit
 * helpers.
 */
#include "engine/core/util_hex.h"

#include "base/memory.h"
#include "base/utility.h"
#include "engine/core/util_pool.h"

namespace engine {

namespace {

// The -1 also covers the terminator, which is how HexDigitCount stops at the end of a text.
int HexValue(CHAR16 c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

CHAR16 HexDigit(UINT32 nibble, bool upper) {
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  return static_cast<CHAR16>(set[nibble & 0xF]);
}

// Writes `digits` hex digits of value, most significant first.
CHAR16* PutHex(CHAR16* out, UINT64 value, UINTN digits, bool upper) {
  // The shift brings each nibble to the bottom and HexDigit masks off the rest: 0x41 in 4 digits
  // shifts by 12, 8, 4 and 0 and gives 0041.
  for (UINTN i = digits; i > 0; --i) *out++ = HexDigit(static_cast<UINT32>(value >> ((i - 1) * 4)), upper);
  return out;
}

}  // namespace

UINTN HexDigitCount(const CHAR16* text) {
  if (!text) return 0;
  UINTN n = 0;
  while (HexValue(text[n]) >= 0) ++n;
  return n;
}

EFI_STATUS HexStringToBytesReversed(UINT8* bytes, UINTN* size, const CHAR16* text, UINTN* digits) {
  if (!size || !text) return EFI_INVALID_PARAMETER;
  UINTN n = HexDigitCount(text);
  if (digits) *digits = n;
  // An odd digit count needs one more byte for its leading digit: 3 digits need 2 bytes.
  UINTN needed = n / 2 + (n & 1);
  UINTN given = *size;
  *size = needed;
  // Tested before the buffer pointer, so text without digits succeeds even with a null buffer.
  if (n == 0) return EFI_SUCCESS;
  if (given < needed) return EFI_BUFFER_TOO_SMALL;
  if (!bytes) return EFI_INVALID_PARAMETER;
  for (UINTN i = 0; i < n; ++i) {
    // Digit i counted from the last one.
    UINT8 v = static_cast<UINT8>(HexValue(text[n - 1 - i]));
    // Even digits overwrite the whole byte and so clear its high nibble; odd ones then fill that
    // nibble in. "123" stores 03, turns it into 23, then stores 01, giving the bytes 23 01.
    UINT8& b = bytes[i / 2];
    if (i & 1)
      b = static_cast<UINT8>((b & 0x0F) | (v << 4));
    else
      b = v;
  }
  return EFI_SUCCESS;
}

EFI_STATUS HexStringToBytes(UINT8* bytes, UINTN* size, const CHAR16* text, UINTN* digits) {
  if (!size || !text) return EFI_INVALID_PARAMETER;
  UINTN n = HexDigitCount(text);
  if (digits) *digits = n;
  // Groups of four digits only: a partial group would need a byte the
  // size rule never counted.
  if (n % 4 != 0) return EFI_INVALID_PARAMETER;
  UINTN needed = n / 2;
  UINTN given = *size;
  *size = needed;
  if (n == 0) return EFI_SUCCESS;
  if (given < needed) return EFI_BUFFER_TOO_SMALL;
  if (!bytes) return EFI_INVALID_PARAMETER;
  // Each group is one character written high byte first, stored low byte first: "00410042" becomes
  // the bytes 41 00 42 00.
  for (UINTN g = 0; g < n; g += 4) {
    UINT8 high = static_cast<UINT8>((HexValue(text[g]) << 4) | HexValue(text[g + 1]));
    UINT8 low = static_cast<UINT8>((HexValue(text[g + 2]) << 4) | HexValue(text[g + 3]));
    bytes[g / 2] = low;
    bytes[g / 2 + 1] = high;
  }
  return EFI_SUCCESS;
}

EFI_STATUS BytesToHexReversed(CHAR16* text, UINTN* length, const UINT8* bytes, UINTN count, UINTN index) {
  if (!text || (!bytes && count)) return EFI_INVALID_PARAMETER;
  UINTN digits;
  // Besides the overflow check, this keeps the backward writing from running in front of text[0].
  if (!fw::CheckedMul<UINTN>(count, 2, &digits) || index < digits) return EFI_INVALID_PARAMETER;
  text[index] = 0;
  if (length) *length = index + 1;
  CHAR16* p = text + index;
  // The low nibble goes in first because p moves backwards. Bytes 34 12 with index 4 read "1234";
  // with a larger index the characters in front of the digits stay as they were.
  for (UINTN i = 0; i < count; ++i) {
    *--p = HexDigit(bytes[i], true);
    *--p = HexDigit(bytes[i] >> 4, true);
  }
  return EFI_SUCCESS;
}

EFI_STATUS ValueToConfigHex(CHAR16** text, UINTN* size, const void* bytes, UINTN length) {
  if (!text || !size || (!bytes && length)) return EFI_INVALID_PARAMETER;
  const UINT8* b = static_cast<const UINT8*>(bytes);
  UINTN digits;
  UINTN characters = 0;
  // The length alone decides the form: 8 bytes or fewer are a number even if they hold text. Bytes
  // 34 12 give "1234", while a longer value starting with "AB" and a terminator gives "00410042".
  if (length <= 8) {
    digits = length * 2;
  } else {
    // A string value: its characters up to the terminator, never more
    // than the value holds.
    UINTN max = length / 2;
    while (characters < max && fw::LoadUnaligned<UINT16>(b + characters * 2) != 0) ++characters;
    digits = characters * 4;  // characters <= length / 2: no overflow
  }
  UINTN bytesNeeded = (digits + 1) * sizeof(CHAR16);
  CHAR16* out = static_cast<CHAR16*>(EngineAllocatePool(bytesNeeded));
  if (!out) return EFI_OUT_OF_RESOURCES;
  CHAR16* p = out;
  if (length <= 8) {
    // Starts at the last byte, so a little-endian number reads most significant digit first.
    for (UINTN i = length; i > 0; --i) p = PutHex(p, b[i - 1], 2, true);
  } else {
    for (UINTN i = 0; i < characters; ++i) p = PutHex(p, fw::LoadUnaligned<UINT16>(b + i * 2), 4, true);
  }
  *p = 0;
  *text = out;
  *size = bytesNeeded;
  return EFI_SUCCESS;
}

EFI_STATUS StrToConfigHexLower(CHAR16* text, UINTN* size, const CHAR16* string) {
  if (!size || !string) return EFI_INVALID_PARAMETER;
  UINTN characters = 0;
  while (string[characters]) ++characters;
  UINTN needed;
  // Sizes here are in bytes: 4 digits of 2 bytes per character plus the terminator, so 3
  // characters need 26.
  if (!fw::CheckedMul<UINTN>(characters, 8, &needed) || !fw::CheckedAdd<UINTN>(needed, 2, &needed))
    return EFI_INVALID_PARAMETER;
  if (*size < needed) {
    *size = needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (!text) return EFI_INVALID_PARAMETER;
  CHAR16* p = text;
  for (UINTN i = 0; i < characters; ++i) p = PutHex(p, string[i], 4, false);
  *p = 0;
  *size = needed;
  return EFI_SUCCESS;
}

EFI_STATUS BytesToConfigHexLower(CHAR16* text, UINTN capacity, const void* bytes, UINTN length) {
  if (!text || (!bytes && length)) return EFI_INVALID_PARAMETER;
  UINTN needed;
  // Capacity counts characters, not bytes: 3 bytes need 7. A length that overflows the sum is
  // reported as too small a buffer.
  if (!fw::CheckedMul<UINTN>(length, 2, &needed) || !fw::CheckedAdd<UINTN>(needed, 1, &needed) || capacity < needed)
    return EFI_BUFFER_TOO_SMALL;
  const UINT8* b = static_cast<const UINT8*>(bytes);
  CHAR16* p = text;
  for (UINTN i = 0; i < length; ++i) p = PutHex(p, b[i], 2, false);
  *p = 0;
  return EFI_SUCCESS;
}

}  // namespace engine
