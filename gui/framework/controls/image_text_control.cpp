/*
 * Adds a text object on top of the image control's main view, so the text sits over the normal
 * picture. ApplyProperties stores the position and styles the text view; SetValue then sets the
 * text and places it, so a position changed later takes effect with the next non-empty text.
 */
#include "gui/framework/controls/image_text_control.h"

#include "gui/framework/views/view.h"
#include "gui/framework/widgets/layout_scale.h"
#include "gui/framework/widgets/property_ids.h"
#include "gui/framework/widgets/value_kinds.h"

namespace gui {

CImageTextControl::CImageTextControl(CView* parent) : CImageControl(parent) {
  // Without a main view textObject stays null, which the other methods check for.
  if (!mainView) return;
  textObject = new CTextObject(mainView);
  if (textObject) textObject->Release();  // the main view keeps it
}

void CImageTextControl::ApplyProperties(const PropertyListEntry* list) {
  CImageControl::ApplyProperties(list);
  for (const PropertyListEntry* e = list; e; e = e->next) {
    uint32_t u = 0;
    // The unsigned value is reinterpreted, so 0xFFFFFFFF arrives as -1, the centring mark.
    if (e->id == kPropImageTextX && PropertyU32(e, &u)) textX = static_cast<int32_t>(u);
    if (e->id == kPropImageTextY && PropertyU32(e, &u)) textY = static_cast<int32_t>(u);
  }
  if (!textObject) return;
  CView* t = textObject->GetView();
  if (backgroundColors[kVisualNormal]) t->SetBackgroundColor(backgroundColors[kVisualNormal]);
  // The table's font size is scaled already; only the default is scaled here.
  textObject->fontSize = fontSize ? static_cast<int32_t>(fontSize) : static_cast<int32_t>(9.0f * LayoutScaleY);
  t->SetAutoSize(true);
  t->SetWidth(50);
  t->SetForegroundColor(0xFFFFFFFF);
  t->Invalidate();
}

void CImageTextControl::SetValue(void* block) {
  CImageControl::SetValue(block);
  if (!value || !textObject || (valueKind != kValueString && valueKind != kValueText)) return;
  const auto* t = static_cast<const CHAR16*>(value);
  if (!t[0]) return;  // an empty text keeps the one shown
  textObject->SetText(t);
  CView* tv = textObject->GetView();
  // Placed after SetText because centring reads the text view's size. With an inner width of 103
  // and a text width of 40, x is 50 - 20 = 30. If just one coordinate is -1, both are used as they
  // stand.
  if (textX == -1 && textY == -1) {
    tv->SetX((innerView->GetWidth() - 3) / 2 - tv->GetWidth() / 2);
    tv->SetY(innerView->GetHeight() / 2 - tv->GetHeight() / 2);
  } else {
    tv->SetX(textX);
    tv->SetY(textY);
  }
}

void CImageTextControl::SetState(uint32_t s) {
  CImageControl::SetState(s);
  if (textObject) textObject->GetView()->SetVisible(s != kControlHidden);
}

}  // namespace gui
