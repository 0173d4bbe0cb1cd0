// CPointerRouter: the application's pointer events as view events.
//
// It hit-tests the event root's tree (the screen's content root while
// setup runs), tracks the view under the pointer (enter and leave), the
// pressed view (it gets the drag and the release, even off its bounds)
// and decides clicks: a left release is a click on the pressed view when
// no move came between press and release and it lies within 20 pixels of
// the press on both axes. The release also tells the focused view that
// the user clicked elsewhere, and a click moves the focus to the clicked
// view when another view had it.
//
// The router is pointer listener 0 of the application, made once with the
// key router (key listener 0). It names views without holding them: a
// view that goes is forgotten (pressed, hovered, event roots), and a view
// that goes during one of its own events gets no further call. A right
// press ends with its release.
#pragma once

#include <stdint.h>

#include "base/array.h"
#include "gui/framework/input/key_router.h"
#include "gui/framework/runtime/application.h"
#include "gui/framework/views/view_watcher.h"

namespace gui {

class CView;

inline constexpr int32_t kClickSlop = 20;

class CPointerRouter : public PointerListener, public ViewWatcher {
 public:
  CPointerRouter();
  ~CPointerRouter() override;

  void Move(int32_t x, int32_t y, uint32_t flags) override;
  void LeftDown(int32_t x, int32_t y, uint32_t flags) override;
  void LeftUp(int32_t x, int32_t y, uint32_t flags) override;
  void RightDown(int32_t x, int32_t y, uint32_t flags) override;
  void RightUp(int32_t x, int32_t y, uint32_t flags) override;
  void ThirdButton(int32_t x, int32_t y, uint32_t flags) override;
  // A release at (0, 0) against a press point of (100, 100): the pressed
  // view gets its up, and no click.
  void CancelPress() override;
  void ResetHover() override { hovered_ = nullptr; }
  void OnViewGone(CView* view) override;

  // The current event root goes on the stack and `root` takes its place.
  void PushEventRoot(CView* root);
  CView* EventRoot() const { return eventRoot_; }
  const fw::Array<CView*>& EventRootStack() const { return stack_; }
  CView* PressedView() const { return pressed_; }
  CView* HoveredView() const { return hovered_; }
  int32_t PressX() const { return pressX_; }
  int32_t PressY() const { return pressY_; }
  int32_t PointerListenerIndex() const { return pointerListenerIndex_; }
  CKeyRouter* KeyRouter() const { return keyRouter_; }

 private:
  CView* Hit(int32_t x, int32_t y);

  fw::Array<CView*> stack_;
  CView* eventRoot_ = nullptr;
  CView* pressed_ = nullptr;
  bool pressedByRight_ = false;
  int32_t pointerListenerIndex_ = -1;
  CView* hovered_ = nullptr;
  int32_t pressX_ = -1, pressY_ = -1;
  CKeyRouter* keyRouter_ = nullptr;
};

// The router, made on first call (with the key router), registered with
// the application.
CPointerRouter* GetPointerRouter();
CPointerRouter* PointerRouterIfMade();
// The key router of the pointer router.
CKeyRouter* GetKeyRouter();

}  // namespace gui
