// The two special forms an option text of a list or a selector may take.
//
// A colour text, "[:C nn tttttttt bbbbbbbb text...", shows n characters of
// its text (from character 25 on) in its own text and background colours.
// A marker option, "[:K ll C    ]message" with the right square bracket
// at character 12, is never shown as a line: a three-option list whose
// third option is a marker turns a selector into a message display (kind
// K = 'N' normal, anything else the message form; ll the message length
// in hex; C = 'R' red, else white).
//
// Option texts are other drivers' HII strings, so nothing here trusts the
// numbers written inside them: every position is checked against the
// text's real length and a count or length is clamped to the characters
// that are there. Results point into the given text (nothing is
// allocated); hexadecimal digits are 0-9 and A-F, any other character
// counts as 0.
#pragma once

#include <stdint.h>

#include "uefi/uefi.h"

namespace gui {

// At most this many characters of a marker's message are shown.
inline constexpr uint32_t kMarkerMessageMax = 128;
inline constexpr uint32_t kMarkerColourRed = 0xFFFF0037;
inline constexpr uint32_t kMarkerColourWhite = 0xFFFFFFFF;

// Characters before the terminator; 0 for null.
uint32_t OptionTextLength(const CHAR16* text);

// '[' ':' at 0 and 1 and ']' at 12.
bool IsMarkerOption(const CHAR16* text);

struct ColorText {
  const CHAR16* text;  // the shown characters (not terminated at count)
  uint32_t count;      // clamped to the characters after the header
  uint32_t textColour;
  uint32_t backgroundColour;
};
// True for a text that begins with "[:C" and holds the whole 25-character
// header; `out` then describes it.
bool ParseColorText(const CHAR16* text, ColorText* out);

struct MarkerOption {
  uint32_t type;          // 1 normal (also: not a marker), 2 message
  uint32_t length;        // characters of the message to show (clamped)
  uint32_t colour;        // kMarkerColourRed or kMarkerColourWhite
  const CHAR16* message;  // from character 13 on; null when not a marker
};
// The selector's reading of a marker: a text whose character 1 is ':' and
// character 12 ']' (the caller checks the leading '['); any other text
// gives type 1 and no message.
MarkerOption ParseMarkerOption(const CHAR16* text);

}  // namespace gui
