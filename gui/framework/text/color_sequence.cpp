/*
 * Recognises colour sequences and removes them from display text. One parser decides where a
 * sequence starts and how many units it takes, and the stripping loop skips exactly that many.
 * Nothing is kept between calls, so a caller walking the source can repeat the same decisions at
 * the same positions.
 */
#include "gui/framework/text/color_sequence.h"

#include "base/pool.h"

namespace gui {

namespace {

// Characters after '[' within which the closing 'm' must come.
inline constexpr uint32_t kMaxParameterUnits = 8;

struct ColorRow {
  uint32_t code;
  uint32_t color;
};

constexpr ColorRow kTextColorTable[] = {
    {30, 0xFF000000}, {31, 0xFFFF0037}, {32, 0xFF178918}, {33, 0xFFFFF100}, {34, 0xFF5BEBE5}, {35, 0xFFF421CC},
    {36, 0xFF08E0E0}, {37, 0xFF9E9E9E}, {38, 0xFF101010}, {39, 0xFF1010FF}, {40, 0xFF10FF10}, {41, 0xFF10FFFF},
    {42, 0xFFFF1010}, {43, 0xFFFF10F0}, {44, 0xFFFFFF10}, {45, 0xFFFFFFFF},
};

// Tests the length before reading each unit, so a prefix cut off by the end of the range simply
// fails to match.
bool At(const CHAR16* text, uint32_t index, uint32_t length, const char* what) {
  for (uint32_t k = 0; what[k]; ++k)
    if (index + k >= length || text[index + k] != static_cast<CHAR16>(what[k])) return false;
  return true;
}

}  // namespace

uint32_t TextColorForCode(uint32_t code) {
  for (const ColorRow& r : kTextColorTable)
    if (r.code == code) return r.color;
  return kTextColorTable[0].color;
}

ColorSequence ParseColorSequence(const CHAR16* text, uint32_t index, uint32_t length) {
  ColorSequence none = {};
  if (!text || index >= length || text[index] == 0) return none;
  uint32_t params;
  if (text[index] == 27 && index + 1 < length && text[index + 1] == u'[')
    params = index + 2;
  else if (At(text, index, length, "\\x1b["))
    params = index + 5;
  else
    return none;
  // The window includes the closing 'm': in ESC[1;31;40m the eight units after '[' just fit,
  // giving code 31 and 10 units in total.
  uint32_t limit = params + kMaxParameterUnits;
  if (limit > length) limit = length;
  uint32_t semicolons = 0;
  uint32_t parameter = 0, code = 0;
  for (uint32_t j = params; j < limit && text[j]; ++j) {
    CHAR16 u = text[j];
    if (u == u'm') {
      ColorSequence s = {j + 1 - index, semicolons >= 2, 0};
      if (s.hasColor) s.color = TextColorForCode(code);
      return s;
    }
    if (u == u';') {
      // The parameter before the second ';' is the colour code.
      if (++semicolons == 2) code = parameter;
      parameter = 0;
    } else if (u >= u'0' && u <= u'9') {
      // Digits are ignored once the value reaches 100000, so it stays at or below 999999 and
      // cannot overflow.
      if (parameter < 100000) parameter = parameter * 10 + (u - u'0');
    } else {
      return none;
    }
  }
  return none;
}

CHAR16* StripTextColorSequences(const CHAR16* text, uint32_t length, uint32_t* outLength) {
  if (outLength) *outLength = 0;
  if (!text) return nullptr;
  uint32_t n = 0;
  while (n < length && text[n]) ++n;
  // Stripping only shortens the text, so n units plus the terminator is enough for the worst case.
  auto* out = static_cast<CHAR16*>(fw::PoolAlloc((static_cast<size_t>(n) + 1) * sizeof(CHAR16)));
  if (!out) return nullptr;
  uint32_t o = 0;
  for (uint32_t i = 0; i < n;) {
    ColorSequence s = ParseColorSequence(text, i, n);
    // A match takes at least three units (ESC[m), so the loop moves forward on either path.
    if (s.units) {
      i += s.units;
      continue;
    }
    out[o++] = text[i++];
  }
  out[o] = 0;
  if (outLength) *outLength = o;
  return out;
}

}  // namespace gui
