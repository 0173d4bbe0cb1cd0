/*
 * Shows a value as text and, once Enter opens it, edits the value's three fields in a panel of
 * arrow buttons, field texts, Set and Cancel. OpenPanel loads the fields from the value, and keys
 * and arrow buttons step them. Set goes through Commit, which writes them back and tells the
 * owner; Cancel leaves the value alone, and both end in Close. The editing flag must be set before
 * OpenPanel and cleared before ClosePanel, because the sizing and colouring methods act
 * differently while it is on.
 */
#include "gui/framework/containers/picker_control.h"

#include "base/memory.h"
#include "base/pool.h"
#include "gui/framework/containers/row_layout.h"
#include "gui/framework/input/key_router.h"
#include "gui/framework/runtime/application.h"
#include "gui/framework/views/layout_scale.h"
#include "gui/framework/views/view.h"
#include "gui/framework/widgets/property_ids.h"
#include "gui/framework/widgets/value_text.h"

namespace gui {

namespace {

constexpr int kImageSlotsPerButton = 3;  // normal, hovered, focused
// Heights before scaling; SizeChildren multiplies them by LayoutScaleY.
constexpr int32_t kArrowHeight = 24;
constexpr int32_t kCommandHeight = 30;

CPickerControl* PickerOf(uint64_t userData) { return reinterpret_cast<CPickerControl*>(uintptr_t(userData)); }

// A button callback carries only the picker as its user data, so the field and direction are built
// into a separate function for each arrow button.
template <int Field, bool Up>
void ArrowHandler(uint64_t userData, uint32_t* event, void*) {
  if (event) PickerOf(userData)->OnArrow(Field, Up, *event);
}
void SetHandler(uint64_t userData, uint32_t* event, void*) {
  if (event) PickerOf(userData)->OnSet(*event);
}
void CancelHandler(uint64_t userData, uint32_t* event, void*) {
  if (event) PickerOf(userData)->OnCancel(*event);
}
constexpr ActivateCallback kUpHandlers[3] = {ArrowHandler<0, true>, ArrowHandler<1, true>, ArrowHandler<2, true>};
constexpr ActivateCallback kDownHandlers[3] = {ArrowHandler<0, false>, ArrowHandler<1, false>, ArrowHandler<2, false>};

CButtonControl* NewButton(CView* panel, CPickerControl* picker, ActivateCallback handler) {
  auto* b = new CButtonControl(panel);
  if (!b) return nullptr;
  b->SetUserData(uint64_t(uintptr_t(picker)));
  b->SetActivateCallback(handler);
  // Hidden until OpenPanel sets the normal state.
  b->SetState(kControlHidden);
  b->Release();  // the panel keeps it
  return b;
}

void SendPickerEvent(CControlBase* c, int32_t what) {
  int32_t v = what;
  // The event points at a local, so a receiver must read the code during the call.
  c->SendEvent(kEventPicker, &v);
}

}  // namespace

CPickerControl::CPickerControl(CView* parent, uint32_t valueColor) : CControlBase(parent) {
  // With this default GUID, an image id property alone is enough to give a button its image.
  for (EFI_GUID& g : imageGuids) g = kGuiImageResourceGuid;
  if (!innerView) return;
  valueText = new CTextObject(innerView);
  if (valueText) {
    valueText->Release();  // the inner view keeps it
    valueText->fontSize = int32_t(20.0f * LayoutScaleY);
    valueText->horizontalAlign = 1;
    if (CView* tv = valueText->GetView()) {
      tv->SetAutoHeight(true);
      tv->SetWidth(300);
      tv->SetForegroundColor(valueColor);
      tv->SetVisible(true);
    }
  }
  panel = new CView(innerView);
  if (!panel) return;
  panel->SetVisible(false);
  layout = new CRowLayout;
  if (layout) {
    panel->SetLayout(layout);
    layout->Release();  // the panel holds the only reference
  }
  // Made row by row: up arrows, fields, down arrows, then the two commands. By default
  // SizeChildren gives each of the first nine a third of the panel and each command a half, to
  // match these rows.
  for (int i = 0; i < kFields; ++i) upButtons[i] = NewButton(panel, this, kUpHandlers[i]);
  for (int i = 0; i < kFields; ++i) {
    fields[i] = new CTextObject(panel);
    if (!fields[i]) continue;
    fields[i]->Release();  // the panel keeps it
    fields[i]->fontSize = int32_t(20.0f * LayoutScaleY);
    fields[i]->horizontalAlign = 1;
    if (CView* fv = fields[i]->GetView()) {
      fv->SetForegroundColor(0xFF404040);
      fv->SetVisible(false);
      // The field's view is what takes the focus and the highlight, so it is kept beside the text
      // object.
      fieldFocus[i] = fv;
    }
  }
  for (int i = 0; i < kFields; ++i) downButtons[i] = NewButton(panel, this, kDownHandlers[i]);
  setButton = NewButton(panel, this, SetHandler);
  cancelButton = NewButton(panel, this, CancelHandler);
}

CPickerControl::~CPickerControl() {
  // The picker owns the text buffer: ShowValueText frees the previous one for each new text, and
  // the last one goes here.
  fw::PoolFree(valueTextBuffer);
  // The binding record is the owner's: forgotten, never freed here.
  binding = nullptr;
}

CView* CPickerControl::FieldView(int i) const { return i >= 0 && i < kFields ? fieldFocus[i] : nullptr; }

CView* CPickerControl::GetContentView() { return valueText ? valueText->GetView() : nullptr; }

CButtonControl* CPickerControl::ButtonOf(int slot) const {
  const int group = slot / kImageSlotsPerButton;
  // The arrow groups give null, since each stands for three buttons; callers take those from the
  // arrays.
  return group == kSet ? setButton : group == kCancel ? cancelButton : nullptr;
}

// --- values -----------------------------------------------------------

void CPickerControl::SetValue(void* block) {
  CControlBase::SetValue(block);
  ShowValueText();
}

void CPickerControl::ShowValueText() {
  if (!value || !valueText) return;
  CHAR16* text = nullptr;
  ValueToText(value, &text, valueKind, 0);
  fw::PoolFree(valueTextBuffer);
  valueTextBuffer = text;
  valueText->SetText(valueTextBuffer);
  CView* tv = valueText->GetView();
  CView* view = GetView();
  // While the panel is open its content sets the height, so only the text changes.
  if (!tv || !view || !view->GetAutoHeight() || editing) return;
  // An automatic-height picker is as tall as its text (0 when empty).
  const bool empty = valueText->GetLength() == 0;
  // A text 24 high with an offset of 4 makes the picker 32 high.
  view->SetHeight(empty ? 0 : tv->GetHeight() + 2 * innerOffsetY);
}

void CPickerControl::Commit() {
  if (!value) {
    // Nothing bound yet: the picker makes its record, as a value of its own.
    void* block = fw::PoolAllocZero(sizeof(TimeRecord));
    if (!block) return;
    CControlBase::SetValue(block);
  }
  TimeRecord record;
  // Starts from the present value, so whatever StoreFields does not write stays as it was.
  fw::MemCopy(&record, value, sizeof record);
  StoreFields(&record);
  fw::MemCopy(value, &record, sizeof record);
  // Sent after the copy, so the owner reads the new value.
  SendEvent(kEventActivate, value);
  // The text shows what was written (an owner that writes the value back
  // refreshes it again).
  ShowValueText();
}

// --- panel --------------------------------------------------------------

void CPickerControl::SizeChildren() {
  if (!panel) return;
  const int32_t pw = panel->GetWidth();
  // Sizes that are not set fall back: a panel 280 wide gives fields of 93 (280 / 3, with one pixel
  // left over) and commands of 140. A field width or height from the properties is used as given,
  // without scaling.
  const int32_t fw = fieldWidth > 0 ? fieldWidth : pw / kFields;
  const int32_t fh = fieldHeight > 0 ? fieldHeight : int32_t(30.0f * LayoutScaleY);
  const int32_t ah = int32_t(float(kArrowHeight) * LayoutScaleY);
  for (int i = 0; i < kFields; ++i) {
    CButtonControl* arrows[2] = {upButtons[i], downButtons[i]};
    for (CButtonControl* b : arrows)
      if (b && b->GetView()) {
        b->GetView()->SetWidth(fw);
        b->GetView()->SetHeight(ah);
      }
    if (fieldFocus[i]) {
      fieldFocus[i]->SetWidth(fw);
      fieldFocus[i]->SetHeight(fh);
    }
  }
  CButtonControl* commands[2] = {setButton, cancelButton};
  for (CButtonControl* b : commands)
    if (b && b->GetView()) {
      b->GetView()->SetWidth(pw / 2);
      b->GetView()->SetHeight(int32_t(float(kCommandHeight) * LayoutScaleY));
    }
  // Arranged last, because HeightsForPanel reads the layout's contentHeight, which has to reflect
  // the sizes set above.
  if (layout) layout->Arrange(panel);
}

void CPickerControl::ShowField(int i) {
  if (i < 0 || i >= kFields) return;
  FormatField(i, fieldText[i]);
  if (fields[i]) fields[i]->SetText(fieldText[i]);
}

void CPickerControl::MoveHighlight(int to) {
  const uint32_t normal = textColors[kVisualNormal], focus = textColors[kVisualFocused];
  // The old field is cleared first, so moving to the field that is already highlighted leaves it
  // highlighted. A colour of 0 means that none is set, and the text keeps the one it has.
  if (CView* old = FieldView(highlight)) {
    old->SetShadow(false);
    if (normal) old->SetForegroundColor(normal);
  }
  highlight = to;
  if (CView* now = FieldView(to)) {
    now->SetShadow(true);
    if (focus) now->SetForegroundColor(focus);
    if (CApplication* app = GetApplication()) app->SetFocus(now);
  }
}

void CPickerControl::HeightsForPanel() {
  CView* view = GetView();
  if (!view || !panel || !innerView || !layout) return;
  // A negative content height counts as 0 for the views, while lastPanelHeight keeps the raw
  // figure. With a content height of 150 and an offset of 5 the view becomes 160 high.
  const int32_t h = layout->contentHeight < 0 ? 0 : layout->contentHeight;
  lastPanelHeight = layout->contentHeight;
  innerView->SetHeight(h);
  panel->SetHeight(h);
  view->SetHeight(h + 2 * innerOffsetY);
}

void CPickerControl::OpenPanel() {
  for (CButtonControl* b : upButtons)
    if (b) b->SetState(kControlNormal);
  for (CButtonControl* b : downButtons)
    if (b) b->SetState(kControlNormal);
  if (setButton) setButton->SetState(kControlNormal);
  if (cancelButton) cancelButton->SetState(kControlNormal);
  for (CView* f : fieldFocus)
    if (f) f->SetVisible(true);
  if (panel) panel->SetVisible(true);
  // The fields from the value, brought into range.
  TimeRecord record = {};
  // With no value bound, the fields start from a record of zeros.
  if (value) fw::MemCopy(&record, value, sizeof record);
  LoadFields(&record);
  for (int i = 0; i < kFields; ++i) ShowField(i);
  if (setButton) {
    setButton->SetText(u"Set");
    if (CTextObject* t = setButton->TextObject())
      if (CView* tv = t->GetView()) tv->SetX(30), tv->SetAnchorY(true);
  }
  if (cancelButton) {
    cancelButton->SetText(u"Cancel");
    if (CTextObject* t = cancelButton->TextObject())
      if (CView* tv = t->GetView()) tv->SetX(15), tv->SetAnchorY(true);
  }
  SizeChildren();
  HeightsForPanel();
  // The fields join the focus order after the picker's view while the panel is open; ClosePanel
  // must take the same range out again.
  InsertFocusablesAfter(GetView(), fieldFocus, kFields);
  // Any field may still be highlighted from the last time. This loop resets the second and third,
  // and MoveHighlight(0) resets the first before marking it.
  for (int i = 1; i < kFields; ++i) {
    if (CView* f = FieldView(i)) {
      f->SetShadow(false);
      if (textColors[kVisualNormal]) f->SetForegroundColor(textColors[kVisualNormal]);
    }
  }
  highlight = 0;
  MoveHighlight(0);
}

void CPickerControl::ClosePanel() {
  for (CButtonControl* b : upButtons)
    if (b) b->SetState(kControlHidden);
  for (CButtonControl* b : downButtons)
    if (b) b->SetState(kControlHidden);
  if (setButton) setButton->SetState(kControlHidden);
  if (cancelButton) cancelButton->SetState(kControlHidden);
  for (CView* f : fieldFocus)
    if (f) f->SetVisible(false);
  if (panel) panel->SetVisible(false);
  // The focus goes back to the picker before the fields leave the focus order, so it does not stay
  // on a hidden field.
  if (CApplication* app = GetApplication())
    if (GetView()) app->SetFocus(GetView());
  RemoveFocusableRange(GetView(), fieldFocus, kFields);
}

void CPickerControl::Close() {
  if (!editing) return;  // one close notification per close
  // Cleared before the rest: OnResizedHeight and UpdateAppearance return early while editing, and
  // a Close that comes back in through the focus change ends at the test above.
  editing = false;
  ClosePanel();
  if (valueText && valueText->GetView()) valueText->GetView()->SetVisible(true);
  // Back to the height the picker had before it opened.
  CView* view = GetView();
  if (view && closedHeight >= 0) view->SetHeight(closedHeight);
  closedHeight = -1;
  // Brings the inner view back from the panel's height to the restored one.
  OnResizedHeight();
  SendPickerEvent(this, kPickerClosed);
}

// --- input --------------------------------------------------------------

bool CPickerControl::OnKey(engine::KeyAction action) {
  using engine::KeyAction;
  if (!editing) {
    if (action == KeyAction::Enter) {
      if (state == kControlDisabled || state == kControlHidden) return false;
      CControlBase::UpdateAppearance();
      editing = true;
      // Sent before the fields are loaded, so a value the owner sets in its handler is the one the
      // panel shows.
      SendPickerEvent(this, kPickerOpened);
      if (valueText && valueText->GetView()) valueText->GetView()->SetVisible(false);
      // Taken before OpenPanel changes the height; Close puts it back.
      if (GetView()) closedHeight = GetView()->GetHeight();
      OpenPanel();
      return true;
    }
    if (action == KeyAction::Escape) return false;
    return CControlBase::OnKey(action);
  }
  switch (action) {
    case KeyAction::Left:
    case KeyAction::Right:
    case KeyAction::Up:
    case KeyAction::Down: {
      CView* focus = QueryFocus(kFocusCurrent);
      if (!focus) return false;
      int field = -1;
      for (int i = 0; i < kFields; ++i)
        if (fieldFocus[i] == focus) field = i;
      CView* setView = setButton ? setButton->GetView() : nullptr;
      CView* cancelView = cancelButton ? cancelButton->GetView() : nullptr;
      if (field >= 0) {
        // The highlight wraps: Right from field 2 gives 3 % 3 = 0, and Left from field 0 gives (0
        // + 3 - 1) % 3 = 2.
        if (action == KeyAction::Right) MoveHighlight((field + 1) % kFields);
        if (action == KeyAction::Left) MoveHighlight((field + kFields - 1) % kFields);
        if (action == KeyAction::Up || action == KeyAction::Down) {
          StepField(field, action == KeyAction::Up);
          // All the fields are shown again, not just the stepped one, so a step that changes
          // another field is seen too.
          for (int i = 0; i < kFields; ++i) ShowField(i);
        }
      } else if (focus == setView || focus == cancelView) {
        // There are just two commands, so any arrow key swaps between them.
        if (CApplication* app = GetApplication()) app->SetFocus(focus == setView ? cancelView : setView);
      } else if (action == KeyAction::Left || action == KeyAction::Right) {
        if (CApplication* app = GetApplication()) app->SetFocus(focus);
      }
      return true;
    }
    // Enter that reaches the picker works as a press of Set: it commits and closes.
    case KeyAction::Enter: OnSet(kEventActivate); return true;
    case KeyAction::Escape: Close(); return true;
    default: return false;
  }
}

void CPickerControl::OnArrow(int field, bool up, uint32_t code) {
  // Events other than an activation, and activations once the panel has closed, must not step the
  // field.
  if (code != kEventActivate || !editing) return;
  StepField(field, up);
  for (int i = 0; i < kFields; ++i) ShowField(i);
}

void CPickerControl::OnSet(uint32_t code) {
  if (code != kEventActivate && code != kEventDismiss) return;
  // A dismiss closes the panel without writing the fields. Commit runs while editing is still set,
  // so its text update leaves the open panel's height alone.
  if (code == kEventActivate && editing) Commit();
  Close();
}

void CPickerControl::OnCancel(uint32_t code) {
  if (code != kEventActivate && code != kEventDismiss) return;
  // The null value tells the owner that this is a cancel: a commit sends the same event with the
  // value.
  if (code == kEventActivate && editing) SendEvent(kEventActivate, nullptr);
  Close();
}

void CPickerControl::OnClickElsewhere(int32_t, int32_t, uint32_t, CView* pressed) {
  if (state == kControlDisabled || state == kControlHidden || !pressed || !editing) return;
  // A press on the picker itself (its view, panel, buttons and fields,
  // or anything inside them) keeps the panel open.
  if (CView* view = GetView())
    if (view == pressed || view->Contains(pressed)) return;
  // Closes without Commit, so the edited fields are dropped and the value stays as it was.
  Close();
}

void CPickerControl::OnSetFocus() {
  CControlBase::OnSetFocus();
  UpdateAppearance();
}

void CPickerControl::OnKillFocus() {
  CControlBase::OnKillFocus();
  UpdateAppearance();
}

// --- layout and looks ---------------------------------------------------------

void CPickerControl::OnResizedWidth() {
  CView* view = GetView();
  if (!view || !innerView) return;
  innerView->SetWidth(view->GetWidth() - 2 * innerOffsetX);
  CView* tv = valueText ? valueText->GetView() : nullptr;
  // The panel follows the inner width here only when the text view does not size its own width.
  if (tv && !tv->GetAutoWidth()) {
    tv->SetWidth(innerView->GetWidth());
    if (panel) panel->SetWidth(innerView->GetWidth());
  }
  // New widths can change the content height, so the children are sized and arranged before the
  // heights are taken from them.
  if (editing) {
    SizeChildren();
    HeightsForPanel();
  }
}

void CPickerControl::OnResizedHeight() {
  CView* view = GetView();
  if (!view || !innerView) return;
  if (editing) return;  // the panel's content gives the heights while open
  innerView->SetHeight(view->GetHeight() - 2 * innerOffsetY);
  CView* tv = valueText ? valueText->GetView() : nullptr;
  if (tv && !tv->GetAutoHeight()) tv->SetHeight(innerView->GetHeight());
}

void CPickerControl::SetState(uint32_t s) {
  CControlBase::SetState(s);
  if (s == kControlHidden) return;
  UpdateAppearance();
}

void CPickerControl::UpdateAppearance() {
  // An open panel colours its fields through MoveHighlight; one colour for all of them here would
  // wipe out the highlight.
  if (editing) return;
  uint32_t colour = 0;
  // Disabled comes first, then hovered, then focused, and each counts only if it has a colour. A
  // disabled picker without a disabled colour takes the hovered one while hovered; if the normal
  // colour is reached and is 0, the views keep theirs.
  if (state == kControlDisabled && textColors[kVisualDisabled])
    colour = textColors[kVisualDisabled];
  else if (hovered && textColors[kVisualHovered])
    colour = textColors[kVisualHovered];
  else if (focused && textColors[kVisualFocused])
    colour = textColors[kVisualFocused];
  else
    colour = textColors[kVisualNormal];
  if (!colour) return;
  CView* targets[1 + kFields] = {valueText ? valueText->GetView() : nullptr, fieldFocus[0], fieldFocus[1],
                                 fieldFocus[2]};
  for (CView* v : targets)
    if (v && v->GetForegroundColor() != colour) v->SetForegroundColor(colour);
}

void CPickerControl::ApplyButtonImage(int slot) {
  // Called when either the GUID or the id of a slot arrives, so the two may come in either order.
  // A GUID alone waits for its id; an id that comes first uses the GUID held so far and is applied
  // again when the new one arrives.
  if (slot < 0 || slot >= 12 || !imageIds[slot]) return;
  // Slot 7 splits into group 2 and look 1, the hovered image of Set.
  const int group = slot / kImageSlotsPerButton, look = slot % kImageSlotsPerButton;
  CButtonControl* targets[kFields] = {};
  int n = 0;
  if (group == kUp || group == kDown) {
    for (int i = 0; i < kFields; ++i) targets[n++] = group == kUp ? upButtons[i] : downButtons[i];
  } else {
    targets[n++] = ButtonOf(slot);
  }
  for (int i = 0; i < n; ++i) {
    CButtonControl* b = targets[i];
    if (!b) continue;
    if (look == 0) b->SetNormalImage(sizeof(EFI_GUID), &imageGuids[slot], imageIds[slot]);
    if (look == 1) b->SetHoveredImage(sizeof(EFI_GUID), &imageGuids[slot], imageIds[slot]);
    if (look == 2) b->SetFocusedImage(sizeof(EFI_GUID), &imageGuids[slot], imageIds[slot]);
  }
}

namespace {

// A property's button group (up, down, Set, Cancel) and look (normal,
// hovered, focused) from the image-file ids 519-536: -1 when not one.
int ImageFileSlot(uint32_t id) {
  const uint32_t bases[4] = {kPropUpButtonImageFile, kPropDownButtonImageFile, kPropSetButtonImageFile,
                             kPropCancelButtonImageFile};
  for (int g = 0; g < 4; ++g) {
    // Counted from a button's base id, +0 is normal, +2 hovered and +3 focused, while +1 matches
    // nothing. The Set base + 2 gives 2 * 3 + 1 = 7.
    if (id == bases[g]) return g * 3;
    if (id == bases[g] + 2) return g * 3 + 1;
    if (id == bases[g] + 3) return g * 3 + 2;
  }
  return -1;
}

// The slot of a resource GUID (565-581) or image id (582-597) property,
// in the order up, down, Set, Cancel x normal, hovered, focused: -1 when
// not one.
constexpr uint32_t kResourceGuidIds[12] = {565, 567, 568, 569, 571, 573, 574, 576, 577, 578, 580, 581};
// Runs in step with the GUID table, where the index is the slot: index 7 is GUID property 576 and
// image id property 592, both for the hovered image of Set. A change to one table needs the same
// change in the other.
constexpr uint32_t kResourceImageIds[12] = {582, 584, 585, 586, 588, 589, 590, 592, 593, 594, 596, 597};
int SlotIn(const uint32_t (&ids)[12], uint32_t id) {
  for (int i = 0; i < 12; ++i)
    if (ids[i] == id) return i;
  return -1;
}

}  // namespace

void CPickerControl::ApplyProperties(const PropertyListEntry* list) {
  CControlBase::ApplyProperties(list);
  CView* view = GetView();
  CView* tv = valueText ? valueText->GetView() : nullptr;
  for (const PropertyListEntry* e = list; e; e = e->next) {
    uint32_t u = 0;
    EFI_GUID guid;
    // Read once for each entry. The cases that need a number test this flag, so an entry of
    // another type is passed over.
    const bool number = PropertyU32(e, &u);
    const uint32_t id = e->id;
    CButtonControl* commands[2] = {setButton, cancelButton};
    switch (id) {
      case kPropForegroundColor:
      case kPropBackgroundColor:
      case kPropTextColorFocused:
      case kPropTextColorDisabled:
      case kPropTextColorHovered:
        if (number)
          for (CButtonControl* b : commands) {
            if (!b) continue;
            if (id == kPropForegroundColor) b->textColors[kVisualNormal] = u;
            if (id == kPropTextColorFocused) b->textColors[kVisualFocused] = u;
            if (id == kPropTextColorDisabled) b->textColors[kVisualDisabled] = u;
            if (id == kPropTextColorHovered) b->textColors[kVisualHovered] = u;
            if (id == kPropBackgroundColor && b->GetView()) b->GetView()->SetBackgroundColor(u);
            b->UpdateAppearance();
          }
        // The background also goes to the value text and the fields; their text colours come from
        // UpdateAppearance and MoveHighlight instead.
        if (id == kPropBackgroundColor && number) {
          if (tv) tv->SetBackgroundColor(u);
          for (CView* f : fieldFocus)
            if (f) f->SetBackgroundColor(u);
        }
        break;
      case kPropFontFile:
        if (PropertyGuid(e, &guid)) {
          for (CButtonControl* b : commands)
            if (b) {
              b->SetFontFile(sizeof guid, &guid);
              if (b->TextObject()) b->TextObject()->SetFontGuid(&guid);
            }
          if (valueText) valueText->SetFontGuid(&guid);
        }
        break;
      case kPropFontSize:
        if (number) {
          for (CButtonControl* b : commands)
            if (b && b->TextObject()) {
              b->fontSize = u;
              b->TextObject()->fontSize = int32_t(u);
              // The same text is set again after the size, so that SetText runs with the new size
              // in force.
              b->SetText(b->GetText());
            }
          if (valueText) valueText->fontSize = int32_t(u), valueText->SetText(valueText->GetText());
        }
        break;
      case kPropTextAlignX:
        if (number && valueText) valueText->horizontalAlign = int32_t(u), valueText->SetText(valueText->GetText());
        break;
      case kPropTextX:
        if (number && tv) tv->SetX(int32_t(u));
        break;
      case kPropTextYOffset:
        if (number && tv) tv->SetY(int32_t(u));
        break;
      case kPropFieldWidth:
        if (number) fieldWidth = int32_t(u);
        break;
      case kPropFieldHeight:
        if (number) fieldHeight = int32_t(u);
        break;
      default: {
        const int fileSlot = ImageFileSlot(id);
        // An image file is named by its GUID alone and goes to the buttons at once with image id
        // 0. The resource images further down need a GUID and an id, which are kept by slot.
        if (fileSlot >= 0 && PropertyGuid(e, &guid)) {
          const int group = fileSlot / 3, look = fileSlot % 3;
          CButtonControl* targets[3] = {};
          if (group <= kDown)
            for (int i = 0; i < kFields; ++i) targets[i] = group == kUp ? upButtons[i] : downButtons[i];
          else
            targets[0] = ButtonOf(fileSlot);
          for (CButtonControl* b : targets) {
            if (!b) continue;
            if (look == 0) b->SetNormalImage(sizeof guid, &guid, 0);
            if (look == 1) b->SetHoveredImage(sizeof guid, &guid, 0);
            if (look == 2) b->SetFocusedImage(sizeof guid, &guid, 0);
          }
          break;
        }
        int slot = SlotIn(kResourceGuidIds, id);
        if (slot >= 0 && PropertyGuid(e, &guid)) {
          imageGuids[slot] = guid;
          ApplyButtonImage(slot);
          break;
        }
        slot = SlotIn(kResourceImageIds, id);
        if (slot >= 0 && number) {
          imageIds[slot] = uint16_t(u);
          ApplyButtonImage(slot);
        }
        break;
      }
    }
  }
  if (tv && view) tv->SetWidth(view->GetWidth());
  if (layout) {
    layout->SetMarginX(int32_t(float(layoutValues[2]) * LayoutScaleX));
    layout->SetMarginY(int32_t(float(layoutValues[3]) * LayoutScaleY));
    layout->SetSpacingX(int32_t(float(layoutValues[4]) * LayoutScaleX));
    layout->SetSpacingY(int32_t(float(layoutValues[5]) * LayoutScaleY));
  }
  if (panel && innerView) panel->SetWidth(innerView->GetWidth());
  // Done after the whole list, so the field sizes and the layout's margins and spacing are all in
  // place whatever order the properties came in.
  SizeChildren();
  // While the panel is open, HeightsForPanel sets these heights from the content instead.
  if (view && innerView && panel && !editing) {
    innerView->SetHeight(view->GetHeight() - 2 * innerOffsetY);
    panel->SetHeight(innerView->GetHeight());
  }
  // Runs last, so colours changed by the list show at once on a closed picker.
  UpdateAppearance();
}

}  // namespace gui
