/*
 * Joins a text, a push button and a pop-up list box into one selector. The list box holds the
 * value and binding; SetValue turns the selected option into display text and colours, and
 * UpdateAppearance puts the colours on screen. OpenList and CloseList are a pair: opening raises
 * ancestor views and clears GuiRefreshAllowed, closing restores the child order, arranges the
 * parent again and sets the flag. Input from the button, the list, keys and focus changes reaches
 * that pair through handlers that check `open` first. Choices come back through OnListEvent, which
 * passes them to the owner's callback.
 */
#include "gui/framework/controls/combo_control.h"

#include "base/memory.h"
#include "base/pool.h"
#include "gui/framework/controls/control_hooks.h"
#include "gui/framework/controls/option_text.h"
#include "gui/framework/runtime/application.h"
#include "gui/framework/views/layout.h"
#include "gui/framework/views/view.h"
#include "gui/framework/widgets/layout_scale.h"
#include "gui/framework/widgets/property_ids.h"
#include "gui/framework/widgets/value_text.h"

namespace gui {
namespace {

using engine::KeyAction;

inline constexpr uint32_t kNotifyListClosed = 0x10009;

CComboControl* FromUserData(uint64_t userData) {
  return reinterpret_cast<CComboControl*>(static_cast<uintptr_t>(userData));
}

// The search includes `from` itself and gives null when no view up to the root has an owner.
CView* FirstOwnedAncestor(CView* from) {
  for (CView* p = from; p; p = p->GetParent())
    if (p->GetOwner()) return p;
  return nullptr;
}

}  // namespace

CComboControl::CComboControl(CView* parent) : CControlBase(parent) {
  innerView->SetClipToBounds(false);
  frameColor = 0xFFFFFFFF;
  CView* v = GetView();
  textObject = new CTextObject(innerView);
  if (textObject) {
    // Drops the creation reference; the parent view keeps the object, and this pointer is only
    // borrowed. The button and the list box are handled alike.
    textObject->Release();
    textObject->fontSize = static_cast<int32_t>(20.0f * LayoutScaleY);
    textObject->verticalAlign = 1;
    textObject->multiLine = 0;
    textObject->wordWrap = 0;
    CView* t = textObject->GetView();
    t->SetAutoHeight(true);
    t->SetWidth(300);
    t->SetForegroundColor(0xFF404040);
  }
  uint64_t self = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(this));
  button = new CButtonControl(innerView);
  if (button) {
    button->Release();
    button->SetUserData(self);
    button->SetActivateCallback(OnButtonEvent);
  }
  // The list is a child of the outer view, not of the inner one, so its position counts from the
  // control's own top left corner.
  listBox = new CListBoxControl(v);
  if (listBox) {
    listBox->Release();
    listBox->SetUserData(self);
    listBox->SetActivateCallback(OnListEvent);
    CView* l = listBox->GetView();
    // The same closed state that CloseList sets up. The height stays 0 until ApplyProperties can
    // count the options.
    l->SetVisible(false);
    l->SendToBack();
    l->SetFocusable(false);
    l->SetAcceptsPointer(false);
    l->SetHeight(0);
  }
  v->SetDrawFill(true);
  v->SetDrawFrame(true);
  v->SetShadow(true);
}

CComboControl::~CComboControl() {
  fw::PoolFree(displayText);
  // The list box owns them.
  value = nullptr;
  binding = nullptr;
  // CloseList does not run here, so the flag must be lifted now or live values would stay frozen
  // after the control is gone.
  if (open) GuiRefreshAllowed = 1;
  // Only the held references are dropped; the views are not moved back.
  for (Raised& r : raised)
    if (r.after) r.after->Release();
}

