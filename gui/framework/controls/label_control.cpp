/*
 * Turns a value into text and shows it in a text object inside the control's inner view.
 * ApplyProperties sets font, alignment, colours and the auto-size flags, and SetValue then
 * converts the value and fits the outer view around the text using those flags. Pointer, focus and
 * state changes all lead to UpdateAppearance, which picks the colours for the current visual
 * state. The control owns the converted string, while the inner view keeps the text object alive.
 */
#include "gui/framework/controls/label_control.h"

#include "base/pool.h"
#include "gui/framework/text/text_measure.h"
#include "gui/framework/views/layout_scale.h"
#include "gui/framework/views/view.h"
#include "gui/framework/widgets/property_ids.h"
#include "gui/framework/widgets/value_text.h"

namespace gui {

CLabelControl::CLabelControl(CView* parent) : CControlBase(parent) {
  textObject = new CTextObject(innerView);
  if (!textObject) return;
  textObject->Release();  // the inner view keeps it
  // A scaled default, which ApplyProperties replaces when the table gives a font size.
  textObject->fontSize = static_cast<int32_t>(20.0f * LayoutScaleY);
  textObject->verticalAlign = 0;
  if (CView* tv = textObject->GetView()) {
    tv->Invalidate();
    tv->SetAutoHeight(true);
    tv->SetWidth(300);
    tv->SetForegroundColor(0xFF404040);
  }
}

// Frees just the string; the text object belongs to the inner view.
CLabelControl::~CLabelControl() { fw::PoolFree(text); }

CView* CLabelControl::GetContentView() { return textObject ? textObject->GetView() : nullptr; }

// The label's own text view, whatever GetContentView tells others (a list
// line has no content view but still lays out and colours its text).
CView* CLabelControl::TextView() const { return textObject ? textObject->GetView() : nullptr; }

void CLabelControl::OnClick(int32_t, int32_t, uint32_t, CView*) {
  if (state != kControlNormal) return;
  UpdateAppearance();
  // A label reports clicks whatever its user data.
  SendEvent(kEventLabelClick, nullptr);
}

void CLabelControl::OnPointerEnter(int32_t x, int32_t y, uint32_t f, CView* v) {
  // A repeated enter is dropped, so the base sees one enter until the pointer leaves.
  if (state != kControlNormal || hovered) return;
  CControlBase::OnPointerEnter(x, y, f, v);
  hovered = 1;
  UpdateAppearance();
}

void CLabelControl::OnPointerLeave(int32_t x, int32_t y, uint32_t f, CView* v) {
  if (state != kControlNormal) return;
  CControlBase::OnPointerLeave(x, y, f, v);
  hovered = 0;
  UpdateAppearance();
}

void CLabelControl::OnSetFocus() {
  CControlBase::OnSetFocus();
  UpdateAppearance();
}

void CLabelControl::OnKillFocus() {
  CControlBase::OnKillFocus();
  UpdateAppearance();
}

void CLabelControl::OnResizedWidth() {
  CControlBase::OnResizedWidth();
  CView* tv = TextView();
  // An auto-sized text view takes its width from its text, so the control's width must not be
  // forced on it.
  if (tv && innerView && !tv->GetAutoWidth()) tv->SetWidth(innerView->GetWidth());
}

void CLabelControl::OnResizedHeight() {
  CControlBase::OnResizedHeight();
  CView* tv = TextView();
  if (tv && innerView && !tv->GetAutoHeight()) tv->SetHeight(innerView->GetHeight());
}

void CLabelControl::ApplyProperties(const PropertyListEntry* list) {
  CControlBase::ApplyProperties(list);
  CView* view = GetView();
  CView* tv = TextView();
  if (!textObject || !tv || !view) return;
  for (const PropertyListEntry* e = list; e; e = e->next) {
    uint32_t u;
    // Entries that do not hold a 32-bit number are skipped before their id is looked at.
    if (!PropertyU32(e, &u)) continue;
    if (e->id == kPropTextAlignX) {
      textObject->horizontalAlign = static_cast<int32_t>(u);
      tv->Invalidate();
    } else if (e->id == kPropTextAlignY) {
      textObject->verticalAlign = static_cast<int32_t>(u);
      tv->Invalidate();
    } else if (e->id == kPropFixedHeight) {
      fixedHeight = static_cast<uint16_t>(u);
    }
  }
  if (fontSize != 0) {
    textObject->fontSize = static_cast<int32_t>(fontSize);
    tv->Invalidate();
  }
  // The text object keeps its own copy of the GUID; none: its default.
  textObject->SetFontGuid(FontFile());
  // With no normal background in the table, the view's present colour is recorded as the normal
  // one. UpdateAppearance needs it to restore the background after a hovered or focused colour.
  if (backgroundColors[kVisualNormal] != 0)
    tv->SetBackgroundColor(backgroundColors[kVisualNormal]);
  else
    backgroundColors[kVisualNormal] = view->GetBackgroundColor();
  tv->SetAutoHeight(view->GetAutoHeight());
  tv->SetAutoWidth(view->GetAutoWidth());
  // With a fixed-height text view the outer height set by the properties becomes fixedHeight,
  // replacing any value read in the loop. SetValue applies it again to non-empty texts.
  if (!tv->GetAutoHeight()) fixedHeight = static_cast<uint16_t>(view->GetHeight());
}

void CLabelControl::SetValue(void* block) {
  CControlBase::SetValue(block);
  CView* view = GetView();
  CView* tv = TextView();
  if (!view || !tv || !textObject) return;
  // Without a value the previous text stays, but the size is still worked out again below.
  if (value) {
    fw::PoolFreeAndNull(text);
    ValueToText(value, &text, valueKind, kFormatSigned);
    uint32_t n = TextLength(text);
    // Limited to what 16 bits hold: 70000 characters count as 65535. A plain cast could turn a
    // length of 65536 into 0 and make the label look empty.
    textLength = static_cast<uint16_t>(n > 0xFFFF ? 0xFFFF : n);
    if (textLength != 0 && fixedHeight != 0) {
      if (!tv->GetAutoHeight()) tv->SetHeight(fixedHeight);
      view->SetHeight(fixedHeight);
    }
    // An empty text is shown as such: the text object copies, so nothing
    // keeps the freed previous text.
    textObject->SetText(text);
  }
  int32_t inner2y = 2 * innerOffsetY, inner2x = 2 * innerOffsetX;
  if (tv->GetAutoHeight()) {
    // fixedHeight acts as a minimum here. A text 18 high with an innerOffsetY of 3 needs 24, so a
    // fixedHeight of 30 gives 30 and one of 20 gives 24. An empty text gives 0 whatever the
    // minimum.
    int32_t h = textLength == 0 ? 0 : tv->GetHeight() + inner2y;
    view->SetHeight(textLength == 0 ? 0 : (h > fixedHeight ? h : fixedHeight));
  }
  if (tv->GetAutoWidth()) view->SetWidth(textLength == 0 ? 0 : tv->GetWidth() + inner2x);
}

void CLabelControl::SetState(uint32_t s) {
  CControlBase::SetState(s);
  if (s != kControlHidden) UpdateAppearance();
}

void CLabelControl::UpdateAppearance() {
  CView* view = GetView();
  CView* tv = TextView();
  if (!view || !tv) return;
  VisualState v = GetVisualState();
  uint32_t tc = textColors[v];
  // A colour of 0 means none was given for this state, so the text keeps the colour it has.
  if (tc != 0 && tc != tv->GetForegroundColor()) {
    tv->SetForegroundColor(tc);
    tv->Invalidate();
  }
  uint32_t bg = backgroundColors[v];
  // The normal state applies its background even when it is 0, so it can undo a colour left by
  // another state. The other states treat 0 as not set and leave the background alone.
  if (v == kVisualNormal) {
    if (bg != view->GetBackgroundColor()) view->SetBackgroundColor(bg);
  } else if (bg != 0 && bg != view->GetBackgroundColor()) {
    view->SetBackgroundColor(bg);
  }
}

}  // namespace gui
