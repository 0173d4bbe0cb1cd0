// CKeyRouter: the keyboard focus.
//
// Controls register their views as focusable, in tab order (registration
// order). The router keeps one registration current (focused), moves the
// focus on request, and delivers every key action the application
// broadcasts: to the focused view (or, when that view forwards its keys,
// to the view registered after it), then up the focused view's ancestors
// until one handles it; without a focused view, to the window manager's
// default key view (the page shown).
//
// Registrations are the router's (pool records); a view that goes loses
// its registration (and the focus, without a KillFocus it could not
// take). The list operations take any number of views and change nothing
// unless the views stand where they must.
#pragma once

#include <stdint.h>

#include "engine/core/key_map.h"
#include "gui/framework/runtime/application.h"
#include "gui/framework/views/view_watcher.h"

namespace gui {

class CView;

// QueryFocus directions.
enum : uint8_t {
  kFocusPrevious = 1,      // nearest enabled registration before the current one
  kFocusNext = 2,          // nearest enabled registration after it
  kFocusFirst = 3,         // the first registration, enabled or not
  kFocusLast = 4,          // the last, enabled or not
  kFocusLastEnabled = 5,   // the last enabled registration
  kFocusFirstEnabled = 6,  // the first enabled registration
  kFocusCurrent = 7,
};

class CKeyRouter : public KeyListener, public ViewWatcher {
 public:
  struct Registration {
    uint8_t enabled;
    CView* view;
    Registration* next;
    Registration* prev;
  };

  // Registers itself as a key listener of the application.
  CKeyRouter();
  ~CKeyRouter() override;

  bool OnKey(engine::KeyAction action) override;
  // A registered view only changes its enabled flag; a null view is not
  // registered.
  void AddFocusable(CView* view, bool enabled) override;
  void FocusFirst() override;
  // Relinks the views' registrations, which must be one unbroken run, in
  // the given order where the run stood.
  void ReorderFocusables(CView* const* views, uint32_t n);
  // New enabled registrations for the views, directly after `view`'s (a
  // view registered elsewhere moves).
  void InsertFocusablesAfter(CView* view, CView* const* views, uint32_t n);
  // Frees the registrations of the views, which must be the n that
  // directly follow `view`'s, in order.
  void RemoveFocusableRange(CView* view, CView* const* views, uint32_t n);
  // Drops every registration; the focused view loses the focus unless the
  // application is quitting.
  void Clear() override;
  void EnsureFocus();
  // A registered, enabled view takes the focus (the focused one loses it
  // first, even when it is the same view).
  void SetFocus(CView* view) override;
  void DropFocus(CView* view);
  // Writes the view found in the direction to `out`; leaves it otherwise.
  void QueryFocus(uint8_t direction, CView** out) const;

  CView* FocusedView() const { return current_ ? current_->view : nullptr; }
  const Registration* First() const { return first_; }
  int32_t KeyListenerIndex() const { return keyListenerIndex_; }

  void OnViewGone(CView* view) override;

 private:
  Registration* Find(const CView* view) const;
  void Free(Registration* r);
  void Unlink(Registration* r);

  Registration* first_ = nullptr;
  Registration* last_ = nullptr;
  Registration* current_ = nullptr;
  int32_t keyListenerIndex_ = -1;
};

}  // namespace gui