void CComboControl::Raise(int slot, CView* view) {
  Raised& r = raised[slot];
  if (r.after) r.after->Release();
  // Emptied before the search below, so the slot cannot match itself and a null view leaves it
  // free.
  r = {};
  if (!view) return;
  for (const Raised& other : raised)
    if (other.view == view) {
      view->BringToFront();  // raised already: its place is kept once
      return;
    }
  r.view = view;
  // Must be read before BringToFront, which changes the sibling order. The reference keeps the
  // sibling valid until the list closes.
  r.after = view->GetPrevSibling();
  if (r.after) r.after->AddRef();
  view->BringToFront();
}

void CComboControl::PutRaisedBack() {
  // In the reverse order of raising, each to the place it had.
  for (int i = 1; i >= 0; --i) {
    Raised& r = raised[i];
    // A view that has left its parent, or whose old neighbour now sits under another parent, stays
    // where it is; its reference is still released.
    if (r.view && r.view->GetParent() && (!r.after || r.after->GetParent() == r.view->GetParent()))
      r.view->PlaceAfter(r.after);
    if (r.after) r.after->Release();
    r = {};
  }
}

// The list starts a scaled gap of 2 below the control: a height of 40 at a scale of 1.5 gives 43.
int32_t CComboControl::ListY() { return static_cast<int32_t>(float(GetView()->GetHeight()) + 2.0f * LayoutScaleY); }

void CComboControl::OnClickElsewhere(int32_t, int32_t, uint32_t, CView* pressed) {
  // A press on the button is left to OnButtonEvent. Closing here as well would make that handler
  // find the list closed and open it again.
  if (state != kControlNormal || !pressed || (button && pressed == button->GetView())) return;
  // Lines are children of the list's content view, so a press on one is spared and can still
  // choose it.
  if (open && listBox && pressed->GetParent() != listBox->GetContentView()) CloseList();
}

void CComboControl::OnClick(int32_t, int32_t, uint32_t, CView*) {
  if (state != kControlNormal) return;
  UpdateAppearance();
  if (open)
    CloseList();
  else
    OpenList();
}

void CComboControl::OnPointerEnter(int32_t x, int32_t y, uint32_t flags, CView* view) {
  if (state != kControlNormal || hovered) return;
  CControlBase::OnPointerEnter(x, y, flags, view);
  hovered = 1;
  UpdateAppearance();
}

void CComboControl::OnPointerLeave(int32_t x, int32_t y, uint32_t flags, CView* view) {
  if (state != kControlNormal) return;
  CControlBase::OnPointerLeave(x, y, flags, view);
  hovered = 0;
  UpdateAppearance();
}

// Closed, Enter opens and Plus or Minus go to the hidden list box, which still holds the value.
// Open, Left and Right close without choosing and other keys belong to the list. A false result
// means the key was not used.
bool CComboControl::OnKey(KeyAction action) {
  if (state != kControlNormal) return false;
  if (!open) {
    if (action == KeyAction::Enter) {
      OpenList();
      return true;
    }
    if ((action == KeyAction::Plus || action == KeyAction::Minus) && listBox) return listBox->OnKey(action);
    return CControlBase::OnKey(action);
  }
  if (action == KeyAction::Left || action == KeyAction::Right) {
    CloseList();
    return true;
  }
  return listBox ? listBox->OnKey(action) : false;
}

void CComboControl::OnSetFocus() {
  CControlBase::OnSetFocus();
  UpdateAppearance();
}

void CComboControl::OnKillFocus() {
  CControlBase::OnKillFocus();
  // An open list depends on the focus for its keys, so it must not outlive it.
  if (open) CloseList();
  UpdateAppearance();
}

void CComboControl::OnResizedWidth() {
  // The offset counts on both sides: a view 200 wide with an offset of 5 leaves 190.
  innerView->SetWidth(GetView()->GetWidth() - 2 * innerOffsetX);
  if (textObject && !textObject->GetView()->GetAutoWidth()) textObject->GetView()->SetWidth(innerView->GetWidth());
}

void CComboControl::OnResizedHeight() {
  innerView->SetHeight(GetView()->GetHeight() - 2 * innerOffsetY);
  // The constructor turns automatic height on, so the text keeps its own height unless that is
  // switched off.
  if (textObject && !textObject->GetView()->GetAutoHeight()) textObject->GetView()->SetHeight(innerView->GetHeight());
}

