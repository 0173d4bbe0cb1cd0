// Animations: a timing block the animation manager advances once a loop
// pass, and CAnimation, the animation object controls embed.
//
// StartAnimation stamps the start time, marks the block running, tells
// its listener and puts the block in a slot of the manager (its own when
// it has one). Each pass the manager reports progress (0.0-1.0, eased by
// the animation) until duration has passed after delay, then progress at
// the end and "finished"; the block then starts again (repeat, or
// auto-reverse with the direction turned) or stops and leaves its slot.
// An animation whose running flag is cleared pauses in its slot and
// continues where it stood when the flag is set again (Pause, Resume).
//
// A block that finds no free slot, and a duration of 0, finish at once:
// nothing waits for an end that never comes. A reversed run ends at 0.0.
// Destroying an animation empties its slot.
#pragma once

#include <stdint.h>

namespace gui {

struct AnimationTiming;
inline constexpr int kAnimationKeyframes = 5;
inline constexpr uint32_t kNoKeyframe = 0xFFFFFFFF;

// What the manager reports to (for a CAnimation: the animation itself).
class AnimationListener {
 public:
  virtual ~AnimationListener() = default;
  virtual void OnStart(AnimationTiming* timing) {}
  virtual void OnStop(AnimationTiming* timing) {}
  virtual void OnFinish(AnimationTiming* timing) {}
  virtual void OnRepeat(AnimationTiming* timing) {}
  virtual void OnProgress(AnimationTiming* timing) {}
  virtual void OnKeyframe(AnimationTiming* timing, int index) {}
};

struct AnimationTiming {
  uint64_t start;     // ms; moved forward by the length of a pause
  uint64_t now;       // ms of the manager's last tick
  uint64_t pausedAt;  // ms at which the manager first saw it paused; 0: not paused
  uint32_t duration;  // ms
  uint32_t repeat;    // non-zero: start again at the end
  uint32_t delay;     // ms before progress begins
  uint32_t reverse;   // non-zero: progress runs from 1 to 0
  uint8_t autoReverse;
  uint8_t running;
  double progress;  // linear, 0.0-1.0
  AnimationListener* listener;
  uint32_t keyframes[kAnimationKeyframes];  // ms after start; kNoKeyframe: none
  int32_t slot;                             // the manager's slot, -1: none
};

// Easings: the eased value of a block's progress t.
using EasingFunction = double (*)(const AnimationTiming* timing);
double EaseLinear(const AnimationTiming* timing);   // t
double EaseOutQuad(const AnimationTiming* timing);  // t(2 - t)
double EaseInCubic(const AnimationTiming* timing);  // t^3

// Implemented by the owners of animations.
class CAnimationClient {
 public:
  virtual ~CAnimationClient() = default;
  virtual void Started(uint32_t id) {}
  virtual void Finished(uint32_t id) {}
  virtual void Step(uint32_t id, double eased) {}
};

class CAnimation : public AnimationListener {
 public:
  CAnimation();
  // Empties the manager's slot.
  ~CAnimation() override;
  CAnimation(const CAnimation&) = delete;
  CAnimation& operator=(const CAnimation&) = delete;

  void OnStart(AnimationTiming* timing) override;
  void OnFinish(AnimationTiming* timing) override;
  void OnProgress(AnimationTiming* timing) override;

  // Clears running (the fling stops where it is) and reports it.
  void Stop();
  // Pauses (the manager keeps the slot and the time) and resumes.
  void Pause();
  void Resume();
  bool IsRunning() const { return timing.running != 0; }

  AnimationTiming timing;
  EasingFunction easing = EaseLinear;
  CAnimationClient* client = nullptr;
  uint32_t clientId = 0;
};

// Starts (or restarts from 0) the animation of a block.
void StartAnimation(AnimationTiming* timing);
inline void StartAnimation(CAnimation* animation) { StartAnimation(&animation->timing); }

}  // namespace gui
