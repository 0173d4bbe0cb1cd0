// The colour sequences the text screen accepts inside a text: ESC '[' up
// to eight digits and ';', then 'm'.
#pragma once

#include "uefi/types.h"

namespace engine {

// Result of ParseColourSequence for a number that the sequence does not
// carry (absent or empty).
inline constexpr INT32 kColourNumberAbsent = -1;

// Parses a sequence at text (which must begin ESC '['): the number before
// the first ';' goes to *first, the one before the second ';' to *second,
// the one before 'm' to *last, each modulo 256 or kColourNumberAbsent.
// Returns the sequence's length before its 'm' in characters (2 for
// ESC '[' 'm'), or 0 when the text is no such sequence: no 'm' within
// eight further characters, or a character other than a digit or ';'.
// Any output pointer may be null.
UINTN ParseColourSequence(const CHAR16* text, INT32* first, INT32* second, INT32* last);

}  // namespace engine
