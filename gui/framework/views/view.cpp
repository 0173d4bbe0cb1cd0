/*
 * Keeps the tree of views that the GUI is built from: links, geometry, visibility, layout, events,
 * focus and pictures. A view stores its own position and an absolute one summed from its position
 * reference, so a move recomputes the views below it, while changes of place and size travel up as
 * layout requests. Changes mark dirty areas or queue the view with the window manager. Events go
 * to the owning element, and some pass on to the parent when there is none. A parent holds a
 * reference on its children; position references and child origins are merely counted, so the
 * destructor has to find and clear them.
 */
#include "gui/framework/views/view.h"

#include "base/memory.h"
#include "gui/framework/image/image_cache.h"
#include "gui/framework/surface/surface.h"
#include "gui/framework/views/element.h"
#include "gui/framework/views/layout.h"
#include "gui/framework/views/view_watcher.h"
#include "gui/framework/views/window_manager.h"

namespace gui {

// The destructor clears this when the view it names is deleted.
CView* FocusedView;

namespace {
constexpr int32_t kListenerGrowth = 100;
}

// What SetX/SetY and SetWidth/SetHeight touch, per axis.
struct CView::AxisFields {
  // Pointers to members let SetPosition and SetSize be written once for both axes; a field added
  // here needs a value in both tables of Fields.
  int32_t CView::*position;
  int32_t CView::*absolute;
  int32_t CView::*size;
  uint64_t positionEvent;
  uint64_t sizeEvent;
  void (CElement::*moved)();
  void (CElement::*resized)();
};

const CView::AxisFields& CView::Fields(Axis axis) {
  static constexpr AxisFields kX = {&CView::x_,      &CView::absX_,       &CView::width_,           kViewEventX,
                                    kViewEventWidth, &CElement::OnMovedX, &CElement::OnResizedWidth};
  static constexpr AxisFields kY = {&CView::y_,       &CView::absY_,       &CView::height_,           kViewEventY,
                                    kViewEventHeight, &CElement::OnMovedY, &CElement::OnResizedHeight};
  return axis == Axis::kX ? kX : kY;
}

// With a parent, the tree owns the new view, and a caller that wants to hold it must take its own
// reference. Without one, the creator's reference stays and has to be released.
CView::CView(CView* parent) {
  if (!parent) return;
  foreground_ = parent->foreground_;
  parent->AddChild(this);
  --refs_;  // the parent's reference is the only one
}

CView::~CView() {
  // AddChild refuses a view with this flag, so nothing called from here on can link it into a tree
  // again.
  dying_ = true;
  if (CLayout* layout = layout_) {
    // With the field cleared, the RemoveChild calls below send no ChildRemoved to a layout that
    // may already be gone.
    layout_ = nullptr;
    layout->Release();
  }
  while (firstChild_) RemoveChild(firstChild_);
  fw::Delete(surface_);
  surface_ = nullptr;
  subtreeCache_.Reset();
  // Still linked (a reference dropped that was not ours to drop): leave
  // the parent without touching its reference.
  CView* top = this;
  while (top->parent_) top = top->parent_;
  if (parent_) {
    DirtySubtree();
    parent_->ForgetFocusLinksInto(this);
    parent_->Unlink(this);
    parent_ = nullptr;
  }
  // Views that measure from this one, or pass it on as child origin, hold plain pointers and would
  // read freed memory. Both the window manager's tree and the tree this view stood in are
  // searched; top was found before the unlink because parent_ is null by now.
  if (referrers_ > 0) {
    CWindowManager* wm = WindowManagerIfMade();
    if (wm && wm->Root() && wm->Root() != top) ForgetReferencesIn(wm->Root());
    ForgetReferencesIn(top);
  }
  if (positionReference_) --positionReference_->referrers_;
  if (childOrigin_) --childOrigin_->referrers_;
  positionReference_ = childOrigin_ = nullptr;
  if (CElement* owner = owner_) {
    // AttachView(null) makes the element give up the view's reference, which may delete it, so the
    // element must not be used after that call.
    owner_ = nullptr;
    owner->AttachView(nullptr);
  }
  // The whole capacity is walked, since removed listeners leave empty slots between used ones.
  for (int32_t i = 0; i < listenerCapacity_; ++i)
    if (listeners_[i].functor) listeners_[i].functor->Release();
  fw::PoolFreeAndNull(listeners_);
  listenerCapacity_ = listenerCount_ = 0;
  if (CTimerManager* timers = TimerManagerIfMade()) timers->CancelTimersOf(static_cast<TimerTarget*>(this));
  if (FocusedView == this) FocusedView = nullptr;
  if (CWindowManager* wm = WindowManagerIfMade()) wm->ForgetView(this);
  TellViewWatchers(this);
}

void CView::Release() {
  if (--refs_ == 0) delete this;
}

// ---------------------------------------------------------------------------
// Tree.

void CView::SetParent(CView* parent) {
  // Positions are measured from the parent, or from the parent's childOrigin_ when it has one,
  // this view does not ignore it and no reference is set yet. Removal passes null, which clears
  // the reference, so a view that changes parents chooses afresh.
  parent_ = parent;
  if (!parent || !parent->childOrigin_ || positionReference_ || ignoreChildOrigin_)
    SetPositionReference(parent);
  else
    SetPositionReference(parent->childOrigin_);
}

void CView::SetOwner(CElement* element) {
  // Null just forgets the element: it is not told and drops no reference. The destructor of
  // CElement relies on this to take its name off the view.
  owner_ = element;
  if (element) element->AttachView(this);
}

CView* CView::AddChild(CView* child) {
  if (!child || child == this || child->dying_) return child;
  // Taken before the old parent lets go, so a view held by its parent alone goes from 1 to 2 and
  // back to 1 instead of being deleted on the way.
  child->AddRef();  // the parent's reference
  if (child->parent_) child->parent_->RemoveChild(child);
  // A new child goes to the end of the list, which is the front: HitTest asks the last child
  // first.
  child->prev_ = lastChild_;
  child->next_ = nullptr;
  if (lastChild_)
    lastChild_->next_ = child;
  else
    firstChild_ = child;
  lastChild_ = child;
  child->SetParent(this);
  return child;
}

// AddChild does not lead here, so code that adds a child calls this itself when the layout should
// learn of it.
void CView::NotifyChildAdded(CView* child) {
  if (layout_) layout_->ChildAdded(this, child);
}

// Changes the sibling chain alone. The child's parent_ and its reference stay, which lets the
// reordering methods put it back without its count falling.
void CView::Unlink(CView* child) {
  if (firstChild_ == child) firstChild_ = child->next_;
  if (lastChild_ == child) lastChild_ = child->prev_;
  if (child->prev_) child->prev_->next_ = child->next_;
  if (child->next_) child->next_->prev_ = child->prev_;
  child->next_ = child->prev_ = nullptr;
}

void CView::RemoveChild(CView* child) {
  if (!child || child->parent_ != this) return;
  // Marked before SetParent(nullptr), which recomputes the position without the parent: a child at
  // 10 in a parent at 200 goes from 210 to 10, and its old area could no longer be found.
  if (child->visible_) child->DirtySubtree();
  ForgetFocusLinksInto(child);
  Unlink(child);
  child->SetParent(nullptr);
  if (layout_) layout_->ChildRemoved(this, child);
  // This may delete the child, so it comes after the layout has been told.
  child->Release();
}

void CView::BringChildToFront(CView* child) {
  if (!child || child->parent_ != this || lastChild_ == child) return;
  Unlink(child);
  child->prev_ = lastChild_;
  if (lastChild_) lastChild_->next_ = child;
  lastChild_ = child;
  if (!firstChild_) firstChild_ = child;
  // What lies above what changed: the child's area is drawn again.
  if (child->visible_) child->DirtySubtree();
}

void CView::BringToFront() {
  if (parent_) parent_->BringChildToFront(this);
  // Sent even when the view has no parent or was in front already.
  FireEvent(kViewEventBroughtToFront);
}

void CView::SendChildToBack(CView* child) {
  if (!child || child->parent_ != this || firstChild_ == child) return;
  Unlink(child);
  child->next_ = firstChild_;
  if (firstChild_) firstChild_->prev_ = child;
  firstChild_ = child;
  if (!lastChild_) lastChild_ = child;
  if (child->visible_) child->DirtySubtree();
}

void CView::SendToBack() {
  if (parent_) parent_->SendChildToBack(this);
}

void CView::PlaceAfter(CView* sibling) {
  CView* p = parent_;
  // A null sibling asks for the first place, at the back. Any other sibling must have the same
  // parent.
  if (!p || sibling == this || (sibling && sibling->parent_ != p)) return;
  // Unlinking comes before sibling->next_ is read: if this view already follows the sibling, it
  // would otherwise become its own next.
  p->Unlink(this);
  prev_ = sibling;
  next_ = sibling ? sibling->next_ : p->firstChild_;
  if (next_)
    next_->prev_ = this;
  else
    p->lastChild_ = this;
  if (sibling)
    sibling->next_ = this;
  else
    p->firstChild_ = this;
  if (visible_) DirtySubtree();
}

// Searches depth first, the view itself before its children, so with duplicate ids the first in
// child order wins.
CView* CView::FindById(uint32_t id) {
  if (id_ == id) return this;
  for (CView* c = firstChild_; c; c = c->next_)
    if (CView* found = c->FindById(id)) return found;
  return nullptr;
}

bool CView::Contains(const CView* v) const {
  // Climbs from v, so the cost is the depth and not the size of the subtree. A view contains
  // itself; null gives false.
  for (; v; v = v->parent_)
    if (v == this) return true;
  return false;
}

void CView::ForgetFocusLinksInto(const CView* removed) {
  // The ancestors are checked too, because activeView_ names the end of a focus chain and can lie
  // many levels below the view that holds it.
  for (CView* v = this; v; v = v->parent_) {
    if (v->focusChild_ && removed->Contains(v->focusChild_)) v->focusChild_ = nullptr;
    if (v->activeView_ && removed->Contains(v->activeView_)) v->activeView_ = nullptr;
  }
}

void CView::ForgetReferencesIn(CView* top) {
  // Each pointer cleared lowers referrers_, so the walk ends as soon as the last one is found.
  if (!top || referrers_ <= 0) return;
  if (top->positionReference_ == this) {
    top->positionReference_ = nullptr;
    // The same value SetPosition computes without a reference: the absolute position equals the
    // view's own.
    top->absX_ = top->x_;
    top->absY_ = top->y_;
    --referrers_;
  }
  if (top->childOrigin_ == this) {
    top->childOrigin_ = nullptr;
    --referrers_;
  }
  for (CView* c = top->firstChild_; c && referrers_ > 0; c = c->next_) ForgetReferencesIn(c);
}

void CView::SetPositionReference(CView* v) {
  if (positionReference_ != v) {
    if (positionReference_) --positionReference_->referrers_;
    if (v) ++v->referrers_;
    positionReference_ = v;
  }
  if (CWindowManager* wm = GetWindowManager()) wm->Invalidate(this);
  // Setting the position to itself recomputes the absolute one from the new reference. As x_ and
  // y_ do not change, the parent's layout is not run for it.
  SetX(x_);
  SetY(y_);
}

void CView::SetChildOrigin(CView* v) {
  // Children read the origin when they are added, so those already in the tree keep the reference
  // they have.
  if (childOrigin_ == v) return;
  if (childOrigin_) --childOrigin_->referrers_;
  if (v) ++v->referrers_;
  childOrigin_ = v;
}

// ---------------------------------------------------------------------------
// Coordinates.

uint32_t CView::GetEffectiveAlpha() const {
  // Each step divides and rounds down: 128 inside a parent of 128 gives 128 * 128 / 255 = 64. An
  // ancestor at 255 changes nothing, one at 0 hides the view.
  uint32_t a = alpha_;
  for (const CView* p = parent_; p; p = p->parent_) a = a * p->alpha_ / 255;
  return a;
}

gfx::Rect CView::GetBounds() const {
  return {static_cast<float>(absX_), static_cast<float>(absY_), static_cast<float>(absX_ + width_),
          static_cast<float>(absY_ + height_)};
}

bool CView::ContainsPoint(int32_t x, int32_t y) const {
  // The right and bottom edges lie outside: a view at 10 with width 5 holds 10 to 14, so views
  // side by side never share a point.
  return absX_ <= x && x < absX_ + width_ && absY_ <= y && y < absY_ + height_;
}

bool CView::IsOnScreen() const {
  CWindowManager* wm = WindowManagerIfMade();
  if (!wm || !wm->Root()) return false;
  gfx::Rect b = GetBounds();
  return b.Intersect(wm->Root()->GetBounds());
}

CView* CView::HitTest(int32_t x, int32_t y, bool pointerOnly) {
  if (!visible_) return nullptr;
  // Without clipping, children are asked even when the point is outside this view, since they may
  // reach beyond it.
  if (!clipToBounds_ || ContainsPoint(x, y)) {
    for (CView* c = lastChild_; c; c = c->prev_) {
      CView* hit = c->HitTest(x, y, pointerOnly);
      // A child that does not accept the pointer is passed over, and the siblings behind it get
      // their chance.
      if (hit && (!pointerOnly || hit->acceptsPointer_)) return hit;
    }
  }
  // acceptsPointer_ is not looked at here. A parent filters the answer in its loop, but the view
  // the search began at can return itself without accepting the pointer.
  return ContainsPoint(x, y) ? this : nullptr;
}

CView* CView::GetClipAncestor() const {
  for (CView* p = parent_; p; p = p->parent_)
    if (p->clipToBounds_) return p;
  CWindowManager* wm = WindowManagerIfMade();
  return wm ? wm->Root() : nullptr;
}

void CView::KeepInsideClipAncestor() {
  CView* a = GetClipAncestor();
  if (!a || a == this) return;
  gfx::Rect b = GetBounds(), c = a->GetBounds();
  if (b.IsEmpty() || c.IsEmpty()) return;
  if (c.left <= b.left && b.right <= c.right && c.top <= b.top && b.bottom <= c.bottom) return;
  // One edge per axis is corrected, the left or top one first. A view from 90 to 120 in an
  // ancestor from 0 to 100 gets dx = 100 - 120 = -20 and lands at 70.
  int32_t dx = 0, dy = 0;
  if (b.left < c.left)
    dx = static_cast<int32_t>(c.left - b.left);
  else if (b.right > c.right)
    dx = static_cast<int32_t>(c.right - b.right);
  if (b.top < c.top)
    dy = static_cast<int32_t>(c.top - b.top);
  else if (b.bottom > c.bottom)
    dy = static_cast<int32_t>(c.bottom - b.bottom);
  SetX(x_ + dx);
  SetY(y_ + dy);
}

// ---------------------------------------------------------------------------
// Geometry.

void CView::InvalidateSubtreeCachesFrom(CView* v) {
  // A cached picture holds everything below its view, so a change makes the caches stale all the
  // way up to the root.
  for (; v; v = v->parent_)
    if (v->cacheSubtree_) v->subtreeCacheValid_ = 0;
}

void CView::RecomputeChildPositions(Axis axis) {
  const AxisFields& f = Fields(axis);
  for (CView* c = firstChild_; c; c = c->next_) {
    // Written before the recursion, because the child's own children may add to it. A child
    // measured from a view other than its parent takes its sum from there.
    c->*f.absolute = (c->positionReference_ ? c->positionReference_->*f.absolute : 0) + c->*f.position;
    c->RecomputeChildPositions(axis);
    if (c->invalidated_ && !c->IsCulled())
      if (CWindowManager* wm = WindowManagerIfMade()) wm->Invalidate(c);
  }
}

void CView::SetPosition(Axis axis, int32_t v) {
  const AxisFields& f = Fields(axis);
  const int32_t old = this->*f.position;
  const int32_t oldAbsolute = this->*f.absolute;
  // With a reference at 200, v = 10 gives 210. The absolute value decides what is redrawn, since
  // it can change while v stays the same, as after a new reference.
  const int32_t absolute = (positionReference_ ? positionReference_->*f.absolute : 0) + v;
  // A view that stays where it is dirties nothing (a layout pass sets
  // every child's place again, moved or not).
  const bool moves = absolute != oldAbsolute;
  // Called on both sides of the change, because the place left and the place taken both have to be
  // composed again.
  if (moves) AddDirtyArea();
  this->*f.position = v;
  this->*f.absolute = absolute;
  if (moves) AddDirtyArea();
  RecomputeChildPositions(axis);
  // Back from off the screen without its surface: it is rendered again.
  if (invalidated_ && !IsCulled())
    if (CWindowManager* wm = WindowManagerIfMade()) wm->Invalidate(this);
  // Starts at the parent: a move leaves the view's own cached picture as it was.
  InvalidateSubtreeCachesFrom(parent_);
  FireEvent(f.positionEvent);
  if (owner_) (owner_->*f.moved)();
  // Only a changed position goes up. A layout that sets its children's places comes back here, and
  // the second pass, finding the same values, ends the round. An excluded child still lets the
  // parent size itself but does not run its layout.
  if (v != old && parent_) parent_->UpdateLayout(!layoutExcluded_);
}

void CView::SetX(int32_t v) { SetPosition(Axis::kX, v); }
void CView::SetY(int32_t v) { SetPosition(Axis::kY, v); }

void CView::ApplyAnchors() {
  // In a parent 400 wide, a view of 100 is centred at (400 - 100) / 2 = 150, and with an end
  // offset of 20 it stands at 280. Start anchoring needs no parent; an unlisted mode leaves the
  // position alone.
  const int32_t pw = parent_ ? parent_->width_ : 0, ph = parent_ ? parent_->height_ : 0;
  if (anchorX_ == kAnchorStart)
    SetX(anchorOffsetX_);
  else if (anchorX_ == kAnchorCentre && parent_)
    SetX((pw - width_) / 2);
  else if (anchorX_ == kAnchorEnd && parent_)
    SetX(pw - anchorOffsetX_ - width_);
  if (anchorY_ == kAnchorStart)
    SetY(anchorOffsetY_);
  else if (anchorY_ == kAnchorCentre && parent_)
    SetY((ph - height_) / 2);
  else if (anchorY_ == kAnchorEnd && parent_)
    SetY(ph - anchorOffsetY_ - height_);
  // SetSize calls this once the new size is stored, and centred or end-anchored children depend on
  // that size.
  for (CView* c = firstChild_; c; c = c->next_) c->ApplyAnchors();
}

void CView::SetSize(Axis axis, int32_t v) {
  const AxisFields& f = Fields(axis);
  const int32_t old = this->*f.size;
  // The same size again keeps the surface and what it shows: only a
  // change redraws.
  const bool resizes = v != old;
  if (resizes) AddDirtyArea();
  this->*f.size = v;
  // The new size is stored first because the layout works from it. Both this and the parent's
  // layout run even when the size is unchanged, so an Arrange that sizes children is entered again
  // from here.
  if (layout_) layout_->Arrange(this);
  if (parent_) parent_->RequestLayout();
  if (resizes) {
    fw::Delete(surface_);  // of the old size; the next update pass makes one
    surface_ = nullptr;
    sharedContent_ = 0;
  }
  ApplyAnchors();
  if (resizes)
    if (CWindowManager* wm = GetWindowManager()) wm->Invalidate(this);
  FireEvent(f.sizeEvent);
  if (owner_) (owner_->*f.resized)();
  if (v != old && parent_) parent_->UpdateLayout(!layoutExcluded_);
  // Comes last, when anchors and layouts have settled the bounds it compares.
  if (keepInside_) KeepInsideClipAncestor();
}

void CView::SetWidth(int32_t v) { SetSize(Axis::kX, v); }
void CView::SetHeight(int32_t v) { SetSize(Axis::kY, v); }

void CView::SetRotation(int32_t degrees) {
  AddDirtyArea();
  rotation_ = degrees;
  AddDirtyArea();
  // Starts at this view and not at its parent, so its own cached subtree is dropped along with
  // those above.
  InvalidateSubtreeCachesFrom(this);
}

void CView::SetPivotX(int32_t v) {
  AddDirtyArea();
  pivotX_ = v;
  AddDirtyArea();
}

void CView::SetPivotY(int32_t v) {
  AddDirtyArea();
  pivotY_ = v;
  AddDirtyArea();
}

void CView::SetAlpha(uint8_t a) {
  alpha_ = a;
  // Once is enough: alpha changes how the area looks, not where it is.
  AddDirtyArea();
}

void CView::SetCacheSubtree(bool v) {
  cacheSubtree_ = v;
  // Cleared in both directions, so a picture kept from an earlier use of the cache is not shown
  // when it is turned on again.
  subtreeCacheValid_ = 0;
  AddDirtyArea();
}

void CView::SetHasOverhang(bool v) {
  AddDirtyArea();
  hasOverhang_ = v;
  AddDirtyArea();
  InvalidateSubtreeCachesFrom(parent_);
}

void CView::SetOverhang(int32_t v) {
  AddDirtyArea();
  overhang_ = v;
  AddDirtyArea();
  InvalidateSubtreeCachesFrom(parent_);
}

void CView::SetClipToBounds(bool v) {
  // What the subtree shows outside the view appears or goes.
  if (v != clipToBounds_ && visible_) DirtySubtree();
  clipToBounds_ = v;
  if (CWindowManager* wm = GetWindowManager()) wm->Invalidate(this);
}

void CView::SetUseColorMatrix(bool v) {
  // A matrix may colour what was left blank: render it again.
  if (v && !useColorMatrix_ && sharedContent_ == kSharedBlank) Invalidate();
  useColorMatrix_ = v;
}

void CView::SetScale(float v) {
  scale_ = v;
  if (CWindowManager* wm = GetWindowManager()) wm->Invalidate(this);
}

void CView::SetFloatDC(float v) {
  floatValue_ = v;
  if (CWindowManager* wm = GetWindowManager()) wm->Invalidate(this);
}

void CView::SetBackgroundColor(uint32_t c) {
  background_ = c;
  hasContent_ = true;
  Invalidate();
}

void CView::SetForegroundColor(uint32_t c) {
  foreground_ = c;
  hasContent_ = true;
  Invalidate();
}

void CView::SetShadow(bool v) {
  shadow_ = v;
  // The flag is raised and never lowered here, since a colour, frame or image may still need it
  // when the shadow goes.
  hasContent_ = hasContent_ || v;
  Invalidate();
}

void CView::SetDrawFrame(bool v) {
  drawFrame_ = v;
  hasContent_ = hasContent_ || v;
  Invalidate();
}

void CView::SetDrawFill(bool v) {
  drawFill_ = v;
  hasContent_ = hasContent_ || v;
  Invalidate();
}

void CView::SetAnchorX(uint32_t mode) {
  anchorX_ = mode;
  ApplyAnchors();
  Invalidate();
}

void CView::SetAnchorY(uint32_t mode) {
  anchorY_ = mode;
  ApplyAnchors();
  Invalidate();
}

void CView::DirtySubtree() {
  // Children are marked one by one because they may reach outside this view. A hidden child is
  // skipped with all that lies below it.
  AddDirtyArea();
  for (CView* c = firstChild_; c; c = c->next_)
    if (c->visible_) c->DirtySubtree();
}

void CView::SetVisible(bool v) {
  if (v != visible_) {
    // The area the subtree covered (or now covers) is composed again.
    if (visible_) DirtySubtree();
    // One of the two calls runs, before the flag falls when hiding and after it rises when
    // showing, so the area is marked while the view counts as visible.
    visible_ = v;
    if (visible_) DirtySubtree();
    Invalidate();
  }
  if (layout_) layout_->Arrange(this);
  if (parent_) parent_->RequestLayout();
}

void CView::SetShowImage(bool v) {
  showImage_ = v;
  hasContent_ = hasContent_ || v;
  Invalidate();
}

// ---------------------------------------------------------------------------
// Layout.

CLayout* CView::SetLayout(CLayout* layout) {
  // Null does not remove a layout. Like the installed layout passed again, it changes nothing and
  // runs no Arrange.
  if (!layout || layout == layout_) return layout_;
  // The view's own reference; the caller still holds its own and drops it when it is done.
  layout->AddRef();
  CLayout* old = layout_;
  layout_ = layout;
  if (old) old->Release();
  layout->Arrange(this);
  return layout_;
}

void CView::RequestLayout() {
  if (layout_) layout_->Arrange(this);
  FireEvent(kViewEventLayout);
}

void CView::UpdateLayout(bool request) {
  // The size is fitted first, so the layout then arranges children in the final space.
  AutoSizeToChildren();
  if (request) RequestLayout();
}

void CView::AutoSizeToChildren() {
  if (!autoSize_ && !autoWidth_ && !autoHeight_) return;
  int32_t right = 0, bottom = 0;
  for (CView* c = firstChild_; c; c = c->next_) {
    // Hidden children take no space. With none visible, right and bottom stay 0.
    if (!c->visible_) continue;
    if (c->x_ + c->width_ > right) right = c->x_ + c->width_;
    if (c->y_ + c->height_ > bottom) bottom = c->y_ + c->height_;
  }
  // Children that reach to 120, with extras of 4 and 6, make the width 130. The height gets no
  // such extras.
  if (right != width_ && (autoSize_ || autoWidth_)) SetWidth(autoSizeExtraA_ + autoSizeExtraB_ + right);
  if (bottom != height_ && (autoSize_ || autoHeight_)) SetHeight(bottom);
}

// ---------------------------------------------------------------------------
// Listeners.

CEventListener* CView::AddListener(CEventListener* functor, uint64_t mask) {
  if (!functor) return functor;
  // Slots emptied by RemoveListener are used again first; the table grows, say from 100 to 200,
  // when none is free.
  int32_t slot = -1;
  for (int32_t i = 0; i < listenerCapacity_ && slot < 0; ++i)
    if (!listeners_[i].functor) slot = i;
  if (slot < 0) {
    const int32_t capacity = listenerCapacity_ + kListenerGrowth;
    auto* grown = static_cast<ListenerEntry*>(fw::PoolRealloc(
        listeners_, size_t(listenerCapacity_) * sizeof(ListenerEntry), size_t(capacity) * sizeof(ListenerEntry)));
    if (!grown) return functor;  // left unregistered
    listeners_ = grown;
    slot = listenerCapacity_;
    listenerCapacity_ = capacity;
  }
  // The same functor added twice takes two slots and two references, and each RemoveListener call
  // takes off one of them.
  listeners_[slot] = {functor, mask};
  ++listenerCount_;
  functor->AddRef();
  return functor;
}

void CView::RemoveListener(CEventListener* functor) {
  for (int32_t i = 0; i < listenerCapacity_; ++i) {
    if (!functor || listeners_[i].functor != functor) continue;
    // Emptied before the release, which may delete the functor, so the table never names a deleted
    // one.
    listeners_[i] = {};
    --listenerCount_;
    functor->Release();
    return;
  }
}

void CView::FireEvent(uint64_t mask) {
  // Counting the used slots ends the walk early: with two listeners in slots 0 and 5, it stops
  // after slot 5 instead of running through the whole table.
  for (int32_t i = 0, seen = 0; i < listenerCapacity_ && seen < listenerCount_; ++i) {
    // Fetched anew at each step and not used after Signal, because a listener that adds another
    // can make the table move.
    const ListenerEntry& e = listeners_[i];
    if (!e.functor) continue;
    ++seen;
    if (e.mask & mask) e.functor->Signal();
  }
}

// ---------------------------------------------------------------------------
// Events to the owner.

void CView::SetFocus() {
  if (owner_) owner_->OnSetFocus();
}

void CView::KillFocus() {
  if (owner_) owner_->OnKillFocus();
}

bool CView::OnKey(engine::KeyAction action) { return owner_ ? owner_->OnKey(action) : false; }

void CView::OnTimer(uint32_t id) {
  if (owner_) owner_->OnTimer(id);
}

void CView::Notify(uint32_t code) {
  if (owner_) owner_->OnNotify(code);
}

void CView::NotifyTree(uint32_t code) {
  Notify(code);
  for (CView* c = firstChild_; c;) {
    c->AddRef();  // a child may leave the tree while it is told
    c->NotifyTree(code);
    // Read after the call, as the list may have changed. A child that has left this view no longer
    // leads to its old siblings, so the walk ends there.
    CView* next = c->parent_ == this ? c->next_ : nullptr;
    c->Release();
    c = next;
  }
}

void CView::NotifyOwnerAncestor(uint32_t code) {
  // Begins above this view, so its own owner is not told; the nearest ancestor with an owner gets
  // the code, and no one beyond it.
  for (CView* p = parent_; p; p = p->parent_) {
    if (!p->owner_) continue;
    p->Notify(code);
    return;
  }
}

void CView::OwnerReservedPointer(int32_t x, int32_t y, uint32_t flags, CView* view) {
  if (owner_) owner_->OnReservedPointer(x, y, flags, view);
}
uint64_t CView::OwnerReservedA() { return owner_ ? owner_->OnReservedA() : 0; }
void CView::OwnerReservedB() {
  if (owner_) owner_->OnReservedB();
}
uint64_t CView::OwnerReservedC() { return owner_ ? owner_->OnReservedC() : 0; }
void CView::OwnerReservedD() {
  if (owner_) owner_->OnReservedD();
}

// Pointer events go to the owner; without one, down, up, click elsewhere,
// enter and leave go on to the parent, the others end here.
void CView::ToOwner(ElementPointerOp elementOp, ViewPointerOp viewOp, int32_t x, int32_t y, uint32_t flags,
                    CView* view) {
  // An element that does not handle the event usually sends it to its view's parent, so it climbs
  // either way. Coordinates and view are passed on unchanged.
  if (owner_)
    (owner_->*elementOp)(x, y, flags, view);
  else if (viewOp && parent_)
    (parent_->*viewOp)(x, y, flags, view);
}

void CView::OnPointerDown(int32_t x, int32_t y, uint32_t flags, CView* view) {
  ToOwner(&CElement::OnPointerDown, &CView::OnPointerDown, x, y, flags, view);
}
void CView::OnPointerUp(int32_t x, int32_t y, uint32_t flags, CView* view) {
  ToOwner(&CElement::OnPointerUp, &CView::OnPointerUp, x, y, flags, view);
}
void CView::OnClickElsewhere(int32_t x, int32_t y, uint32_t flags, CView* view) {
  ToOwner(&CElement::OnClickElsewhere, &CView::OnClickElsewhere, x, y, flags, view);
}
void CView::OnPointerEnter(int32_t x, int32_t y, uint32_t flags, CView* view) {
  ToOwner(&CElement::OnPointerEnter, &CView::OnPointerEnter, x, y, flags, view);
}
void CView::OnPointerLeave(int32_t x, int32_t y, uint32_t flags, CView* view) {
  ToOwner(&CElement::OnPointerLeave, &CView::OnPointerLeave, x, y, flags, view);
}
void CView::OnClick(int32_t x, int32_t y, uint32_t flags, CView* view) {
  // A click ends at a view without an owner. The default OnClick of an element passes it to the
  // parent view, so it climbs as long as the views on the way have owners.
  ToOwner(&CElement::OnClick, nullptr, x, y, flags, view);
}
void CView::OnPointerButton3(int32_t x, int32_t y, uint32_t flags, CView* view) {
  ToOwner(&CElement::OnPointerButton3, nullptr, x, y, flags, view);
}
void CView::OnDrag(int32_t x, int32_t y, uint32_t flags, CView* view) {
  // The default OnDrag of an element does nothing, so an unhandled drag stops at the first view,
  // unlike a click.
  ToOwner(&CElement::OnDrag, nullptr, x, y, flags, view);
}

// ---------------------------------------------------------------------------
// Focus.

CView* CView::FindFirstFocusable(CView* from) {
  // Covers the given view and the siblings after it, each with its subtree. Hidden views are
  // skipped whole, while a disabled or unfocusable one is still searched for candidates below it.
  for (CView* v = from; v; v = v->next_) {
    if (!v->visible_) continue;
    if (v->owner_ && v->focusable_ && v->enabled_) return v;
    // The child that last had the focus is tried before the others; if that finds nothing, the
    // search starts over from the first child.
    if (v->focusChild_)
      if (CView* r = FindFirstFocusable(v->focusChild_)) return r;
    if (v->firstChild_)
      if (CView* r = FindFirstFocusable(v->firstChild_)) return r;
  }
  return nullptr;
}

CView* CView::FindLastFocusable(CView* from) {
  // The mirror of FindFirstFocusable: it goes back through the siblings and enters children from
  // the last.
  for (CView* v = from; v; v = v->prev_) {
    if (!v->visible_) continue;
    if (v->owner_ && v->focusable_ && v->enabled_) return v;
    if (v->focusChild_)
      if (CView* r = FindLastFocusable(v->focusChild_)) return r;
    if (v->lastChild_)
      if (CView* r = FindLastFocusable(v->lastChild_)) return r;
  }
  return nullptr;
}

void CView::UpdateActiveView() {
  if (!trackActive_) return;
  if (CView* old = activeView_) {
    // Cleared before the old view and its owner are told, so a call back into this view finds no
    // active view.
    activeView_ = nullptr;
    old->SetActive(false);
    if (old->owner_) old->owner_->UpdateActiveFlag();
  }
  CView* deepest = nullptr;
  // With focus links from this view to A, from A to B and from B to C, C becomes active. Without
  // any link no view does.
  for (CView* v = focusChild_; v; v = v->focusChild_) deepest = v;
  if (!deepest) return;
  activeView_ = deepest;
  deepest->SetActive(true);
  if (deepest->owner_) deepest->owner_->UpdateActiveFlag();
}

// ---------------------------------------------------------------------------
// Pictures.

void CView::SetColorMatrix(const float matrix[20]) { fw::MemCopy(colorMatrix_, matrix, sizeof colorMatrix_); }

void CView::SetImage(const EFI_GUID* guid, uint32_t id) {
  CImageCache* cache = GetImageCache();
  // Without a cache or an image the sizes become 0. Setting an image does not raise hasContent_;
  // SetShowImage does.
  image_ = cache ? cache->GetByRef(guid, id) : nullptr;
  imageWidth_ = image_ ? image_->Width() : 0;
  imageHeight_ = image_ ? image_->Height() : 0;
  Invalidate();
}

void CView::SetImageUrl(const char* url) {
  CImageCache* cache = GetImageCache();
  image_ = cache ? cache->GetByUrl(url) : nullptr;
  imageWidth_ = image_ ? image_->Width() : 0;
  imageHeight_ = image_ ? image_->Height() : 0;
  Invalidate();
}

void CView::SetImagePixels(const void* pixels, size_t size, const uint8_t key[16]) {
  CImageCache* cache = GetImageCache();
  // The cache is given the view's size as it is now, so the view should be sized before this call.
  image_ = cache ? cache->GetFromPixels(key, pixels, size, width_, height_) : nullptr;
  imageWidth_ = image_ ? image_->Width() : 0;
  imageHeight_ = image_ ? image_->Height() : 0;
  Invalidate();
}

}  // namespace gui
