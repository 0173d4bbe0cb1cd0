/*
 * Starts and ends pointer listening and view watching as a pair; EndGesture also runs from the
 * destructor, so it must tolerate a gesture that never began.
 */
#include "gui/framework/gestures/pointer_gesture.h"

namespace gui {

void CPointerGesture::OnViewGone(CView* view) {
  if (view != target) return;
  target = nullptr;
  EndGesture();
}

void CPointerGesture::BeginGesture() {
  CApplication* app = GetApplication();
  uint32_t s = app ? app->AddPointerListener(this) : kNoSlot;
  // With no slot the gesture still counts as pressed.
  slot = s == kNoSlot ? -1 : static_cast<int32_t>(s);
  pressed = 1;
  StartWatchingViews();
}

void CPointerGesture::EndGesture() {
  if (CApplication* app = ApplicationIfMade()) app->RemovePointerListener(this);
  slot = -1;
  pressed = 0;
  StopWatchingViews();
}

}  // namespace gui
