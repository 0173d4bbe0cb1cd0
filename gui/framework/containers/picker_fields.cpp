/*
 * Formats picker values as fixed-width digits and steps them cyclically, without shared state.
 */
#include "gui/framework/containers/picker_fields.h"

namespace gui {

void FormatPickerField(int32_t v, int digits, bool padded, CHAR16 out[6]) {
  if (digits > 4) digits = 4;
  uint32_t u = v < 0 ? 0 : uint32_t(v);
  int k = 0;
  if (padded) out[k++] = u' ';
  // Filling from the right keeps leading zeros: 7 with two padded digits gives " 07 ".
  for (int i = digits - 1; i >= 0; --i) {
    out[k + i] = CHAR16(u'0' + u % 10);
    u /= 10;
  }
  k += digits;
  if (padded) out[k++] = u' ';
  out[k] = 0;
}

int32_t StepWrapped(int32_t v, int32_t first, int32_t last, bool up) {
  if (up) return v >= last ? first : v + 1;
  return v <= first ? last : v - 1;
}

}  // namespace gui
