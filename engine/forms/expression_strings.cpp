/*
 * Makes, converts and searches the UTF-16 texts that expressions work on, and holds the ones it
 * makes in one shared list, gTexts. Operations with a text result go through NewText or
 * ExprAdoptText, which ask HasRoom about the limits and record the text with Keep. An evaluation
 * takes ExprTextMark first and hands it to ExprReleaseTexts last, so a pointer into a text made in
 * between is dead after that and has to be copied out before. The searches bound themselves by the
 * text's length and share OccursAt.
 */
#include "engine/forms/expression_strings.h"

#include "base/memory.h"
#include "base/pool.h"
#include "engine/core/util_format.h"
#include "engine/core/util_services.h"
#include "engine/core/util_string.h"
#include "engine/forms/hii_routines.h"

namespace engine {

namespace {

// The first count entries of texts and lengths belong together, oldest first. characters is the
// sum of those lengths without terminators and has to stay in step with them, or HasRoom
// miscounts.
struct TextList {
  CHAR16* texts[kMaxExpressionTexts];
  UINTN lengths[kMaxExpressionTexts];
  UINTN count;
  UINTN characters;
};
TextList gTexts;

// Room for a text of `length` characters: false when a limit is reached.
bool HasRoom(UINTN length) {
  // The subtraction cannot wrap, since nothing is kept that would take characters past the
  // maximum; adding length to characters instead could wrap for a huge length.
  return gTexts.count < kMaxExpressionTexts && length <= kMaxExpressionCharacters - gTexts.characters;
}

// Tests nothing itself: the caller has to have passed HasRoom for the same length, or the arrays
// overrun.
void Keep(CHAR16* text, UINTN length) {
  gTexts.texts[gTexts.count] = text;
  gTexts.lengths[gTexts.count] = length;
  ++gTexts.count;
  gTexts.characters += length;
}

ExpressionValue StringOf(const CHAR16* text) {
  ExpressionValue v{};
  v.Type = kExprString;
  v.Text = text;
  return v;
}

// A new text of `length` characters (zeroed, terminated) in the list.
CHAR16* NewText(UINTN length) {
  if (!HasRoom(length)) return nullptr;
  // The one extra character is the terminator, already zero from the allocation, so callers copy
  // in just the characters.
  auto* text = static_cast<CHAR16*>(fw::PoolAllocZero((length + 1) * sizeof(CHAR16)));
  if (text) Keep(text, length);
  return text;
}

CHAR16 AsciiUpper(CHAR16 c) { return c >= u'a' && c <= u'z' ? static_cast<CHAR16>(c - 0x20) : c; }

UINTN HexValue(CHAR16 c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  // 16 lies above the value of any hex digit, so it marks another character and ends the loop in
  // ExprHexAfter0x.
  return 16;
}

// Whether `what` occurs in `text` at `at` (format 1: a-z upper-cased).
bool OccursAt(const CHAR16* text, const CHAR16* what, UINTN at, bool fold) {
  // Reading stops at the text's terminator, so at may be the text's length but not more. An empty
  // what occurs at any position.
  for (UINTN i = 0; what[i]; ++i) {
    CHAR16 a = text[at + i], b = what[i];
    if (!a) return false;
    if (fold ? AsciiUpper(a) != AsciiUpper(b) : a != b) return false;
  }
  return true;
}

EFI_STATUS Collation(EFI_UNICODE_COLLATION_PROTOCOL** collation) {
  return EFI_ERROR(LocateUnicodeCollation(collation)) || !*collation ? EFI_NOT_FOUND : EFI_SUCCESS;
}

}  // namespace

UINTN ExprTextMark() { return gTexts.count; }

void ExprReleaseTexts(UINTN mark) {
  // Newest first, so a mark is simply the count to go back to, and the texts of an outer
  // evaluation, below the mark, stay alive.
  while (gTexts.count > mark) {
    --gTexts.count;
    gTexts.characters -= gTexts.lengths[gTexts.count];
    fw::PoolFreeAndNull(gTexts.texts[gTexts.count]);
  }
}

EFI_STATUS ExprNewText(const CHAR16* text, UINTN length, ExpressionValue* out) {
  CHAR16* copy = NewText(length);
  if (!copy) return EFI_OUT_OF_RESOURCES;
  if (length) fw::MemCopy(copy, text, length * sizeof(CHAR16));
  *out = StringOf(copy);
  return EFI_SUCCESS;
}

EFI_STATUS ExprAdoptText(CHAR16* text, ExpressionValue* out) {
  if (!text) return EFI_NOT_FOUND;
  // Measuring to one past the limit is enough: a longer text gets a length that HasRoom refuses
  // whatever the list holds.
  UINTN length = EngineStrnLen(text, kMaxExpressionCharacters + 1);
  if (!HasRoom(length)) {
    fw::PoolFree(text);
    return EFI_OUT_OF_RESOURCES;
  }
  Keep(text, length);
  *out = StringOf(text);
  return EFI_SUCCESS;
}

EFI_STATUS ExpressionText(const ExpressionValue& value, EFI_HII_HANDLE handle, const CHAR16** text) {
  if (value.Type != kExprString) return EFI_UNSUPPORTED;
  if (value.Text) {
    *text = value.Text;
    return EFI_SUCCESS;
  }
  if (!value.Value.string || !handle) return EFI_NOT_FOUND;
  CHAR16* fetched = HiiGetStringAlloc(handle, value.Value.string);
  if (!fetched) return EFI_NOT_FOUND;
  ExpressionValue kept{};
  // The list takes the fetched text over here. On failure ExprAdoptText has freed it already, so
  // it must not be freed again.
  EFI_STATUS status = ExprAdoptText(fetched, &kept);
  if (EFI_ERROR(status)) return status;
  *text = kept.Text;
  return EFI_SUCCESS;
}

EFI_STATUS ExprToString(const ExpressionValue& value, UINT8 format, ExpressionValue* out) {
  if (value.Type == kExprBoolean) {
    const CHAR16* word = value.Value.b ? u"True" : u"False";
    return ExprNewText(word, EngineStrLen(word), out);
  }
  if (value.Type > kExprUint64 || format > 3) return EFI_UNSUPPORTED;
  UINT64 n = ExpressionNumber(value);
  CHAR16 digits[60];
  UINTN length = 0;
  if (format >= 2) {
    length = EngineSPrint(digits, fw::CountOf(digits), format == 2 ? u"%lx" : u"%lX", n);
  } else if (format == 1) {
    length = EngineSPrint(digits, fw::CountOf(digits), u"%ld", static_cast<INT64>(n));
  } else {
    // Unsigned decimal, also for values with the top bit set.
    CHAR16 reversed[24];
    // Digits come out lowest first and are turned round below: 507 gives 7, 0, 5. The do loop
    // prints 0 as one digit, and the largest 64-bit value needs 20.
    UINTN k = 0;
    do {
      reversed[k++] = static_cast<CHAR16>(u'0' + n % 10);
      n /= 10;
    } while (n);
    while (k) digits[length++] = reversed[--k];
    digits[length] = 0;
  }
  return ExprNewText(digits, length, out);
}

UINT64 ExprHexAfter0x(const CHAR16* text) {
  const CHAR16* at = nullptr;
  for (UINTN i = 0; text[i] && text[i + 1]; ++i)
    if (text[i] == u'0' && AsciiUpper(text[i + 1]) == u'X') {
      at = text + i + 2;
      break;
    }
  if (!at) return 0;
  UINT64 n = 0;
  for (; HexValue(*at) < 16; ++at) n = (n << 4) | HexValue(*at);  // older digits shift out past 16
  return n;
}

EFI_STATUS ExprChangeCase(const CHAR16* text, bool upper, ExpressionValue* out) {
  EFI_UNICODE_COLLATION_PROTOCOL* collation = nullptr;
  if (EFI_ERROR(Collation(&collation))) return EFI_NOT_FOUND;
  EFI_STATUS status = ExprNewText(text, EngineStrLen(text), out);
  if (EFI_ERROR(status)) return status;
  // Writing through the const pointer is allowed because this copy was just made for the result;
  // the conversion works in place and leaves the source text alone.
  auto* copy = const_cast<CHAR16*>(out->Text);
  if (upper)
    collation->StrUpr(collation, copy);
  else
    collation->StrLwr(collation, copy);
  return EFI_SUCCESS;
}

EFI_STATUS ExprMatch(const CHAR16* text, const CHAR16* pattern, bool* matched) {
  EFI_UNICODE_COLLATION_PROTOCOL* collation = nullptr;
  if (EFI_ERROR(Collation(&collation))) return EFI_NOT_FOUND;
  *matched = collation->MetaiMatch(collation, const_cast<CHAR16*>(text), const_cast<CHAR16*>(pattern)) != 0;
  return EFI_SUCCESS;
}

EFI_STATUS ExprCatenate(const CHAR16* a, const CHAR16* b, ExpressionValue* out) {
  UINTN la = EngineStrLen(a), lb = EngineStrLen(b);
  // Tested in this order so that neither the subtraction nor la + lb below can wrap.
  if (la > kMaxExpressionCharacters || lb > kMaxExpressionCharacters - la) return EFI_OUT_OF_RESOURCES;
  CHAR16* text = NewText(la + lb);
  if (!text) return EFI_OUT_OF_RESOURCES;
  fw::MemCopy(text, a, la * sizeof(CHAR16));
  fw::MemCopy(text + la, b, lb * sizeof(CHAR16));
  *out = StringOf(text);
  return EFI_SUCCESS;
}

EFI_STATUS ExprMid(const CHAR16* text, UINT64 index, UINT64 length, ExpressionValue* out) {
  UINTN size = EngineStrLen(text);
  if (!length || !size || index >= size) return ExprNewText(u"", 0, out);
  // From 4 in "abcdef" a length of 10 takes Min(10, 2) = 2 characters, "ef". Comparing with what
  // is left avoids index + length, which could wrap.
  UINT64 take = fw::Min<UINT64>(length, size - index);
  return ExprNewText(text + index, static_cast<UINTN>(take), out);
}

EFI_STATUS ExprFind(const CHAR16* text, const CHAR16* what, UINT64 index, UINT8 format, UINT64* at) {
  if (format > 1) return EFI_UNSUPPORTED;
  *at = ~UINT64(0);
  UINTN size = EngineStrLen(text);
  if (!size || index >= size) return EFI_SUCCESS;
  // The position counts from the start of the text, not from index: "ab" in "xxabab" from 3 is
  // found at 4.
  for (UINTN i = static_cast<UINTN>(index); i < size; ++i)
    if (OccursAt(text, what, i, format == 1)) {
      *at = i;
      break;
    }
  return EFI_SUCCESS;
}

EFI_STATUS ExprToken(const CHAR16* text, const CHAR16* delimiter, UINT64 index, ExpressionValue* out) {
  UINTN size = EngineStrLen(text), width = EngineStrLen(delimiter);
  // An empty delimiter would never move on.
  if (!width || index > size) return ExprNewText(u"", 0, out);
  UINTN at = 0;
  // For "a;b;c" with index 1 the first ";" is met at 1, at moves to 2, stop ends at 3, and the
  // piece is "b".
  for (UINT64 skipped = 0; skipped < index; ++skipped) {
    while (at < size && !OccursAt(text, delimiter, at, false)) ++at;
    if (at >= size) return ExprNewText(u"", 0, out);
    at += width;
  }
  UINTN stop = at;
  while (stop < size && !OccursAt(text, delimiter, stop, false)) ++stop;
  return ExprNewText(text + at, stop - at, out);
}

EFI_STATUS ExprSpan(const CHAR16* text, const CHAR16* ranges, UINT64 index, UINT8 flags, UINT64* at) {
  UINTN size = EngineStrLen(text);
  if (!size || index >= size || flags > 1) return EFI_UNSUPPORTED;
  UINTN pairs = EngineStrLen(ranges) / 2;
  for (UINTN i = static_cast<UINTN>(index); i < size; ++i) {
    bool inside = false;
    for (UINTN k = 0; k < pairs && !inside; ++k) inside = text[i] >= ranges[2 * k] && text[i] <= ranges[2 * k + 1];
    // With the range "09" the text "12ab" gives 0 for flags 0, as "1" is inside, and 2 for flags
    // 1, as "a" is the first outside.
    if (inside == (flags == 0)) {
      *at = i;
      return EFI_SUCCESS;
    }
  }
  *at = size;
  return EFI_SUCCESS;
}

}  // namespace engine
