// Colour sequences, key shift states and the hot-key option list.
#include "base/memory.h"
#include "base/pool.h"
#include "base/services.h"
#include "base/utility.h"
#include "engine/core/strings.h"

namespace engine {

namespace {

// Parses the colour sequences embedded in text and compares key shift states with hot-key
// patterns; the two functions are independent and keep no state.
constexpr CHAR16 kEsc = 0x1B;
// Parameter characters (digits and ';') a sequence may carry before 'm'.
constexpr UINTN kMaxParameterChars = 8;

// A pattern holding both bits of a pair accepts either side's key; one holding a single bit
// demands exactly that side.
constexpr UINT32 kPairs[] = {
    EFI_RIGHT_SHIFT_PRESSED | EFI_LEFT_SHIFT_PRESSED,
    EFI_RIGHT_CONTROL_PRESSED | EFI_LEFT_CONTROL_PRESSED,
    EFI_RIGHT_ALT_PRESSED | EFI_LEFT_ALT_PRESSED,
    EFI_RIGHT_LOGO_PRESSED | EFI_LEFT_LOGO_PRESSED,
};

}  // namespace

// Returns the index of the closing 'm', so callers step over that plus one, or 0 with the outputs
// untouched. ESC "[1;33;40m" gives 1, 33, 40 and returns 9; ESC "[33m" sets only last and returns
// 4.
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
      // The remainder keeps long numbers from overflowing: 999 becomes 231.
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

BOOLEAN ShiftStateMatches(UINT32 keyShiftState, UINT32 pattern) {
  UINT32 k = keyShiftState & ~EFI_SHIFT_STATE_VALID;
  UINT32 p = pattern & ~EFI_SHIFT_STATE_VALID;
  if (k == p) return TRUE;
  for (UINT32 pair : kPairs) {
    if ((p & pair) != pair) continue;
    if ((k & pair) == 0) return FALSE;
    // The pair is settled, so both its bits go; what remains must match exactly, and an extra Alt
    // still fails a Ctrl-only pattern.
    k &= ~pair;
    p &= ~pair;
  }
  return k == p ? TRUE : FALSE;
}

}  // namespace engine
