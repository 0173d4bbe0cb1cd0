#include "engine/core/colour_sequence.h"

namespace engine {

namespace {

constexpr CHAR16 kEsc = 0x1B;
// Parameter characters (digits and ';') a sequence may carry before 'm'.
constexpr UINTN kMaxParameterChars = 8;

}  // namespace

UINTN ParseColourSequence(const CHAR16* text, INT32* first, INT32* second, INT32* last) {
  INT32 numbers[3] = {kColourNumberAbsent, kColourNumberAbsent, kColourNumberAbsent};
  if (!text || text[0] != kEsc || text[1] != u'[') return 0;
  UINTN separators = 0;
  INT32 value = kColourNumberAbsent;
  for (UINTN i = 0; i <= kMaxParameterChars; ++i) {
    CHAR16 c = text[2 + i];
    if (c == u'm') {
      numbers[2] = value;
      if (first) *first = numbers[0];
      if (second) *second = numbers[1];
      if (last) *last = numbers[2];
      return 2 + i;
    }
    if (i == kMaxParameterChars) break;
    if (c >= u'0' && c <= u'9') {
      value = ((value == kColourNumberAbsent ? 0 : value) * 10 + (c - u'0')) % 256;
    } else if (c == u';') {
      if (separators < 2) numbers[separators] = value;
      ++separators;
      value = kColourNumberAbsent;
    } else {
      break;  // no colour sequence (this also ends at the terminator)
    }
  }
  return 0;
}

}  // namespace engine
