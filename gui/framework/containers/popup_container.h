// CPopupContainer (node type 2010): the frame of the GUI's modal dialogs
// and pop-up panels. A page container (keys, the tick timer of property
// 354 reporting event 23, the owner's keys) with
//  - a slide of its own, 400 ms: the front end fills start, target and
//    final positions and starts it (StartSlide); each step places the view
//    between start and target, the end at the final position;
//  - focus that wraps around inside the popup: the move-back notifications
//    (0x9006, 0x9008) from the first focusable child go to the last, the
//    move-on ones (0x9007, 0x9009, 0x900D) from the last to the first, so
//    the arrows never leave it. A popup with nothing focusable leaves the
//    focus where it is.
#pragma once

#include <stdint.h>

#include "gui/framework/containers/page_container.h"
#include "gui/framework/runtime/animation.h"

namespace gui {

inline constexpr char kPopupContainerClass[] = "CPopupContainer";
inline constexpr uint32_t kNodeTypePopup = 2010;
inline constexpr uint32_t kPopupSlideMs = 400;
// The client id of the popup's slide (the page's slide is 0, the base's
// scroll kScrollAnimationId).
inline constexpr uint32_t kPopupSlideId = 0x5C1;

class CPopupContainer : public CPageContainer {
 public:
  explicit CPopupContainer(CView* parent);

  void OnNotify(uint32_t code) override;
  void Step(uint32_t id, double eased) override;
  void Finished(uint32_t id) override;

  // Starts the slide from (startX, startY) towards (targetX, targetY).
  void StartSlide();
  void OnSlideStep(double t);
  void OnSlideEnd();
  bool Sliding() const { return sliding != 0; }

  int32_t startX = 0, startY = 0;
  int32_t slideTargetX = 0, slideTargetY = 0;
  int32_t endX = 0, endY = 0;
  CAnimation popupSlide;
  uint8_t sliding = 0;
};

}  // namespace gui