// The base takes the common properties first; the loop then hands the rest to the text, button and
// list. A value that cannot be read leaves its setting alone. The layout comes last because it
// needs the final button size and fonts.
void CComboControl::ApplyProperties(const PropertyListEntry* list) {
  CControlBase::ApplyProperties(list);
  for (const PropertyListEntry* e = list; e; e = e->next) {
    uint32_t u = 0;
    bool flag = false;
    EFI_GUID g;
    switch (e->id) {
      case kPropFontFile:
        if (listBox && PropertyGuid(e, &g)) listBox->SetFontFile(sizeof(g), &g);
        break;
      case kPropFontSize:
        if (listBox && PropertyU32(e, &u)) listBox->fontSize = u;
        break;
      case kPropTextAlignX:
        if (textObject && PropertyU32(e, &u)) textObject->verticalAlign = static_cast<int32_t>(u);
        break;
      case kPropImageFileNormal:
        if (button && PropertyGuid(e, &g)) button->SetNormalImage(sizeof(g), &g, 0);
        break;
      case kPropTextColorDisabled:
        if (listBox && PropertyU32(e, &u)) listBox->textColors[kVisualDisabled] = u;
        break;
      case kPropImageFileFocused:
        if (button && PropertyGuid(e, &g)) button->SetFocusedImage(sizeof(g), &g, 0);
        break;
      case kPropImageFileHovered:
        if (button && PropertyGuid(e, &g)) button->SetHoveredImage(sizeof(g), &g, 0);
        break;
      case kPropComboTextX:
        if (textObject && PropertyU32(e, &u)) textObject->GetView()->SetX(static_cast<int32_t>(u));
        break;
      case kPropComboTextInset:
        if (textObject && PropertyU32(e, &u)) textObject->insetWidth = static_cast<int32_t>(u);
        break;
      case kPropFocusable:
        // Only a true flag is passed on; false leaves the button and the list as they were.
        if (PropertyFlag(e, &flag) && flag) {
          if (button) button->GetView()->SetFocusable(true);
          if (listBox) listBox->GetView()->SetFocusable(true);
        }
        break;
      case kPropComboOpenUpward:
        if (PropertyFlag(e, &flag)) openUpward = flag;
        break;
      case kPropComboButtonHeight:
        if (button && PropertyU32(e, &u)) button->GetView()->SetHeight(static_cast<int32_t>(u));
        break;
      case kPropComboButtonWidth:
        if (button && PropertyU32(e, &u)) button->GetView()->SetWidth(static_cast<int32_t>(u));
        break;
      default:
        // Ids in the list's own range are forwarded; others without a case are ignored here.
        if (listBox && e->id >= kPropListTextColor && e->id <= kPropLineColorLast) listBox->ApplyListProperty(e);
        break;
    }
  }
  CView* v = GetView();
  if (textObject) {
    CView* t = textObject->GetView();
    textObject->SetFontGuid(FontFile());
    if (fontSize) textObject->fontSize = static_cast<int32_t>(fontSize);
    if (backgroundColors[kVisualNormal]) t->SetBackgroundColor(backgroundColors[kVisualNormal]);
    int32_t m = v->GetAnchorOffsetX();
    int32_t bw = button ? button->GetView()->GetWidth() : 0;
    // With a width of 300, an offset of 4 and a button of 30, the text gets 300 - 24 - 30 = 246
    // and the button starts at 300 - 12 - 30 = 258.
    t->SetWidth(v->GetWidth() - 6 * m - bw);
    if (button) {
      CView* b = button->GetView();
      b->SetX(v->GetWidth() - 3 * m - bw);
      b->SetY((v->GetHeight() - b->GetHeight()) / 2 - v->GetAnchorOffsetY());
    }
  }
  if (listBox) {
    CView* l = listBox->GetView();
    l->SetX(0);
    l->SetY(ListY());
    l->SetWidth(v->GetWidth());
    const auto* options = bindingKind == kBindingOptionList ? static_cast<const OptionListBinding*>(binding) : nullptr;
    uint32_t n = options ? options->count : 0;
    int32_t th = textObject ? textObject->GetView()->GetHeight() : 0;
    // At most ten lines show: with a text height of 24, 4 options give 96 and 15 give 240.
    // SetBinding does not resize the list, so the binding has to be set before the properties are
    // applied.
    l->SetHeight(options ? th * int32_t(n < 10 ? n : 10) : 0);
  }
  // SetValue overwrites the live colours for a message and takes them back from here, so the slot
  // order must match the one it uses.
  savedTextColors[0] = textColors[kVisualNormal];
  savedTextColors[1] = textColors[kVisualFocused];
  savedTextColors[2] = textColors[kVisualDisabled];
  savedTextColors[3] = textColors[kVisualHovered];
}

