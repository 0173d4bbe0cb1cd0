/*
 * Measures and breaks UTF-16 text by adding glyph advances one character at a time. The width, cut
 * and wrap functions share the same steps: bound the range, decode a character, add it to a
 * running 16.16 sum. Widths and line breaks therefore rest on the same arithmetic.
 */
#include "gui/framework/text/text_measure.h"

#include "gui/framework/text/text_units.h"

namespace gui {

uint32_t TextLength(const CHAR16* text) {
  uint32_t n = 0;
  if (text)
    while (text[n]) ++n;
  return n;
}

uint32_t BoundedLength(const CHAR16* text, uint32_t length) {
  uint32_t n = 0;
  if (text)
    while (n < length && text[n]) ++n;
  return n;
}

uint32_t NextCharacter(const CHAR16* text, uint32_t index, uint32_t length, uint32_t* character) {
  CHAR16 u = text[index];
  // For the pair D83D DE00 the sum below gives 0x1F600. The index test comes before the read of
  // the second unit.
  if ((u & 0xFC00) == 0xD800 && index + 1 < length && (text[index + 1] & 0xFC00) == 0xDC00) {
    *character = (static_cast<uint32_t>(u) << 10) + text[index + 1] - 0x35FDC00u;
    return 2;
  }
  *character = u;
  return 1;
}

int64_t AdvanceSum::Add(uint32_t character) {
  // The kern depends on the previous glyph, so characters must be added in text order. A delta
  // difference of 32 gives one whole pixel (65536), 31 gives none.
  gfx::Paint::GlyphMetrics m = paint_.GetGlyphMetrics(character);
  // The kit's auto-kern step: whole pixels from the hinting deltas (26.6).
  int64_t kern = (static_cast<int64_t>(m.lsbDelta - previousRsb_ + 32) * 1024) & ~static_cast<int64_t>(0xFFFF);
  previousRsb_ = m.rsbDelta;
  sum_ += m.advance + kern;
  return sum_;
}

int32_t FixedToPixels(int64_t sum) {
  if (sum <= 0) return 0;
  int64_t px = sum >> 16;
  return px > INT32_MAX ? INT32_MAX : static_cast<int32_t>(px);
}

int32_t MeasureTextWidth(const CHAR16* text, uint32_t length, const gfx::Paint& paint) {
  length = BoundedLength(text, length);
  AdvanceSum sum(paint);
  for (uint32_t i = 0; i < length;) {
    uint32_t c;
    i += NextCharacter(text, i, length, &c);
    sum.Add(c);
  }
  return FixedToPixels(sum.Value());
}

// Clamps before the cast, because converting an out-of-range double to an integer is undefined.
static int64_t Limit(float width) {
  double l = static_cast<double>(width) * 65536.0;
  if (l <= 0) return 0;
  if (l >= 9.0e18) return INT64_MAX;
  return static_cast<int64_t>(l);
}

uint32_t FitCharacters(const CHAR16* text, uint32_t length, const gfx::Paint& paint, float width) {
  length = BoundedLength(text, length);
  int64_t limit = Limit(width);
  AdvanceSum sum(paint);
  uint32_t i = 0;
  while (i < length) {
    uint32_t c;
    i += NextCharacter(text, i, length, &c);
    // At least one character is returned for a non-empty range, even at width 0, so a caller's
    // line loop advances.
    if (sum.Add(c) >= limit) return i;
  }
  return length;
}

uint32_t WrapLine(const CHAR16* text, uint32_t length, const gfx::Paint& paint, float width) {
  length = BoundedLength(text, length);
  // The line never runs past its first newline, which it includes.
  uint32_t n = 0;
  while (n < length && text[n] != u'\n') ++n;
  // Without a newline n becomes length + 1, and the final minimum then picks length.
  ++n;
  int64_t limit = Limit(width);
  AdvanceSum sum(paint);
  uint32_t wordStart = 0;
  uint32_t i = 0;
  while (i < length) {
    uint32_t c;
    uint32_t units = NextCharacter(text, i, length, &c);
    bool space = IsWrapSpace(text[i]);
    if (!space && (i == 0 || IsWrapSpace(text[i - 1]))) wordStart = i;
    // If "ab cd" overflows at 'd', wordStart is 3 and the line takes "ab ", leaving "cd" for the
    // next.
    if (sum.Add(c) > limit) {
      uint32_t end;
      if (space) {
        end = i + units;
        while (end < length && IsWrapSpace(text[end])) ++end;
      } else if (wordStart > 0) {
        end = wordStart;
      } else if (i > 0) {
        end = i;
      } else {
        end = units;
      }
      // The run of spaces taken above may cross the newline, so the end is capped at n.
      return end < n ? end : n;
    }
    i += units;
  }
  return length < n ? length : n;
}

}  // namespace gui
