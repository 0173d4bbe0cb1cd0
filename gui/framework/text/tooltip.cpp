#include "gui/framework/text/tooltip.h"

#include "gui/framework/views/view.h"

namespace gui {

CTooltip::CTooltip(CView* parent) {
  auto* v = new CView(parent);
  if (v) v->SetOwner(this);
}
CTooltip::~CTooltip() = default;
void CTooltip::SetText(const CHAR16*) {}
void CTooltip::OnMovedX() {}
void CTooltip::OnMovedY() {}
void CTooltip::OnResizedWidth() {}

}  // namespace gui
