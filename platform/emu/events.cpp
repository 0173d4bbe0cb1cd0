/*
 * Runs UEFI events, timers and task priority levels without real interrupts. A signal or a due
 * timer marks the event and queues its notification under its TPL; DispatchAbove then runs the
 * queues, highest level first, whenever a call signals, checks, polls or lowers the TPL. Time
 * passes through Poll, AdvanceTo, IdleOnce and WaitForIo, which deliver due timers before they
 * dispatch. Closed events wait in graveyard_ until no dispatch or delivery is running. When a boot
 * ends by unwinding, AfterUnwind has to reset the state those frames left behind.
 */
#include "platform/emu/events.h"

#include <poll.h>
#include <time.h>

#include <algorithm>

#include "platform/emu/machine.h"

namespace emu {

namespace {
constexpr uint64_t kEventMagic = 0x544E5645554D45ULL;  // "EMUEVNT"
// The timer tick: a relative timer of 0 fires at the next tick, a periodic
// timer of 0 on every tick.
constexpr uint64_t kTick = kUnitsPerMs;

// DispatchAbove looks only above the current level, which is at least TPL_APPLICATION in normal
// use, so a notification at that level would not be reached.
bool ValidNotifyTpl(EFI_TPL tpl) { return tpl > TPL_APPLICATION && tpl <= TPL_HIGH_LEVEL; }

const EFI_GUID kExitBootServicesGroup = EFI_EVENT_GROUP_EXIT_BOOT_SERVICES;
}  // namespace

EventManager::EventManager(Machine& machine) : machine_(machine) {}
EventManager::~EventManager() = default;

Event* EventManager::Lookup(EFI_EVENT event) const {
  // The handle is only a search key until it is found, so an unknown pointer is rejected without
  // being read.
  auto it = events_.find(static_cast<Event*>(event));
  if (it == events_.end() || it->second->closed) return nullptr;
  return it->second.get();
}

size_t EventManager::LiveCount() const { return events_.size(); }

EFI_STATUS EventManager::Create(uint32_t type, EFI_TPL tpl, EFI_EVENT_NOTIFY notify, void* context,
                                const EFI_GUID* group, EFI_EVENT* out) {
  if (!out) return EFI_INVALID_PARAMETER;
  const EFI_GUID* effectiveGroup = group;
  // The legacy exit-boot-services and virtual-address-change types are
  // group memberships in disguise.
  if (type == EVT_SIGNAL_EXIT_BOOT_SERVICES) {
    if (group) return EFI_INVALID_PARAMETER;
    effectiveGroup = &kExitBootServicesGroup;
    type = EVT_NOTIFY_SIGNAL;
  } else if (type == EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE) {
    if (group) return EFI_INVALID_PARAMETER;
    type = EVT_RUNTIME | EVT_NOTIFY_SIGNAL;
  }
  const uint32_t known = EVT_TIMER | EVT_RUNTIME | EVT_NOTIFY_WAIT | EVT_NOTIFY_SIGNAL;
  if (type & ~known) return EFI_INVALID_PARAMETER;
  bool wait = type & EVT_NOTIFY_WAIT, sig = type & EVT_NOTIFY_SIGNAL;
  if (wait && sig) return EFI_INVALID_PARAMETER;
  if (wait || sig) {
    if (!notify || !ValidNotifyTpl(tpl)) return EFI_INVALID_PARAMETER;
  }
  if (effectiveGroup && !sig) return EFI_INVALID_PARAMETER;
  auto e = std::make_unique<Event>();
  e->magic = kEventMagic;
  e->type = type;
  // Without a notify flag the caller's TPL and function are ignored; the null function makes Queue
  // skip the event.
  e->tpl = (wait || sig) ? tpl : 0;
  e->notify = (wait || sig) ? notify : nullptr;
  e->context = context;
  if (effectiveGroup) {
    e->inGroup = true;
    e->group = *effectiveGroup;
  }
  // events_ is ordered by pointer, so the serial is what lets groups and timers with equal
  // triggers follow creation order.
  e->serial = ++serial_;
  Event* raw = e.get();
  events_[raw] = std::move(e);
  *out = raw;
  return EFI_SUCCESS;
}

EFI_STATUS EventManager::SetTimer(EFI_EVENT event, EFI_TIMER_DELAY type, uint64_t triggerTime) {
  Event* e = Lookup(event);
  if (!e || !(e->type & EVT_TIMER)) return EFI_INVALID_PARAMETER;
  uint64_t now = machine_.clock().Now();
  switch (type) {
    case TimerCancel: e->timerArmed = false; return EFI_SUCCESS;
    case TimerRelative:
      e->timerArmed = true;
      e->period = 0;
      e->trigger = now + (triggerTime ? triggerTime : 0);
      return EFI_SUCCESS;
    case TimerPeriodic:
      e->timerArmed = true;
      // A period of 0 marks a one-shot timer, so a periodic timer of 0 needs a real period here.
      e->period = triggerTime ? triggerTime : kTick;
      e->trigger = now + e->period;
      return EFI_SUCCESS;
    default: return EFI_INVALID_PARAMETER;
  }
}

void EventManager::Queue(Event* e) {
  // The flag keeps an event in its queue at most once, which also lets Close remove it fully.
  if (e->queued || !e->notify) return;
  e->queued = true;
  pending_[e->tpl].push_back(e);
}

void EventManager::SignalOne(Event* e) {
  // Further signals are absorbed until Check or DispatchAbove clears the flag.
  if (e->signaled) return;
  e->signaled = true;
  if (e->type & EVT_NOTIFY_SIGNAL) Queue(e);
}

EFI_STATUS EventManager::Signal(EFI_EVENT event) {
  Event* e = Lookup(event);
  if (!e) return EFI_INVALID_PARAMETER;
  if (e->signaled) return EFI_SUCCESS;
  // Signalling one member signals its whole group.
  if (e->inGroup) {
    SignalGroup(e->group);
  } else {
    SignalOne(e);
  }
  // Notifications above the caller's TPL run before Signal returns; the rest stay queued until the
  // TPL drops.
  DispatchAbove(tpl_);
  return EFI_SUCCESS;
}

void EventManager::SignalGroup(const EFI_GUID& group) {
  std::vector<Event*> members;
  for (auto& [p, e] : events_)
    if (!e->closed && e->inGroup && GuidEqual(e->group, group)) members.push_back(p);
  std::sort(members.begin(), members.end(), [](Event* a, Event* b) { return a->serial < b->serial; });
  for (Event* e : members) SignalOne(e);
}

EFI_STATUS EventManager::Check(EFI_EVENT event) {
  Event* e = Lookup(event);
  if (!e) return EFI_INVALID_PARAMETER;
  if (e->type & EVT_NOTIFY_SIGNAL) return EFI_INVALID_PARAMETER;
  // Checking costs virtual time, so firmware that spins on CheckEvent still reaches its timers.
  Poll(true);
  if (!e->signaled && (e->type & EVT_NOTIFY_WAIT)) {
    // The wait notification gets a chance to signal the event.
    Queue(e);
    DispatchAbove(tpl_);
  }
  if (e->signaled) {
    // A successful check consumes the signal; the next one needs a new signal.
    e->signaled = false;
    return EFI_SUCCESS;
  }
  return EFI_NOT_READY;
}

EFI_STATUS EventManager::Close(EFI_EVENT event) {
  Event* e = Lookup(event);
  if (!e) return EFI_INVALID_PARAMETER;
  e->closed = true;
  e->timerArmed = false;
  if (e->queued) {
    auto& q = pending_[e->tpl];
    q.erase(std::remove(q.begin(), q.end(), e), q.end());
    e->queued = false;
  }
  machine_.OnEventClosed(e);
  auto it = events_.find(e);
  // A notification may close its own event, so the object is parked here rather than destroyed
  // under the running call.
  graveyard_.push_back(std::move(it->second));
  events_.erase(it);
  Purge();
  return EFI_SUCCESS;
}

void EventManager::Purge() {
  if (dispatchDepth_ == 0 && !delivering_) graveyard_.clear();
}

EFI_STATUS EventManager::Wait(UINTN count, EFI_EVENT* events, UINTN* index) {
  if (tpl_ != TPL_APPLICATION) return EFI_UNSUPPORTED;
  if (count == 0 || !events || !index) return EFI_INVALID_PARAMETER;
  for (;;) {
    for (UINTN i = 0; i < count; ++i) {
      EFI_STATUS s = Check(events[i]);
      // Events are checked in index order, so the lowest signaled one wins. An error from Check
      // also ends the wait, with its index reported.
      if (s != EFI_NOT_READY) {
        *index = i;
        return s;
      }
    }
    if (!IdleOnce()) machine_.EndBoot(EndReason::Hang, "waiting for an event that nothing can signal");
  }
}

EFI_TPL EventManager::Raise(EFI_TPL tpl) {
  EFI_TPL old = tpl_;
  if (tpl < old) {
    machine_.Fault("RaiseTPL to a lower level");
    return old;
  }
  if (tpl > TPL_HIGH_LEVEL) {
    machine_.Fault("RaiseTPL above TPL_HIGH_LEVEL");
    tpl = TPL_HIGH_LEVEL;
  }
  tpl_ = tpl;
  return old;
}

void EventManager::Restore(EFI_TPL tpl) {
  if (tpl > tpl_) {
    machine_.Fault("RestoreTPL to a higher level");
    return;
  }
  // Dispatches before lowering the level: going from 16 to 4 runs what is pending at 16 and 8,
  // each at its own TPL, and only then sets 4.
  DispatchAbove(tpl);
  tpl_ = tpl;
}

void EventManager::DispatchAbove(EFI_TPL level) {
  // Runs, highest level first, every pending notification above `level`;
  // each runs at its own TPL.
  EFI_TPL saved = tpl_;
  ++dispatchDepth_;
  for (;;) {
    int found = -1;
    // Starts again from the top after each notification, since one may have queued another at a
    // higher level.
    for (int t = TPL_HIGH_LEVEL; t > int(level); --t)
      if (!pending_[t].empty()) {
        found = t;
        break;
      }
    if (found < 0) break;
    Event* e = pending_[found].front();
    pending_[found].pop_front();
    e->queued = false;
    if (e->closed) continue;
    // Cleared before the call so the notification can signal its own event again. A wait event
    // keeps its flag, because Check reads it afterwards.
    if (e->type & EVT_NOTIFY_SIGNAL) e->signaled = false;
    tpl_ = EFI_TPL(found);
    e->notify(e, e->context);
    tpl_ = saved;
  }
  --dispatchDepth_;
  Purge();
}

void EventManager::DeliverDue(uint64_t now) {
  // A source's Fire may poll and come back here; the inner call leaves the work to the outer loop.
  if (delivering_) return;
  delivering_ = true;
  for (;;) {
    Event* next = nullptr;
    for (auto& [p, e] : events_)
      if (e->timerArmed && e->trigger <= now &&
          (!next || e->trigger < next->trigger || (e->trigger == next->trigger && e->serial < next->serial)))
        next = p;
    if (!next) break;
    if (next->period) {
      // Stays in step with the original schedule, but periods missed altogether collapse into one
      // signal. With period 10 and trigger 100, now = 105 gives 110, while now = 135 gives 145.
      next->trigger += next->period;
      if (next->trigger <= now) next->trigger = now + next->period;
    } else {
      next->timerArmed = false;
    }
    if (next->inGroup)
      SignalGroup(next->group);
    else
      SignalOne(next);
  }
  // A source may end the boot (unwinding past this frame) or add and
  // remove sources, so walk by index and allocate nothing here.
  for (bool fired = true; fired;) {
    fired = false;
    for (size_t i = 0; i < sources_.size(); ++i) {
      TimeSource* s = sources_[i];
      if (s->NextDue() <= now) {
        // Fire has to move the source's NextDue past now or remove the source, or this loop does
        // not end. The scan restarts because the list may have changed.
        s->Fire(now);
        fired = true;
        break;
      }
    }
  }
  delivering_ = false;
}

uint64_t EventManager::NextDue() const {
  uint64_t due = kNever;
  for (auto& [p, e] : events_)
    if (e->timerArmed) due = std::min(due, e->trigger);
  for (TimeSource* s : sources_) due = std::min(due, s->NextDue());
  return due;
}

void EventManager::Poll(bool quantum) {
  Clock& clock = machine_.clock();
  if (quantum && clock.IsVirtual() && tpl_ < TPL_HIGH_LEVEL) {
    // Each such poll advances virtual time by pollQuantum, so a busy loop cannot stand still in
    // time.
    AdvanceTo(clock.Now() + pollQuantum);
    return;
  }
  if (tpl_ >= TPL_HIGH_LEVEL) return;  // interrupts are off
  DeliverDue(clock.Now());
  DispatchAbove(tpl_);
}

// Moves from one due time to the next so that timers fire at their own moment: with timers at 30
// and 70 and t = 100, virtual time stops at 30, 70 and 100. At TPL_HIGH_LEVEL it goes straight to
// t and delivers nothing.
void EventManager::AdvanceTo(uint64_t t) {
  Clock& clock = machine_.clock();
  for (;;) {
    uint64_t now = clock.Now();
    if (tpl_ < TPL_HIGH_LEVEL) {
      DeliverDue(now);
      DispatchAbove(tpl_);
    }
    // Read again because a notification may itself have moved the clock.
    now = clock.Now();
    if (now >= t) return;
    uint64_t next = tpl_ < TPL_HIGH_LEVEL ? std::min(NextDue(), t) : t;
    // Something still overdue would otherwise hold the clock in place; one unit guarantees
    // progress.
    if (next <= now) next = now + 1;
    if (HostWait(next)) continue;
    if (clock.IsVirtual())
      clock.SetVirtual(next);
    else
      clock.SleepUntil(std::min(next, now + 10 * kUnitsPerMs));
  }
}

namespace {
int64_t HostNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}
}  // namespace

