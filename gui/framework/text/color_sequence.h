// Colour sequences inside display texts: ESC '[' parameters 'm', also
// written out as the five characters "\x1b[". Parameters are digits
// separated by ';'; the colour code is the parameter before the second ';'
// (ESC[1;31;40m selects 31, ESC[31m changes nothing). A sequence must close
// with 'm' within eight characters after '['; one that does not, or that
// the text's end (or a 0 unit) cuts short, is not a sequence and is shown
// as it stands.
//
// The text object strips sequences and walks the source with the same
// parser, so the stripped text and the colours always agree.
#pragma once

#include <stdint.h>

#include "uefi/types.h"

namespace gui {

struct ColorSequence {
  uint32_t units;  // units the sequence takes; 0: none at this position
  bool hasColor;   // a code was given (two ';' or more)
  uint32_t color;  // ARGB of the code's row (the first row for unknown codes)
};

// The sequence starting at text[index], if any; never reads text[length]
// or past a 0 unit.
ColorSequence ParseColorSequence(const CHAR16* text, uint32_t index, uint32_t length);

// The colour of a code (30-45; any other code gives the first row).
uint32_t TextColorForCode(uint32_t code);

// A new pool copy of the first `length` units without their colour
// sequences, 0-terminated; `outLength` gets its units. Null when out of
// memory (or for a null text).
CHAR16* StripTextColorSequences(const CHAR16* text, uint32_t length, uint32_t* outLength);

}  // namespace gui
