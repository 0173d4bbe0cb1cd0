// The timer manager: a view timer fires at its exact times through the
// main loop, a callback timer catches up after a stall with the rest
// carried, names and full tables, cancelling (also from the timer's own
// call), and a view that goes takes its timers with it.
#include "gui/framework/runtime/timer_manager.h"
#include "support/gui_screen.h"

namespace {

using guitest::GuiTest;

class Ticks : public gui::TickTarget {
 public:
  void Tick() override {
    ++count;
    if (then) then();
  }
  int count = 0;
  std::function<void()> then;
};

TEST_F(GuiTest, AViewTimerFiresAtItsExactTimes) {
  Start();
  Screen();
  std::vector<std::string> log;
  auto* probe = new guitest::Probe("A", &log, Content(), 0, 0, 10, 10);
  gui::CTimerManager* timers = gui::GetTimerManager();
  const uint64_t t0 = Now();
  ASSERT_GE(timers->periodicIndex(), 0);
  uint32_t id = timers->AddViewTimer(probe->GetView(), 3, 7);
  EXPECT_EQ(id, 0u);
  RunUntil(t0 + 650, 900);
  EXPECT_EQ(log, (std::vector<std::string>{"A timer 7 at " + std::to_string(t0 + 300),
                                           "A timer 7 at " + std::to_string(t0 + 600)}));
}

TEST_F(GuiTest, ACallbackTimerCatchesUpAfterAStallAndCarriesTheRest) {
  Start();
  gui::CTimerManager* timers = gui::GetTimerManager();
  Ticks five;
  EXPECT_EQ(timers->AddCallbackTimer(&five, 5), 0x80000000u);
  m.bs()->Stall(1'200'000);  // twelve ticks at once
  App()->RunPeriodicCallbacks();
  EXPECT_EQ(five.count, 2);
  EXPECT_EQ(timers->callbackTimer(0).remaining, 3u);
  m.bs()->Stall(299'000);
  App()->RunPeriodicCallbacks();
  EXPECT_EQ(five.count, 2);
  m.bs()->Stall(1'000);
  App()->RunPeriodicCallbacks();
  EXPECT_EQ(five.count, 3);
}

TEST_F(GuiTest, TimersAreNamedCancelledAndGoWithTheirView) {
  Start();
  Screen();
  gui::CTimerManager* timers = gui::GetTimerManager();
  Ticks t;
  std::vector<uint32_t> ids;
  for (int i = 0; i < 64; ++i) ids.push_back(timers->AddCallbackTimer(&t, 1));
  EXPECT_EQ(ids[63], 0x8000003Fu);
  EXPECT_EQ(timers->AddCallbackTimer(&t, 1), gui::kNoTimer);
  timers->CancelTimer(ids[10]);
  EXPECT_EQ(timers->AddCallbackTimer(&t, 2), ids[10]);
  timers->CancelTimersOf(static_cast<gui::TickTarget*>(&t));
  m.bs()->Stall(100'000);
  App()->RunPeriodicCallbacks();
  EXPECT_EQ(t.count, 0);

  // Cancelled from its own call: it does not come back.
  t.then = [&] { timers->CancelTimer(0x80000000u); };
  ASSERT_EQ(timers->AddCallbackTimer(&t, 1), 0x80000000u);
  m.bs()->Stall(300'000);
  App()->RunPeriodicCallbacks();
  EXPECT_EQ(t.count, 1);
  EXPECT_FALSE(timers->callbackTimer(0).active);

  // A view that goes cancels its timers; a moved timer follows its view.
  std::vector<std::string> log;
  auto* a = new guitest::Probe("A", &log, Content(), 0, 0, 10, 10);
  auto* b = new guitest::Probe("B", &log, Content(), 0, 0, 10, 10);
  uint32_t va = timers->AddViewTimer(a->GetView(), 1, 1);
  uint32_t vb = timers->AddViewTimer(b->GetView(), 1, 2);
  timers->SetViewTimerTarget(vb, a->GetView());
  Content()->RemoveChild(b->GetView());
  EXPECT_TRUE(timers->viewTimer(vb).active);
  Content()->RemoveChild(a->GetView());
  EXPECT_FALSE(timers->viewTimer(va).active);
  EXPECT_FALSE(timers->viewTimer(vb).active);
  m.bs()->Stall(200'000);
  App()->RunPeriodicCallbacks();
  EXPECT_EQ(log, (std::vector<std::string>{"B gone", "A gone"}));
}

}  // namespace