// Returns false, with no time passed, when there is nothing to poll; the caller then has to
// advance the clock itself.
bool EventManager::HostWait(uint64_t t) {
  if (ioWaiters_.empty()) return false;
  std::vector<pollfd> fds;
  for (IoWaiter* w : ioWaiters_) w->CollectWaits(fds);
  if (fds.empty()) return false;
  Clock& clock = machine_.clock();
  uint64_t now = clock.Now();
  // At most 100 ms of host time per wait, so the run's own limits are seen.
  uint64_t scale = clock.IsVirtual() && hostWaitScale > 1 ? hostWaitScale : 1;
  uint64_t units = t > now ? std::min<uint64_t>(t - now, 100 * kUnitsPerMs * scale) : 0;
  // With a scale of 10, a wait of 500 ms lasts at most 50 ms on the host; if I/O arrives after 20
  // ms, the virtual clock moves 200 ms.
  uint64_t host = units / scale;
  timespec ts{time_t(host / kUnitsPerSecond), long((host % kUnitsPerSecond) * 100)};
  int64_t start = HostNs();
  ppoll(fds.data(), fds.size(), &ts, nullptr);
  uint64_t waited = uint64_t(std::max<int64_t>(0, HostNs() - start) / 100) * scale;
  // (A wait shorter than the scale lasts no host time at all.)
  if (clock.IsVirtual()) clock.SetVirtual(now + (host ? std::min(waited, units) : units));
  // A waiter's Service may remove waiters: walk a copy.
  std::vector<IoWaiter*> waiters = ioWaiters_;
  for (IoWaiter* w : waiters)
    if (std::find(ioWaiters_.begin(), ioWaiters_.end(), w) != ioWaiters_.end()) w->Service();
  return true;
}

