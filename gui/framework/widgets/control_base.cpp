/*
 * Gives controls their shared behaviour on top of CWidget: pointer, key and focus events are
 * passed on as notification codes, and hovering and focus are remembered in flags. GetVisualState
 * folds those flags and the control's state into one visual state, from which UpdateAppearance
 * picks the frame and fill colours. ApplyProperties walks a property list, and ApplyCommonProperty
 * turns its entries into view settings or stored colours, images and numbers. The scroll methods
 * work out where a content view must go, and Step moves it there while scrollWatch_ notices if
 * that view is destroyed. The value, the binding and the extra data are owned here and released
 * when replaced or at destruction.
 */
#include "gui/framework/widgets/control_base.h"

#include "base/memory.h"
#include "base/pool.h"
#include "gui/framework/elements/pointer_element.h"
#include "gui/framework/input/key_router.h"
#include "gui/framework/input/pointer_router.h"
#include "gui/framework/runtime/application.h"
#include "gui/framework/views/view.h"
#include "gui/framework/views/window_manager.h"
#include "gui/framework/widgets/property_ids.h"

namespace gui {

namespace {

inline constexpr uint32_t kScrollDurationMs = 100;

// Units of a 0-terminated text in a block (for zeroing a password).
size_t TextBytes(const void* block) {
  const CHAR16* t = static_cast<const CHAR16*>(block);
  size_t n = 0;
  while (t[n]) ++n;
  // The result is in bytes and includes the terminator: "ab" gives (2 + 1) * 2 = 6.
  return (n + 1) * sizeof(CHAR16);
}

}  // namespace

CControlBase::CControlBase(CView* parent) : CWidget(parent) {
  innerOffsetX = 0;
  innerOffsetY = 0;
  fillColor = 0;
  frameColor = 0;
  cornerRadius = 0;
  inset = 3;
  // Id 0 marks a slot as empty. ShowImageSlot refuses such a slot, so the default GUID set here
  // takes effect only once an id is stored.
  for (ImageSlot& s : imageSlots) s = {0, kGuiImageResourceGuid};
  if (innerView) {
    innerView->SetAnchorOffsetX(0);
    innerView->SetAnchorOffsetY(0);
    innerView->SetX(0);
    innerView->SetY(0);
  }
  if (CView* view = GetView()) {
    view->SetAcceptsPointer(true);
    view->SetDrawFill(false);
    view->SetDrawFrame(false);
    view->SetShadow(false);
  }
  // The animation reports to this object under kScrollAnimationId, the id Step checks before it
  // moves anything.
  scrollAnimation.timing.duration = kScrollDurationMs;
  scrollAnimation.easing = EaseInCubic;
  scrollAnimation.client = this;
  scrollAnimation.clientId = kScrollAnimationId;
  scrollWatch_.owner = this;
}

// The animation and the watcher both point back at this object, so both are stopped before its
// members go. SetValue(nullptr) also wipes a password on the way out.
CControlBase::~CControlBase() {
  SetValue(nullptr);
  SetBinding(nullptr);
  ReleasePropertyCopies();
  scrollAnimation.Stop();
  scrollWatch_.StopWatchingViews();
}

void CControlBase::NotifyOwnerAncestorOf(uint32_t code) {
  if (CView* view = GetView()) view->NotifyOwnerAncestor(code);
}

// The hovered flag makes repeated enter events notify once. The hand image is shown only for a
// control that has an owner and a focusable view, and only while a pointer view is set.
void CControlBase::OnPointerEnter(int32_t, int32_t, uint32_t, CView*) {
  if (hovered) return;
  hovered = 1;
  NotifyOwnerAncestorOf(kNotifyPointerEntered);
  CView* view = GetView();
  if (HasOwner() && view && view->IsFocusable())
    if (CView* pointer = GetWindowManager()->PointerView())
      pointer->SetImage(&kGuiImageResourceGuid, kPointerHandImage);
}

void CControlBase::OnPointerLeave(int32_t, int32_t, uint32_t, CView*) {
  hovered = 0;
  NotifyOwnerAncestorOf(kNotifyPointerLeft);
  CView* view = GetView();
  if (HasOwner() && view && view->IsFocusable())
    if (CView* pointer = GetWindowManager()->PointerView())
      pointer->SetImage(&kGuiImageResourceGuid, kPointerArrowImage);
}

// Navigation keys are translated to notification codes. Any other action returns false before a
// notification is sent.
bool CControlBase::OnKey(engine::KeyAction action) {
  uint32_t code;
  switch (action) {
    case engine::KeyAction::Left: code = kNotifyLeft; break;
    case engine::KeyAction::Right: code = kNotifyRight; break;
    case engine::KeyAction::Up: code = kNotifyUp; break;
    case engine::KeyAction::Down: code = kNotifyDown; break;
    case engine::KeyAction::PageUp: code = kNotifyPageUp; break;
    case engine::KeyAction::PageDown: code = kNotifyPageDown; break;
    case engine::KeyAction::Tab: code = kNotifyTabOut; break;
    case engine::KeyAction::Home: code = kNotifyHome; break;
    case engine::KeyAction::End: code = kNotifyEnd; break;
    default: return false;
  }
  NotifyOwnerAncestorOf(code);
  return true;
}

// The flag and FocusedView are set before the notification goes out, so a handler that calls
// GetVisualState during it already sees the control as focused.
void CControlBase::OnSetFocus() {
  focused = true;
  FocusedView = GetView();
  NotifyOwnerAncestorOf(kNotifyFocusEntered);
}

void CControlBase::OnKillFocus() {
  focused = false;
  NotifyOwnerAncestorOf(kNotifyFocusLeft);
}

// Only these three focus codes travel further up; any other code stops at this control.
void CControlBase::OnNotify(uint32_t code) {
  if (code == kNotifyShowFocused || code == kNotifyFocusEntered || code == kNotifyFocusLeft)
    NotifyOwnerAncestorOf(code);
}

void CControlBase::UpdateActiveFlag() {
  if (CView* view = GetView()) active = view->IsActive();
}

// Takes ownership of a pool block, or of nothing when null. The old block is released according to
// valueKind, so the kind must still describe the old value when this is called; change it
// afterwards. The block passed in must not be the one already held, because that one is freed
// first.
void CControlBase::SetValue(void* block) {
  if (value) {
    // The convention for secrets: zeroed before the pool sees them again.
    if (valueKind == kValuePassword) fw::SecureZero(value, TextBytes(value));
    fw::PoolFree(value);
  }
  value = block;
}

// Hidden makes the view invisible and disabled, and disabled leaves it visible but not enabled;
// only kControlNormal gives both. The state is stored even without a view.
void CControlBase::SetState(uint32_t s) {
  state = s;
  if (CView* view = GetView()) {
    view->SetVisible(s != kControlHidden);
    view->SetEnabled(s == kControlNormal);
  }
}

// Takes ownership of the record. The old one is freed by bindingKind, which must therefore still
// match it at the time of the call.
void CControlBase::SetBinding(void* record) {
  if (binding) FreeBinding(binding, bindingKind);
  binding = record;
}

void CControlBase::SetFocusable(bool focusable) {
  if (CView* view = GetView()) view->SetFocusable(focusable);
}

// A focusable control that is not in the normal state is still registered, with false as the
// second argument, rather than left out.
void CControlBase::RegisterFocusable() {
  CView* view = GetView();
  if (view && view->IsFocusable())
    if (CApplication* app = GetApplication()) app->RegisterFocusable(view, state == kControlNormal);
}

uint16_t CControlBase::GetLastKeyChar() const {
  CApplication* app = GetApplication();
  return app ? app->lastKey.UnicodeChar : 0;
}

uint16_t CControlBase::GetLastKeyScan() const {
  CApplication* app = GetApplication();
  return app ? app->lastKey.ScanCode : 0;
}

// The result starts as null and stays so when there is no key router.
CView* CControlBase::QueryFocus(uint8_t direction) {
  CView* out = nullptr;
  if (CKeyRouter* router = GetKeyRouter()) router->QueryFocus(direction, &out);
  return out;
}

void CControlBase::ReorderFocusables(CView* const* views, uint32_t n) {
  if (CKeyRouter* router = GetKeyRouter()) router->ReorderFocusables(views, n);
}

void CControlBase::InsertFocusablesAfter(CView* view, CView* const* views, uint32_t n) {
  if (CKeyRouter* router = GetKeyRouter()) router->InsertFocusablesAfter(view, views, n);
}

void CControlBase::RemoveFocusableRange(CView* view, CView* const* views, uint32_t n) {
  if (CKeyRouter* router = GetKeyRouter()) router->RemoveFocusableRange(view, views, n);
}

// Returns a pointer into the application's own lastKey, not a copy. It is null without an
// application, and also when the shift state is wanted but keyCodeInput() is false, so callers
// must check it.
const KeyRecord* CControlBase::GetKeyRecord(bool wantShiftState) const {
  CApplication* app = GetApplication();
  if (!app || (wantShiftState && !app->keyCodeInput())) return nullptr;
  return &app->lastKey;
}

// The order of the tests matters: disabled wins over hover and focus, and the combined state must
// be tested before the single ones or it would never be reached.
VisualState CControlBase::GetVisualState() const {
  if (state == kControlDisabled) return kVisualDisabled;
  if (hovered && focused) return kVisualHoveredFocused;
  if (hovered) return kVisualHovered;
  if (focused) return kVisualFocused;
  return kVisualNormal;
}

// A colour of 0 in the tables means "not set" and leaves the current colour in place. For example,
// with only the hovered fill set, going from hovered back to normal keeps the hovered fill. The
// view is invalidated only if a colour really changed, which avoids needless redraws.
void CControlBase::UpdateAppearance() {
  VisualState v = GetVisualState();
  CView* view = GetView();
  bool changed = false;
  if (frameColors[v] != 0 && frameColors[v] != frameColor) {
    frameColor = frameColors[v];
    changed = true;
  }
  if (fillColors[v] != 0 && fillColors[v] != fillColor) {
    fillColor = fillColors[v];
    changed = true;
  }
  if (changed && view) view->Invalidate();
}

// The callback gets the address of a local copy of the code, so it must not keep that pointer
// after it returns.
void CControlBase::SendEvent(uint32_t code, void* v) {
  if (!activateCallback) return;
  uint32_t event = code;
  activateCallback(userData, &event, v);
}

// The value lives on this stack frame, so a callback that needs it later must copy the number and
// not the pointer.
void CControlBase::SendEventValue(uint32_t code, uint32_t v) {
  uint32_t holder = v;
  SendEvent(code, &holder);
}

// Returns false and leaves the view's present image alone when the slot is out of range or its id
// is 0.
bool CControlBase::ShowImageSlot(CView* view, int slot) const {
  if (!view || slot < 0 || slot >= kImageSlots || imageSlots[slot].id == 0) return false;
  view->SetImage(&imageSlots[slot].guid, imageSlots[slot].id);
  return true;
}

// Copies made from an earlier list are dropped first. Entries are applied in list order, so of two
// entries with the same id the later one wins. The list itself is not copied, only its address is
// kept in propertyList. Colours and image slots set by an earlier list stay unless the new one
// overrides them.
void CControlBase::ApplyProperties(const PropertyListEntry* list) {
  ReleasePropertyCopies();
  propertyList = list;
  for (const PropertyListEntry* e = list; e; e = e->next) ApplyCommonProperty(e);
}

namespace {

// The visual state a per-state property id names, from the first id of its
// run (normal, focused, disabled, hovered, hovered-and-focused).
int StateOfRun(uint32_t id, uint32_t first) { return static_cast<int>(id - first); }

}  // namespace

// Single ids are handled in the switch, and ids that form consecutive runs in the range tests
// after it. An entry whose value cannot be read as the kind its id needs is skipped, as is an
// unknown id. Without a view nothing is applied, not even the values stored in the control.
void CControlBase::ApplyCommonProperty(const PropertyListEntry* e) {
  CView* view = GetView();
  if (!view) return;
  uint32_t u = 0;
  bool flag = false;
  EFI_GUID guid;
  uint32_t id = e->id;
  // Numbers and flags: every reader checks the entry's size first.
  bool number = PropertyU32(e, &u);
  // The number and the flag are both read up front from the same entry. The flag cases also test
  // number, so a flag is used only if the entry could be read as a number.
  PropertyFlag(e, &flag);
  switch (id) {
    case kPropX:
      if (number) view->SetX(static_cast<int32_t>(u));
      return;
    case kPropY:
      if (number) view->SetY(static_cast<int32_t>(u));
      return;
    case kPropWidth:
      if (number) view->SetWidth(static_cast<int32_t>(u));
      return;
    case kPropHeight:
      if (number) view->SetHeight(static_cast<int32_t>(u));
      return;
    case kPropForegroundColor:
      if (number) {
        textColors[kVisualNormal] = u;
        view->SetForegroundColor(u);
      }
      return;
    case kPropBackgroundColor:
      if (number) {
        backgroundColors[kVisualNormal] = u;
        view->SetBackgroundColor(u);
      }
      return;
    // The old copy goes first, so an empty or oversized entry, or a failed allocation, leaves a
    // null pointer with size 0. The size is set only after the copy, so a nonzero size implies a
    // block.
    case kPropExtraData:
      fw::PoolFreeAndNull(extraData);
      extraDataSize = 0;
      if (e->size > 0 && e->size <= kPropertyValueMax) {
        extraData = static_cast<uint8_t*>(fw::PoolAlloc(e->size));
        if (extraData) {
          fw::MemCopy(extraData, e->value, e->size);
          extraDataSize = e->size;
        }
      }
      return;
    case kPropFontFile:
      if (PropertyGuid(e, &guid)) SetFontFile(sizeof guid, &guid);
      return;
    case kPropFontSize:
      if (number) fontSize = u;
      return;
    case kPropTextAlignX:
      if (number) textAlignment = u;
      return;
    case kPropTextColorFocused:
      if (number) textColors[kVisualFocused] = u;
      return;
    case kPropTextColorDisabled:
      if (number) textColors[kVisualDisabled] = u;
      return;
    case kPropTextColorHovered:
      if (number) textColors[kVisualHovered] = u;
      return;
    case kPropTextColorHoveredFocused:
      if (number) textColors[kVisualHoveredFocused] = u;
      return;
    case kPropInnerX:
      if (number) {
        view->SetAnchorOffsetX(static_cast<int32_t>(u));
        if (innerView) {
          innerView->SetAnchorOffsetX(static_cast<int32_t>(u));
          innerView->SetX(static_cast<int32_t>(u));
        }
      }
      return;
    case kPropInnerY:
      if (number) {
        view->SetAnchorOffsetY(static_cast<int32_t>(u));
        if (innerView) {
          innerView->SetAnchorOffsetY(static_cast<int32_t>(u));
          innerView->SetY(static_cast<int32_t>(u));
        }
      }
      return;
    case kPropImageFileNormal:
    case kPropImageFileFocused:
    case kPropImageFileHovered:
    case kPropImageFileHoveredFocused:
      if (PropertyGuid(e, &guid)) {
        uint32_t visual = id == kPropImageFileNormal    ? kVisualNormal
                          : id == kPropImageFileFocused ? kVisualFocused
                          : id == kPropImageFileHovered ? kVisualHovered
                                                        : kVisualHoveredFocused;
        // The GUID is stored first because the view is given the address of the stored copy. Id 0
        // goes with an image file, as opposed to a resource image with its own id. The image is
        // set whatever the current visual state.
        SetImageFile(visual, &guid, sizeof guid);
        view->SetImage(&imageFile[visual], 0);
      }
      return;
    case kPropAlpha:
      if (number) view->SetAlpha(static_cast<uint8_t>(u));
      return;
    case kPropAutoHeight:
      if (number) view->SetAutoHeight(flag);
      return;
    case kPropAutoWidth:
      if (number) view->SetAutoWidth(flag);
      return;
    case kPropAutoSize:
      if (number) view->SetAutoSize(flag);
      return;
    case kPropFocusable:
      if (number) view->SetFocusable(flag);
      return;
    case kPropBackgroundColorFocused:
      if (number) backgroundColors[kVisualFocused] = u;
      return;
    case kPropBackgroundColorHovered:
      if (number) backgroundColors[kVisualHovered] = u;
      return;
    case kPropBackgroundColorHoveredFocused:
      if (number) backgroundColors[kVisualHoveredFocused] = u;
      return;
    case kPropBackgroundColorDisabled:
      if (number) backgroundColors[kVisualDisabled] = u;
      return;
    case kPropTrackActive:
      if (number) view->SetTrackActive(flag);
      return;
    case kPropImageResNormal:
    case kPropImageResFocused:
    case kPropImageResHovered:
    case kPropImageResHoveredFocused: {
      // Slots follow the order normal, focused, disabled, hovered, hovered-and-focused, which is
      // why the numbers jump from 1 to 3: these ids do not address slot 2.
      int slot = id == kPropImageResNormal ? 0 : id == kPropImageResFocused ? 1 : id == kPropImageResHovered ? 3 : 4;
      if (PropertyGuid(e, &guid)) {
        imageSlots[slot].guid = guid;
        // If the id has not arrived yet, this shows nothing, and the later id entry shows the
        // image. If the id came first, the image was looked up under the previous GUID and is now
        // set again with the new one.
        ShowImageSlot(view, slot);
      }
      return;
    }
    case kPropImageIdNormal:
    case kPropImageIdFocused:
    case kPropImageIdHovered:
    case kPropImageIdHoveredFocused: {
      int slot = id == kPropImageIdNormal ? 0 : id == kPropImageIdFocused ? 1 : id == kPropImageIdHovered ? 3 : 4;
      if (number) {
        // Ids are kept in 16 bits, so 0x10005 is stored as 5. An id of 0 empties the slot but does
        // not remove the image the view already has.
        imageSlots[slot].id = static_cast<uint16_t>(u);
        ShowImageSlot(view, slot);
      }
      return;
    }
    case kPropDrawFill:
      if (number) view->SetDrawFill(flag);
      return;
    case kPropDrawFrame:
      if (number) view->SetDrawFrame(flag);
      return;
    case kPropDrawShadow:
      if (number) view->SetShadow(flag);
      return;
    case kPropKeyForwarding:
      if (number) view->SetKeyForwarding(flag);
      return;
    case kPropTextColorActive:
      if (number) activeTextColor = u;
      return;
    default: break;
  }
  // Within a run the index is the distance from its first id, so kPropLayoutValue3 lands in
  // layoutValues[2]. This relies on the ids of a run being consecutive and in the order of the
  // array.
  if (id >= kPropLayoutValue1 && id <= kPropLayoutValue8) {
    if (number) layoutValues[id - kPropLayoutValue1] = static_cast<int32_t>(u);
  } else if (id >= kPropIconResNormal && id <= kPropIconResDisabled) {
    if (PropertyGuid(e, &guid)) imageSlots[kIconSlotNormal + (id - kPropIconResNormal)].guid = guid;
  } else if (id >= kPropIconIdNormal && id <= kPropIconIdDisabled) {
    if (number) imageSlots[kIconSlotNormal + (id - kPropIconIdNormal)].id = static_cast<uint16_t>(u);
  } else if (id >= kPropFrameColorNormal && id <= kPropFrameColorLast) {
    // Frame and fill colours are only stored here; UpdateAppearance brings them to the control.
    if (number) frameColors[StateOfRun(id, kPropFrameColorNormal)] = u;
  } else if (id >= kPropFillColorNormal && id <= kPropFillColorLast) {
    if (number) fillColors[StateOfRun(id, kPropFillColorNormal)] = u;
  }
}

// Clears everything that was copied out of properties, so it can be called repeatedly. It serves
// both a new property list and the destructor.
void CControlBase::ReleasePropertyCopies() {
  fw::PoolFreeAndNull(extraData);
  extraDataSize = 0;
  for (int i = 0; i < kVisualStates; ++i) {
    hasImageFile[i] = false;
    imageFile[i] = {};
  }
  hasFontFile = false;
  fontFile = {};
}

// The target is zeroed first, so a size of 4 copies 4 bytes and leaves the other 12 zero, while a
// size of 20 copies just 16. A null GUID or a visual state out of range changes nothing.
void CControlBase::SetImageFile(uint32_t visual, const void* guid, uint32_t size) {
  if (!guid || visual >= kVisualStates) return;
  imageFile[visual] = {};
  fw::MemCopy(&imageFile[visual], guid, size < sizeof(EFI_GUID) ? size : sizeof(EFI_GUID));
  hasImageFile[visual] = true;
}

namespace {

// The GUID pointer must not be null; the callers here test it first. A shorter source leaves the
// remaining bytes zero.
void CopyGuid(EFI_GUID* to, const void* guid, uint32_t size) {
  *to = {};
  // At most the 16 bytes a GUID has, whatever the caller's size.
  fw::MemCopy(to, guid, size < sizeof(EFI_GUID) ? size : sizeof(EFI_GUID));
}

}  // namespace

// Declared ahead because the three setters below use it before its definition.
static void SetStateImage(CControlBase* c, int slot, uint32_t visual, uint32_t size, const void* guid, uint16_t id);

void CControlBase::SetNormalImage(uint32_t size, const void* guid, uint16_t id) {
  SetStateImage(this, 0, kVisualNormal, size, guid, id);
}
void CControlBase::SetFocusedImage(uint32_t size, const void* guid, uint16_t id) {
  SetStateImage(this, 1, kVisualFocused, size, guid, id);
}
void CControlBase::SetHoveredImage(uint32_t size, const void* guid, uint16_t id) {
  SetStateImage(this, 3, kVisualHovered, size, guid, id);
}

// A nonzero id means an image inside a resource and fills the slot; id 0 means the GUID names an
// image file. The two are stored separately, so setting one does not clear the other. Nothing is
// shown here, only stored.
static void SetStateImage(CControlBase* c, int slot, uint32_t visual, uint32_t size, const void* guid, uint16_t id) {
  if (!guid) return;
  if (id != 0) {
    CopyGuid(&c->imageSlots[slot].guid, guid, size);
    c->imageSlots[slot].id = id;
  } else {
    CopyGuid(&c->imageFile[visual], guid, size);
    c->hasImageFile[visual] = true;
  }
}

void CControlBase::SetFontFile(uint32_t size, const void* guid) {
  if (!guid) return;
  CopyGuid(&fontFile, guid, size);
  hasFontFile = true;
}

namespace {

// Computes the content position that puts the item margin units inside the viewport's edge: the
// far edge for alignment 2, the near edge otherwise. With the content at -50, a viewport at 100 of
// size 200, an item at 300 of size 40 and margin 10, the near case gives -50 + 10 + 100 - 300 =
// -240, which moves the item by -190 to 110. The far case gives -50 - 10 + 300 - 340 = -100, so
// the item ends at 290.
int32_t ScrollTarget(int32_t start, int32_t margin, int32_t viewportPos, int32_t viewportSize, int32_t itemPos,
                     int32_t itemSize, int32_t alignment) {
  if (alignment == 2) return start - margin + (viewportPos + viewportSize) - (itemPos + itemSize);
  return start + margin + viewportPos - itemPos;
}

}  // namespace

// Axis 1 scrolls horizontally, any other value vertically. Both targets start out equal to the
// present position, so the axis not chosen stays where it is. Watching starts before the
// animation, since Step uses the raw content pointer; starting again while already watching has no
// effect.
void CControlBase::ScrollChildIntoView(CView* content, CView* item, CView* viewport, int32_t margin, int32_t axis,
                                       int32_t alignment) {
  if (!content || !item || !viewport) return;
  scrolledView = content;
  scrollWatch_.StartWatchingViews();
  scrollStartX = scrollTargetX = content->GetX();
  scrollStartY = scrollTargetY = content->GetY();
  if (axis == 1)
    scrollTargetX = ScrollTarget(scrollStartX, margin, viewport->GetAbsX(), viewport->GetWidth(), item->GetAbsX(),
                                 item->GetWidth(), alignment);
  else
    scrollTargetY = ScrollTarget(scrollStartY, margin, viewport->GetAbsY(), viewport->GetHeight(), item->GetAbsY(),
                                 item->GetHeight(), alignment);
  StartAnimation(&scrollAnimation);
}

// The same target as the animated version, set in one step. The axis argument is unused: only the
// vertical position changes.
void CControlBase::ScrollChildIntoViewNow(CView* content, CView* item, CView* viewport, int32_t margin, int32_t,
                                          int32_t alignment) {
  if (!content || !item || !viewport) return;
  content->SetY(ScrollTarget(content->GetY(), margin, viewport->GetAbsY(), viewport->GetHeight(), item->GetAbsY(),
                             item->GetHeight(), alignment));
}

// Interpolates linearly between start and target, and the fraction is cut off toward zero: from
// -50 to -240 at t = 0.5 gives -145. Both coordinates are written at each step, so the axis that
// does not scroll is put back to its starting value.
void CControlBase::Step(uint32_t id, double t) {
  if (id != kScrollAnimationId || !scrolledView) return;
  auto at = [t](int32_t from, int32_t to) {
    return static_cast<int32_t>(static_cast<double>(to - from) * t + static_cast<double>(from));
  };
  scrolledView->SetX(at(scrollStartX, scrollTargetX));
  scrolledView->SetY(at(scrollStartY, scrollTargetY));
}

// Only the pointer is compared, because the view is already being destroyed. Clearing scrolledView
// makes a further Step return at once. Leaving the watcher list in the middle of a notification is
// allowed, as TellViewWatchers keeps its next watcher separately.
void CControlBase::ScrollWatch::OnViewGone(CView* view) {
  if (view != owner->scrolledView) return;
  owner->scrolledView = nullptr;
  owner->scrollAnimation.Stop();
  StopWatchingViews();
}

}  // namespace gui
