/*
 * Provides the easing curves and the animation object that stands between the manager and its
 * client. The object is the listener of its own timing block, so the manager's reports reach it
 * first and go on to the client with clientId and eased progress.
 */
#include "gui/framework/runtime/animation.h"

#include "gui/framework/runtime/animation_manager.h"
#include "gui/framework/runtime/clock.h"

namespace gui {

double EaseLinear(const AnimationTiming* timing) { return timing->progress; }

double EaseOutQuad(const AnimationTiming* timing) {
  double t = timing->progress;
  // Fast at first, then slowing: t = 0.5 gives 0.75.
  return (t - 2) * -t;
}

double EaseInCubic(const AnimationTiming* timing) {
  double t = timing->progress;
  return t * t * t;
}

CAnimation::CAnimation() : timing{} {
  timing.listener = this;
  for (uint32_t& k : timing.keyframes) k = kNoKeyframe;
  timing.slot = -1;
}

CAnimation::~CAnimation() {
  if (CAnimationManager* m = AnimationManagerIfMade()) m->Remove(&timing);
}

void CAnimation::OnStart(AnimationTiming*) {
  if (client) client->Started(clientId);
}

void CAnimation::OnFinish(AnimationTiming*) {
  if (client) client->Finished(clientId);
}

void CAnimation::OnProgress(AnimationTiming* t) {
  if (client) client->Step(clientId, easing ? easing(t) : t->progress);
}

void CAnimation::Stop() {
  timing.running = 0;
  if (timing.listener) timing.listener->OnStop(&timing);
}

void CAnimation::Pause() {
  if (!timing.running) return;
  timing.running = 0;
  if (!timing.pausedAt) timing.pausedAt = NowMilliseconds();
}

void CAnimation::Resume() {
  // Without a slot there is no run to continue; StartAnimation has to place the block first.
  if (timing.running || timing.slot < 0) return;
  if (timing.pausedAt) {
    // Shifting the start hides the pause: started at 1000, paused at 1400, resumed at 2000, the
    // start becomes 1600 and 400 ms still count as elapsed.
    timing.start += NowMilliseconds() - timing.pausedAt;
    timing.pausedAt = 0;
  }
  timing.running = 1;
  if (CAnimationManager* m = AnimationManagerIfMade()) m->RequestTick();
}

}  // namespace gui
