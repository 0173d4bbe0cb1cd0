// TextLayout: lays a text out in a box and draws it one character at a
// time, in lines of one of four wrap modes, with colour sequences.
//
// Prepare keeps the source text (with its sequences; not owned, it must
// stay until the next Prepare) and makes an owned stripped copy; the line
// tables describe the last Render in the word-wrap modes (0 and 1), in
// units of the stripped text, and hold at most kTextLayoutMaxLines lines:
// lines beyond them are still drawn but not recorded (lineCount says how
// many entries are valid; edit fields read only those).
#pragma once

#include <stdint.h>

#include "gfx/canvas/paint.h"
#include "uefi/types.h"

namespace gfx {
class Canvas;
}

namespace gui {

inline constexpr int kTextLayoutMaxLines = 50;
// The caret: a vertical line this tall above the baseline.
inline constexpr float kCaretHeight = 16.0f;

enum : uint8_t {
  kWrapOneLine = 0,    // one line, measured with word wrap
  kWrapWords = 1,      // several lines, word wrap
  kWrapCut = 2,        // one line, cut at the width
  kWrapCharacters = 3  // several lines, character wrap
};

enum : uint8_t { kPlaceTop = 0, kPlaceCentre = 1, kPlaceBottom = 2 };

// Horizontal alignment of each line in the box.
enum : uint8_t { kAlignLeft = 0, kAlignCentre = 1, kAlignRight = 2 };

class TextLayout {
 public:
  TextLayout() = default;
  ~TextLayout();
  TextLayout(const TextLayout&) = delete;
  TextLayout& operator=(const TextLayout&) = delete;

  // Keeps the text and the paint; remakes the stripped copy.
  void Prepare(const CHAR16* text, uint32_t length, const gfx::Paint* paint);
  // Lines x line height at the box width (0 for a box of width 0 or less;
  // at least one line otherwise, even for an empty text).
  float MeasureHeight() const;
  // Lines the text lays out into at the box width (uncapped).
  uint32_t CountLines() const;
  float LineHeight() const;
  // Draws the prepared text into the box.
  void Render(gfx::Canvas* canvas);

  float left = 0, top = 0, right = 0, bottom = 0;
  float lineSpacingFactor = 1.0f;
  float lineSpacingExtra = 4.0f;
  uint8_t wrapMode = kWrapOneLine;
  uint8_t placement = kPlaceTop;
  uint8_t align = kAlignLeft;
  uint8_t caret = 0;
  uint16_t caretPosition = 0;  // a unit index into the stripped text

  // The prepared text.
  const CHAR16* Stripped() const { return stripped_; }
  uint32_t StrippedLength() const { return strippedLength_; }

  // The line tables of the last Render (modes 0 and 1).
  uint16_t lineIndex = 0;  // the last line drawn
  uint16_t lineCount = 0;  // valid entries, at most kTextLayoutMaxLines
  uint64_t lineEnd[kTextLayoutMaxLines] = {};
  uint64_t lineStart[kTextLayoutMaxLines] = {};
  float lineBaseline[kTextLayoutMaxLines] = {};

 private:
  uint32_t LineLength(const CHAR16* text, uint32_t length) const;
  void Record(uint32_t line, float baseline, uint64_t start, uint64_t end);
  // `broken`: the line ends with a newline or with a space more text
  // follows (the caret after it stands on the next line).
  void DrawCaret(gfx::Canvas* canvas, const gfx::Paint& paint, const CHAR16* line, uint32_t lineLength, float x,
                 float y, uint32_t start, bool broken);

  const CHAR16* source_ = nullptr;
  uint32_t sourceLength_ = 0;
  CHAR16* stripped_ = nullptr;
  uint32_t strippedLength_ = 0;
  const gfx::Paint* paint_ = nullptr;
};

}  // namespace gui