void EventManager::WaitForIo() {
  Clock& clock = machine_.clock();
  if (tpl_ >= TPL_HIGH_LEVEL) return;
  uint64_t now = clock.Now();
  uint64_t due = NextDue();
  // With no I/O to wait for, falls back to an ordinary poll, so a virtual clock still advances.
  if (!HostWait(due == kNever ? now + 100 * kUnitsPerMs : std::max(due, now + 1))) {
    Poll(true);
    return;
  }
  DeliverDue(clock.Now());
  DispatchAbove(tpl_);
}

// The pointer is not owned; a waiter must be removed before it is destroyed.
void EventManager::AddIoWaiter(IoWaiter* waiter) { ioWaiters_.push_back(waiter); }
void EventManager::RemoveIoWaiter(IoWaiter* waiter) {
  ioWaiters_.erase(std::remove(ioWaiters_.begin(), ioWaiters_.end(), waiter), ioWaiters_.end());
}

// Returns false only on a virtual clock with no timer, source or I/O left to wake it, which Wait
// treats as a hang.
bool EventManager::IdleOnce() {
  Clock& clock = machine_.clock();
  uint64_t due = NextDue();
  if (clock.IsVirtual()) {
    if (due == kNever) {
      // Outstanding device I/O can still wake the machine.
      if (!HostWait(clock.Now() + 100 * kUnitsPerMs)) return false;
      DeliverDue(clock.Now());
      DispatchAbove(tpl_);
      return true;
    }
    AdvanceTo(std::max(due, clock.Now() + 1));
    return true;
  }
  uint64_t now = clock.Now();
  AdvanceTo(std::min(due, now + 10 * kUnitsPerMs));
  return true;
}

// Unwinding skips the lines that clear delivering_ and lower dispatchDepth_. Left set, they would
// stop all later timer delivery and keep closed events from being freed.
void EventManager::AfterUnwind() {
  delivering_ = false;
  dispatchDepth_ = 0;
  tpl_ = TPL_APPLICATION;
  Purge();
}

// Not owned either: DeliverDue and NextDue call through this pointer until it is removed.
void EventManager::AddTimeSource(TimeSource* source) { sources_.push_back(source); }
void EventManager::RemoveTimeSource(TimeSource* source) {
  sources_.erase(std::remove(sources_.begin(), sources_.end(), source), sources_.end());
}

}  // namespace emu
