// Unicode Collation 2 ("en") and the older Unicode Collation ("eng") of the
// emulated board: case mapping for Latin, Greek and Cyrillic, FAT names in
// the ASCII code page.
#include "platform/emu/hii/hii.h"

namespace emu::hii {

namespace {

// Maps one UTF-16 unit to one unit, so text never changes length. Characters outside the handled
// ranges come back unchanged.
char16_t Upper(char16_t c) {
  if (c >= 'a' && c <= 'z') return char16_t(c - 32);
  // 0xF7 is the division sign, which sits among the letters but has no case.
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return char16_t(c - 32);
  if (c == 0xFF) return 0x178;
  // The excluded codes don't follow the pairing of neighbours: 0x131, for example, is the dotless
  // i, whose capital is plain I.
  if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x17F) {
    // Latin Extended-A pairs: even upper, odd lower, with a shift in 0x139-0x148 and 0x179-0x17E.
    bool shifted = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    // Pairs normally start on an even code, so 0x101 becomes 0x100; in the shifted stretches they
    // start on an odd one, so 0x13A becomes 0x139.
    if (shifted ? (c % 2 == 0) : (c % 2 == 1)) return char16_t(c - 1);
    return c;
  }
  // 0x3C2 is the final sigma; subtracting 32 would give 0x3A2, which is not a letter.
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return char16_t(c - 32);
  if (c >= 0x430 && c <= 0x44F) return char16_t(c - 32);
  if (c >= 0x450 && c <= 0x45F) return char16_t(c - 80);
  return c;
}

char16_t Lower(char16_t c) {
  if (c >= 'A' && c <= 'Z') return char16_t(c + 32);
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return char16_t(c + 32);
  if (c == 0x178) return 0xFF;
  if (c >= 0x100 && c <= 0x17F) {
    // Reuses the pair rules of Upper: c is a capital exactly when its right neighbour maps back to
    // it, as 0x101 does to 0x100.
    char16_t u = Upper(char16_t(c + 1));
    if (u == c) return char16_t(c + 1);
    return c;
  }
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return char16_t(c + 32);
  if (c >= 0x410 && c <= 0x42F) return char16_t(c + 32);
  if (c >= 0x400 && c <= 0x40F) return char16_t(c + 80);
  return c;
}

constexpr size_t kMax = 1u << 16;  // longest text looked at

// Compares by upper-case code value, not by dictionary order. A null string sorts before any
// other, and two nulls are equal.
INTN EFIAPI StriColl(EFI_UNICODE_COLLATION_PROTOCOL*, CHAR16* a, CHAR16* b) {
  if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
  for (size_t i = 0; i < kMax; ++i) {
    char16_t x = Upper(a[i]), y = Upper(b[i]);
    if (x != y) return INTN(x) - INTN(y);
    if (!x) return 0;
  }
  return 0;
}

// '*' any run, '?' one character, '[abc]' and '[a-z]' a set; case-insensitive.
bool Match(const CHAR16* s, const CHAR16* p, int budget) {
  // The budget bounds the recursion, which goes one level deeper for a run of stars with more
  // pattern after it. Running out counts as no match.
  if (budget <= 0) return false;
  for (;;) {
    char16_t pc = *p;
    if (pc == 0) return *s == 0;
    if (pc == '*') {
      while (*p == '*') ++p;
      if (*p == 0) return true;
      // Tries the rest of the pattern at each position, including the terminator, so a star can
      // also stand for nothing.
      for (const CHAR16* t = s;; ++t) {
        if (Match(t, p, budget - 1)) return true;
        if (!*t) return false;
      }
    }
    if (*s == 0) return false;
    if (pc == '?') {
      ++s;
      ++p;
      continue;
    }
    if (pc == '[') {
      const CHAR16* q = p + 1;
      bool hit = false;
      char16_t c = Upper(*s), prev = 0;
      while (*q && *q != ']') {
        // A dash makes a range only between two characters; first or last in the set it is an
        // ordinary member. Clearing prev keeps the end of one range from starting another.
        if (*q == '-' && prev && q[1] && q[1] != ']') {
          if (c >= Upper(prev) && c <= Upper(q[1])) hit = true;
          prev = 0;
          q += 2;
          continue;
        }
        if (Upper(*q) == c) hit = true;
        prev = *q;
        ++q;
      }
      // A set without its closing bracket matches nothing.
      if (*q != ']' || !hit) return false;
      p = q + 1;
      ++s;
      continue;
    }
    if (Upper(pc) != Upper(*s)) return false;
    ++s;
    ++p;
  }
}

BOOLEAN EFIAPI MetaiMatch(EFI_UNICODE_COLLATION_PROTOCOL*, CHAR16* s, CHAR16* p) {
  if (!s || !p) return FALSE;
  return Match(s, p, 64) ? TRUE : FALSE;
}

VOID EFIAPI StrLwr(EFI_UNICODE_COLLATION_PROTOCOL*, CHAR16* s) {
  for (size_t i = 0; s && i < kMax && s[i]; ++i) s[i] = Lower(s[i]);
}
VOID EFIAPI StrUpr(EFI_UNICODE_COLLATION_PROTOCOL*, CHAR16* s) {
  for (size_t i = 0; s && i < kMax && s[i]; ++i) s[i] = Upper(s[i]);
}

// Stops at size bytes or at a zero byte, so s needs room for size + 1 characters. A null fat gives
// an empty string.
VOID EFIAPI FatToStr(EFI_UNICODE_COLLATION_PROTOCOL*, UINTN size, CHAR8* fat, CHAR16* s) {
  if (!s) return;
  size_t i = 0;
  // The cast to uint8_t keeps bytes from 0x80 up from being sign-extended into wrong characters.
  for (; fat && i < size && fat[i]; ++i) s[i] = char16_t(uint8_t(fat[i]));
  s[i] = 0;
}

// Returns TRUE when a character had to be replaced: "a+b.txt" becomes A_BTXT with TRUE, while
// dropping the dot alone doesn't count.
BOOLEAN EFIAPI StrToFat(EFI_UNICODE_COLLATION_PROTOCOL*, CHAR16* s, UINTN size, CHAR8* fat) {
  if (!s || !fat) return FALSE;
  BOOLEAN lossy = FALSE;
  size_t out = 0;
  for (size_t i = 0; i < kMax && s[i] && out < size; ++i) {
    char16_t c = s[i];
    if (c == '.' || c == ' ') continue;  // not stored in 8.3 names
    char16_t u = Upper(c);
    static const char kBad[] = "\"*+,/:;<=>?[\\]|";
    bool bad = u < 0x20 || u > 0x7E;
    for (const char* b = kBad; *b; ++b) bad |= u == char16_t(*b);
    if (bad) {
      fat[out++] = '_';
      lossy = TRUE;
    } else {
      fat[out++] = char(u);
    }
  }
  return lossy;
}

// Writable arrays, as the protocol's language field is a pointer to non-const characters.
char kLang2[] = "en";
char kLang1[] = "eng";

}  // namespace

void FillCollation(Hii& h) {
  // Both protocols share the functions and differ only in the language code. StrLwr and StrUpr
  // have the same type, so swapping them would still compile.
  h.collation2Protocol = {StriColl, MetaiMatch, StrLwr, StrUpr, FatToStr, StrToFat, kLang2};
  h.collationProtocol = {StriColl, MetaiMatch, StrLwr, StrUpr, FatToStr, StrToFat, kLang1};
}

}  // namespace emu::hii
