// What the text modules share inside: walking UTF-16 units by character
// and summing glyph advances in 64-bit 16.16.
#pragma once

#include <stdint.h>

#include "gfx/canvas/paint.h"
#include "uefi/types.h"

namespace gui {

// Units before `length` or the first 0 unit, whichever comes first.
uint32_t BoundedLength(const CHAR16* text, uint32_t length);

// The character at text[index] (index < length): a surrogate pair when the
// low half lies inside the range, else the unit alone. Returns its units.
uint32_t NextCharacter(const CHAR16* text, uint32_t index, uint32_t length, uint32_t* character);

// Characters 1-32 count as spaces for wrapping.
inline bool IsWrapSpace(CHAR16 u) { return u >= 1 && u <= 32; }

class AdvanceSum {
 public:
  explicit AdvanceSum(const gfx::Paint& paint) : paint_(paint) {}
  // Adds the character's advance and auto-kern step; the new sum (16.16).
  int64_t Add(uint32_t character);
  int64_t Value() const { return sum_; }

 private:
  const gfx::Paint& paint_;
  int64_t sum_ = 0;
  int8_t previousRsb_ = 0;
};

// Whole pixels of a 16.16 sum, clamped to 0..INT32_MAX.
int32_t FixedToPixels(int64_t sum);

}  // namespace gui
