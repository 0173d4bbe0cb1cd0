/*
 * Keeps a content view's scroll limits and the painted thumb in step with the sizes and position
 * of two views. Size changes of the content reach the bar through one listener and recompute the
 * limits; y changes reach it through another and ask for a repaint. Pointer presses and releases
 * go to the kinetic scroller, which moves the content, and the thumb's place is worked out afresh
 * from the content's y whenever it is needed.
 */
#include "gui/framework/containers/scroll_bar.h"

#include "gfx/canvas/canvas.h"
#include "gfx/canvas/paint.h"
#include "gui/framework/views/view.h"
#include "gui/framework/views/window_manager.h"
#include "gui/framework/widgets/control_base.h"

namespace gui {

// The thumb takes about the same share of the viewport as the viewport takes of the content. For v
// = 100 and c = 400, hidden is 300 * 100 / 400 = 75 and the length 25; at y = -300 the top is 75,
// so the thumb ends exactly at the bottom.
ThumbGeometry ComputeThumb(int32_t v, int32_t c, int32_t y) {
  ThumbGeometry t = {0, 0};
  if (v <= 0 || c <= v) return t;
  const int64_t hidden = int64_t(c - v) * v / c;
  t.length = hidden == v ? 10 : static_cast<int32_t>(v - hidden);
  t.top = static_cast<int32_t>(-(int64_t(v) * y / c));
  // Content moved past its lower limit would push the thumb out: y = -320 gives top 80, which is
  // brought back to 75.
  if (t.top > v - t.length) t.top = v - t.length;
  return t;
}

void CScrollBarListener::Invoke() {
  // A view may still hold the listener after the bar has gone; Forget has cleared the pointer by
  // then.
  if (!bar_) return;
  if (kind_ == kRanges) {
    bar_->UpdateRanges();
  } else if (CView* v = bar_->GetView()) {
    if (CWindowManager* wm = GetWindowManager()) wm->Invalidate(v);
  }
}

CScrollBar::CScrollBar(CView* parent, int32_t o) : orientation(o), scroller(o == kScrollHorizontal ? kAxisX : kAxisY) {
  CView* view = new CView(parent);
  if (!view) return;
  view->SetOwner(this);
  view->SetClipToBounds(true);
  view->SetAcceptsPointer(true);
  view->SetHasContent(true);
  view->Invalidate();
  redraw_ = new CScrollBarListener(this, CScrollBarListener::kRedraw);
  if (redraw_) view->AddListener(redraw_, kViewEventY);
}

CScrollBar::~CScrollBar() {
  // The animation's own destructor empties its slot of the manager.
  scroller.animation.Stop();
  CScrollBarListener* mine[2] = {redraw_, ranges_};
  for (CScrollBarListener* l : mine) {
    if (!l) continue;
    // Forget comes before Release because the views may hold their own references, so the listener
    // can outlive this one.
    l->Forget();
    l->Release();
  }
}

void CScrollBar::Attach(CView* content) {
  content_ = content;
  // A null content also clears the scroller's target, and the thumb and presses are then ignored
  // until the next Attach.
  scroller.SetTarget(content);
  if (!content) return;
  UpdateRanges();
  if (!ranges_) ranges_ = new CScrollBarListener(this, CScrollBarListener::kRanges);
  if (ranges_) content->AddListener(ranges_, kViewEventWidth | kViewEventHeight);
  // The thumb follows the content.
  if (redraw_) content->AddListener(redraw_, kViewEventY);
}

void CScrollBar::UpdateRangeX() {
  CView* view = GetView();
  if (!view || !content_) return;
  // A viewport of 200 over a content of 500 gives -300, the x at which the content's right edge
  // meets the viewport's. Narrower content would give a positive limit, so it is held at 0 and
  // cannot move.
  int32_t m = view->GetWidth() - content_->GetWidth();
  if (m > 0) m = 0;
  // The scroller and its tracker keep separate copies of the limits, which must agree.
  scroller.minX = scroller.tracker.minX = m;
  scroller.maxX = scroller.tracker.maxX = 0;
}

void CScrollBar::UpdateRangeY() {
  CView* view = GetView();
  if (!view || !content_) return;
  int32_t m = view->GetHeight() - content_->GetHeight();
  if (m > 0) m = 0;
  scroller.minY = scroller.tracker.minY = m;
  scroller.maxY = scroller.tracker.maxY = 0;
}

void CScrollBar::UpdateRanges() {
  UpdateRangeX();
  UpdateRangeY();
}

void CScrollBar::OnResizedWidth() { UpdateRangeX(); }
void CScrollBar::OnResizedHeight() { UpdateRangeY(); }

bool CScrollBar::HasThumb() const {
  CView* view = const_cast<CScrollBar*>(this)->GetView();
  return orientation == kScrollVertical && view && content_ && view->GetHeight() < content_->GetHeight();
}

ThumbGeometry CScrollBar::Thumb() const {
  CView* view = const_cast<CScrollBar*>(this)->GetView();
  // HasThumb also proves that both views exist, so it must be tested before they are used.
  if (!HasThumb()) return {0, 0};
  return ComputeThumb(view->GetHeight(), content_->GetHeight(), content_->GetY());
}

void CScrollBar::Draw(gfx::Canvas* canvas) {
  if (!canvas || !HasThumb()) return;
  const ThumbGeometry t = Thumb();
  const float left = static_cast<float>(GetView()->GetWidth() - kThumbInset);
  gfx::Paint paint;
  paint.SetColor(kThumbColor);
  canvas->DrawRect({left, float(t.top), left + kThumbWidth, float(t.top + t.length)}, paint);
}

void CScrollBar::OnPointerDown(int32_t x, int32_t y, uint32_t, CView*) {
  uint8_t onThumb = 0;
  if (HasThumb()) {
    const ThumbGeometry t = Thumb();
    const int32_t w = GetView()->GetWidth();
    // Matches the drawn strip: in a viewport 100 wide, x 91 to 93 count as the thumb.
    onThumb = x > w - kThumbInset && x <= w - 7 && y > t.top && y <= t.top + t.length;
  }
  // Set on each press and before OnPress, so a press beside the thumb does not inherit the mode of
  // an earlier thumb drag.
  scroller.tracker.thumbMode = onThumb;
  if (content_) scroller.OnPress();
}

void CScrollBar::OnPointerUp(int32_t x, int32_t y, uint32_t flags, CView* view) {
  if (content_) scroller.OnRelease();
  // The release also goes to the parent view, with its coordinates unchanged.
  if (CView* own = GetView())
    if (CView* parent = own->GetParent()) parent->OnPointerUp(x, y, flags, view);
}

void CScrollBar::OnNotify(uint32_t code) {
  const bool forwarded = code == kNotifyLayoutChanged || (code >= kNotifyLeft && code <= kNotifyDown) ||
                         code == kNotifyShowFocused || code == kNotifyTabOut ||
                         (code >= kNotifyPageUp && code <= kNotifyEnd) || code == kNotifyFocusEntered ||
                         code == kNotifyFocusLeft;
  // Codes not listed above stop at the bar.
  if (!forwarded) return;
  if (CView* view = GetView()) view->NotifyOwnerAncestor(code);
}

}  // namespace gui
