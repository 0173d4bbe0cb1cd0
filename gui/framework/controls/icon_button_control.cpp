/*
 * Shows a button with a text label, an optional side icon and a small badge at its right edge, and
 * tells its owner when the item is to be opened or removed. ApplyProperties records images,
 * colours and sizes; SetValue turns the value into the label and lays the parts out from them, so
 * the properties must come first. The pointer, focus and active handlers change a few flags and
 * then call UpdateAppearance, which works out the whole look from those flags and the control
 * state.
 */
#include "gui/framework/controls/icon_button_control.h"

#include "base/pool.h"
#include "gui/framework/views/view.h"
#include "gui/framework/widgets/layout_scale.h"
#include "gui/framework/widgets/property_ids.h"
#include "gui/framework/widgets/value_text.h"
#include "uefi/protocols/simple_text.h"

namespace gui {
namespace {

using engine::KeyAction;

inline constexpr int32_t kBadgeSize = 10;
inline constexpr uint8_t kActiveFaceAlpha = 100;

// Replaces the top byte and keeps the colour: 0xFF336699 with alpha 0x14 gives 0x14336699.
uint32_t WithAlpha(uint32_t colour, uint32_t alpha) { return (colour & 0x00FFFFFF) | (alpha << 24); }

}  // namespace

CIconButtonControl::CIconButtonControl(CView* parent) : CControlBase(parent) {
  CView* content = innerView;
  faceView = new CView(content);
  sideIconView = new CView(content);
  badgeView = new CView(content);
  if (faceView) {
    label = new CTextObject(faceView);
    if (label) {
      // Drops the creator's reference. The label is still used after this, so it lives as long as
      // the face view keeps it.
      label->Release();
      label->fontSize = static_cast<int32_t>(20.0f * LayoutScaleY);
      label->verticalAlign = 1;
      CView* t = label->GetView();
      t->SetForegroundColor(0xFF404040);
      t->SetAutoSize(true);
      t->SetAutoHeight(true);
    }
  }
  if (badgeView) badgeView->SetVisible(false);
  GetView()->SetFocusable(true);
}

CIconButtonControl::~CIconButtonControl() { fw::PoolFree(valueText); }

// One image in any of the four slots is enough to reserve room, so the layout does not change when
// the state does.
bool CIconButtonControl::HasSideIcon() const {
  return imageSlots[kIconSlotNormal].id || imageSlots[kIconSlotFocused].id || imageSlots[kIconSlotHovered].id ||
         imageSlots[kIconSlotDisabled].id;
}

void CIconButtonControl::ApplyProperties(const PropertyListEntry* list) {
  CControlBase::ApplyProperties(list);
  CView* t = label ? label->GetView() : nullptr;
  for (const PropertyListEntry* e = list; e; e = e->next) {
    uint32_t u = 0;
    // Entries that do not yield a 32-bit number are skipped, whatever their id.
    if (!PropertyU32(e, &u)) continue;
    switch (e->id) {
      case kPropIconLabelAnchorX:
        if (t) t->SetAnchorX(u);
        break;
      case kPropIconLabelAnchorY:
        if (t) t->SetAnchorY(u);
        break;
      case kPropIconLabelAutoHeight:
        if (t) t->SetAutoHeight(u != 0);
        break;
      case kPropIconLabelAutoSize:
        if (t) t->SetAutoSize(u != 0);
        break;
      case kPropIconLabelX:
        if (t) t->SetX(static_cast<int32_t>(u));
        break;
      case kPropIconFaceAutoSize:
        if (faceView) faceView->SetAutoSize(u != 0);
        break;
      case kPropIconSideSize:
        if (sideIconView) {
          sideIconView->SetWidth(static_cast<int32_t>(u));
          sideIconView->SetHeight(static_cast<int32_t>(u));
        }
        break;
      case kPropIconTextWidth:
        GetView()->SetWidth(static_cast<int32_t>(u));
        // Kept apart from the view's width, which SetValue overwrites; it is the width an
        // auto-sized label starts from at each new text.
        textWidth = static_cast<int32_t>(u);
        break;
      case kPropIconLayoutMode: layoutMode = u & 0xFF; break;
      case kPropIconFocusedTextBackground: focusedTextBackground = u; break;
      case kPropIconBadgeNormal:
      case kPropIconBadgeHovered:
        // The index relies on the two ids being consecutive: the normal image lands in 0 and the
        // hovered one in 1, as UpdateAppearance reads them.
        badgeIds[e->id - kPropIconBadgeNormal] = static_cast<uint16_t>(u);
        if (badgeView) {
          badgeView->SetWidth(kBadgeSize);
          badgeView->SetHeight(kBadgeSize);
        }
        break;
      default: break;
    }
  }
  // The badge needs both images; with only one it is not shown and gets no room.
  badgePresent = badgeIds[0] && badgeIds[1];
  hasFocusedImage = ImageFile(kVisualFocused) || imageSlots[kVisualFocused].id;
  hasDisabledImage = ImageFile(kVisualDisabled) || imageSlots[kVisualDisabled].id;
  hasHoveredImage = ImageFile(kVisualHovered) || imageSlots[kVisualHovered].id;
  hasHoveredFocusedImage = ImageFile(kVisualHoveredFocused) || imageSlots[kVisualHoveredFocused].id;
  CView* v = GetView();
  if (label) {
    label->SetFontGuid(FontFile());
    if (fontSize) label->fontSize = static_cast<int32_t>(fontSize);
    t->Invalidate();
  }
  // The normal look applies this colour without a zero check, so an unset one takes the view's
  // present colour.
  if (!backgroundColors[kVisualNormal]) backgroundColors[kVisualNormal] = v->GetBackgroundColor();
  if (!normalTextBackground && t) normalTextBackground = t->GetBackgroundColor();
  // Must be read before the UpdateAppearance call below, which resets the face to this alpha and
  // may then dim it.
  if (faceView) savedFaceAlpha = faceView->GetAlpha();
  if (t) {
    t->SetHeight(v->GetHeight());
    t->SetWidth(v->GetWidth());
  }
  // The label takes the colours of the button's state now (it keeps its
  // construction colour otherwise until the pointer or the focus comes).
  UpdateAppearance();
}

// Sets the label's text and width first, then the button's width, then the badge, because each is
// derived from the one before. Without a text or a label the layout stays as it was.
void CIconButtonControl::SetValue(void* block) {
  CControlBase::SetValue(block);
  fw::PoolFreeAndNull(valueText);
  if (value) ValueToText(value, &valueText, valueKind, 0);
  if (!valueText || !label) return;
  CView* v = GetView();
  CView* t = label->GetView();
  bool labelSizes = t->GetAutoSize();
  // A button that sizes itself to its label keeps room for the badge at its
  // right edge: without it the badge would cover the label's last letters.
  int32_t badgeRoom = badgePresent && badgeView ? badgeView->GetWidth() + 5 : 0;
  if (layoutMode == 1 || layoutMode == 2) {
    if (labelSizes) {
      // An auto-sized label may have taken the width of the previous text, so it goes back to the
      // configured width before the new text is measured.
      t->SetWidth(textWidth);
      label->SetText(valueText);
    }
    if (HasSideIcon() && faceView && sideIconView) {
      int32_t lw = t->GetWidth(), sw = sideIconView->GetWidth();
      // A label 80 wide, an icon 16 wide and a badge 10 wide (15 with its gap) give 80 + 16 + 9 +
      // 15 = 120. In mode 1 the icon sits at 2 and the label at 21; in mode 2 the label sits at 2
      // and the icon at 85. Both end at 101, clear of the badge.
      v->SetWidth(lw + sw + 9 + badgeRoom);
      faceView->SetWidth(lw);
      if (layoutMode == 1) {
        sideIconView->SetX(2);
        faceView->SetX(sw + 5);
      } else {
        faceView->SetX(2);
        sideIconView->SetX(faceView->GetWidth() + 5);
      }
      t->SetY(v->GetHeight() / 2 - t->GetHeight() / 2);
      if (sideIconView->GetHeight() < v->GetHeight())
        sideIconView->SetY(v->GetHeight() / 2 - sideIconView->GetHeight() / 2);
    } else {
      v->SetWidth(t->GetWidth() + badgeRoom);
    }
  } else if (labelSizes) {
    t->SetWidth(textWidth);
    label->SetText(valueText);
    if (faceView) faceView->SetWidth(t->GetWidth());
    v->SetWidth(t->GetWidth() + badgeRoom);
  } else {
    label->SetText(valueText);
  }
  if (badgeView) {
    CView* c = innerView;
    // Placed last because it is measured from the right edge, which the width set above can move.
    badgeView->SetX(c->GetWidth() - badgeView->GetWidth() - 5);
    badgeView->SetY(c->GetHeight() / 2 - badgeView->GetHeight() / 2);
  }
}

// Covers the full height at the right edge, whether or not the badge is visible. The left and top
// bounds are excluded and the right and bottom ones included.
bool CIconButtonControl::InRemoveSpot(int32_t x, int32_t y) {
  int32_t w = innerView->GetWidth(), h = innerView->GetHeight();
  return x > w - kIconButtonRemoveSpot && x <= w && y > 0 && y <= h;
}

void CIconButtonControl::Send(uint32_t v) {
  if (HasOwner() && GetView()->IsFocusable()) SendEventValue(kEventActivate, v);
}

// A click reports only a removal; outside the spot it sends nothing. OnPointerButton3 is the
// counterpart and reports an opening only outside the spot.
void CIconButtonControl::OnClick(int32_t x, int32_t y, uint32_t, CView*) {
  if (state != kControlNormal) return;
  if (InRemoveSpot(x, y)) Send(kIconButtonRemove);
}

void CIconButtonControl::OnPointerButton3(int32_t x, int32_t y, uint32_t, CView*) {
  if (state != kControlNormal) return;
  if (!InRemoveSpot(x, y)) Send(kIconButtonOpen);
  UpdateAppearance();
}

void CIconButtonControl::OnPointerEnter(int32_t x, int32_t y, uint32_t flags, CView* view) {
  if (state != kControlNormal) return;
  int32_t w = innerView->GetWidth(), h = innerView->GetHeight();
  // The badge's hit area: in an inner view of 100 by 30 it takes x from 86 to 95 and y from 11 to
  // 25.
  bool over = x > w - 15 && x <= w - 5 && y > h / 2 - 5 && y <= h / 2 + 10;
  // Goes on only when the pointer crosses the badge's border or has just entered the button; other
  // repeated calls end here without a redraw.
  if (over != pointerOverBadge) {
    pointerOverBadge = over;
  } else if (hovered) {
    return;
  }
  if (!hovered) CControlBase::OnPointerEnter(x, y, flags, view);
  hovered = 1;
  UpdateAppearance();
  if (CView* p = GetView()->GetParent()) p->OnPointerEnter(x, y, flags, view);
}

void CIconButtonControl::OnPointerLeave(int32_t x, int32_t y, uint32_t flags, CView* view) {
  if (state != kControlNormal) return;
  CControlBase::OnPointerLeave(x, y, flags, view);
  hovered = 0;
  pointerOverBadge = false;
  UpdateAppearance();
  if (CView* p = GetView()->GetParent()) p->OnPointerLeave(x, y, flags, view);
}

bool CIconButtonControl::OnKey(KeyAction action) {
  if (state != kControlNormal) return false;
  // Enter counts as handled but sends nothing; from the keys handled here, opening comes from F4.
  if (action == KeyAction::Enter) return true;
  uint16_t scan = GetLastKeyScan();
  if (scan == SCAN_F4 || scan == SCAN_DELETE) {
    Send(scan == SCAN_F4 ? kIconButtonOpen : kIconButtonRemove);
    return true;
  }
  return CControlBase::OnKey(action);
}

void CIconButtonControl::OnSetFocus() {
  CControlBase::OnSetFocus();
  UpdateAppearance();
}

void CIconButtonControl::OnKillFocus() {
  CControlBase::OnKillFocus();
  pointerOverBadge = false;
  UpdateAppearance();
}

void CIconButtonControl::UpdateActiveFlag() {
  CControlBase::UpdateActiveFlag();
  UpdateAppearance();
}

void CIconButtonControl::Activate() {
  Send(kIconButtonOpen);
  UpdateAppearance();
}

void CIconButtonControl::ShowIcon(int slot) {
  if (!sideIconView || (layoutMode != 1 && layoutMode != 2)) return;
  // An empty slot keeps the icon that was shown before.
  if (imageSlots[slot].id) {
    sideIconView->SetShowImage(true);
    sideIconView->SetImage(&imageSlots[slot].guid, imageSlots[slot].id);
  }
}

// The first match decides: disabled, hovered and focused, hovered, focused or active, normal. In
// all but the disabled look the background colour is used only when the face has no image for that
// state.
void CIconButtonControl::UpdateAppearance() {
  CView* v = GetView();
  CView* t = label ? label->GetView() : nullptr;
  auto set = [](CView* view, uint32_t c, bool background) {
    // A zero colour means not given and leaves the view as it is.
    if (!view || !c) return;
    if (background ? view->GetBackgroundColor() != c : view->GetForegroundColor() != c) {
      if (background)
        view->SetBackgroundColor(c);
      else
        view->SetForegroundColor(c);
    }
  };
  auto face = [&](uint32_t visual) {
    if (!faceView) return false;
    // An image file for the state wins over its image slot. The result tells the caller whether
    // the face shows an image.
    if (const EFI_GUID* file = ImageFile(visual)) {
      faceView->SetShowImage(true);
      faceView->SetImage(file, 0);
      return true;
    }
    return ShowImageSlot(faceView, int(visual));
  };
  // Undoes the dimming of an active button without focus before the new look is chosen.
  if (faceView && faceView->GetAlpha() != savedFaceAlpha) faceView->SetAlpha(savedFaceAlpha);
  bool badge = false;
  if (state == kControlDisabled) {
    face(kVisualDisabled);
    set(v, backgroundColors[kVisualDisabled], true);
    set(t, textColors[kVisualDisabled], false);
    ShowIcon(kIconSlotDisabled);
    if (badgeView) badgeView->SetVisible(false);
    return;
  }
  if (hovered && focused) {
    if (!face(kVisualHoveredFocused)) set(v, backgroundColors[kVisualHoveredFocused], true);
    set(t, textColors[kVisualHoveredFocused], false);
    set(t, focusedTextBackground, true);
    ShowIcon(kIconSlotHovered);
    badge = true;
  } else if (hovered) {
    if (!face(kVisualHovered)) set(v, backgroundColors[kVisualHovered], true);
    set(t, textColors[kVisualHovered], false);
    set(t, normalTextBackground, true);
    ShowIcon(kIconSlotHovered);
    badge = true;
  } else if (focused || active) {
    if (!face(kVisualFocused)) {
      if (focused)
        set(v, backgroundColors[kVisualFocused], true);
      else if (backgroundColors[kVisualFocused])
        set(v, WithAlpha(backgroundColors[kVisualFocused], 0x14), true);
    }
    if (!focused && faceView) faceView->SetAlpha(kActiveFaceAlpha);
    set(t, textColors[kVisualFocused], false);
    set(t, focusedTextBackground, true);
    ShowIcon(kIconSlotFocused);
  } else {
    if (!face(kVisualNormal)) {
      // Takes away the image an earlier state may have left, which would otherwise stay over the
      // normal background.
      if (faceView) faceView->SetShowImage(false);
      if (v->GetBackgroundColor() != backgroundColors[kVisualNormal])
        v->SetBackgroundColor(backgroundColors[kVisualNormal]);
    }
    set(t, textColors[kVisualNormal], false);
    set(t, normalTextBackground, true);
    ShowIcon(kIconSlotNormal);
  }
  if (badgeView) {
    bool show = badge && badgePresent;
    badgeView->SetVisible(show);
    if (show) {
      badgeView->SetShowImage(true);
      // Both badge images come from the file of the hovered icon slot; only the id changes while
      // the pointer is over the badge.
      badgeView->SetImage(&imageSlots[kIconSlotHovered].guid, badgeIds[pointerOverBadge ? 1 : 0]);
    }
  }
}

}  // namespace gui
