// Events, timers and TPLs: the UEFI semantics the engine relies on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_machine.h"

namespace {

// Checks how the emulated boot services order event notifications, fire timers and end a waiting
// boot. Most tests create events through Make with Record as the notification, then compare the
// names Record appended with the order expected after signals, TPL changes or stalls. Record
// reaches the vector through gTrace, which SetUp must point at the fixture's own trace before an
// event is signalled. Tests without a notification judge by status codes, the emulated clock or
// the reason Run returns.
std::vector<std::string>* gTrace;

// Passed to the event as a raw context pointer, so a probe must live as long as its event can
// still be signalled. bs is needed only when signalFromInside is set.
struct Probe {
  const char* name;
  EFI_BOOT_SERVICES* bs = nullptr;
  EFI_EVENT signalFromInside = nullptr;
};

// The name is stored before the nested signal, so an outer notification precedes the one it
// triggers in the trace.
VOID EFIAPI Record(EFI_EVENT, VOID* context) {
  auto* p = static_cast<Probe*>(context);
  gTrace->push_back(p->name);
  if (p->signalFromInside) p->bs->SignalEvent(p->signalFromInside);
}

class EventsTest : public fwtest::MachineTest {
 protected:
  void SetUp() override { gTrace = &trace; }
  // EXPECT is used because gtest's ASSERT macros need a void function; if creation fails the
  // caller may get a null event.
  EFI_EVENT Make(uint32_t type, EFI_TPL tpl, Probe* probe) {
    EFI_EVENT e = nullptr;
    EXPECT_EQ(m.bs()->CreateEvent(type, tpl, Record, probe, &e), EFI_SUCCESS);
    return e;
  }
  std::vector<std::string> trace;
};

TEST_F(EventsTest, NotificationsRunAtOnceBelowTheirTplAndInTplOrderWhenItDrops) {
  Probe cb{"callback"}, nt{"notify"};
  EFI_EVENT a = Make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &cb);
  EFI_EVENT b = Make(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, &nt);

  // At TPL_APPLICATION the notification runs inside SignalEvent.
  m.bs()->SignalEvent(a);
  EXPECT_EQ(trace, (std::vector<std::string>{"callback"}));
  trace.clear();

  // Raised: both wait, then run highest TPL first; a second signal while
  // pending does not queue the notification twice.
  EFI_TPL old = m.bs()->RaiseTPL(TPL_HIGH_LEVEL);
  EXPECT_EQ(old, TPL_APPLICATION);
  m.bs()->SignalEvent(a);
  m.bs()->SignalEvent(b);
  m.bs()->SignalEvent(a);
  EXPECT_TRUE(trace.empty());
  m.bs()->RestoreTPL(old);
  EXPECT_EQ(trace, (std::vector<std::string>{"notify", "callback"}));
  trace.clear();

  // At TPL_CALLBACK a NOTIFY event still runs at once, a CALLBACK one waits.
  old = m.bs()->RaiseTPL(TPL_CALLBACK);
  // A notification runs at once only if its TPL is strictly above the current one, so equal levels
  // leave this one pending.
  m.bs()->SignalEvent(a);
  m.bs()->SignalEvent(b);
  EXPECT_EQ(trace, (std::vector<std::string>{"notify"}));
  m.bs()->RestoreTPL(old);
  EXPECT_EQ(trace, (std::vector<std::string>{"notify", "callback"}));
}

TEST_F(EventsTest, ANotificationThatSignalsAHigherEventIsInterruptedByIt) {
  Probe nt{"notify"};
  EFI_EVENT high = Make(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, &nt);
  Probe cb{"callback", m.bs(), high};
  EFI_EVENT low = Make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &cb);
  m.bs()->SignalEvent(low);
  // The first notification runs at TPL_CALLBACK, so the TPL_NOTIFY event it signals runs nested
  // inside it, before SignalEvent returns.
  EXPECT_EQ(trace, (std::vector<std::string>{"callback", "notify"}));
}

TEST_F(EventsTest, CreateEventRejectsInvalidCombinations) {
  EFI_EVENT e;
  // Rows in turn: both notify kinds at once, a TPL not above application level, a TPL beyond the
  // highest, a notify type without a function, and a type with only bit 0x400 set.
  struct Case {
    uint32_t type;
    EFI_TPL tpl;
    bool notify;
  } bad[] = {
      {EVT_NOTIFY_SIGNAL | EVT_NOTIFY_WAIT, TPL_CALLBACK, true},
      {EVT_NOTIFY_SIGNAL, TPL_APPLICATION, true},
      {EVT_NOTIFY_SIGNAL, TPL_HIGH_LEVEL + 1, true},
      {EVT_NOTIFY_WAIT, TPL_CALLBACK, false},
      {0x00000400, TPL_CALLBACK, true},
  };
  for (auto& c : bad)
    EXPECT_EQ(m.bs()->CreateEvent(c.type, c.tpl, c.notify ? Record : nullptr, nullptr, &e), EFI_INVALID_PARAMETER)
        << std::hex << c.type;
  // Without a notify type the TPL has no use, so 0 is accepted here.
  EXPECT_EQ(m.bs()->CreateEvent(EVT_TIMER, 0, nullptr, nullptr, &e), EFI_SUCCESS);
  EXPECT_EQ(m.bs()->SignalEvent(e), EFI_SUCCESS);
  EXPECT_EQ(m.bs()->CheckEvent(e), EFI_SUCCESS);
  // The successful check before this one cleared the signalled state.
  EXPECT_EQ(m.bs()->CheckEvent(e), EFI_NOT_READY);
  EXPECT_EQ(m.bs()->CloseEvent(e), EFI_SUCCESS);
  EXPECT_EQ(m.bs()->CheckEvent(e), EFI_INVALID_PARAMETER);
}

