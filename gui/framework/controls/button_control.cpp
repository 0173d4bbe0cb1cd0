#include "gui/framework/controls/button_control.h"

#include "base/pool.h"
#include "gui/framework/views/view.h"

namespace gui {

void CButtonClickAction::Invoke() {
  if (button_) button_->Fire();
}

CButtonControl::CButtonControl(CView* parent) : CControlBase(parent) {}
CButtonControl::~CButtonControl() { fw::PoolFree(text); }
void CButtonControl::OnClick(int32_t, int32_t, uint32_t, CView*) {}
void CButtonControl::OnPointerEnter(int32_t x, int32_t y, uint32_t f, CView* v) {
  CControlBase::OnPointerEnter(x, y, f, v);
}
void CButtonControl::OnPointerLeave(int32_t x, int32_t y, uint32_t f, CView* v) {
  CControlBase::OnPointerLeave(x, y, f, v);
}
bool CButtonControl::OnKey(engine::KeyAction action) { return CControlBase::OnKey(action); }
void CButtonControl::OnSetFocus() { CControlBase::OnSetFocus(); }
void CButtonControl::OnKillFocus() { CControlBase::OnKillFocus(); }
void CButtonControl::OnResizedWidth() { CControlBase::OnResizedWidth(); }
void CButtonControl::OnResizedHeight() { CControlBase::OnResizedHeight(); }
void CButtonControl::UpdateActiveFlag() { CControlBase::UpdateActiveFlag(); }
void CButtonControl::Activate() {}
void CButtonControl::ApplyProperties(const PropertyListEntry* list) { CControlBase::ApplyProperties(list); }
void CButtonControl::SetValue(void* block) { CControlBase::SetValue(block); }
void CButtonControl::SetState(uint32_t s) { CControlBase::SetState(s); }
void CButtonControl::UpdateAppearance() { CControlBase::UpdateAppearance(); }
void CButtonControl::Fire() {}
void CButtonControl::SetText(const CHAR16*) {}
void CButtonControl::SetHoveredImage(uint32_t size, const void* guid, uint16_t id) {
  CControlBase::SetHoveredImage(size, guid, id);
}
void CButtonControl::SetFocusedImage(uint32_t size, const void* guid, uint16_t id) {
  CControlBase::SetFocusedImage(size, guid, id);
}
bool CButtonControl::HasIcon() const { return false; }
void CButtonControl::LayOut(const CHAR16*, bool) {}
bool CButtonControl::CanSend() const { return false; }

}  // namespace gui
