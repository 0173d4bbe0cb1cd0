#include "gui/framework/text/text_layout.h"

#include "base/pool.h"
#include "gfx/canvas/canvas.h"
#include "gui/framework/text/color_sequence.h"
#include "gui/framework/text/text_measure.h"
#include "gui/framework/text/text_units.h"

namespace gui {

namespace {

// A layout never walks more lines than this (a box of width 0 or less is
// refused before; this only bounds pathological inputs).
inline constexpr uint32_t kMaxWalkLines = 100000;

bool IsMultiLine(uint8_t mode) { return mode == kWrapWords || mode == kWrapCharacters; }

// Units of the line without its trailing newline and spaces (what its
// alignment measures).
uint32_t VisibleUnits(const CHAR16* line, uint32_t n) {
  while (n > 0 && IsWrapSpace(line[n - 1])) --n;
  return n;
}

}  // namespace

TextLayout::~TextLayout() { fw::PoolFree(stripped_); }

void TextLayout::Prepare(const CHAR16* text, uint32_t length, const gfx::Paint* paint) {
  source_ = text;
  sourceLength_ = text ? BoundedLength(text, length) : 0;
  paint_ = paint;
  fw::PoolFreeAndNull(stripped_);
  strippedLength_ = 0;
  stripped_ = StripTextColorSequences(text, sourceLength_, &strippedLength_);
  if (!stripped_) sourceLength_ = 0;
}

float TextLayout::LineHeight() const {
  float size = paint_ ? paint_->GetTextSize() : 12.0f;
  return size * lineSpacingFactor + lineSpacingExtra;
}

uint32_t TextLayout::LineLength(const CHAR16* text, uint32_t length) const {
  float width = right - left;
  if (wrapMode == kWrapCut || wrapMode == kWrapCharacters) {
    uint32_t n = FitCharacters(text, length, *paint_, width);
    if (wrapMode == kWrapCharacters) {
      // A newline ends a character-wrapped line too, and belongs to it.
      for (uint32_t k = 0; k < n; ++k)
        if (text[k] == u'\n') return k + 1;
    }
    return n;
  }
  return WrapLine(text, length, *paint_, width);
}

uint32_t TextLayout::CountLines() const {
  if (right - left <= 0 || !paint_) return 0;
  uint32_t lines = 0, i = 0;
  while (i < strippedLength_ && lines < kMaxWalkLines) {
    uint32_t n = LineLength(stripped_ + i, strippedLength_ - i);
    if (n == 0) break;
    i += n;
    ++lines;
  }
  return lines ? lines : 1;
}

float TextLayout::MeasureHeight() const { return static_cast<float>(CountLines()) * LineHeight(); }

void TextLayout::Record(uint32_t line, float baseline, uint64_t start, uint64_t end) {
  // The tables end at kTextLayoutMaxLines: later lines are drawn, not kept.
  if (line >= kTextLayoutMaxLines) return;
  lineBaseline[line] = static_cast<float>(static_cast<int32_t>(baseline));
  lineStart[line] = start;
  lineEnd[line] = end;
  if (lineCount < line + 1) lineCount = static_cast<uint16_t>(line + 1);
}

void TextLayout::Render(gfx::Canvas* canvas) {
  lineIndex = 0;
  lineCount = 0;
  if (!canvas || !paint_ || right - left <= 0 || strippedLength_ == 0) return;
  gfx::Paint paint(*paint_);  // colour sequences change the copy only
  paint.SetTextEncoding(gfx::Paint::TextEncoding::kUtf16);
  gfx::FontMetrics fm = paint.GetFontMetrics();
  float lh = LineHeight();
  float block = lh;
  if (IsMultiLine(wrapMode) && placement != kPlaceTop) block = static_cast<float>(CountLines()) * lh;
  float offset = 0;
  if (placement == kPlaceBottom)
    offset = bottom - top - block;
  else if (placement == kPlaceCentre)
    offset = (bottom - top - block) * 0.5f;
  float y = offset + top - fm.ascent;
  float boxWidth = right - left;
  uint32_t src = 0;  // the matching position in the source text
  uint32_t count = 0;
  bool caretDrawn = false;
  for (uint32_t line = 0; count < strippedLength_ && line < kMaxWalkLines; ++line) {
    lineIndex = static_cast<uint16_t>(line < 0xFFFF ? line : 0xFFFF);
    const CHAR16* text = stripped_ + count;
    uint32_t n = LineLength(text, strippedLength_ - count);
    if (n == 0) break;
    uint64_t end = count + n;
    CHAR16 last = text[n - 1];
    if (last == u'\n' || (last == u' ' && end < strippedLength_)) --end;
    Record(line, y, count, end);
    float x = left;
    if (align != kAlignLeft) {
      float w = static_cast<float>(MeasureTextWidth(text, VisibleUnits(text, n), paint));
      x += align == kAlignCentre ? (boxWidth - w) * 0.5f : boxWidth - w;
    }
    float xStart = x;
    bool visible = fm.descent + y + fm.leading > 0;
    bool newlineSeen = false;
    for (uint32_t k = 0; k < n;) {
      // Sequences before this character set the colour; the parser is the
      // one that stripped them, so source and stripped text stay in step.
      for (ColorSequence s = ParseColorSequence(source_, src, sourceLength_); s.units;
           s = ParseColorSequence(source_, src, sourceLength_)) {
        if (s.hasColor) paint.SetColor(s.color);
        src += s.units;
      }
      uint32_t c;
      uint32_t units = NextCharacter(text, k, n, &c);
      CHAR16 draw[2] = {text[k], units == 2 ? text[k + 1] : CHAR16(0)};
      if (draw[0] == 9 || draw[0] == 13 || (draw[0] == u'\n' && !newlineSeen)) {
        newlineSeen = newlineSeen || draw[0] == u'\n';
        draw[0] = u' ';
      }
      if (visible) canvas->DrawText(draw, units * sizeof(CHAR16), x, y, paint);
      x += static_cast<float>(MeasureTextWidth(draw, units, paint));
      k += units;
      src += units;
    }
    if (caret && !caretDrawn && count + n >= caretPosition) {
      caretDrawn = true;
      DrawCaret(canvas, paint, text, n, xStart, y, count, end != count + n);
    }
    count += n;
    if (!IsMultiLine(wrapMode)) break;
    if (count >= strippedLength_) break;
    if (y + lh + fm.ascent >= bottom) break;
    y += lh;
  }
  if (IsMultiLine(wrapMode) && count == strippedLength_ && stripped_[strippedLength_ - 1] == u'\n')
    Record(lineIndex + 1u, y + lh, count, count);
}

void TextLayout::DrawCaret(gfx::Canvas* canvas, const gfx::Paint& paint, const CHAR16* line, uint32_t lineLength,
                           float x, float y, uint32_t start, bool broken) {
  uint32_t before = caretPosition > start ? caretPosition - start : 0;
  if (before > lineLength) before = lineLength;
  float cx = x, cy = y;
  if (broken && before == lineLength) {
    // After a newline or the space a wrapped line ends with: the caret
    // stands at the start of the next line.
    cy = y + LineHeight();
  } else {
    cx = x + static_cast<float>(MeasureTextWidth(line, before, paint));
  }
  canvas->DrawLine(cx, cy, cx, cy - kCaretHeight, paint);
}

}  // namespace gui
