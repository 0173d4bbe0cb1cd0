/*
 * Turns clicks, Enter, focus and hover into owner events, and keeps a text view in a holder view,
 * plus a separate icon view, sized and coloured for the current state. Clicks and Enter go through
 * Activate, whose click action calls back into Fire to send the events. A new value becomes text
 * and goes to LayOut, which places the views by layout mode. Changes of hover, focus or state lead
 * to UpdateAppearance, which relies on the picture flags and fallback colours that ApplyProperties
 * recorded.
 */
#include "gui/framework/controls/button_control.h"

#include "base/pool.h"
#include "gui/framework/views/layout_scale.h"
#include "gui/framework/views/view.h"
#include "gui/framework/widgets/property_ids.h"
#include "gui/framework/widgets/value_text.h"

namespace gui {

namespace {

inline constexpr uint8_t kActiveBackgroundAlpha = 0x14;

}  // namespace

void CButtonClickAction::Invoke() {
  // After Forget the pointer is null, so an invocation that outlives the button does nothing.
  if (button_) button_->Fire();
}

CButtonControl::CButtonControl(CView* parent) : CControlBase(parent) {
  holderView = new CView(innerView);
  iconView = new CView(innerView);
  if (holderView) {
    textObject = new CTextObject(holderView);
    // Kept so that UpdateAppearance can put the holder's own alpha back.
    holderAlpha = holderView->GetAlpha();
  }
  if (textObject) {
    textObject->Release();  // the holder view keeps it
    textObject->fontSize = static_cast<int32_t>(20.0f * LayoutScaleY);
    textObject->verticalAlign = 1;
    if (CView* tv = textObject->GetView()) {
      tv->Invalidate();
      tv->SetForegroundColor(0xFF404040);
      tv->SetAutoSize(true);
      tv->SetAutoHeight(true);
    }
  }
  if (CView* view = GetView()) view->SetFocusable(true);
  clickAction = new CButtonClickAction(this);
}

CButtonControl::~CButtonControl() {
  fw::PoolFree(text);
  if (clickAction) {
    // Forget comes before Release: Release gives up only the button's reference, and another
    // holder could still invoke the action.
    clickAction->Forget();
    clickAction->Release();
  }
}

// Gates the hover and focus reports. Fire has a looser test of its own for the activation event.
bool CButtonControl::CanSend() const {
  CView* view = const_cast<CButtonControl*>(this)->GetView();
  return HasOwner() && view && view->IsFocusable();
}

void CButtonControl::Fire() {
  if (hoverReports && CanSend()) SendEventValue(kEventPointerLeft, 1);
  CView* view = GetView();
  // Property 399 lifts only the focusable condition; an owner is still required.
  if (HasOwner() && view && (view->IsFocusable() || activateWhenNotFocusable)) SendEvent(kEventActivate, nullptr);
}

void CButtonControl::Activate() {
  // The click action is the button's deferred-call functor; firing it here
  // keeps the events in the order the owner expects.
  if (clickAction) clickAction->Invoke();
  UpdateAppearance();
}

void CButtonControl::OnClick(int32_t, int32_t, uint32_t, CView*) {
  // With activateOnFocus the activation belongs to OnSetFocus, so a click must not send a second
  // one.
  if (state != kControlNormal || activateOnFocus) return;
  Activate();
}

void CButtonControl::OnPointerEnter(int32_t x, int32_t y, uint32_t f, CView* v) {
  // A repeated enter while hovered is set is dropped, so neither the parent view nor the owner
  // hears of it twice.
  if (state != kControlNormal || hovered) return;
  CControlBase::OnPointerEnter(x, y, f, v);
  UpdateAppearance();
  if (CView* view = GetView())
    if (view->GetParent()) view->GetParent()->OnPointerEnter(x, y, f, v);
  if (hoverReports && CanSend()) SendEventValue(kEventPointerEntered, 0);
}

void CButtonControl::OnPointerLeave(int32_t x, int32_t y, uint32_t f, CView* v) {
  // There is no test of hovered here, so a leave that follows a focus loss is still passed to the
  // parent and reported.
  if (state != kControlNormal) return;
  CControlBase::OnPointerLeave(x, y, f, v);
  UpdateAppearance();
  if (CView* view = GetView())
    if (view->GetParent()) view->GetParent()->OnPointerLeave(x, y, f, v);
  if (hoverReports && CanSend()) SendEventValue(kEventPointerLeft, 1);
}

bool CButtonControl::OnKey(engine::KeyAction action) {
  if (action == engine::KeyAction::Enter) {
    // A disabled button takes no input.
    if (state != kControlNormal) return false;
    Activate();
    return true;
  }
  return CControlBase::OnKey(action);
}

void CButtonControl::OnSetFocus() {
  CControlBase::OnSetFocus();
  // Activation takes the place of the focus-gained event. A button that is not in the normal state
  // then sends neither.
  if (activateOnFocus) {
    if (state == kControlNormal) Activate();
  } else if (CanSend()) {
    SendEventValue(kEventFocusGained, 1);
  }
  UpdateAppearance();
}

void CButtonControl::OnKillFocus() {
  CControlBase::OnKillFocus();
  // Clearing hovered lets the next pointer enter count as a new one instead of being dropped as a
  // repeat.
  hovered = 0;
  if (CanSend()) {
    if (hoverReports) SendEventValue(kEventPointerLeft, 1);
    SendEventValue(kEventFocusLost, 0);
  }
  UpdateAppearance();
}

void CButtonControl::OnResizedWidth() {
  CControlBase::OnResizedWidth();
  if (holderView && innerView) holderView->SetWidth(innerView->GetWidth());
}

void CButtonControl::OnResizedHeight() {
  CControlBase::OnResizedHeight();
  if (holderView && innerView) holderView->SetHeight(innerView->GetHeight());
}

void CButtonControl::UpdateActiveFlag() {
  CControlBase::UpdateActiveFlag();
  UpdateAppearance();
}

void CButtonControl::ApplyProperties(const PropertyListEntry* list) {
  CControlBase::ApplyProperties(list);
  CView* view = GetView();
  CView* tv = textObject ? textObject->GetView() : nullptr;
  if (!view || !tv || !holderView || !iconView) return;
  for (const PropertyListEntry* e = list; e; e = e->next) {
    uint32_t u;
    if (!PropertyU32(e, &u)) continue;
    bool on = u != 0;
    switch (e->id) {
      case kPropTextAlignX: tv->SetAnchorX(u); break;
      case kPropTextAlignY: tv->SetAnchorY(u); break;
      // This hands the automatic height to the holder, while kPropTextAutoHeight below gives it to
      // the text view. Both act on the entry's presence and ignore its value.
      case kPropAutoHeight:
        tv->SetAutoSize(false);
        holderView->SetAutoHeight(true);
        break;
      case kPropAutoSize: tv->SetAutoSize(on); break;
      case kPropTextX: tv->SetX(static_cast<int32_t>(u)); break;
      case kPropHolderAutoSize: holderView->SetAutoSize(on); break;
      case kPropIconSize:
        iconView->SetWidth(static_cast<int32_t>(u));
        iconView->SetHeight(static_cast<int32_t>(u));
        break;
      case kPropLayoutWidth:
        view->SetWidth(static_cast<int32_t>(u));
        // LayOut uses this as the width the text is given, so it must follow the view's width set
        // here.
        layoutWidth = u;
        break;
      case kPropLayoutMode: layoutMode = u; break;
      case kPropActivateOnFocus: activateOnFocus = on; break;
      case kPropTextBackground: textBackground = u; break;
      case kPropFocusedTextBackground: focusedTextBackground = u; break;
      case kPropActivateWhenNotFocusable: activateWhenNotFocusable = on; break;
      case kPropHoverReports: hoverReports = on; break;
      case kPropTextAutoHeight:
        tv->SetAutoSize(false);
        tv->SetAutoHeight(true);
        break;
      default: break;
    }
  }
  // The literal slots are 1 focused, 2 disabled, 3 hovered and 4 hovered with focus. A state
  // counts as having a picture if it has either a file or a slot id; otherwise UpdateAppearance
  // falls back to its colour.
  hasHoveredImage = ImageFile(kVisualHovered) || imageSlots[3].id != 0;
  hasDisabledImage = ImageFile(kVisualDisabled) || imageSlots[2].id != 0;
  hasFocusedImage = ImageFile(kVisualFocused) || imageSlots[1].id != 0;
  hasHoveredFocusedImage = ImageFile(kVisualHoveredFocused) || imageSlots[4].id != 0;
  textObject->SetFontGuid(FontFile());
  if (fontSize != 0) {
    textObject->fontSize = static_cast<int32_t>(fontSize);
    tv->Invalidate();
  }
  // Zero means not set. The colour the view has now is then recorded as the normal one, so that
  // leaving a highlighted state can restore it.
  if (backgroundColors[kVisualNormal] == 0) backgroundColors[kVisualNormal] = view->GetBackgroundColor();
  if (textBackground == 0) textBackground = tv->GetBackgroundColor();
  holderAlpha = holderView->GetAlpha();
  tv->SetHeight(view->GetHeight());
  // The text gets what is left to the right of its x: a view 200 wide with x 10 gives 190.
  tv->SetWidth(view->GetWidth() - tv->GetX());
}

bool CButtonControl::HasIcon() const {
  for (int s = kIconSlotNormal; s <= kIconSlotDisabled; ++s)
    if (imageSlots[s].id != 0) return true;
  return false;
}

// Sets the text and arranges the views. SetValue passes fromValue true, which allows the full
// arrangement; SetText passes false, and some modes then stop early. In each branch the width is
// set before the text, and the text view's size is read only afterwards.
void CButtonControl::LayOut(const CHAR16* t, bool fromValue) {
  CView* V = GetView();
  CView* T = textObject ? textObject->GetView() : nullptr;
  CView* H = holderView;
  CView* I = iconView;
  if (!V || !T || !H || !I) return;
  int32_t W = static_cast<int32_t>(layoutWidth);
  bool icon = HasIcon();
  if (layoutMode == kButtonIconAbove) {
    T->SetWidth(W);
    textObject->SetText(t);
    if (icon && fromValue) {
      V->SetWidth(W);
      V->SetHeight(I->GetHeight() + T->GetHeight());
      // Centred: with W 200 and an icon 48 wide, x is 100 - 24 = 76.
      I->SetX(W / 2 - I->GetWidth() / 2);
      I->SetY(0);
      H->SetX(0);
      H->SetY(I->GetHeight());
      H->SetWidth(W);
      H->SetHeight(T->GetHeight());
      T->SetX(W / 2 - T->GetWidth() / 2);
      T->SetY(0);
    }
    return;
  }
  if (layoutMode == kButtonIconLeft || layoutMode == kButtonIconRight) {
    if (H->GetAutoSize()) {
      T->SetWidth(W);
      textObject->SetText(t);
    } else {
      // With a holder that does not size itself, SetText changes nothing in the side-icon modes,
      // not even the text.
      if (!fromValue) return;
      int32_t w = V->GetWidth() - 5 - I->GetWidth();
      H->SetWidth(w);
      T->SetWidth(w);
      textObject->SetText(t);
    }
    if (!fromValue && !H->GetAutoSize()) return;
    if (icon) {
      // The 9 covers the margins and the gap. With icon 32 and text 100 the button is 141 wide:
      // icon on the left at 2 to 34, text at 37 to 137, and 4 left over.
      if (H->GetAutoSize()) V->SetWidth(I->GetWidth() + T->GetWidth() + 9);
      H->SetWidth(T->GetWidth());
      if (layoutMode == kButtonIconLeft) {
        I->SetX(2);
        H->SetX(I->GetWidth() + 5);
      } else {
        H->SetX(2);
        I->SetX(H->GetWidth() + 5);
      }
      T->SetY(V->GetHeight() / 2 - T->GetHeight() / 2);
      // An icon at least as tall as the button keeps its y, which avoids a negative offset.
      if (I->GetHeight() < V->GetHeight()) I->SetY(V->GetHeight() / 2 - I->GetHeight() / 2);
    } else {
      V->SetWidth(T->GetWidth());
    }
    return;
  }
  if (H->GetAutoSize()) {
    T->SetWidth(W);
    textObject->SetText(t);
    H->SetWidth(T->GetWidth());
    V->SetWidth(T->GetWidth());
  } else {
    textObject->SetText(t);
    // The button only grows here: text 30 high in a button 24 high makes both views 34, and
    // shorter text later does not shrink them.
    if (fromValue && V->GetAutoHeight() && T->GetHeight() > V->GetHeight()) {
      H->SetHeight(T->GetHeight() + 4);
      V->SetHeight(T->GetHeight() + 4);
    }
  }
}

void CButtonControl::SetValue(void* block) {
  CControlBase::SetValue(block);
  if (!value) return;
  CHAR16* t = nullptr;
  ValueToText(value, &t, valueKind, kFormatSigned);
  if (!t) return;  // the previous text stays shown: the text object has its own copy
  fw::PoolFree(text);
  text = t;
  LayOut(text, true);
}

// Only the display changes. The stored text is left alone, so GetText still returns the text of
// the last converted value.
void CButtonControl::SetText(const CHAR16* t) {
  if (!t) return;
  LayOut(t, false);
}

void CButtonControl::SetHoveredImage(uint32_t size, const void* guid, uint16_t id) {
  CControlBase::SetHoveredImage(size, guid, id);
  hasHoveredImage = ImageFile(kVisualHovered) || imageSlots[3].id != 0;
}

void CButtonControl::SetFocusedImage(uint32_t size, const void* guid, uint16_t id) {
  CControlBase::SetFocusedImage(size, guid, id);
  hasFocusedImage = ImageFile(kVisualFocused) || imageSlots[1].id != 0;
}

void CButtonControl::SetState(uint32_t s) {
  CControlBase::SetState(s);
  if (s != kControlHidden) UpdateAppearance();
}

// Picks one look by priority: disabled, hovered, hovered with focus, focused or active, then
// normal. A file picture wins over a slot picture, and a picture wins over a background colour.
void CButtonControl::UpdateAppearance() {
  CControlBase::UpdateAppearance();
  CView* V = GetView();
  CView* T = textObject ? textObject->GetView() : nullptr;
  CView* H = holderView;
  if (!V || !T || !H) return;
  auto showFile = [&](uint32_t visual, int slot) {
    H->SetShowImage(true);
    if (const EFI_GUID* f = ImageFile(visual))
      H->SetImage(f, 0);
    else
      ShowImageSlot(H, slot);
  };
  // A zero colour normally means "leave as it is". evenZero applies it anyway, so that a return to
  // the normal look can also restore a background of zero.
  auto setBg = [&](uint32_t c, bool evenZero) {
    if ((evenZero || c != 0) && c != V->GetBackgroundColor()) V->SetBackgroundColor(c);
  };
  auto setText = [&](uint32_t c) {
    if (c != 0 && c != T->GetForegroundColor()) {
      T->SetForegroundColor(c);
      T->Invalidate();
    }
  };
  auto setTextBg = [&](uint32_t c, bool evenZero) {
    if ((evenZero || c != 0) && c != T->GetBackgroundColor()) T->SetBackgroundColor(c);
  };
  int icon = -1;
  bool restoreAlpha = true;
  bool disabled = state == kControlDisabled || disabledLook;
  if (disabled) {
    if (hasDisabledImage)
      showFile(kVisualDisabled, 2);
    else
      setBg(backgroundColors[kVisualDisabled], false);
    setText(textColors[kVisualDisabled]);
    icon = kIconSlotDisabled;
  } else if (hovered && !focused) {
    if (hasHoveredImage)
      showFile(kVisualHovered, 3);
    else
      setBg(backgroundColors[kVisualHovered], false);
    setText(textColors[kVisualHovered]);
    setTextBg(textBackground, true);
    icon = kIconSlotHovered;
  } else if (hovered && focused) {
    if (hasHoveredFocusedImage)
      showFile(kVisualHoveredFocused, 4);
    else
      setBg(backgroundColors[kVisualHoveredFocused], false);
    setText(textColors[kVisualHoveredFocused]);
    setTextBg(focusedTextBackground, false);
    icon = kIconSlotHoveredFocused;
  } else if (focused || active) {
    if (hasFocusedImage) {
      showFile(kVisualFocused, 1);
    } else if (focused) {
      setBg(backgroundColors[kVisualFocused], false);
    } else if (backgroundColors[kVisualFocused] != 0) {
      // An active button without focus gets the focused colour with its alpha replaced: 0xFF336699
      // becomes 0x14336699.
      setBg((backgroundColors[kVisualFocused] & 0x00FFFFFF) | (uint32_t(kActiveBackgroundAlpha) << 24), false);
    }
    setText(focused ? textColors[kVisualFocused] : activeTextColor);
    setTextBg(focusedTextBackground, false);
    icon = kIconSlotFocused;
    // When the button is active but not focused, the holder's current alpha is left untouched.
    restoreAlpha = focused;
  } else {
    if (ImageFile(kVisualNormal)) {
      H->SetShowImage(true);
      H->SetImage(ImageFile(kVisualNormal), 0);
    } else if (imageSlots[0].id != 0) {
      H->SetShowImage(true);
      ShowImageSlot(H, 0);
    } else {
      // Of the five looks only this one turns the holder's picture off.
      H->SetShowImage(false);
      setBg(backgroundColors[kVisualNormal], true);
    }
    setText(textColors[kVisualNormal]);
    setTextBg(textBackground, true);
    icon = kIconSlotNormal;
  }
  if (restoreAlpha && H->GetAlpha() != holderAlpha) H->SetAlpha(static_cast<uint8_t>(holderAlpha));
  // If the state has no icon of its own, the icon view keeps the picture it last showed.
  if (layoutMode != kButtonTextOnly && icon >= 0 && iconView && imageSlots[icon].id != 0) {
    iconView->SetShowImage(true);
    ShowImageSlot(iconView, icon);
  }
}

}  // namespace gui
