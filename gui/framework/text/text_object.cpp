/*
 * Keeps a private copy of a text, sizes its view to it and draws it through a TextLayout. SetText
 * compares the text and a snapshot of the shaping fields with the last ones, and only on a
 * difference replaces the copy, runs the auto-sizing and invalidates the view. Draw then sets up
 * paint, box and layout afresh from the current fields, with the shadow laid out separately
 * beforehand. Fields are plain data, so changing one has no effect on the view's size until
 * SetText runs again.
 */
#include "gui/framework/text/text_object.h"

#include "base/memory.h"
#include "base/pool.h"
#include "gfx/canvas/canvas.h"
#include "gfx/effects/blur_mask_filter.h"
#include "gui/framework/text/gui_fonts.h"
#include "gui/framework/text/text_measure.h"
#include "gui/framework/text/text_units.h"
#include "gui/framework/views/view.h"

namespace gui {

namespace {

// A view size from a float, never below 0.
int32_t ToSize(double v) {
  // Written as a negated test so that NaN also becomes 0. The upper test keeps the cast within
  // int32_t range.
  if (!(v > 0)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(v);
}

// The widest line of a prepared layout (the whole text for one line).
int32_t WidestLine(const TextLayout& l, const gfx::Paint& paint) {
  const CHAR16* t = l.Stripped();
  uint32_t n = l.StrippedLength();
  int32_t widest = 0;
  for (uint32_t i = 0; i < n;) {
    uint32_t e = i;
    while (e < n && t[e] != u'\n') ++e;
    // One pixel more than the truncated width: the fraction it drops would
    // otherwise wrap the line's last character when it is drawn.
    int32_t w = MeasureTextWidth(t + i, e - i, paint);
    if (w > 0 && w < INT32_MAX) ++w;
    if (w > widest) widest = w;
    // Steps over the newline, which is not measured. For "ab\ncde" the two passes measure units
    // 0-1 and 3-5.
    i = e + 1;
  }
  return widest;
}

// The local reference is released only after the paint has been given the filter. A null result
// from Create is passed on too, which leaves the paint with no blur.
void SetBlur(gfx::Paint* paint, float radius, int style) {
  gfx::BlurMaskFilter* blur = gfx::BlurMaskFilter::Create(radius, style);
  paint->SetMaskFilter(blur);
  if (blur) blur->Release();
}

}  // namespace

CTextObject::CTextObject(CView* parent) {
  paint.SetTextSize(12.0f);
  paint.SetColor(0xFF000000);
  paint.SetHinting(gfx::Paint::Hinting::kNormal);
  // The object can end up without a view when this fails, which is why later methods test
  // GetView() before using it.
  CView* view = new CView(parent);
  if (!view) return;
  view->SetOwner(this);
  view->SetHasContent(true);
}

CTextObject::~CTextObject() { fw::PoolFree(text_); }

void CTextObject::SetFontGuid(const EFI_GUID* guid) {
  hasFontGuid_ = guid != nullptr;
  fontGuid_ = guid ? *guid : EFI_GUID{};
  shaped_ = false;  // the next text is laid out in this font
  if (CView* v = GetView()) v->Invalidate();
}

uint8_t CTextObject::WrapMode() const {
  if (multiLine) return wordWrap ? kWrapWords : kWrapCharacters;
  return wordWrap ? kWrapOneLine : kWrapCut;
}

// Leaves colour and mask filter alone, so callers may set those before or after this call. A font
// size of 0 or less also leaves the size already in the paint.
void CTextObject::MakePaint(gfx::Paint* out) const {
  out->SetAntiAlias(true);
  out->SetStyle(gfx::Paint::Style::kFill);
  if (fontSize > 0) out->SetTextSize(static_cast<float>(fontSize));
  out->SetTextEncoding(gfx::Paint::TextEncoding::kUtf16);
  out->SetTypeface(FindGuiTypeface(GetFontGuid()));
}

// Sizes that the auto-sizing would not use are stored as 0, so a change in them does not defeat
// the comparison in SetText. A view that is only auto-width, for example, stores 0 for all three
// sizes, and resizing its parent does not force a new layout.
CTextObject::Shape CTextObject::CurrentShape() {
  const CView* view = GetView();
  // The parent's size bounds only an auto-sized text; an auto-height
  // one breaks its lines at its own width.
  const CView* parent = view && (view->GetAutoSize() || view->GetAutoHeight()) ? view->GetParent() : nullptr;
  const bool wholeSize = view && view->GetAutoSize();
  return {fontSize,
          paddingX,
          paddingY,
          glowRadius,
          verticalAlign,
          horizontalAlign,
          shadowSize,
          insetWidth,
          insetLeft,
          shadowColor,
          lineSpacingFactor,
          lineSpacingExtra,
          glow,
          multiLine,
          wordWrap,
          caret,
          caretPosition,
          view && view->GetShadow(),
          view && view->GetAutoSize(),
          view && view->GetAutoWidth(),
          view && view->GetAutoHeight(),
          parent && wholeSize ? parent->GetWidth() : 0,
          parent ? parent->GetHeight() : 0,
          view && !wholeSize && view->GetAutoHeight() ? view->GetWidth() : 0};
}

void CTextObject::SetText(const CHAR16* text, uint32_t) {
  uint32_t n = TextLength(text);
  // Empty to empty ends here, so past this line equal lengths mean that both texts are non-empty
  // and both pointers can be compared.
  if (n == 0 && length_ == 0) return;
  // Taken before AutoSize runs. An auto-height view's width goes into the snapshot, and AutoSize
  // changes only the height there, so the same text set again still matches.
  const Shape shape = CurrentShape();
  if (shaped_ && n == length_ && shape == shape_ && fw::MemCompare(text, text_, size_t(n) * sizeof(CHAR16)) == 0)
    return;
  CHAR16* copy = nullptr;
  if (n > 0) {
    copy = static_cast<CHAR16*>(fw::PoolAlloc((static_cast<size_t>(n) + 1) * sizeof(CHAR16)));
    if (copy) {
      fw::MemCopy(copy, text, static_cast<size_t>(n) * sizeof(CHAR16));
      copy[n] = 0;
    } else {
      // Keeps the length in step with the null copy, so the object holds a proper empty text. A
      // later SetText with the same text then differs in length and tries again.
      n = 0;
    }
  }
  // The old text is freed only after the new copy is filled, so `text` may point into this
  // object's own text.
  fw::PoolFree(text_);
  text_ = copy;
  length_ = n;
  AutoSize();
  shape_ = shape;
  shaped_ = true;
  if (CView* v = GetView()) v->Invalidate();
}

// The flags rank: full auto-size first, then auto-height, then auto-width, and only one branch
// runs. Without a parent the view's own size stands in for the parent's, read before either setter
// changes it.
void CTextObject::AutoSize() {
  CView* view = GetView();
  if (!view) return;
  CView* parent = view->GetParent();
  bool size = view->GetAutoSize(), height = view->GetAutoHeight(), width = view->GetAutoWidth();
  if (!size && !height && !width) return;
  gfx::Paint scratch;
  MakePaint(&scratch);
  int32_t shadow = view->GetShadow() ? 2 * shadowSize : 0;
  int32_t parentW = parent ? parent->GetWidth() : view->GetWidth();
  int32_t parentH = parent ? parent->GetHeight() : view->GetHeight();
  // Borrows the drawing layout for measuring. Draw sets the box, wrap mode and text again before
  // it renders, so the values left here do not reach the screen.
  TextLayout& l = layout;
  l.lineSpacingFactor = lineSpacingFactor;
  l.lineSpacingExtra = lineSpacingExtra;
  l.placement = kPlaceBottom;
  l.Prepare(GetText(), length_, &scratch);
  l.left = static_cast<float>(paddingX + insetLeft);
  l.top = static_cast<float>(paddingY);
  if (size) {
    l.right = l.left + static_cast<float>(parentW - 2 * paddingX - insetWidth);
    l.bottom = l.top + static_cast<float>(parentH - 2 * paddingY);
    view->SetHeight(ToSize(l.MeasureHeight() + 2.0 * paddingY + 4.0 + shadow));
    view->SetWidth(ToSize(2.0 * paddingX + WidestLine(l, scratch) - insetWidth + shadow));
  } else if (height) {
    l.wrapMode = WrapMode();
    l.right = l.left + static_cast<float>(view->GetWidth() - insetWidth);
    l.bottom = l.top + static_cast<float>(parentH);
    // Two lines at font size 18 with default spacing are 2 * (18 + 4) = 44. With no padding the 4
    // extra pixels make 48, and a shadow of size 4 adds 8 for 56.
    view->SetHeight(ToSize(l.MeasureHeight() + 2.0 * paddingY + 4.0 + shadow));
  } else {
    view->SetWidth(ToSize(2.0 * paddingX + WidestLine(l, scratch) - insetWidth + shadow));
  }
  // The layout must not keep the scratch paint.
  l.Prepare(nullptr, 0, &paint);
}

// Needs a view, which Draw has checked. With a view 200 wide, paddingX 10 and both insets 24, left
// is 34 and right is 34 + (200 - 20 - 24) = 190.
void CTextObject::PlaceBox(TextLayout* l, float dx, float dy) {
  CView* view = GetView();
  float w = static_cast<float>(view->GetWidth()), h = static_cast<float>(view->GetHeight());
  l->left = static_cast<float>(insetLeft + paddingX) + dx;
  l->top = static_cast<float>(paddingY) + dy;
  l->right = l->left + (w - 2.0f * paddingX - static_cast<float>(insetWidth));
  l->bottom = l->top + (h - 2.0f * paddingY);
  // A vertical value other than 0 or 2 centres the text. An unknown horizontal value falls back to
  // left.
  l->placement = verticalAlign == 0 ? kPlaceTop : verticalAlign == 2 ? kPlaceBottom : kPlaceCentre;
  l->align = horizontalAlign == 1 ? kAlignCentre : horizontalAlign == 2 ? kAlignRight : kAlignLeft;
  l->caret = caret;
  l->caretPosition = caretPosition;
  l->lineSpacingFactor = lineSpacingFactor;
  l->lineSpacingExtra = lineSpacingExtra;
}

void CTextObject::Draw(gfx::Canvas* canvas) {
  CView* view = GetView();
  if (!view || !canvas) return;
  // Render returns at once for an empty text, so the caret of an empty field has to be drawn
  // separately.
  if (length_ == 0) {
    if (caret) DrawEmptyCaret(canvas);
    return;
  }
  // The shadow goes first so that the text is painted over it.
  if (view->GetShadow()) DrawShadow(canvas);
  lastCanvas = canvas;
  paint.SetAntiAlias(true);
  // The paint is a member and lives across draws, so the filter must be cleared when glow is off
  // or an earlier glow would remain.
  if (glow)
    SetBlur(&paint, static_cast<float>(glowRadius), view->GetShadowRadius());
  else
    paint.SetMaskFilter(nullptr);
  MakePaint(&paint);
  paint.SetColor(view->GetForegroundColor());
  layout.wrapMode = WrapMode();
  PlaceBox(&layout, 0, 0);
  box = {layout.left, layout.top, layout.right, layout.bottom};
  // Prepared on every draw because the layout only borrows text_, which SetText may have freed and
  // replaced since.
  layout.Prepare(text_, length_, &paint);
  layout.Render(canvas);
}

void CTextObject::DrawShadow(gfx::Canvas* canvas) {
  gfx::Paint shadowPaint;
  MakePaint(&shadowPaint);
  // The same distance serves as offset and blur radius: the default shadow size of 4 moves the
  // shadow 2 pixels right and down.
  float d = static_cast<float>(shadowSize - 2);
  SetBlur(&shadowPaint, d, 0);
  shadowPaint.SetColor(shadowColor);
  // A local layout keeps the shadow's shifted box and line tables out of the member that Layout()
  // exposes.
  TextLayout l;
  l.wrapMode = multiLine ? kWrapWords : kWrapOneLine;
  PlaceBox(&l, d, d);
  l.Prepare(text_, length_, &shadowPaint);
  l.Render(canvas);
}

void CTextObject::DrawEmptyCaret(gfx::Canvas* canvas) {
  gfx::Paint p;
  if (glow) SetBlur(&p, static_cast<float>(glowRadius), GetView()->GetShadowRadius());
  MakePaint(&p);
  p.SetColor(GetView()->GetForegroundColor());
  float x = static_cast<float>(insetLeft + paddingX);
  // Ascent is negative above the baseline, so subtracting it moves down. With no padding and an
  // ascent of -17 the caret runs from y 17 up to 1.
  float y = static_cast<float>(paddingY) - p.GetFontMetrics().ascent;
  canvas->DrawLine(x, y, x, y - kCaretHeight, p);
}

}  // namespace gui