void CComboControl::SetValueKind(uint32_t kind) {
  valueKind = kind;
  // The list box reads the same value and binding, so the kinds must stay equal in both.
  if (listBox) listBox->SetValueKind(kind);
}

void CComboControl::SetBindingKind(uint32_t kind) {
  bindingKind = kind;
  if (listBox) listBox->SetBindingKind(kind);
}

void CComboControl::SetBinding(void* record) {
  binding = record;  // the list box frees the previous one
  if (listBox) listBox->SetBinding(record);
}

// Copies `n` characters and adds the terminator, so `t` needs none. It must not point into
// displayText, which is freed first. When memory runs out displayText stays null and DisplayText
// gives an empty string.
void CComboControl::SetDisplay(const CHAR16* t, uint32_t n) {
  fw::PoolFreeAndNull(displayText);
  displayText = static_cast<CHAR16*>(fw::PoolAlloc((size_t(n) + 1) * sizeof(CHAR16)));
  if (!displayText) return;
  for (uint32_t i = 0; i < n; ++i) displayText[i] = t[i];
  displayText[n] = 0;
}

void CComboControl::SetValue(void* block) {
  value = block;
  if (listBox) listBox->SetValue(block);
  // The block may sit at an odd address, hence the unaligned load. A null block or another value
  // kind selects option 0.
  int32_t index = block && valueKind == kValueOption ? fw::LoadUnaligned<int16_t>(block) : 0;
  const auto* options = bindingKind == kBindingOptionList ? static_cast<const OptionListBinding*>(binding) : nullptr;
  // With no usable option the old text and colours stay, although the list box already has the new
  // value.
  if (!options || !options->options || index < 0 || index >= options->count || !options->options[index].text) return;
  const CHAR16* optionText = options->options[index].text;
  fw::PoolFreeAndNull(displayText);
  ValueToText(optionText, &displayText, kValueOption, 0);
  CView* v = GetView();
  ColorText colour;
  if (valueKind == kValueOption && options->count == 3) {
    const CHAR16* third = options->options[2].text;
    // Without a leading bracket the stand-by marker of type 1 is used, which leads to the ordinary
    // display below.
    MarkerOption marker = third && third[0] == u'[' ? ParseMarkerOption(third) : MarkerOption{1, 0, 0, nullptr};
    if (marker.type == 2) {
      // SetState reads this flag later, so that enabling the control does not bring the button,
      // frame and shadow back around a message.
      messageMode = true;
      SetDisplay(marker.message, marker.length);
      textColors[kVisualNormal] = textColors[kVisualHovered] = textColors[kVisualFocused] = marker.colour;
      v->SetShadow(false);
      v->SetDrawFrame(false);
      v->Invalidate();
      if (button) button->GetView()->SetVisible(false);
    } else {
      messageMode = false;
      // Runs for each ordinary choice in such a list, so the colours return after a message
      // without a check of the previous mode.
      textColors[kVisualNormal] = savedTextColors[0];
      textColors[kVisualFocused] = savedTextColors[1];
      textColors[kVisualDisabled] = savedTextColors[2];
      textColors[kVisualHovered] = savedTextColors[3];
      v->SetShadow(true);
      v->SetDrawFrame(true);
      v->Invalidate();
      if (button) button->GetView()->SetVisible(true);
    }
  } else if (ParseColorText(optionText, &colour) && colour.count) {
    SetDisplay(colour.text, colour.count);
    textColors[kVisualNormal] = textColors[kVisualFocused] = textColors[kVisualHovered] =
        textColors[kVisualHoveredFocused] = colour.textColour;
    fillColors[kVisualNormal] = fillColors[kVisualFocused] = fillColors[kVisualHoveredFocused] =
        colour.backgroundColour;
  }
  // An empty option text shows as empty (not as the previous choice).
  if (textObject) textObject->SetText(displayText);
  UpdateAppearance();
}

