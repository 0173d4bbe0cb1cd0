/*
 * Text is measured, copied, converted, joined, searched and parsed here, and raw bytes are
 * compared. Two length templates, one running to the terminator and one stopping at a limit,
 * support most of the other functions. The pool copies share one template that differs only in how
 * it converts a character, while the bounded append and copy measure first and write only after
 * the room is known. No state is kept between calls.
 */
#include "engine/core/util_string.h"

#include "base/memory.h"
#include "base/utility.h"
#include "engine/core/util_pool.h"

namespace engine {

namespace {

template <class C>
UINTN Length(const C* text) {
  if (!text) return 0;
  UINTN n = 0;
  while (text[n]) ++n;
  return n;
}

// The limit is tested before the character is read, so text[max] is never touched. A result equal
// to max means no terminator was found, which the bounded append and copy rely on.
template <class C>
UINTN BoundedLength(const C* text, UINTN max) {
  if (!text) return 0;
  UINTN n = 0;
  while (n < max && text[n]) ++n;
  return n;
}

// Copies `count` source characters converted by `convert`, plus a
// terminator, into a new pool block.
template <class To, class From, class Convert>
To* DuplicateAs(const From* text, Convert convert) {
  if (!text) return nullptr;
  UINTN n = Length(text);
  UINTN bytes;
  // The count with its terminator is scaled by the target character size, because the copy may be
  // wider or narrower than the source. An overflow in either step gives null instead of a short
  // buffer.
  if (!fw::CheckedAdd<UINTN>(n, 1, &bytes) || !fw::CheckedMul<UINTN>(bytes, sizeof(To), &bytes)) return nullptr;
  To* copy = static_cast<To*>(EngineAllocatePool(bytes));
  if (!copy) return nullptr;
  for (UINTN i = 0; i < n; ++i) copy[i] = convert(text[i]);
  copy[n] = 0;
  return copy;
}

// Each test runs only if the one before it matched, so a text ending early stops the check at its
// terminator.
bool IsColorStart(const CHAR16* p) {
  if (p[0] == 0x1B && p[1] == u'[') return true;
  return p[0] == u'\\' && p[1] == u'x' && p[2] == u'1' && p[3] == u'b' && p[4] == u'[';
}

int DigitValue(CHAR16 c, UINTN base) {
  int v;
  if (c >= u'0' && c <= u'9')
    v = c - u'0';
  else if (base == 16 && c >= u'a' && c <= u'f')
    v = c - u'a' + 10;
  else if (base == 16 && c >= u'A' && c <= u'F')
    v = c - u'A' + 10;
  else
    return -1;
  return v;
}

}  // namespace

UINTN EngineStrLen(const CHAR16* text) { return Length(text); }
UINTN EngineAsciiStrLen(const CHAR8* text) { return Length(text); }
UINTN EngineStrnLen(const CHAR16* text, UINTN max) { return BoundedLength(text, max); }
UINTN EngineAsciiStrnLen(const CHAR8* text, UINTN max) { return BoundedLength(text, max); }

CHAR16* EngineStrDup(const CHAR16* text) {
  return DuplicateAs<CHAR16>(text, [](CHAR16 c) { return c; });
}
CHAR8* EngineAsciiStrDup(const CHAR8* text) {
  return DuplicateAs<CHAR8>(text, [](CHAR8 c) { return c; });
}
CHAR16* EngineAsciiToUnicodeDup(const CHAR8* text) {
  // Going through UINT8 prevents sign extension where CHAR8 is signed: byte 0xE9 becomes 0x00E9,
  // not 0xFFE9.
  return DuplicateAs<CHAR16>(text, [](CHAR8 c) { return static_cast<CHAR16>(static_cast<UINT8>(c)); });
}
CHAR8* EngineUnicodeToAsciiDup(const CHAR16* text) {
  return DuplicateAs<CHAR8>(text, [](CHAR16 c) { return static_cast<CHAR8>(c & 0xFF); });
}

void EngineStrCat(CHAR16* destination, const CHAR16* source) {
  if (!destination || !source) return;
  CHAR16* end = destination + Length(destination);
  while (*source) *end++ = *source++;
  *end = 0;
}

EFI_STATUS EngineStrCatS(CHAR16* destination, UINTN capacity, const CHAR16* source) {
  if (!destination || !source || capacity == 0) return EFI_INVALID_PARAMETER;
  UINTN used = BoundedLength(destination, capacity);
  if (used == capacity) return EFI_INVALID_PARAMETER;  // no terminator inside the buffer
  UINTN add = BoundedLength(source, capacity - used);
  // Equality is refused too, since the terminator needs a place. With capacity 8 and 5 used, 3
  // remain: two characters fit, three do not.
  if (add >= capacity - used) return EFI_BUFFER_TOO_SMALL;
  fw::MemMove(destination + used, source, add * sizeof(CHAR16));
  destination[used + add] = 0;
  return EFI_SUCCESS;
}

EFI_STATUS EngineStrCpyS(CHAR16* destination, UINTN capacity, const CHAR16* source) {
  if (!destination || !source || capacity == 0) return EFI_INVALID_PARAMETER;
  UINTN n = BoundedLength(source, capacity);
  if (n >= capacity) {
    destination[0] = 0;
    return EFI_BUFFER_TOO_SMALL;
  }
  fw::MemMove(destination, source, n * sizeof(CHAR16));
  destination[n] = 0;
  return EFI_SUCCESS;
}

INTN EngineStrnCmp(const CHAR16* a, const CHAR16* b, UINTN n) {
  if (n == 0 || a == b) return 0;
  // A null text sorts before any non-null one; two nulls were already found equal above.
  if (!a || !b) return a ? 1 : -1;
  for (UINTN i = 0; i < n; ++i) {
    if (a[i] != b[i]) return static_cast<INTN>(a[i]) - static_cast<INTN>(b[i]);
    // Both texts end here. Without this stop the full compare, which passes the largest UINTN as
    // n, would read past the terminators.
    if (a[i] == 0) break;
  }
  return 0;
}

INTN EngineStrCmp(const CHAR16* a, const CHAR16* b) { return EngineStrnCmp(a, b, static_cast<UINTN>(-1)); }

const CHAR16* EngineStrStr(const CHAR16* haystack, const CHAR16* needle) {
  if (!haystack || !needle) return nullptr;
  if (!*needle) return haystack;
  for (const CHAR16* p = haystack; *p; ++p) {
    UINTN i = 0;
    while (needle[i] && p[i] == needle[i]) ++i;
    if (!needle[i]) return p;
  }
  return nullptr;
}

CHAR16* StripColorSequences(const CHAR16* text) {
  if (!text) return nullptr;
  // Stripping only removes characters, so a buffer of the source's length is always enough.
  UINTN n = Length(text);
  UINTN bytes;
  if (!fw::CheckedAdd<UINTN>(n, 1, &bytes) || !fw::CheckedMul<UINTN>(bytes, sizeof(CHAR16), &bytes)) return nullptr;
  CHAR16* out = static_cast<CHAR16*>(EngineAllocatePool(bytes));
  if (!out) return nullptr;
  UINTN o = 0;
  for (UINTN i = 0; i < n;) {
    if (IsColorStart(text + i)) {
      while (i < n && text[i] != u'm') ++i;
      if (i < n) ++i;  // the closing 'm'
      continue;
    }
    out[o++] = text[i++];
  }
  out[o] = 0;
  return out;
}

UINT64 StrToNumber(const CHAR16* text, UINTN mode) {
  if (!text || (mode != 10 && mode != 16 && mode != 32)) return 0;
  UINTN base = mode == 16 ? 16 : 10;
  bool negative = false;
  if (mode == 32 && *text == u'-') {
    negative = true;
    ++text;
  }
  // Saturation limits: unsigned modes the 64-bit maximum; signed mode
  // INT64_MAX, or its magnitude plus one for a negative value.
  UINT64 limit = mode == 32 ? (negative ? 0x8000000000000000ull : 0x7FFFFFFFFFFFFFFFull) : ~0ull;
  UINT64 value = 0;
  for (; *text; ++text) {
    int d = DigitValue(*text, base);
    if (d < 0) break;
    // Tests value * base + d > limit without overflowing. In mode 32, 922337203685477580 followed
    // by 7 gives exactly INT64_MAX, while a following 8 saturates.
    if (value > (limit - static_cast<UINT64>(d)) / base) {
      value = limit;
      // Consume the remaining digits: the result stays at the limit.
      continue;
    }
    value = value * base + static_cast<UINT64>(d);
  }
  // Negating in unsigned arithmetic also handles the magnitude 0x8000000000000000, which maps to
  // itself, the signed minimum.
  return negative ? (~value + 1) : value;
}

INTN EngineCompareMem(const void* first, const void* second, UINTN length) {
  const UINT8* a = static_cast<const UINT8*>(first);
  const UINT8* b = static_cast<const UINT8*>(second);
  if (a == b || length == 0) return 0;
  UINTN i = 0;
  // Signed bytes order differently from memcmp: 0x80 against 0x7F gives -128 - 127 = -255.
  auto diff = [&](UINTN at) {
    return static_cast<INTN>(static_cast<INT8>(a[at])) - static_cast<INTN>(static_cast<INT8>(b[at]));
  };
  // Eight bytes at a time once both ranges sit on an 8-byte boundary
  // (possible only when they share the same alignment).
  if (((reinterpret_cast<UINTN>(a) ^ reinterpret_cast<UINTN>(b)) & 7) == 0) {
    while (i < length && ((reinterpret_cast<UINTN>(a + i)) & 7) != 0) {
      if (a[i] != b[i]) return diff(i);
      ++i;
    }
    while (length - i >= 8) {
      // Leaves i at the start of the differing block, so the byte loop below finds the first
      // differing byte and its sign.
      if (fw::LoadUnaligned<UINT64>(a + i) != fw::LoadUnaligned<UINT64>(b + i)) break;
      i += 8;
    }
  }
  for (; i < length; ++i)
    if (a[i] != b[i]) return diff(i);
  return 0;
}

}  // namespace engine
