// CTimerManager: countdown timers on a 100 ms tick, without UEFI events.
//
// The manager is a periodic callback of the application (period 100 ms);
// each tick counts down two tables of 64 timers: view timers, which call a
// target's OnTimer(id) (views are the targets), and callback timers, which
// call an object's Tick(). A view timer is named by its entry index
// (0-63), a callback timer by 0x80000000 + its entry index; 0xFFFFFFFF is
// none. A timer runs until it is cancelled by its name; a target that
// goes away cancels its timers (CancelTimersOf), so no entry ever calls a
// freed object.
#pragma once

#include <stdint.h>

#include "gui/framework/runtime/application.h"

namespace gui {

inline constexpr uint32_t kTimerSlots = 64;
inline constexpr uint32_t kCallbackTimerBit = 0x80000000;
inline constexpr uint32_t kNoTimer = 0xFFFFFFFF;
inline constexpr int32_t kTimerTickMs = 100;

class TimerTarget {
 public:
  virtual ~TimerTarget() = default;
  virtual void OnTimer(uint32_t id) = 0;
};

class CTimerManager : public TickTarget {
 public:
  struct ViewTimer {
    uint8_t active;
    TimerTarget* view;
    uint32_t reload;  // ticks
    uint32_t remaining;
    uint32_t id;  // passed to OnTimer
  };
  struct CallbackTimer {
    uint8_t active;
    TickTarget* object;
    uint32_t reload;
    uint32_t remaining;
  };

  // kNoTimer when all 64 are in use (or the object is null).
  uint32_t AddViewTimer(TimerTarget* view, uint32_t ticks, uint32_t id);
  uint32_t AddCallbackTimer(TickTarget* object, uint32_t ticks);
  // Points an active view timer at another target (the page timer follows
  // the page shown).
  void SetViewTimerTarget(uint32_t timer, TimerTarget* view);
  // By name: bit 31 a callback timer, else a view timer; others ignored.
  void CancelTimer(uint32_t timer);
  // Every view timer of the target and every callback timer of the object.
  void CancelTimersOf(TimerTarget* view);
  void CancelTimersOf(TickTarget* object);

  // One 100 ms tick: view timers, then callback timers, each in order.
  void Tick() override;

  const ViewTimer& viewTimer(uint32_t i) const { return view_[i]; }
  const CallbackTimer& callbackTimer(uint32_t i) const { return callback_[i]; }
  int32_t periodicIndex() const { return periodicIndex_; }

 private:
  friend CTimerManager* GetTimerManager();
  ViewTimer view_[kTimerSlots] = {};
  CallbackTimer callback_[kTimerSlots] = {};
  int32_t periodicIndex_ = -1;
};

// The manager, made on first call and registered as a periodic callback
// of 100 ms (periodicIndex -1 when the table was full: it then never
// ticks).
CTimerManager* GetTimerManager();
// The manager when it exists, without making it.
CTimerManager* TimerManagerIfMade();

}  // namespace gui
