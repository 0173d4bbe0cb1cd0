// Field texts of the date and time pickers: " NN " (two digits between
// blanks), "NN" and "NNNN". Values are in range when they are formatted
// (the pickers keep them so); a value wider than its digits shows its
// last digits, never more than the 6-unit buffer.
#pragma once

#include <stdint.h>

#include "uefi/types.h"

namespace gui {

// `digits` (2 or 4) decimal digits of v, with a blank before and after
// when `padded`, into out (6 units).
void FormatPickerField(int32_t v, int digits, bool padded, CHAR16 out[6]);

// v moved by one with wrap-around from `last` to `first` and back.
int32_t StepWrapped(int32_t v, int32_t first, int32_t last, bool up);

inline int32_t ClampTo(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace gui