TEST_F(EventsTest, EventGroupsSignalEveryMember) {
  static const EFI_GUID group = {0x1234, 0x5678, 0x9ABC, {1, 2, 3, 4, 5, 6, 7, 8}};
  Probe a{"a"}, b{"b"};
  EFI_EVENT ea, eb;
  ASSERT_EQ(m.bs()->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Record, &a, &group, &ea), EFI_SUCCESS);
  ASSERT_EQ(m.bs()->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Record, &b, &group, &eb), EFI_SUCCESS);
  // Only eb is signalled, yet both members run, the one created first leading.
  m.bs()->SignalEvent(eb);
  EXPECT_EQ(trace, (std::vector<std::string>{"a", "b"}));
}

TEST_F(EventsTest, PeriodicTimerFiresOncePerPeriodDuringAStall) {
  Probe tick{"tick"};
  EFI_EVENT t = Make(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &tick);
  uint64_t start = m->clock().Now();
  ASSERT_EQ(m.bs()->SetTimer(t, TimerPeriodic, 100 * emu::kUnitsPerMs), EFI_SUCCESS);
  m.bs()->Stall(1'000'000);  // 1 s
  // Expiries fall at 100, 200 and so on up to 1000 ms, so the tenth lands exactly on the end of
  // the stall.
  EXPECT_EQ(trace.size(), 10u);
  EXPECT_EQ(m->clock().Now() - start, 1000 * emu::kUnitsPerMs);
  // Cancelled: no more.
  m.bs()->SetTimer(t, TimerCancel, 0);
  m.bs()->Stall(1'000'000);
  EXPECT_EQ(trace.size(), 10u);
}

TEST_F(EventsTest, TimerAtRaisedTplWaitsForRestore) {
  Probe tick{"tick"};
  EFI_EVENT t = Make(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &tick);
  m.bs()->SetTimer(t, TimerRelative, 10 * emu::kUnitsPerMs);
  EFI_TPL old = m.bs()->RaiseTPL(TPL_CALLBACK);
  // 50 ms passes the 10 ms expiry, but the TPL equals the event's own, so the notification stays
  // pending.
  m.bs()->Stall(50'000);
  EXPECT_TRUE(trace.empty());
  m.bs()->RestoreTPL(old);
  EXPECT_EQ(trace.size(), 1u);
}

TEST_F(EventsTest, TimersFireWhileCodePollsCheckEvent) {
  EFI_EVENT t;
  ASSERT_EQ(m.bs()->CreateEvent(EVT_TIMER, 0, nullptr, nullptr, &t), EFI_SUCCESS);
  m.bs()->SetTimer(t, TimerRelative, 5 * emu::kUnitsPerMs);
  // The loop never stalls, so it ends only if time passes while polling; the bound turns a clock
  // that stands still into a failure.
  int polls = 0;
  while (m.bs()->CheckEvent(t) == EFI_NOT_READY) ASSERT_LT(++polls, 100000);
  EXPECT_GT(polls, 0);
  EXPECT_GE(m->clock().Now(), 5 * emu::kUnitsPerMs);
}

TEST_F(EventsTest, WaitForEventTakesTheFirstSignalledEventAndIsRefusedAboveApplication) {
  EFI_EVENT slow, fast;
  m.bs()->CreateEvent(EVT_TIMER, 0, nullptr, nullptr, &slow);
  m.bs()->CreateEvent(EVT_TIMER, 0, nullptr, nullptr, &fast);
  // Timer units are 100 ns: slow is due after 1 s, fast after 50 ms. Fast sits second in the
  // array, so index 1 shows that expiry decides, not position.
  m.bs()->SetTimer(slow, TimerRelative, 10'000'000);
  m.bs()->SetTimer(fast, TimerRelative, 500'000);
  EFI_EVENT both[] = {slow, fast};
  UINTN index = 99;
  ASSERT_EQ(m.bs()->WaitForEvent(2, both, &index), EFI_SUCCESS);
  EXPECT_EQ(index, 1u);
  EXPECT_GE(m->clock().Now(), 500'000u);
  EXPECT_LT(m->clock().Now(), 10'000'000u);

  EFI_TPL old = m.bs()->RaiseTPL(TPL_CALLBACK);
  EXPECT_EQ(m.bs()->WaitForEvent(2, both, &index), EFI_UNSUPPORTED);
  m.bs()->RestoreTPL(old);

  Probe p{"p"};
  EFI_EVENT notify = Make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &p);
  EXPECT_EQ(m.bs()->WaitForEvent(1, &notify, &index), EFI_INVALID_PARAMETER);
}

TEST_F(EventsTest, WaitingForWhatNothingCanSignalEndsTheBootAsAHang) {
  // The timer is never armed and nothing else signals the event, so the wait cannot end by itself.
  EFI_EVENT never;
  m.bs()->CreateEvent(EVT_TIMER, 0, nullptr, nullptr, &never);
  UINTN index;
  EXPECT_EQ(m.Run([&] { m.bs()->WaitForEvent(1, &never, &index); }), emu::EndReason::Hang);
}

TEST(EventsDeadline, TheRunTimeoutEndsAWaitingBoot) {
  fwtest::TestMachine m([](emu::MachineConfig& c) { c.deadline = 10 * emu::kUnitsPerSecond; });
  // The stall asks for an hour against a deadline of 10 s; the clock must stop exactly at the
  // deadline.
  EXPECT_EQ(m.Run([&] { m.bs()->Stall(3'600'000'000ULL); }), emu::EndReason::Timeout);
  EXPECT_EQ(m->clock().Now(), 10 * emu::kUnitsPerSecond);
}

}  // namespace
