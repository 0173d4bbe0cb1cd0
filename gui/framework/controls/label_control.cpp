#include "gui/framework/controls/label_control.h"

#include "base/pool.h"
#include "gui/framework/views/view.h"

namespace gui {

CLabelControl::CLabelControl(CView* parent) : CControlBase(parent) {}
CLabelControl::~CLabelControl() { fw::PoolFree(text); }
void CLabelControl::OnClick(int32_t, int32_t, uint32_t, CView*) {}
void CLabelControl::OnPointerEnter(int32_t x, int32_t y, uint32_t f, CView* v) {
  CControlBase::OnPointerEnter(x, y, f, v);
}
void CLabelControl::OnPointerLeave(int32_t x, int32_t y, uint32_t f, CView* v) {
  CControlBase::OnPointerLeave(x, y, f, v);
}
void CLabelControl::OnSetFocus() { CControlBase::OnSetFocus(); }
void CLabelControl::OnKillFocus() { CControlBase::OnKillFocus(); }
void CLabelControl::OnResizedWidth() { CControlBase::OnResizedWidth(); }
void CLabelControl::OnResizedHeight() { CControlBase::OnResizedHeight(); }
void CLabelControl::ApplyProperties(const PropertyListEntry* list) { CControlBase::ApplyProperties(list); }
void CLabelControl::SetValue(void* block) { CControlBase::SetValue(block); }
void CLabelControl::SetState(uint32_t s) { CControlBase::SetState(s); }
CView* CLabelControl::GetContentView() { return textObject ? textObject->GetView() : nullptr; }
void CLabelControl::UpdateAppearance() { CControlBase::UpdateAppearance(); }

}  // namespace gui
