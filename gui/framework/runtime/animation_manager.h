// CAnimationManager: advances every running animation once a loop pass.
//
// It is the application's handler of event 3 (animation) and keeps that
// event requested for the next pass while an animation runs; 400 slots
// hold the timing blocks of started animations (animation.h). A block
// leaves its slot when its animation ends or is destroyed; a paused one
// keeps it.
#pragma once

#include <stdint.h>

#include "gui/framework/runtime/animation.h"
#include "gui/framework/runtime/application.h"

namespace gui {

inline constexpr int kAnimationSlots = 400;

class CAnimationManager : public AppEventTarget {
 public:
  // The tick (the type is not examined).
  void OnAppEvent(uint32_t type, uint32_t argument) override;

  // The block's own slot, else the first empty one; -1 when none is free.
  int32_t Place(AnimationTiming* timing);
  void Remove(AnimationTiming* timing);
  // Asks the next loop pass for a tick.
  void RequestTick();

  AnimationTiming* slot(int i) const { return slots_[i]; }
  bool IsActive() const { return active_ != 0; }
  uint32_t handlerIndex() const { return handlerIndex_; }

 private:
  friend CAnimationManager* GetAnimationManager();
  friend void StartAnimation(AnimationTiming* timing);
  void Advance(int i, AnimationTiming* t, uint64_t now);

  uint8_t active_ = 0;
  uint32_t handlerIndex_ = kNoSlot;
  AnimationTiming* slots_[kAnimationSlots] = {};
  // The block being advanced, and whether it was started again meanwhile
  // (a listener that restarts its animation from its finish).
  AnimationTiming* advancing_ = nullptr;
  bool restarted_ = false;
};

// The manager, made on first call and registered for application event 3.
CAnimationManager* GetAnimationManager();
CAnimationManager* AnimationManagerIfMade();

}  // namespace gui
