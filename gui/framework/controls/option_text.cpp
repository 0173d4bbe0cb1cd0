/*
 * Reads fixed-position fields out of option texts without copying them. Both parsers measure the
 * text first, and that length check is what makes the later indexing and subtractions valid.
 */
#include "gui/framework/controls/option_text.h"

namespace gui {
namespace {

// Header positions of a colour text.
constexpr uint32_t kColourCountAt = 4;
constexpr uint32_t kColourTextAt = 7;
constexpr uint32_t kColourBackgroundAt = 16;
constexpr uint32_t kColourHeader = 25;
// Positions of a marker.
constexpr uint32_t kMarkerKindAt = 2;
constexpr uint32_t kMarkerLengthAt = 4;
constexpr uint32_t kMarkerColourAt = 7;
constexpr uint32_t kMarkerCloseAt = 12;
constexpr uint32_t kMarkerMessageAt = 13;

// Lowercase letters are not digits here, so 'a' gives 0 while 'A' gives 10.
uint32_t HexDigit(CHAR16 c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

// `digits` hex digits from `at`; the caller checked they are inside.
uint32_t HexField(const CHAR16* text, uint32_t at, uint32_t digits) {
  uint32_t v = 0;
  // "1A" gives 1, then (1 << 4) | 10 = 26. Eight digits fill the 32 bits exactly.
  for (uint32_t i = 0; i < digits; ++i) v = (v << 4) | HexDigit(text[at + i]);
  return v;
}

uint32_t Min(uint32_t a, uint32_t b) { return a < b ? a : b; }

}  // namespace

uint32_t OptionTextLength(const CHAR16* text) {
  uint32_t n = 0;
  if (text)
    while (text[n]) ++n;
  return n;
}

bool IsMarkerOption(const CHAR16* text) {
  // The length test must stay first: it rejects null and makes character 12 readable.
  return OptionTextLength(text) > kMarkerCloseAt && text[0] == '[' && text[1] == ':' && text[kMarkerCloseAt] == ']';
}

bool ParseColorText(const CHAR16* text, ColorText* out) {
  uint32_t length = OptionTextLength(text);
  if (length < kColourHeader || text[0] != '[' || text[1] != ':' || text[2] != 'C') return false;
  // The header check keeps the subtraction from wrapping. A text of 30 characters that claims FF
  // (255) gets a count of 5. On a false return, out is left unwritten.
  out->count = Min(HexField(text, kColourCountAt, 2), length - kColourHeader);
  out->textColour = HexField(text, kColourTextAt, 8);
  out->backgroundColour = HexField(text, kColourBackgroundAt, 8);
  out->text = text + kColourHeader;
  return true;
}

MarkerOption ParseMarkerOption(const CHAR16* text) {
  MarkerOption m = {1, 0, kMarkerColourWhite, nullptr};
  uint32_t length = OptionTextLength(text);
  if (length <= kMarkerCloseAt || text[1] != ':' || text[kMarkerCloseAt] != ']') return m;
  m.type = text[kMarkerKindAt] == 'N' ? 1 : 2;
  m.colour = text[kMarkerColourAt] == 'R' ? kMarkerColourRed : kMarkerColourWhite;
  m.message = text + kMarkerMessageAt;
  // At least 13 characters exist here, so the difference may be 0 but cannot wrap. A claim of 90
  // (144) is cut to 128, and in a text of 40 characters to 27.
  m.length = Min(Min(HexField(text, kMarkerLengthAt, 2), kMarkerMessageMax), length - kMarkerMessageAt);
  return m;
}

}  // namespace gui
