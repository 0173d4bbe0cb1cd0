// The arithmetic of a numeric edit box: its binding's limits, the Plus and
// Minus steps, the range check and the snap to the step grid on Enter.
//
// Values travel as the 8-byte blocks of the value texts: unsigned kinds
// zero-extended, signed kinds sign-extended. Every comparison is made in
// the kind's own order and no step wraps at the type's limits: a step
// that would leave [minimum, maximum] (or pass the 64-bit limits) leaves
// the value as it is. A value outside the range moves only toward it.
#pragma once

#include <stdint.h>

namespace gui {

struct NumberLimits {
  bool isSigned;
  uint8_t format;    // display format (0x00, 0x10, 0x20)
  uint64_t minimum;  // sign-extended for signed kinds
  uint64_t maximum;
  uint64_t step;  // magnitude; 0 = no stepping
};

// Whether minimum <= v <= maximum in the kind's order.
bool NumberInRange(const NumberLimits& limits, uint64_t v);
// v plus (up) or minus the step when the result stays within the limits;
// otherwise v.
uint64_t StepNumber(const NumberLimits& limits, uint64_t v, bool up);
// v - ((v - minimum) mod step) for a v within the limits and a non-zero
// step; v otherwise.
uint64_t SnapToStep(const NumberLimits& limits, uint64_t v);

}  // namespace gui
