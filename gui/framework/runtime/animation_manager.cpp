/*
 * Runs started timing blocks from a fixed slot table, driven by the application's animation event.
 * StartAnimation places a block and requests a tick; OnAppEvent advances each occupied slot and
 * requests another tick while one is still running. Listeners are called in the middle of this, so
 * the slot entry, not the block pointer, tells whether a block may still be read.
 */
#include "gui/framework/runtime/animation_manager.h"

#include "base/pool.h"
#include "gui/framework/runtime/clock.h"

namespace gui {

namespace {

CAnimationManager* gAnimations;

// The end of a run that cannot go on: progress at the end, then finished.
void FinishAtOnce(AnimationTiming* t) {
  t->running = 0;
  t->progress = t->reverse ? 0.0 : 1.0;
  if (t->listener) {
    t->listener->OnProgress(t);
    t->listener->OnFinish(t);
  }
}

}  // namespace

CAnimationManager* GetAnimationManager() {
  if (gAnimations) return gAnimations;
  gAnimations = new (fw::kPool) CAnimationManager();
  if (!gAnimations) return nullptr;
  if (CApplication* app = GetApplication())
    gAnimations->handlerIndex_ = app->AddEventHandler(gAnimations, kAppEventAnimation, 0);
  return gAnimations;
}

CAnimationManager* AnimationManagerIfMade() { return gAnimations; }

int32_t CAnimationManager::Place(AnimationTiming* timing) {
  // A block that already has a slot keeps it, so a restart cannot put it in the table twice.
  for (int i = 0; i < kAnimationSlots; ++i)
    if (slots_[i] == timing) return i;
  for (int i = 0; i < kAnimationSlots; ++i) {
    if (slots_[i]) continue;
    slots_[i] = timing;
    return i;
  }
  return -1;
}

void CAnimationManager::Remove(AnimationTiming* timing) {
  // The slot must still name this block, or a stale index would evict another animation.
  if (timing->slot >= 0 && timing->slot < kAnimationSlots && slots_[timing->slot] == timing)
    slots_[timing->slot] = nullptr;
  timing->slot = -1;
  if (advancing_ == timing) advancing_ = nullptr;
}

void CAnimationManager::RequestTick() {
  if (CApplication* app = GetApplication()) app->animationRequested = 1;
  active_ = 1;
}

void StartAnimation(AnimationTiming* t) {
  CAnimationManager* m = GetAnimationManager();
  t->start = NowMilliseconds();
  t->pausedAt = 0;
  t->running = 1;
  // Tells the Advance call further up the stack that a new run has begun, so it does not end or
  // repeat that run.
  if (m && m->advancing_ == t) m->restarted_ = true;
  if (t->listener) t->listener->OnStart(t);
  t->slot = m ? m->Place(t) : -1;
  if (t->slot < 0) {
    FinishAtOnce(t);
    return;
  }
  m->RequestTick();
}

// One block's tick. Every listener call may stop, restart or destroy the
// animation: after each the slot is checked again.
void CAnimationManager::Advance(int i, AnimationTiming* t, uint64_t now) {
  t->now = now;
  if (!t->running) {
    // Stamps the pause for a block whose running flag was cleared directly, without Pause.
    if (!t->pausedAt) t->pausedAt = now;
    return;
  }
  if (t->pausedAt) {
    t->start += now - t->pausedAt;
    t->pausedAt = 0;
  }
  const uint32_t elapsed = static_cast<uint32_t>(now - t->start);
  advancing_ = t;
  restarted_ = false;
  for (int k = 0; k < kAnimationKeyframes; ++k) {
    if (t->keyframes[k] == kNoKeyframe || t->keyframes[k] > elapsed) continue;
    // Each keyframe is reported once and then erased; a repeated run does not report it again
    // unless it is set anew.
    t->keyframes[k] = kNoKeyframe;
    if (t->listener) t->listener->OnKeyframe(t, k);
    if (slots_[i] != t) return;
  }
  // Added in 64 bits, so a large delay plus duration cannot wrap.
  const uint64_t end = uint64_t(t->delay) + t->duration;
  if (elapsed < end) {
    if (elapsed < t->delay) return;  // no progress before the delay is over
    // With delay 100, duration 400 and 200 ms elapsed, p is 0.25, or 0.75 when reversed. A
    // duration of 0 never gets here, because the end then equals the delay.
    double p = double(elapsed - t->delay) / double(t->duration);
    if (p > 1.0) p = 1.0;
    t->progress = t->reverse ? 1.0 - p : p;
    if (t->listener) t->listener->OnProgress(t);
    return;
  }
  t->progress = t->reverse ? 0.0 : 1.0;
  if (t->listener) t->listener->OnProgress(t);
  if (slots_[i] != t) return;
  if (t->listener) t->listener->OnFinish(t);
  // The slot is compared first because the finish handler may have destroyed the block. A
  // restarted block keeps its slot; one stopped by the handler gives it up.
  if (slots_[i] != t || restarted_ || !t->running) {
    if (slots_[i] == t && !t->running) Remove(t);
    return;
  }
  // Takes precedence over repeat, and alternates direction until something stops the block.
  if (t->autoReverse) {
    t->reverse = !t->reverse;
    t->start = NowMilliseconds();
    if (t->listener) t->listener->OnRepeat(t);
  } else if (t->repeat) {
    t->start = NowMilliseconds();
  } else {
    t->running = 0;
    Remove(t);
  }
}

void CAnimationManager::OnAppEvent(uint32_t, uint32_t) {
  const uint64_t now = NowMilliseconds();
  bool anyRunning = false;
  for (int i = 0; i < kAnimationSlots; ++i) {
    AnimationTiming* t = slots_[i];
    if (!t) continue;
    Advance(i, t, now);
    if (slots_[i] == t && t->running) anyRunning = true;
  }
  advancing_ = nullptr;
  if (anyRunning)
    RequestTick();
  else
    active_ = 0;
}

}  // namespace gui
