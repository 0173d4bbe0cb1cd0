// CPageContainer (node type 2001): a whole screen page or one panel of
// one. Its children keep their own coordinates (no layout) and live in the
// container's own view. It
//  - moves the focus among its children on the navigation notifications a
//    focused descendant posts, as its navigation mode (property 353) says:
//    1 (the default), 0, 3-6 sibling rows (0, 3, 4, 5 wrap; 3-6 filter
//    Up/Down), 2 and 8 and above a horizontal panel, 7 passes everything
//    on;
//  - moves the focus on its own keys (arrows and Tab through the key
//    router's registrations, Home, End) and hands every other key to its
//    owner: the activate callback gets the key as a key event
//    (kEventKeyFlag with its KeyAction code) and a pointer to a
//    handled byte (starting at 0) whose value is the key's result;
//  - slides in from the right, or fades out when the owner sets
//    fadeOut first, in 400 ms (ease-in cubic); GuiRefreshAllowed is 0
//    while it runs;
//  - sends event 23 (null value) every tick of its period (property 354,
//    x 100 ms) and on a view timer.
// Property 405 clips the view and the inner view to their bounds.
//
// One callback timer at most: a new period replaces the previous timer,
// and the destructor frees it.
#pragma once

#include <stdint.h>

#include "gui/framework/runtime/animation.h"
#include "gui/framework/runtime/application.h"
#include "gui/framework/widgets/control_base.h"

namespace gui {

inline constexpr char kPageContainerClass[] = "CPageContainer";

inline constexpr uint32_t kPropNavigationMode = 353;
inline constexpr uint32_t kPropTickPeriod = 354;
inline constexpr uint32_t kPropClipChildren = 405;

inline constexpr uint32_t kPageSlideMs = 400;
// Posted to the owner ancestors: a page redraws its subtree.
inline constexpr uint32_t kNotifyRedrawPage = 0x10009;

class CPageContainer : public CControlBase {
 public:
  explicit CPageContainer(CView* parent);
  ~CPageContainer() override;

  bool OnKey(engine::KeyAction action) override;
  void OnTimer(uint32_t id) override;
  void OnNotify(uint32_t code) override;
  void ApplyProperties(const PropertyListEntry* list) override;
  CView* GetContentView() override { return GetView(); }

  // Slides the page in from the right to its resting position (the first
  // slide records it), or fades it out when fadeOut is set.
  void StartSlideIn();
  // Brings a running slide or fade to its end state at once.
  void OnSlideFinished(uint32_t id);
  void OnSlideStep(uint32_t id, double eased);
  // The timer client's tick: event 23.
  void OnTick();

  // CAnimationClient: the slide (id 0) and the base's scroll.
  void Finished(uint32_t id) override;
  void Step(uint32_t id, double eased) override;

  bool SlideRunning() const { return slide.IsRunning(); }
  uint32_t TimerId() const { return timerId; }

  int32_t slideFromX = 0, slideFromY = 0;
  int32_t slideToX = 0, slideToY = 0;
  int32_t finalX = 0, finalY = 0;
  int32_t targetX = -1, targetY = -1;
  CAnimation slide;
  int32_t navigationMode = 1;
  uint32_t timerId = 0;  // 0: none
  uint8_t fadeOut = 0;

 protected:
  // The view of the nearest ancestor with an owner element (or null).
  CView* EnclosingView() const;
  // The shared part of a focus entry: the focus child and FocusedView
  // recorded, 0x10001 passed on.
  void RecordFocusEntry();
  void SetTickPeriod(uint32_t ticks);

 private:
  struct TimerClient : TickTarget {
    CPageContainer* owner = nullptr;
    void Tick() override { owner->OnTick(); }
  };
  TimerClient timerClient_;
  bool offeringEnd_ = false;
  bool slideHoldsRefresh_ = false;
  bool SiblingNavigation(uint32_t code, bool wrap, bool swallowAtEnd);
  bool PanelNavigation(uint32_t code);
};

}  // namespace gui
