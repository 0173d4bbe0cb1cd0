/*
 * Builds the outer and inner views of a widget, paints its background and routes pointer events.
 * The constructor points the drag, resize and kinetic helpers at the outer view. The press and
 * release handlers pick a helper by testing the mode flags in the same order, drag first, so a
 * flag changed between a press and its release would send the release to another helper. The
 * resize callbacks keep the inner view's size in step with the outer one.
 */
#include "gui/framework/widgets/widget.h"

#include "gfx/canvas/canvas.h"
#include "gfx/canvas/paint.h"
#include "gfx/effects/blur_mask_filter.h"
#include "gui/framework/views/view.h"

namespace gui {

CWidget::CWidget(CView* parent) {
  CView* view = new CView(parent);
  if (!view) return;
  view->SetOwner(this);
  dragTracker.target = view;
  resizeTracker.target = view;
  resizeTracker.axisMode = kAxisBoth;
  kineticScroller.SetTarget(view);
  if (parent) parent->NotifyChildAdded(view);
  innerView = new CView(view);
  if (innerView) {
    innerView->SetClipToBounds(true);
    innerView->SetX(innerOffsetX);
    innerView->SetY(innerOffsetY);
  }
  view->SetHasContent(true);
  view->Invalidate();
}

CWidget::~CWidget() = default;

void CWidget::Draw(gfx::Canvas* canvas) {
  CView* view = GetView();
  if (!view || !canvas) return;
  gfx::Paint paint;
  paint.SetAntiAlias(true);
  float l = static_cast<float>(inset), t = static_cast<float>(inset);
  // Leaves a margin of inset on each side: a view 100 wide with the default inset of 10 gives a
  // rectangle from 10 to 90.
  gfx::Rect r = {l, t, l + static_cast<float>(view->GetWidth() - 2 * inset),
                 t + static_cast<float>(view->GetHeight() - 2 * inset)};
  float radius = static_cast<float>(cornerRadius);
  auto pass = [&] {
    if (cornerRadius > 0)
      canvas->DrawRoundRect(r, radius, radius, paint);
    else
      canvas->DrawRect(r, paint);
  };
  if (view->GetShadow()) {
    // The kit makes no filter for a radius of 0 or less: the glow is then
    // drawn sharp.
    gfx::BlurMaskFilter* blur = gfx::BlurMaskFilter::Create(static_cast<float>(inset - 2), gfx::BlurStyle::kOuter);
    paint.SetMaskFilter(blur);
    if (blur) blur->Release();
    paint.SetColor(glowColor);
    pass();
    // The passes share one paint, so without this the frame and the fill would be blurred too.
    paint.SetMaskFilter(nullptr);
  }
  if (view->GetDrawFrame()) {
    paint.SetStyle(gfx::Paint::Style::kStroke);
    paint.SetStrokeWidth(1.0f);
    paint.SetColor(frameColor);
    pass();
  }
  // Drawn after the frame, so the fill also covers the inner half of the stroke and tints it when
  // the fill colour is translucent.
  if (view->GetDrawFill()) {
    paint.SetStyle(gfx::Paint::Style::kFill);
    paint.SetColor(fillColor);
    pass();
  }
}

void CWidget::OnPointerDown(int32_t x, int32_t y, uint32_t flags, CView* view) {
  CView* own = GetView();
  if (dragMode) {
    if (own) own->BringToFront();
    dragTracker.OnPress();
  } else if (resizeMode) {
    resizeTracker.OnPress();
  } else if (kineticMode) {
    kineticScroller.OnPress();
  } else if (own && own->GetParent()) {
    own->GetParent()->OnPointerDown(x, y, flags, view);
  }
}

void CWidget::OnPointerUp(int32_t x, int32_t y, uint32_t flags, CView* view) {
  CView* own = GetView();
  if (dragMode) {
    dragTracker.OnRelease();
    // The container learns where the child was dropped.
    if (own && own->GetParent()) own->GetParent()->OnPointerUp(x, y, flags, view);
  } else if (resizeMode) {
    resizeTracker.OnRelease();
  } else if (kineticMode) {
    kineticScroller.OnRelease();
  } else if (own && own->GetParent()) {
    own->GetParent()->OnPointerUp(x, y, flags, view);
  }
}

// Unlike a press, an enter event goes to the parent whichever mode is on.
void CWidget::OnPointerEnter(int32_t x, int32_t y, uint32_t flags, CView* view) {
  CView* own = GetView();
  if (own && own->GetParent()) own->GetParent()->OnPointerEnter(x, y, flags, view);
}

void CWidget::OnResizedWidth() {
  CView* own = GetView();
  // The offset counts on both sides: a width of 200 with the default offset of 30 leaves 140.
  if (own && innerView) innerView->SetWidth(own->GetWidth() - 2 * innerOffsetX);
}

void CWidget::OnResizedHeight() {
  CView* own = GetView();
  if (own && innerView) innerView->SetHeight(own->GetHeight() - 2 * innerOffsetY);
}

DragState* CWidget::GetDragTracker(DragState* out) {
  if (!out) return out;
  out->pressed = dragTracker.pressed;
  out->pressX = dragTracker.pressX;
  out->pressY = dragTracker.pressY;
  out->offsetX = dragTracker.offsetX;
  out->offsetY = dragTracker.offsetY;
  out->velocityX = dragTracker.velocityX;
  out->velocityY = dragTracker.velocityY;
  return out;
}

}  // namespace gui
