// Animations: progress each tick and one end at the exact time, the slot
// given back; auto-reverse and repeat; a pause moves the start on; a
// reversed run ends at 0.0; a restart keeps its slot; a full table, a
// duration of 0 and a delay; an animation that goes (also from its own
// finish) leaves no slot behind; keyframes; and through the main loop, a
// view that ends where its animation takes it.
#include "gui/framework/runtime/animation_manager.h"
#include "support/gui_screen.h"

namespace {

using guitest::GuiTest;

// A client that writes down what it is told (values to three places).
class Client : public gui::CAnimationClient {
 public:
  void Started(uint32_t id) override { log.push_back("start"); }
  void Finished(uint32_t id) override {
    log.push_back("finish");
    if (onFinish) onFinish();
  }
  void Step(uint32_t id, double v) override {
    char b[32];
    std::snprintf(b, sizeof b, "%.3f", v);
    log.push_back(b);
  }
  std::vector<std::string> log;
  std::function<void()> onFinish;
};

class Recording : public gui::CAnimation {
 public:
  void OnRepeat(gui::AnimationTiming*) override { client->Step(99, -1); }
  void OnKeyframe(gui::AnimationTiming*, int k) override { client->Step(100 + k, k); }
};

class AnimationTest : public GuiTest {
 protected:
  void SetUp() override { Start(); }
  // The manager's tick after `ms` milliseconds.
  void TickAfter(uint64_t ms) {
    m.bs()->Stall(ms * 1000);
    gui::GetAnimationManager()->OnAppEvent(gui::kAppEventAnimation, 0);
  }
  gui::CAnimationManager* Manager() { return gui::GetAnimationManager(); }
  Client client;
};

TEST_F(AnimationTest, ProgressEachTickAndOneEndThatGivesTheSlotBack) {
  gui::CAnimation a;
  a.client = &client;
  a.timing.duration = 400;
  gui::StartAnimation(&a);
  EXPECT_EQ(a.timing.slot, 0);
  EXPECT_EQ(Manager()->slot(0), &a.timing);
  EXPECT_TRUE(App()->animationRequested);
  TickAfter(100);
  TickAfter(200);
  EXPECT_TRUE(Manager()->IsActive());
  TickAfter(100);
  EXPECT_EQ(client.log, (std::vector<std::string>{"start", "0.250", "0.750", "1.000", "finish"}));
  EXPECT_FALSE(Manager()->IsActive());
  EXPECT_FALSE(a.IsRunning());
  EXPECT_EQ(a.timing.slot, -1);
  EXPECT_EQ(Manager()->slot(0), nullptr);
  TickAfter(100);
  EXPECT_EQ(client.log.size(), 5u);
}

TEST_F(AnimationTest, AutoReverseTurnsAtEachEndAndRepeatStartsAgain) {
  Recording a;
  a.client = &client;
  a.timing.duration = 400;
  a.timing.autoReverse = 1;
  gui::StartAnimation(&a);
  TickAfter(200);
  TickAfter(200);  // the end: 1.0, finished, turned
  TickAfter(100);
  TickAfter(300);  // the reversed end: 0.0
  EXPECT_EQ(client.log, (std::vector<std::string>{"start", "0.500", "1.000", "finish", "-1.000", "0.750", "0.000",
                                                  "finish", "-1.000"}));
  EXPECT_TRUE(a.IsRunning());
  client.log.clear();
  a.timing.autoReverse = 0;
  a.timing.reverse = 0;
  a.timing.repeat = 1;
  gui::StartAnimation(&a);
  TickAfter(400);
  TickAfter(100);
  EXPECT_EQ(client.log, (std::vector<std::string>{"start", "1.000", "finish", "0.250"}));
}

TEST_F(AnimationTest, APauseMovesTheStartOnAndAReversedRunEndsAtZero) {
  gui::CAnimation a;
  a.client = &client;
  a.timing.duration = 400;
  a.timing.reverse = 1;
  gui::StartAnimation(&a);
  TickAfter(100);
  a.Pause();
  TickAfter(1000);  // paused: no progress, the slot kept
  EXPECT_EQ(a.timing.slot, 0);
  a.Resume();
  EXPECT_TRUE(App()->animationRequested);
  TickAfter(200);
  TickAfter(100);
  EXPECT_EQ(client.log, (std::vector<std::string>{"start", "0.750", "0.250", "0.000", "finish"}));
  // The owner clearing the flag pauses it as well, from the first tick
  // that sees it (the loop ticks every pass while others run).
  client.log.clear();
  gui::StartAnimation(&a);
  TickAfter(100);
  a.timing.running = 0;
  TickAfter(0);
  TickAfter(500);
  a.timing.running = 1;
  TickAfter(0);
  TickAfter(100);
  EXPECT_EQ(client.log, (std::vector<std::string>{"start", "0.750", "0.750", "0.500"}));
}

TEST_F(AnimationTest, ARestartKeepsItsSlotAndStartsFromZero) {
  gui::CAnimation other, a;
  other.timing.duration = a.timing.duration = 400;
  a.client = &client;
  gui::StartAnimation(&other);
  gui::StartAnimation(&a);
  TickAfter(300);
  EXPECT_EQ(a.timing.slot, 1);
  gui::StartAnimation(&a);
  EXPECT_EQ(a.timing.slot, 1);
  TickAfter(100);
  EXPECT_EQ(client.log, (std::vector<std::string>{"start", "0.750", "start", "0.250"}));
  // A restart from the client's own finish goes on running.
  client.onFinish = [&] { gui::StartAnimation(&a); };
  TickAfter(300);
  EXPECT_TRUE(a.IsRunning());
  EXPECT_EQ(a.timing.slot, 1);
}

TEST_F(AnimationTest, AFullTableZeroDurationAndDelayFinishRatherThanHang) {
  std::vector<std::unique_ptr<gui::CAnimation>> many;
  for (int i = 0; i < gui::kAnimationSlots; ++i) {
    many.push_back(std::make_unique<gui::CAnimation>());
    many.back()->timing.duration = 1000;
    gui::StartAnimation(many.back().get());
  }
  gui::CAnimation late;
  late.client = &client;
  late.timing.duration = 1000;
  gui::StartAnimation(&late);
  EXPECT_EQ(late.timing.slot, -1);
  EXPECT_EQ(client.log, (std::vector<std::string>{"start", "1.000", "finish"}));
  EXPECT_FALSE(late.IsRunning());
  many.clear();  // their slots are emptied as they go
  for (int i = 0; i < gui::kAnimationSlots; ++i) EXPECT_EQ(Manager()->slot(i), nullptr) << i;

  client.log.clear();
  gui::CAnimation zero;
  zero.client = &client;
  gui::StartAnimation(&zero);
  TickAfter(0);
  EXPECT_EQ(client.log, (std::vector<std::string>{"start", "1.000", "finish"}));

  client.log.clear();
  gui::CAnimation delayed;
  delayed.client = &client;
  delayed.timing.duration = 100;
  delayed.timing.delay = 200;
  gui::StartAnimation(&delayed);
  TickAfter(100);  // within the delay: nothing
  TickAfter(150);
  TickAfter(100);
  EXPECT_EQ(client.log, (std::vector<std::string>{"start", "0.500", "1.000", "finish"}));
}

TEST_F(AnimationTest, AnAnimationThatGoesLeavesNoSlotAndKeyframesFireWhenReached) {
  auto* a = new gui::CAnimation();
  a->timing.duration = 400;
  gui::StartAnimation(a);
  ASSERT_EQ(Manager()->slot(0), &a->timing);
  delete a;
  EXPECT_EQ(Manager()->slot(0), nullptr);
  TickAfter(100);
  { gui::CAnimation never; }  // slot -1: nothing to clear

  // Ending itself from its own finish.
  auto* self = new gui::CAnimation();
  self->timing.duration = 100;
  Client ender;
  self->client = &ender;
  ender.onFinish = [&] { delete self; };
  gui::StartAnimation(self);
  TickAfter(100);
  EXPECT_EQ(ender.log.back(), "finish");
  EXPECT_EQ(Manager()->slot(0), nullptr);

  Recording k;
  k.client = &client;
  k.timing.duration = 400;
  k.timing.keyframes[0] = 150;
  k.timing.keyframes[1] = 50;
  gui::StartAnimation(&k);
  TickAfter(100);
  TickAfter(100);
  EXPECT_EQ(client.log, (std::vector<std::string>{"start", "1.000", "0.250", "0.000", "0.500"}));
}

TEST(Easing, OfProgress) {
  gui::AnimationTiming t{};
  const double points[] = {0, 0.25, 0.5, 1};
  for (double p : points) {
    t.progress = p;
    EXPECT_DOUBLE_EQ(gui::EaseLinear(&t), p);
    EXPECT_DOUBLE_EQ(gui::EaseOutQuad(&t), p * (2 - p));
    EXPECT_DOUBLE_EQ(gui::EaseInCubic(&t), p * p * p);
  }
}

// A view driven by an animation on the screen.
class Mover : public gui::CAnimationClient {
 public:
  explicit Mover(gui::CView* v) : view(v) {}
  void Step(uint32_t, double e) override { view->SetX(static_cast<int32_t>(300 * e)); }
  gui::CView* view;
};

TEST_F(AnimationTest, ThroughTheMainLoopAViewEndsWhereItsAnimationTakesIt) {
  Screen();
  gui::CView* box = guitest::Box(Content(), 0, 100, 50, 50, 0xFFE0A020);
  Mover mover(box);
  gui::CAnimation a;
  a.client = &mover;
  a.easing = gui::EaseOutQuad;
  a.timing.duration = 300;
  const uint64_t t0 = Now();
  gui::StartAnimation(&a);
  RunUntil(t0 + 150, 900);
  // Half the time, three quarters of the way (ease-out).
  EXPECT_NEAR(box->GetX(), 225, 2);
  RunUntil(t0 + 320, 900);
  EXPECT_EQ(box->GetX(), 300);
  EXPECT_EQ(Pixel(320, 120), 0xE0A020u);
  EXPECT_NE(Pixel(20, 120), 0xE0A020u);
  EXPECT_FALSE(App()->animationRequested);
}

}  // namespace
