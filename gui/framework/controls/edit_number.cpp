#include "gui/framework/controls/edit_number.h"

namespace gui {
namespace {

// Signed values map to unsigned ones of the same order by flipping the
// sign bit; adding a magnitude commutes with the flip.
uint64_t Ordered(const NumberLimits& l, uint64_t v) { return l.isSigned ? v ^ (uint64_t(1) << 63) : v; }

}  // namespace

bool NumberInRange(const NumberLimits& l, uint64_t v) {
  uint64_t o = Ordered(l, v);
  return o >= Ordered(l, l.minimum) && o <= Ordered(l, l.maximum);
}

uint64_t StepNumber(const NumberLimits& l, uint64_t v, bool up) {
  uint64_t o = Ordered(l, v), lo = Ordered(l, l.minimum), hi = Ordered(l, l.maximum);
  if (up) {
    if (o <= hi && hi - o >= l.step) return v + l.step;
  } else {
    if (o >= lo && o - lo >= l.step) return v - l.step;
  }
  return v;
}

uint64_t SnapToStep(const NumberLimits& l, uint64_t v) {
  if (l.step == 0 || !NumberInRange(l, v)) return v;
  // Both ordered values are in range, so the distance fits in 64 bits.
  return v - (Ordered(l, v) - Ordered(l, l.minimum)) % l.step;
}

}  // namespace gui
