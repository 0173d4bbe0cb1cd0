// The arithmetic of a numeric edit box on its binding's limits
// (value_kinds.h): the Plus and Minus steps, the range check and the snap
// to the step grid on Enter, and the length the box allows.
//
// Values travel as the 8-byte blocks of the value texts: unsigned kinds
// zero-extended, signed kinds sign-extended. Every comparison is made in
// the kind's own order and no step wraps at the type's limits: a step
// that would leave [minimum, maximum] (or pass the 64-bit limits) leaves
// the value as it is. A value outside the range moves only toward it.
#pragma once

#include <stdint.h>

#include "gui/framework/widgets/value_kinds.h"

namespace gui {

// Whether minimum <= v <= maximum in the kind's order.
bool NumberInRange(const NumberLimits& limits, uint64_t v);
// v plus (up) or minus the step when the result stays within the limits;
// otherwise v.
uint64_t StepNumber(const NumberLimits& limits, uint64_t v, bool up);
// v - ((v - minimum) mod step) for a v within the limits and a non-zero
// step; v otherwise.
uint64_t SnapToStep(const NumberLimits& limits, uint64_t v);
// Characters a number of the limits may take in its display format: the
// longer of minimum and maximum (a negative one with its sign), at least 1.
uint16_t NumberTextLength(const NumberLimits& limits, uint32_t valueKind);

}  // namespace gui
