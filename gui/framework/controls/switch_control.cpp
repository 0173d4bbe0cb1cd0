/*
 * Shows a two-position switch as one picture with two optional labels over its halves.
 * ApplyProperties fills ten picture slots, five looks with an on and an off picture each, and
 * SetValue sets the position. State, hover and focus changes lead to UpdateAppearance, which picks
 * a look and lets ShowLook find a picture for the current position. A click or Enter only sends
 * the opposite value as an event; the position itself changes when SetValue brings a new one.
 */
#include "gui/framework/controls/switch_control.h"

#include "gui/framework/views/view.h"
#include "gui/framework/widgets/layout_scale.h"
#include "gui/framework/widgets/property_ids.h"

namespace gui {
namespace {

using engine::KeyAction;

// These values are slot arithmetic as well as names: Slot multiplies them by two, and the file
// properties map onto them directly, so the order must not change.
enum Look : int { kLookNormal = 0, kLookDisabled = 1, kLookHovered = 2, kLookFocused = 3, kLookHoveredFocused = 4 };
// The look of each pair of the image-set (539-548) and image-id (549-558)
// properties; the file properties (501-510) run in Look order.
constexpr int kSetLook[5] = {kLookNormal, kLookDisabled, kLookHovered, kLookHoveredFocused, kLookFocused};
// The image-id pairs have hovered and hovered-and-focused the other way round from the image-set
// pairs, so the two tables cannot be merged.
constexpr int kIdLook[5] = {kLookNormal, kLookDisabled, kLookHoveredFocused, kLookHovered, kLookFocused};

// On pictures have even slots and off pictures odd ones: hovered is slot 4 when on and 5 when off.
int Slot(int look, bool on) { return look * 2 + (on ? 0 : 1); }

}  // namespace

CSwitchControl::CSwitchControl(CView* parent) : CControlBase(parent) {
  innerOffsetX = innerOffsetY = 0;
  // An id of 0 marks an empty slot. The preset GUID lets a list give just the id and still name a
  // complete image.
  for (ImageSlot& p : pictures) p = {0, kGuiImageResourceGuid};
  pictureView = new CView(innerView);
  const int32_t size = static_cast<int32_t>(14.0f * LayoutScaleY);
  CTextObject** labels[2] = {&leftLabel, &rightLabel};
  for (CTextObject** label : labels) {
    // Without a picture view both labels stay null, so their users test for it.
    if (!pictureView) break;
    *label = new CTextObject(pictureView);
    if (!*label) continue;
    (*label)->Release();  // the picture view keeps it
    (*label)->fontSize = size;
    CView* v = (*label)->GetView();
    v->SetForegroundColor(0xFFF2B700);
    v->SetAutoSize(true);
    v->SetAutoHeight(true);
  }
}

CSwitchControl::~CSwitchControl() = default;

void CSwitchControl::MakeLabels() {
  if (labelMode == kSwitchNoLabels) return;
  // The same words whoever asks first (the property list or the value).
  bool onOff = labelMode == kSwitchOnOff;
  if (leftLabel) leftLabel->SetText(onOff ? u"On" : u"PWM");
  if (rightLabel) rightLabel->SetText(onOff ? u"Off" : u"DC");
  labelsMade = true;
}

void CSwitchControl::ApplyProperties(const PropertyListEntry* list) {
  CControlBase::ApplyProperties(list);
  for (const PropertyListEntry* e = list; e; e = e->next) {
    uint32_t u = 0;
    EFI_GUID g;
    if (e->id == kPropSwitchLabelMode && PropertyU32(e, &u)) {
      labelMode = u & 0xFF;
    } else if (e->id >= kPropSwitchFileFirst && e->id <= kPropSwitchFileLast && PropertyGuid(e, &g)) {
      uint32_t k = e->id - kPropSwitchFileFirst;
      // Within each pair the first property is the on picture: 504 gives k = 3, so look 1
      // (disabled), off, slot 3.
      int slot = Slot(int(k / 2), k % 2 == 0);
      files[slot] = g;
      hasFile[slot] = true;
    } else if (e->id >= kPropSwitchSetFirst && e->id <= kPropSwitchSetLast && PropertyGuid(e, &g)) {
      uint32_t k = e->id - kPropSwitchSetFirst;
      // Property 545 gives k = 6 and table entry 3, hovered-and-focused, so slot 8.
      pictures[Slot(kSetLook[k / 2], k % 2 == 0)].guid = g;
    } else if (e->id >= kPropSwitchIdFirst && e->id <= kPropSwitchIdLast && PropertyU32(e, &u)) {
      uint32_t k = e->id - kPropSwitchIdFirst;
      // The same offset means another look here: property 555 also gives k = 6, but entry 3 is
      // hovered, so slot 4.
      pictures[Slot(kIdLook[k / 2], k % 2 == 0)].id = static_cast<uint16_t>(u);
    }
  }
  // Each flag needs both the on and the off picture. UpdateAppearance tests it before ShowLook, so
  // with half a pair the picture already showing stays.
  disabledPicturePresent = HasPicture(Slot(kLookDisabled, true)) && HasPicture(Slot(kLookDisabled, false));
  hoverPicturePresent = HasPicture(Slot(kLookHovered, true)) && HasPicture(Slot(kLookHovered, false));
  bool labels = labelMode != kSwitchNoLabels;
  if (leftLabel) leftLabel->GetView()->SetVisible(labels);
  if (rightLabel) rightLabel->GetView()->SetVisible(labels);
  if (!labels) return;
  if (!labelsMade) MakeLabels();
  UpdateAppearance();
  OnMovedX();
  OnMovedY();
  OnResizedWidth();
  OnResizedHeight();
}

void CSwitchControl::SetValue(void* block) {
  CControlBase::SetValue(block);
  // Any nonzero byte means on; a null value keeps the last position.
  if (value) on = *static_cast<const uint8_t*>(value) != 0;
  if (labelMode == kSwitchNoLabels) return;
  if (!labelsMade) MakeLabels();
}

void CSwitchControl::SetState(uint32_t s) {
  CControlBase::SetState(s);
  if (!pictureView) return;
  if (s == kControlHidden) {
    // The labels were created inside the picture view, so they are hidden along with it.
    pictureView->SetVisible(false);
    return;
  }
  pictureView->SetVisible(true);
  UpdateAppearance();
}

bool CSwitchControl::ShowLook(int look) {
  if (!pictureView) return false;
  // The current position is tried first, then the opposite one, so a look with a single picture
  // uses it for both. Switched off and focused, slot 7 is tried before slot 6; within a slot a
  // file wins over an image id. When nothing is found the view is left untouched and the caller
  // may try another look.
  const bool positions[2] = {on, !on};
  for (bool position : positions) {
    int slot = Slot(look, position);
    if (hasFile[slot]) {
      pictureView->SetShowImage(true);
      pictureView->SetImage(&files[slot], 0);
      return true;
    }
    if (pictures[slot].id) {
      pictureView->SetShowImage(true);
      pictureView->SetImage(&pictures[slot].guid, pictures[slot].id);
      return true;
    }
  }
  return false;
}

void CSwitchControl::ColourLabels(uint32_t colour) {
  // A colour of 0 counts as not set and leaves the labels as they are.
  if (!colour) return;
  for (CTextObject* l : Labels())
    if (l && l->GetView()->GetForegroundColor() != colour) l->GetView()->SetForegroundColor(colour);
}

void CSwitchControl::UpdateAppearance() {
  // The order of the tests is the priority: disabled hides hover and focus, and the combined look
  // must be tested before either single one.
  if (state == kControlDisabled || disabledLook) {
    if (disabledPicturePresent) ShowLook(kLookDisabled);
    ColourLabels(textColors[kVisualDisabled]);
  } else if (hovered && focused) {
    ShowLook(kLookHoveredFocused);
    ColourLabels(textColors[kVisualHoveredFocused]);
  } else if (hovered) {
    if (hoverPicturePresent) ShowLook(kLookHovered);
    ColourLabels(textColors[kVisualHovered]);
  } else if (focused) {
    // Without focused pictures the normal ones (not the placeholder).
    if (!ShowLook(kLookFocused)) ShowLook(kLookNormal);
    ColourLabels(textColors[kVisualFocused]);
  } else {
    ShowLook(kLookNormal);
    ColourLabels(textColors[kVisualNormal]);
  }
}

void CSwitchControl::OnResizedWidth() {
  innerView->SetWidth(GetView()->GetWidth() - 2 * innerOffsetX);
  if (!pictureView) return;
  pictureView->SetWidth(innerView->GetWidth());
  if (labelMode == kSwitchNoLabels) return;
  for (CTextObject* l : Labels())
    if (l) l->GetView()->SetWidth(pictureView->GetWidth() / 2);
}

void CSwitchControl::OnResizedHeight() {
  innerView->SetHeight(GetView()->GetHeight() - 2 * innerOffsetY);
  if (pictureView) pictureView->SetHeight(innerView->GetHeight());
}

void CSwitchControl::OnMovedX() {
  if (!pictureView) return;
  pictureView->SetX(0);
  if (labelMode == kSwitchNoLabels) return;
  int32_t w = pictureView->GetWidth();
  // The labels are centred on the quarter points. With a picture of 200 and labels of 100, the
  // left one starts at 50 - 50 = 0 and the right one at 150 - 50 = 100.
  if (leftLabel) leftLabel->GetView()->SetX(w / 4 - leftLabel->GetView()->GetWidth() / 2);
  if (rightLabel) rightLabel->GetView()->SetX(w * 3 / 4 - rightLabel->GetView()->GetWidth() / 2);
}

void CSwitchControl::OnMovedY() {
  if (!pictureView) return;
  pictureView->SetY(0);
  if (labelMode == kSwitchNoLabels) return;
  int32_t h = pictureView->GetHeight();
  for (CTextObject* l : Labels())
    if (l) l->GetView()->SetY(h / 2 - l->GetView()->GetHeight() / 2);
}

void CSwitchControl::OnClick(int32_t x, int32_t, uint32_t, CView*) {
  if (state != kControlNormal) return;
  int32_t half = GetView()->GetWidth() / 2;
  // Only the half of the other position reacts: on needs a click on the right, off one on the
  // left. At a width of 100, x = 50 is in neither half and does nothing.
  if ((on && x > half) || (!on && x < half)) Activate();
}

bool CSwitchControl::OnKey(KeyAction action) {
  if (state != kControlNormal) return false;
  if (action == KeyAction::Enter) {
    Activate();
    return true;
  }
  return CControlBase::OnKey(action);
}

void CSwitchControl::Activate() {
  // The value sent is the position asked for, and the switch keeps showing the old one until
  // SetValue is called.
  if (GetView()->IsFocusable()) SendEventValue(kEventActivate, on ? 0 : 1);
}

void CSwitchControl::OnPointerEnter(int32_t x, int32_t y, uint32_t flags, CView* view) {
  // Repeated enters while already hovered are dropped, so the event goes out once per visit.
  if (state != kControlNormal || hovered) return;
  CControlBase::OnPointerEnter(x, y, flags, view);
  hovered = 1;
  UpdateAppearance();
  if (HasOwner() && GetView()->IsFocusable()) SendEventValue(kEventPointerEntered, 0);
}

void CSwitchControl::OnPointerLeave(int32_t x, int32_t y, uint32_t flags, CView* view) {
  if (state != kControlNormal) return;
  CControlBase::OnPointerLeave(x, y, flags, view);
  hovered = 0;
  UpdateAppearance();
  if (HasOwner() && GetView()->IsFocusable()) SendEventValue(kEventPointerLeft, 1);
}

void CSwitchControl::OnSetFocus() {
  // The base handler runs first because UpdateAppearance chooses the look from the focus state.
  CControlBase::OnSetFocus();
  UpdateAppearance();
}

void CSwitchControl::OnKillFocus() {
  CControlBase::OnKillFocus();
  UpdateAppearance();
}

}  // namespace gui
