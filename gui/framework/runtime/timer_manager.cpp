/*
 * Counts down two fixed tables on each Tick, calls the target of an entry that reaches 0 and
 * reloads it, so a timer repeats until it is cancelled. A timer's name is its table index, with
 * bit 31 set for the callback table, and a cancelled entry can be given out again under the same
 * name. Entries hold raw pointers, so a target must cancel its timers before it is destroyed.
 */
#include "gui/framework/runtime/timer_manager.h"

#include "base/pool.h"

namespace gui {

namespace {
CTimerManager* gTimers;
}

CTimerManager* GetTimerManager() {
  if (gTimers) return gTimers;
  gTimers = new (fw::kPool) CTimerManager();
  if (!gTimers) return nullptr;
  CApplication* app = GetApplication();
  uint32_t slot = app ? app->AddPeriodicCallback(gTimers, kTimerTickMs) : kNoSlot;
  gTimers->periodicIndex_ = slot == kNoSlot ? -1 : static_cast<int32_t>(slot);
  return gTimers;
}

CTimerManager* TimerManagerIfMade() { return gTimers; }

uint32_t CTimerManager::AddViewTimer(TimerTarget* view, uint32_t ticks, uint32_t id) {
  if (!view) return kNoTimer;
  for (uint32_t i = 0; i < kTimerSlots; ++i) {
    if (view_[i].active) continue;
    view_[i] = {1, view, ticks, ticks, id};
    return i;
  }
  return kNoTimer;
}

uint32_t CTimerManager::AddCallbackTimer(TickTarget* object, uint32_t ticks) {
  if (!object) return kNoTimer;
  for (uint32_t i = 0; i < kTimerSlots; ++i) {
    if (callback_[i].active) continue;
    callback_[i] = {1, object, ticks, ticks};
    return kCallbackTimerBit | i;
  }
  return kNoTimer;
}

void CTimerManager::SetViewTimerTarget(uint32_t timer, TimerTarget* view) {
  if (timer < kTimerSlots && view_[timer].active && view) view_[timer].view = view;
}

void CTimerManager::CancelTimer(uint32_t timer) {
  if (timer == kNoTimer) return;
  // 0x80000003 becomes entry 3 of the callback table, plain 3 the same entry of the view table.
  uint32_t index = timer & ~kCallbackTimerBit;
  if (index >= kTimerSlots) return;
  if (timer & kCallbackTimerBit)
    callback_[index] = {};
  else
    view_[index] = {};
}

void CTimerManager::CancelTimersOf(TimerTarget* view) {
  for (ViewTimer& t : view_)
    if (t.view == view) t = {};
}

void CTimerManager::CancelTimersOf(TickTarget* object) {
  for (CallbackTimer& t : callback_)
    if (t.object == object) t = {};
}

void CTimerManager::Tick() {
  // A timer added by a callback is already counted in this Tick when its entry lies ahead, so it
  // can fire one tick early; with ticks 1 it fires in this same pass.
  for (ViewTimer& t : view_) {
    if (!t.active || --t.remaining != 0) continue;
    TimerTarget* view = t.view;
    view->OnTimer(t.id);
    // The call may have cancelled the timer (or filled the entry anew).
    if (t.active && t.view == view) t.remaining = t.reload;
  }
  for (CallbackTimer& t : callback_) {
    if (!t.active || --t.remaining != 0) continue;
    TickTarget* object = t.object;
    object->Tick();
    if (t.active && t.object == object) t.remaining = t.reload;
  }
}

}  // namespace gui
