#include "gui/framework/controls/edit_number.h"

#include "gui/framework/widgets/value_text.h"

namespace gui {
namespace {

constexpr uint64_t kSignBit = uint64_t(1) << 63;

// Signed values map to unsigned ones of the same order by flipping the
// sign bit; adding a magnitude commutes with the flip.
uint64_t Ordered(const NumberLimits& l, uint64_t v) { return l.isSigned ? v ^ kSignBit : v; }
uint64_t Low(const NumberLimits& l) { return l.isSigned ? uint64_t(l.min) ^ kSignBit : l.umin; }
uint64_t High(const NumberLimits& l) { return l.isSigned ? uint64_t(l.max) ^ kSignBit : l.umax; }

}  // namespace

bool NumberInRange(const NumberLimits& l, uint64_t v) {
  uint64_t o = Ordered(l, v);
  return o >= Low(l) && o <= High(l);
}

uint64_t StepNumber(const NumberLimits& l, uint64_t v, bool up) {
  uint64_t o = Ordered(l, v), lo = Low(l), hi = High(l);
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
  return v - (Ordered(l, v) - Low(l)) % l.step;
}

uint16_t NumberTextLength(const NumberLimits& l, uint32_t valueKind) {
  uint64_t lo = l.isSigned ? uint64_t(l.min) : l.umin, hi = l.isSigned ? uint64_t(l.max) : l.umax;
  uint16_t a = DigitCount(&lo, l.format, valueKind), b = DigitCount(&hi, l.format, valueKind);
  uint16_t n = a > b ? a : b;
  return n ? n : 1;
}

}  // namespace gui
