/*
 * Converts value blocks to UTF-16 text and back, and measures both. Numbers are widened to 64 bits
 * by one reader, then share one digit routine for decimal and hex. Text and parsed values are
 * handed out as new pool blocks that are not freed here, with null as the usual sign of failure. A
 * parsed number fills eight bytes whatever its kind, and a narrower kind uses the low ones.
 */
#include "gui/framework/widgets/value_text.h"

#include "base/memory.h"
#include "base/pool.h"

namespace gui {

namespace {

// `units` excludes the terminator; the extra zeroed unit supplies it.
CHAR16* NewText(uint32_t units) {
  return static_cast<CHAR16*>(fw::PoolAllocZero((static_cast<size_t>(units) + 1) * sizeof(CHAR16)));
}

uint32_t Length(const CHAR16* t) {
  uint32_t n = 0;
  if (t)
    while (t[n]) ++n;
  return n;
}

CHAR16* Copy(const CHAR16* t) {
  // Null stays null, while an empty string yields a block holding just the terminator.
  if (!t) return nullptr;
  uint32_t n = Length(t);
  CHAR16* c = NewText(n);
  if (c) fw::MemCopy(c, t, static_cast<size_t>(n) * sizeof(CHAR16));
  return c;
}

// Digits of an unsigned number in a base into `out` (most significant
// first); returns the count. `out` holds 20 units.
uint32_t Digits(uint64_t v, uint32_t base, CHAR16* out) {
  // UINT64_MAX has 20 decimal digits, so a base below 10 would not fit.
  CHAR16 tmp[20];
  uint32_t n = 0;
  // The test comes last so that 0 still produces one digit.
  do {
    uint32_t d = static_cast<uint32_t>(v % base);
    tmp[n++] = static_cast<CHAR16>(d < 10 ? u'0' + d : u'A' + d - 10);
    v /= base;
  } while (v);
  // Remainders arrive lowest digit first: 305 is collected as 5, 0, 3 and reversed here.
  for (uint32_t i = 0; i < n; ++i) out[i] = tmp[n - 1 - i];
  return n;
}

// Two (or four) decimal digits, zero-padded, of a field: every value of
// the field fits (an hour of 255 prints 255, a year of 65535 prints 65535).
uint32_t Padded(uint32_t v, uint32_t width, CHAR16* out) {
  CHAR16 d[20];
  uint32_t n = Digits(v, 10, d);
  uint32_t o = 0;
  // The width is a minimum: 7 at width 2 gets one zero and becomes 07.
  for (uint32_t i = n; i < width; ++i) out[o++] = u'0';
  for (uint32_t i = 0; i < n; ++i) out[o++] = d[i];
  return o;
}

}  // namespace

// The buffer needs up to 21 units: a sign, 19 digits and the terminator.
void IntToDecimalString(int64_t value, CHAR16* buffer) {
  // The magnitude in unsigned arithmetic: INT64_MIN has no signed one.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  uint32_t o = 0;
  if (value < 0) buffer[o++] = u'-';
  o += Digits(magnitude, 10, buffer + o);
  buffer[o] = 0;
}

int64_t ReadNumber(const void* block, int64_t* out, uint32_t valueKind) {
  // An unknown kind, like a null block, leaves *out alone, which is why the callers here preset it
  // to 0. A U64 above INT64_MAX comes out negative but keeps its bits, so casting back to uint64_t
  // restores it.
  if (!block || !out) return out ? *out : 0;
  switch (valueKind) {
    case kValueU8: *out = *static_cast<const uint8_t*>(block); break;
    case kValueU16: *out = fw::LoadUnaligned<uint16_t>(block); break;
    case kValueU32: *out = fw::LoadUnaligned<uint32_t>(block); break;
    case kValueU64: *out = static_cast<int64_t>(fw::LoadUnaligned<uint64_t>(block)); break;
    case kValueS8: *out = *static_cast<const int8_t*>(block); break;
    case kValueS16: *out = fw::LoadUnaligned<int16_t>(block); break;
    case kValueS32: *out = fw::LoadUnaligned<int32_t>(block); break;
    case kValueS64: *out = fw::LoadUnaligned<int64_t>(block); break;
    default: break;
  }
  return *out;
}

void NumberToText(const void* block, CHAR16** out, uint32_t valueKind, uint8_t format) {
  *out = nullptr;
  if (!block || !IsNumberKind(valueKind)) return;
  CHAR16* t = NewText(kDecimalTextUnits);
  if (!t) return;
  int64_t v = 0;
  ReadNumber(block, &v, valueKind);
  uint64_t u = static_cast<uint64_t>(v);
  // Hex of a signed kind shows its own width's bits (-1 in 8 bits is FF).
  if (IsSignedKind(valueKind) && NumberKindSize(valueKind) < 8) u &= (1ull << (8 * NumberKindSize(valueKind))) - 1;
  if (format == kFormatHex) {
    // Digits writes no terminator; its count is the index where the terminator goes.
    t[Digits(u, 16, t)] = 0;
  } else if (format == kFormatSigned || format == kFormatUnsigned) {
    if (IsSignedKind(valueKind))
      IntToDecimalString(v, t);
    else
      t[Digits(static_cast<uint64_t>(v), 10, t)] = 0;
  }
  *out = t;
}

void TimeToText(const TimeRecord* time, CHAR16** out, uint32_t valueKind, bool shortForm) {
  *out = nullptr;
  if (!time || (valueKind != kValueTime && valueKind != kValueShortTime)) return;
  // Sized for every byte value of the fields (a garbage clock included).
  CHAR16* t = NewText(12);
  if (!t) return;
  // The longest result, 255:255:255, takes 11 of the 12 units.
  uint32_t o = Padded(time->hour, 2, t);
  t[o++] = u':';
  o += Padded(time->minute, 2, t + o);
  // `shortForm` alone drops the seconds, whichever of the two kinds was passed: 9 h 5 min gives
  // 09:05.
  if (!shortForm) {
    t[o++] = u':';
    o += Padded(time->second, 2, t + o);
  }
  t[o] = 0;
  *out = t;
}

void ValueToText(const void* block, CHAR16** out, uint32_t valueKind, uint8_t format) {
  *out = nullptr;
  if (!block) return;
  switch (valueKind) {
    // The block is scanned up to a zero unit, so an option must come as its text here, not as an
    // index.
    case kValueString:
    case kValueOption:
    case kValuePassword:
    case kValueText: *out = Copy(static_cast<const CHAR16*>(block)); return;
    case kValueBoolean:
      *out = NewText(1);
      // Any non-zero byte counts as true; the second unit is already the terminator.
      if (*out) (*out)[0] = *static_cast<const uint8_t*>(block) ? u'1' : u'0';
      return;
    case kValueDate: {
      const auto* d = static_cast<const TimeRecord*>(block);
      // "MM/DD/YYYY", sized for every field value (year up to 65535).
      CHAR16* t = NewText(14);
      if (!t) return;
      // The longest result, 255/255/65535, takes 13 of the 14 units; a year of 5 prints as 0005.
      uint32_t o = Padded(d->month, 2, t);
      t[o++] = u'/';
      o += Padded(d->day, 2, t + o);
      t[o++] = u'/';
      o += Padded(d->year, 4, t + o);
      t[o] = 0;
      *out = t;
      return;
    }
    case kValueTime: TimeToText(static_cast<const TimeRecord*>(block), out, valueKind, false); return;
    case kValueShortTime: TimeToText(static_cast<const TimeRecord*>(block), out, valueKind, true); return;
    default:
      // Numbers alone use `format`; an unknown kind leaves the null set above.
      if (IsNumberKind(valueKind)) NumberToText(block, out, valueKind, format);
      return;
  }
}

bool HexTextToValue(const CHAR16* text, void** out) {
  // Null and empty text both have length 0 and give a block holding 0. No prefix is accepted: the
  // x of 0x1F makes the parse fail.
  uint32_t n = Length(text);
  uint64_t v = 0;
  uint32_t significant = 0;
  for (uint32_t i = 0; i < n; ++i) {
    CHAR16 c = text[i];
    uint32_t d;
    if (c >= u'0' && c <= u'9')
      d = c - u'0';
    else if (c >= u'A' && c <= u'F')
      d = c - u'A' + 10;
    else if (c >= u'a' && c <= u'f')
      d = c - u'a' + 10;
    else
      return false;
    // Leading zeros are free; a 17th significant digit would not fit.
    if (significant || d) ++significant;
    if (significant > 16) return false;
    // 1F goes 1, then 1 * 16 + 15 = 31. The digit limit above means no set bit is shifted out.
    v = (v << 4) | d;
  }
  // Allocated only after the whole text has parsed, so a bad digit leaves nothing to free and *out
  // untouched.
  auto* block = static_cast<uint64_t*>(fw::PoolAllocZero(sizeof(uint64_t)));
  if (!block) return false;
  *block = v;
  *out = block;
  return true;
}

namespace {

// The decimal parse of the narrow text: blanks, a sign, digits; beyond
// 64 bits all ones.
uint64_t ParseDecimal(const char* s) {
  while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r' || *s == '\v' || *s == '\f') ++s;
  bool negative = false;
  if (*s == '+' || *s == '-') negative = *s++ == '-';
  uint64_t v = 0;
  bool overflow = false;
  // Stops at the first non-digit without an error: 12a3 gives 12, and text with no digits gives 0.
  for (; *s >= '0' && *s <= '9'; ++s) {
    uint64_t d = static_cast<uint64_t>(*s - '0');
    // Tests before multiplying. With v at 1844674407370955161, a digit of 5 still fits and 6 does
    // not. The flag stays set because the wrapped v could pass a later test.
    if (v > (UINT64_MAX - d) / 10) overflow = true;
    v = v * 10 + d;
  }
  // Checked before the sign, so an oversized negative number gives all ones as well.
  if (overflow) return UINT64_MAX;
  // Two's complement: -5 ends in the byte FB, which reads back as -5 in an S8.
  return negative ? 0 - v : v;
}

}  // namespace

void TextToValue(const CHAR16* text, void** out, uint32_t valueKind, uint8_t format) {
  if (!text) {
    *out = nullptr;
    return;
  }
  // These kinds return without writing *out, so the caller must have set it beforehand.
  if (valueKind == kValueBoolean || valueKind == kValueDate || valueKind == kValueTime) return;
  if (valueKind == kValueString || valueKind == kValueOption || valueKind == kValuePassword) {
    *out = Copy(text);
    return;
  }
  *out = nullptr;
  // kValueText and kValueShortTime end here with null.
  if (!IsNumberKind(valueKind)) return;
  if (format == kFormatHex) {
    // The result can be ignored: on failure *out keeps the null set above.
    HexTextToValue(text, out);
    return;
  }
  uint32_t n = Length(text);
  char* narrow = static_cast<char*>(fw::PoolAllocZero(static_cast<size_t>(n) + 1));
  if (!narrow) return;
  for (uint32_t i = 0; i < n; ++i) narrow[i] = static_cast<char>(text[i] & 0xFF);
  auto* block = static_cast<uint64_t*>(fw::PoolAllocZero(sizeof(uint64_t)));
  if (block) {
    *block = ParseDecimal(narrow);
    *out = block;
  }
  // The scratch copy is released whether or not the value block was obtained.
  fw::PoolFree(narrow);
}

uint16_t DigitCount(const void* block, uint8_t format, uint32_t valueKind) {
  if (!block) return 0;
  int64_t v = 0;
  ReadNumber(block, &v, valueKind);
  uint16_t n = 0;
  if (format == kFormatSigned) {
    uint64_t m = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    // The minus sign counts as one position: -12 gives 3.
    if (v < 0) ++n;
    // A value of 0 never enters the loop and counts 0.
    for (; m; m /= 10) ++n;
  } else if (format == kFormatUnsigned || format == kFormatHex) {
    uint64_t u = static_cast<uint64_t>(v);
    // Drops the sign-extended bits: an S8 of -1 in hex counts 2 digits instead of 16. Eight-byte
    // kinds skip the mask, since a shift by 64 is undefined.
    if (IsSignedKind(valueKind) && NumberKindSize(valueKind) < 8) u &= (1ull << (8 * NumberKindSize(valueKind))) - 1;
    for (uint32_t base = format == kFormatHex ? 16 : 10; u; u /= base) ++n;
  }
  return n;
}

uint32_t ValueBlockSize(const void* block, uint32_t valueKind) {
  // A number's size comes from its kind alone, so it is returned even for a null block.
  if (IsNumberKind(valueKind)) return NumberKindSize(valueKind);
  switch (valueKind) {
    case kValueBoolean: return 1;
    case kValueDate:
    case kValueTime:
    case kValueShortTime: return sizeof(TimeRecord);
    case kValueString:
    case kValueOption:
    case kValuePassword:
    // Bytes including the terminator: a two-character string takes 6.
    case kValueText: return block ? (Length(static_cast<const CHAR16*>(block)) + 1) * sizeof(CHAR16) : 0;
    default: return 0;
  }
}

}  // namespace gui