void CComboControl::SetState(uint32_t s) {
  CControlBase::SetState(s);
  CView* v = GetView();
  CView* t = textObject ? textObject->GetView() : nullptr;
  CView* b = button ? button->GetView() : nullptr;
  CView* l = listBox ? listBox->GetView() : nullptr;
  if (s == kControlHidden) {
    // Closing first puts the raised ancestors back and lifts the refresh stop, which hiding the
    // views alone would not do.
    if (open) CloseList();
    v->SetVisible(false);
    if (t) t->SetVisible(false);
    if (b) b->SetVisible(false);
    if (l) {
      l->SetVisible(false);
      l->SendToBack();
      l->SetFocusable(false);
    }
    return;
  }
  v->SetVisible(true);
  if (t) t->SetVisible(true);
  if (b) b->SetVisible(!messageMode);
  // The list is readied but not made visible here; OpenList does that.
  if (l) {
    l->BringToFront();
    l->SetFocusable(true);
  }
  UpdateAppearance();
  if (!messageMode) {
    if (button) button->SetState(s);
    v->SetShadow(true);
    v->SetDrawFrame(true);
  } else {
    v->SetShadow(false);
    v->SetDrawFrame(false);
    // The button's own state is hidden too, in step with its view.
    if (button) button->SetState(kControlHidden);
  }
}

void CComboControl::OpenList() {
  if (!listBox) return;
  CView* v = GetView();
  CView* l = listBox->GetView();
  l->SetX(0);
  // Set again at each opening, because an earlier one may have moved the list above the control.
  l->SetY(ListY());
  l->SetVisible(true);
  l->BringToFront();
  if (listBox->shownOptions) {
    // The old line loses the focus before the selected one gains it; when both are the same line,
    // the reverse order would leave it without focus.
    if (CListItemControl* f = listBox->Line(listBox->focusedIndex)) f->OnKillFocus();
    if (CListItemControl* s = listBox->Line(listBox->selectedIndex)) s->OnSetFocus();
    if (listBox->Line(listBox->selectedIndex)) listBox->focusedIndex = listBox->selectedIndex;
  }
  l->SetFocusable(true);
  l->SetAcceptsPointer(true);
  Raise(0, FirstOwnedAncestor(v->GetParent()));
  // The list's parent is this control's view. If that has no owner, the search climbs to the
  // ancestor just raised and Raise leaves the second slot empty.
  Raise(1, FirstOwnedAncestor(l->GetParent()));
  if (openUpward) {
    CView* first = FirstOwnedAncestor(v->GetParent());
    CView* page = first ? FirstOwnedAncestor(first->GetParent()) : nullptr;
    // At a scale of 1, a control at 500 with height 40 and a list of 120 ends at 500 + 40 + 2 +
    // 120 = 662, past a page bottom of 600, so the list moves. An exact fit stays below, as does a
    // list for which no page is found.
    if (page && float(v->GetHeight() + v->GetAbsY()) + 2.0f * LayoutScaleY + float(l->GetHeight()) >
                    float(page->GetHeight() + page->GetAbsY()))
      l->SetY(static_cast<int32_t>(float(v->GetY() - l->GetHeight()) - 6.0f * LayoutScaleY));
  }
  open = true;
  GuiRefreshAllowed = 0;
}

