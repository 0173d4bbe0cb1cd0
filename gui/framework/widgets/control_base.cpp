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
  scrollAnimation.timing.duration = kScrollDurationMs;
  scrollAnimation.easing = EaseInCubic;
  scrollAnimation.client = this;
  scrollAnimation.clientId = kScrollAnimationId;
  scrollWatch_.owner = this;
}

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

void CControlBase::OnSetFocus() {
  focused = true;
  FocusedView = GetView();
  NotifyOwnerAncestorOf(kNotifyFocusEntered);
}

void CControlBase::OnKillFocus() {
  focused = false;
  NotifyOwnerAncestorOf(kNotifyFocusLeft);
}

void CControlBase::OnNotify(uint32_t code) {
  if (code == kNotifyShowFocused || code == kNotifyFocusEntered || code == kNotifyFocusLeft)
    NotifyOwnerAncestorOf(code);
}

void CControlBase::UpdateActiveFlag() {
  if (CView* view = GetView()) active = view->IsActive();
}

void CControlBase::SetValue(void* block) {
  if (value) {
    // The convention for secrets: zeroed before the pool sees them again.
    if (valueKind == kValuePassword) fw::SecureZero(value, TextBytes(value));
    fw::PoolFree(value);
  }
  value = block;
}

void CControlBase::SetState(uint32_t s) {
  state = s;
  if (CView* view = GetView()) {
    view->SetVisible(s != kControlHidden);
    view->SetEnabled(s == kControlNormal);
  }
}

void CControlBase::SetBinding(void* record) {
  if (binding) FreeBinding(binding, bindingKind);
  binding = record;
}

void CControlBase::SetFocusable(bool focusable) {
  if (CView* view = GetView()) view->SetFocusable(focusable);
}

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

const KeyRecord* CControlBase::GetKeyRecord(bool wantShiftState) const {
  CApplication* app = GetApplication();
  if (!app || (wantShiftState && !app->keyCodeInput())) return nullptr;
  return &app->lastKey;
}

VisualState CControlBase::GetVisualState() const {
  if (state == kControlDisabled) return kVisualDisabled;
  if (hovered && focused) return kVisualHoveredFocused;
  if (hovered) return kVisualHovered;
  if (focused) return kVisualFocused;
  return kVisualNormal;
}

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

void CControlBase::SendEvent(uint32_t code, void* v) {
  if (!activateCallback) return;
  uint32_t event = code;
  activateCallback(userData, &event, v);
}

void CControlBase::SendEventValue(uint32_t code, uint32_t v) {
  uint32_t holder = v;
  SendEvent(code, &holder);
}

bool CControlBase::ShowImageSlot(CView* view, int slot) const {
  if (!view || slot < 0 || slot >= kImageSlots || imageSlots[slot].id == 0) return false;
  view->SetImage(&imageSlots[slot].guid, imageSlots[slot].id);
  return true;
}

// FIXME: filled in with the property walk.
void CControlBase::ApplyProperties(const PropertyListEntry* list) {
  ReleasePropertyCopies();
  propertyList = list;
  for (const PropertyListEntry* e = list; e; e = e->next) ApplyCommonProperty(e);
}

void CControlBase::ApplyCommonProperty(const PropertyListEntry*) {}

void CControlBase::ReleasePropertyCopies() {
  fw::PoolFreeAndNull(extraData);
  extraDataSize = 0;
  for (int i = 0; i < kVisualStates; ++i) hasImageFile[i] = false;
  hasFontFile = false;
}

void CControlBase::SetImageFile(uint32_t visual, const void* guid, uint32_t size) {
  if (!guid || visual >= kVisualStates) return;
  imageFile[visual] = {};
  fw::MemCopy(&imageFile[visual], guid, size < sizeof(EFI_GUID) ? size : sizeof(EFI_GUID));
  hasImageFile[visual] = true;
}

void CControlBase::SetNormalImage(uint32_t, const void*, uint16_t) {}
void CControlBase::SetFocusedImage(uint32_t, const void*, uint16_t) {}
void CControlBase::SetHoveredImage(uint32_t, const void*, uint16_t) {}
void CControlBase::SetFontFile(uint32_t size, const void* guid) {
  if (!guid) return;
  fontFile = {};
  fw::MemCopy(&fontFile, guid, size < sizeof(EFI_GUID) ? size : sizeof(EFI_GUID));
  hasFontFile = true;
}

void CControlBase::ScrollChildIntoView(CView*, CView*, CView*, int32_t, int32_t, int32_t) {}
void CControlBase::ScrollChildIntoViewNow(CView*, CView*, CView*, int32_t, int32_t, int32_t) {}
void CControlBase::Step(uint32_t, double) {}

void CControlBase::ScrollWatch::OnViewGone(CView* view) {
  if (view != owner->scrolledView) return;
  owner->scrolledView = nullptr;
  owner->scrollAnimation.Stop();
  StopWatchingViews();
}

}  // namespace gui
