/*
 * Keeps the focusable views in a doubly linked list whose order is the focus order, one record per
 * view, with current_ at the focused record or null. The router owns the records, not the views;
 * watching views lets it drop the record of one that goes. OnKey sends a key to the focused view
 * and then up its parents until one handles it. View handlers can change the list or end views, so
 * state is settled before they are called and looked up again or guarded afterwards.
 */
#include "gui/framework/input/key_router.h"

#include "base/pool.h"
#include "gui/framework/views/view.h"
#include "gui/framework/views/view_watcher.h"
#include "gui/framework/views/window_manager.h"

namespace gui {

CKeyRouter::CKeyRouter() {
  StartWatchingViews();
  if (CApplication* app = GetApplication()) {
    uint32_t slot = app->AddKeyListener(this);
    keyListenerIndex_ = slot == kNoSlot ? -1 : static_cast<int32_t>(slot);
  }
}

CKeyRouter::~CKeyRouter() {
  if (CApplication* app = ApplicationIfMade()) app->RemoveKeyListener(this);
  while (first_) Free(first_);
}

CKeyRouter::Registration* CKeyRouter::Find(const CView* view) const {
  if (!view) return nullptr;
  for (Registration* r = first_; r; r = r->next)
    if (r->view == view) return r;
  return nullptr;
}

void CKeyRouter::Unlink(Registration* r) {
  if (r->prev)
    r->prev->next = r->next;
  else
    first_ = r->next;
  if (r->next)
    r->next->prev = r->prev;
  else
    last_ = r->prev;
  r->next = r->prev = nullptr;
}

// Clears current_ without calling KillFocus, so a view that is going away is not called;
// afterwards nothing has the focus.
void CKeyRouter::Free(Registration* r) {
  if (current_ == r) current_ = nullptr;
  Unlink(r);
  fw::PoolFree(r);
}

void CKeyRouter::OnViewGone(CView* view) {
  if (Registration* r = Find(view)) Free(r);
}

// Adding a view again changes only its enabled flag and keeps its place. Disabling the focused
// view leaves the focus on it until EnsureFocus or another focus change.
void CKeyRouter::AddFocusable(CView* view, bool enabled) {
  if (!view) return;
  if (Registration* r = Find(view)) {
    r->enabled = enabled;
    return;
  }
  auto* r = static_cast<Registration*>(fw::PoolAllocZero(sizeof(Registration)));
  if (!r) return;
  r->enabled = enabled;
  r->view = view;
  r->prev = last_;
  if (last_)
    last_->next = r;
  else
    first_ = r;
  last_ = r;
}

void CKeyRouter::FocusFirst() {
  for (Registration* r = first_; r; r = r->next) {
    if (!r->enabled) continue;
    SetFocus(r->view);
    return;
  }
}

void CKeyRouter::EnsureFocus() {
  if (current_ && current_->enabled) return;
  FocusFirst();
}

void CKeyRouter::SetFocus(CView* view) {
  Registration* r = Find(view);
  if (!r || !r->enabled) return;
  if (current_) {
    CView* old = current_->view;
    // Cleared before the call, so the handler finds no focused view and a DropFocus from it does
    // nothing. Setting the focus to the view that already has it also passes here: it gets
    // KillFocus, then SetFocus.
    current_ = nullptr;
    old->KillFocus();
    // The handler may have changed the registrations, or ended the view.
    r = Find(view);
    if (!r || !r->enabled) return;
  }
  current_ = r;
  view->SetFocus();
}

void CKeyRouter::DropFocus(CView* view) {
  if (!current_ || current_->view != view) return;
  current_ = nullptr;
  view->KillFocus();
}

void CKeyRouter::Clear() {
  Registration* list = first_;
  CView* focused = current_ ? current_->view : nullptr;
  // The list is detached before KillFocus runs. Views the handler adds start a new list that the
  // loop below doesn't free, and a view that goes meanwhile isn't found, so its record isn't freed
  // twice.
  first_ = last_ = current_ = nullptr;
  CApplication* app = ApplicationIfMade();
  if (focused && !(app && app->quit)) focused->KillFocus();
  while (list) {
    Registration* next = list->next;
    fw::PoolFree(list);
    list = next;
  }
}

// Nothing wraps round, and *out is left alone when no view is found, so the caller must set it
// beforehand. With A focused, B disabled and C enabled, next gives C and previous gives nothing.
// kFocusFirst and kFocusLast take the list's ends even when disabled.
void CKeyRouter::QueryFocus(uint8_t direction, CView** out) const {
  const Registration* found = nullptr;
  switch (direction) {
    case kFocusPrevious:
      for (const Registration* r = current_ ? current_->prev : nullptr; r && !found; r = r->prev)
        if (r->enabled) found = r;
      break;
    case kFocusNext:
      for (const Registration* r = current_ ? current_->next : nullptr; r && !found; r = r->next)
        if (r->enabled) found = r;
      break;
    case kFocusFirst: found = first_; break;
    case kFocusLast: found = last_; break;
    case kFocusLastEnabled:
      for (const Registration* r = last_; r && !found; r = r->prev)
        if (r->enabled) found = r;
      break;
    case kFocusFirstEnabled:
      for (const Registration* r = first_; r && !found; r = r->next)
        if (r->enabled) found = r;
      break;
    case kFocusCurrent: found = current_; break;
    default: break;
  }
  if (found && out) *out = found->view;
}

// Puts the views after `view` in the given order and enables them, moving those already listed: A
// D B with {B, C} after A becomes A B C D. A moved record keeps the focus, as current_ points to
// the record itself. Out of memory, the views placed so far stay.
void CKeyRouter::InsertFocusablesAfter(CView* view, CView* const* views, uint32_t n) {
  Registration* at = Find(view);
  if (!at || !views) return;
  for (uint32_t i = 0; i < n; ++i) {
    CView* v = views[i];
    if (!v || v == view) continue;
    Registration* r = Find(v);
    if (r) {
      // A view repeated directly is already in place; unlinking it would lose the insertion point.
      if (r == at) continue;
      Unlink(r);
    } else {
      r = static_cast<Registration*>(fw::PoolAllocZero(sizeof(Registration)));
      if (!r) return;
      r->view = v;
    }
    r->enabled = 1;
    r->prev = at;
    r->next = at->next;
    if (at->next)
      at->next->prev = r;
    else
      last_ = r;
    at->next = r;
    at = r;
  }
}

void CKeyRouter::RemoveFocusableRange(CView* view, CView* const* views, uint32_t n) {
  Registration* at = Find(view);
  if (!at || !views || n == 0) return;
  // The run must stand right after `view`, in the given order.
  Registration* r = at->next;
  for (uint32_t i = 0; i < n; ++i, r = r->next)
    if (!r || r->view != views[i]) return;
  // The whole run was checked first, so a mismatch removes nothing. Free relinks the list, which
  // brings the next record of the run to at->next.
  for (uint32_t i = 0; i < n; ++i) Free(at->next);
}

// Rearranges a run of neighbouring records, or changes nothing: A B C D with {C, B} becomes A C B
// D, while {B, D} is refused because C stands between them.
void CKeyRouter::ReorderFocusables(CView* const* views, uint32_t n) {
  if (!views || n < 2) return;
  fw::PoolPtr<Registration*> regs(static_cast<Registration**>(fw::PoolAlloc(sizeof(Registration*) * n)));
  if (!regs) return;
  for (uint32_t i = 0; i < n; ++i) {
    regs[i] = Find(views[i]);
    if (!regs[i]) return;
    for (uint32_t j = 0; j < i; ++j)
      if (regs[j] == regs[i]) return;  // a view named twice
  }
  // The run's start is the one member whose predecessor is none of them;
  // the n records must then follow it without a gap.
  auto member = [&](const Registration* r) {
    for (uint32_t i = 0; i < n; ++i)
      if (regs[i] == r) return true;
    return false;
  };
  Registration* start = nullptr;
  for (uint32_t i = 0; i < n && !start; ++i)
    if (!member(regs[i]->prev)) start = regs[i];
  Registration* end = start;
  for (uint32_t i = 1; i < n; ++i) {
    end = end ? end->next : nullptr;
    if (!end || !member(end)) return;
  }
  // Both neighbours are read before the links are rewritten, since the rewriting overwrites
  // start->prev and end->next.
  Registration* before = start->prev;
  Registration* after = end->next;
  for (uint32_t i = 0; i < n; ++i) {
    regs[i]->prev = i ? regs[i - 1] : before;
    regs[i]->next = i + 1 < n ? regs[i + 1] : after;
  }
  if (before)
    before->next = regs[0];
  else
    first_ = regs[0];
  if (after)
    after->prev = regs[n - 1];
  else
    last_ = regs[n - 1];
}

bool CKeyRouter::OnKey(engine::KeyAction action) {
  if (!current_) {
    CWindowManager* wm = WindowManagerIfMade();
    // With no focus the default view may act on the key, but the result is false either way.
    if (CView* v = wm ? wm->DefaultKeyView() : nullptr) v->OnKey(action);
    return false;
  }
  ViewGuard focused(current_->view);
  CView* target = focused.Get();
  // A forwarding view passes the key to the next record's view, enabled or not, and keeps it when
  // it is last. An unhandled key still climbs from the focused view's parent, not the receiver's.
  if (target->GetKeyForwarding()) target = current_->next ? current_->next->view : target;
  bool handled = target->OnKey(action);
  // The key goes up from the focused view's parent, as long as the views
  // it goes through stay.
  ViewGuard asked(focused.Get() ? focused.Get()->GetParent() : nullptr);
  while (!handled && asked.Get()) {
    handled = asked.Get()->OnKey(action);
    asked.Set(asked.Get() ? asked.Get()->GetParent() : nullptr);
  }
  return handled;
}

}  // namespace gui