void CComboControl::CloseList() {
  // Cleared first, so that a focus or list event during the steps below does not close the list a
  // second time. Callers check `open` beforehand, because the refresh flag is set at the end
  // whatever cleared it.
  open = false;
  if (listBox) {
    CView* l = listBox->GetView();
    l->SetVisible(false);
    l->SendToBack();
    l->SetFocusable(false);
    l->SetAcceptsPointer(false);
  }
  // Must come before Arrange, which would otherwise lay the rows out in the raised order.
  PutRaisedBack();
  if (CView* p = GetView()->GetParent()) {
    if (CLayout* layout = p->GetLayout()) layout->Arrange(p);
    if (CView* a = FirstOwnedAncestor(p)) {
      a->Notify(kNotifyLayoutChanged);
      a->Notify(kNotifyListClosed);
    }
  }
  GuiRefreshAllowed = 1;
}

void CComboControl::OnButtonEvent(uint64_t userData, uint32_t* event, void*) {
  CComboControl* self = FromUserData(userData);
  if (!self || !event || *event != kEventActivate) return;
  if (self->open) {
    self->CloseList();
    return;
  }
  // The control takes the focus before the list opens, so that keys reach OnKey and a later loss
  // of focus closes the list.
  if (CApplication* app = GetApplication()) app->SetFocus(self->GetView());
  self->OpenList();
}

void CComboControl::OnListEvent(uint64_t userData, uint32_t* event, void* value) {
  CComboControl* self = FromUserData(userData);
  if (!self || !event) return;
  if (*event == kEventActivate) {
    // The list closes before the owner hears of the choice, so the callback finds the page in its
    // normal order. Plus and Minus can choose with the list closed, hence the check.
    if (self->open) self->CloseList();
    if (self->activateCallback) {
      uint32_t code = kEventActivate;
      self->activateCallback(self->userData, &code, value);
    }
  } else if (*event == kEventDismiss && self->open) {
    // A dismissal closes the list and reports nothing to the owner.
    self->CloseList();
  }
}

// A state is used only when its text colour is set: a hovered control without a hovered colour
// falls through to focused, then to normal. Frame and fill come from the chosen slot, and 0 there
// keeps the current colour.
void CComboControl::UpdateAppearance() {
  uint32_t tc = 0, frame = 0, fill = 0;
  if (state == kControlDisabled && textColors[kVisualDisabled]) {
    tc = textColors[kVisualDisabled];
    frame = frameColors[kVisualDisabled];
    fill = fillColors[kVisualDisabled];
  } else if (hovered && textColors[kVisualHovered]) {
    // With hover and focus together the text falls back to the hovered colour if the combined one
    // is 0; frame and fill have no such fallback.
    tc = focused && textColors[kVisualHoveredFocused] ? textColors[kVisualHoveredFocused] : textColors[kVisualHovered];
    uint32_t vs = focused ? kVisualHoveredFocused : kVisualHovered;
    frame = frameColors[vs];
    fill = fillColors[vs];
  } else if (focused && textColors[kVisualFocused]) {
    tc = textColors[kVisualFocused];
    frame = frameColors[kVisualFocused];
    fill = fillColors[kVisualFocused];
  } else {
    tc = textColors[kVisualNormal];
    frame = frameColors[kVisualNormal];
    fill = fillColors[kVisualNormal];
  }
  if (textObject && tc && tc != textObject->GetView()->GetForegroundColor())
    textObject->GetView()->SetForegroundColor(tc);
  bool changed = false;
  if (frame && frame != frameColor) {
    frameColor = frame;
    changed = true;
  }
  if (fill && fill != fillColor) {
    fillColor = fill;
    changed = true;
  }
  if (changed) GetView()->Invalidate();
}

}  // namespace gui
