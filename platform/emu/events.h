// Events, timers and task priority levels of the emulated boot services.
//
// Timers are delivered at "interrupt points": the polling services
// (CheckEvent, WaitForEvent, Stall, key and pointer reads, the
// time-stamp counter) call Poll(), which signals every timer that is due
// and runs every pending notification whose TPL is above the caller's.
// While the clock is virtual, Stall and idle waits move time forward from
// one due timer to the next, so periodic timers fire as often, and in the
// same order, as they would on a board.
#pragma once

#include <poll.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/emu/clock.h"
#include "uefi/uefi.h"

namespace emu {

class Machine;

// Anything that wants to act at an emulated time (scripted input, the
// run's timeout, the watchdog).
class TimeSource {
 public:
  virtual ~TimeSource() = default;
  virtual uint64_t NextDue() const = 0;  // kNever when nothing is due
  virtual void Fire(uint64_t now) = 0;
};

// Host I/O the emulated devices wait on (the network's sockets). While a
// waiter has an operation outstanding, idle waits block on its
// descriptors in host time, up to the next due timer, and the virtual
// clock moves by the host time waited; without one, idle waits jump.
class IoWaiter {
 public:
  virtual ~IoWaiter() = default;
  // Appends the descriptors of outstanding operations (none: nothing to
  // wait for).
  virtual void CollectWaits(std::vector<pollfd>& fds) = 0;
  // Completes what the host has ready (never blocks).
  virtual void Service() = 0;
};

struct Event {
  uint64_t magic;
  uint32_t type;
  EFI_TPL tpl;
  EFI_EVENT_NOTIFY notify;
  void* context;
  bool inGroup = false;
  EFI_GUID group{};
  bool signaled = false;
  bool queued = false;
  bool closed = false;
  bool timerArmed = false;
  uint64_t trigger = 0;
  uint64_t period = 0;
  uint64_t serial = 0;
};

class EventManager {
 public:
  explicit EventManager(Machine& machine);
  ~EventManager();

  EFI_STATUS Create(uint32_t type, EFI_TPL tpl, EFI_EVENT_NOTIFY notify, void* context, const EFI_GUID* group,
                    EFI_EVENT* out);
  EFI_STATUS SetTimer(EFI_EVENT event, EFI_TIMER_DELAY type, uint64_t triggerTime);
  EFI_STATUS Signal(EFI_EVENT event);
  EFI_STATUS Check(EFI_EVENT event);
  EFI_STATUS Close(EFI_EVENT event);
  EFI_STATUS Wait(UINTN count, EFI_EVENT* events, UINTN* index);
  // Signals every event of a group (as signalling one member does).
  void SignalGroup(const EFI_GUID& group);

  EFI_TPL Raise(EFI_TPL tpl);
  void Restore(EFI_TPL tpl);
  EFI_TPL Current() const { return tpl_; }

  // An interrupt point: advance virtual time by the polling quantum (when
  // `quantum` is set), deliver what is due, dispatch.
  void Poll(bool quantum = false);
  // Moves time to t (virtual) or waits until t (real), delivering every
  // timer and time source due on the way in order.
  void AdvanceTo(uint64_t t);
  // Idles until the next due item; false when nothing at all is due
  // (a virtual machine with no timers and no input would wait forever).
  bool IdleOnce();
  uint64_t NextDue() const;

  // One wait for the emulated device I/O or the next due timer, whichever
  // comes first (what a driver's Poll does while an operation is
  // outstanding); without outstanding I/O, an interrupt point.
  void WaitForIo();
  void AddIoWaiter(IoWaiter* waiter);
  void RemoveIoWaiter(IoWaiter* waiter);

  void AddTimeSource(TimeSource* source);
  void RemoveTimeSource(TimeSource* source);

  // After a boot ended by unwinding out of a notification or a timer
  // delivery: back to a quiet state at TPL_APPLICATION.
  void AfterUnwind();

  Event* Lookup(EFI_EVENT event) const;
  size_t LiveCount() const;
  uint64_t pollQuantum = 10 * kUnitsPerUs;
  // While waiting on device I/O in host time, the virtual clock moves this
  // many times faster than the host's (tests of long network timeouts
  // against real peers); 1 by default.
  uint32_t hostWaitScale = 1;

 private:
  void Queue(Event* e);
  void DispatchAbove(EFI_TPL level);
  void DeliverDue(uint64_t now);
  void SignalOne(Event* e);
  void Purge();

  Machine& machine_;
  EFI_TPL tpl_ = TPL_APPLICATION;
  std::unordered_map<Event*, std::unique_ptr<Event>> events_;
  std::vector<std::unique_ptr<Event>> graveyard_;
  std::deque<Event*> pending_[TPL_HIGH_LEVEL + 1];
  std::vector<TimeSource*> sources_;
  std::vector<IoWaiter*> ioWaiters_;
  // Waits on the host for outstanding I/O until `t` at most; false when
  // there is none. Services what became ready.
  bool HostWait(uint64_t t);
  int dispatchDepth_ = 0;
  bool delivering_ = false;
  uint64_t serial_ = 0;
};

}  // namespace emu
