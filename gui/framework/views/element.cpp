#include "gui/framework/views/element.h"

#include "gui/framework/views/view.h"

namespace gui {

CElement::~CElement() {
  // Still named as its view's owner: the view must not call it again.
  if (view_ && view_->GetOwner() == this) view_->SetOwner(nullptr);
}

void CElement::Release() {
  if (--refs_ == 0) delete this;
}

void CElement::AttachView(CView* view) {
  if (!view_ || view) {
    view_ = view;
    return;
  }
  // The view goes: it gives up its reference, and the element its name.
  view_ = nullptr;
  Release();
}

// The default pointer handlers: the same event for the view's parent.
void CElement::ToParent(ViewPointerOp op, int32_t x, int32_t y, uint32_t flags, CView* view) {
  if (CView* p = view_ ? view_->GetParent() : nullptr) (p->*op)(x, y, flags, view);
}

void CElement::OnPointerDown(int32_t x, int32_t y, uint32_t flags, CView* view) {
  ToParent(&CView::OnPointerDown, x, y, flags, view);
}
void CElement::OnPointerUp(int32_t x, int32_t y, uint32_t flags, CView* view) {
  ToParent(&CView::OnPointerUp, x, y, flags, view);
}
void CElement::OnClickElsewhere(int32_t x, int32_t y, uint32_t flags, CView* view) {
  ToParent(&CView::OnClickElsewhere, x, y, flags, view);
}
void CElement::OnClick(int32_t x, int32_t y, uint32_t flags, CView* view) {
  ToParent(&CView::OnClick, x, y, flags, view);
}
void CElement::OnPointerButton3(int32_t x, int32_t y, uint32_t flags, CView* view) {
  ToParent(&CView::OnPointerButton3, x, y, flags, view);
}
void CElement::OnPointerEnter(int32_t x, int32_t y, uint32_t flags, CView* view) {
  ToParent(&CView::OnPointerEnter, x, y, flags, view);
}
void CElement::OnPointerLeave(int32_t x, int32_t y, uint32_t flags, CView* view) {
  ToParent(&CView::OnPointerLeave, x, y, flags, view);
}

}  // namespace gui
