// The application's loops on the emulated board: keys from the key-code
// service one a pass with nothing lost, partial keys, the wheel, the
// button state machine (every held button gets its Up), periodic
// callbacks catching up (and the cap), CancelPointerPress, the modal
// loop's done and single-pass flags, and the page-show request.
#include "gui/framework/gestures/drag_tracker.h"
#include "support/gui_screen.h"

namespace {

using engine::KeyAction;
using guitest::GuiTest;

// A key listener that writes down each key's character and action.
class KeyLog : public gui::KeyListener {
 public:
  bool OnKey(KeyAction action) override {
    char16_t ch = gui::GetApplication()->lastKey.UnicodeChar;
    keys.push_back(ch ? std::string(1, char(ch)) : "scan" + std::to_string(gui::GetApplication()->lastKey.ScanCode));
    actions.push_back(action);
    if (onKey) onKey(action);
    return true;
  }
  void AddFocusable(gui::CView*, bool) override {}
  void FocusFirst() override {}
  void Clear() override {}
  void SetFocus(gui::CView*) override {}
  std::vector<std::string> keys;
  std::vector<KeyAction> actions;
  std::function<void(KeyAction)> onKey;
};

// A pointer listener that writes down its calls.
class PointerLog : public gui::PointerListener {
 public:
  void Move(int32_t x, int32_t y, uint32_t) override { Write("move", x, y); }
  void LeftDown(int32_t x, int32_t y, uint32_t) override { Write("left-down", x, y); }
  void LeftUp(int32_t x, int32_t y, uint32_t) override { Write("left-up", x, y); }
  void RightDown(int32_t x, int32_t y, uint32_t) override { Write("right-down", x, y); }
  void RightUp(int32_t x, int32_t y, uint32_t) override { Write("right-up", x, y); }
  void ThirdButton(int32_t x, int32_t y, uint32_t) override { Write("third", x, y); }
  void CancelPress() override { calls.push_back("cancel"); }
  void Write(const char* what, int32_t x, int32_t y) {
    calls.push_back(std::string(what) + " " + std::to_string(x) + "," + std::to_string(y));
  }
  std::vector<std::string> calls;
};

class Counter : public gui::TickTarget {
 public:
  void Tick() override {
    ++ticks;
    if (onTick) onTick();
  }
  int ticks = 0;
  std::function<void()> onTick;
};

TEST_F(GuiTest, EveryTypedKeyArrivesOneAPassInOrder) {
  // Four keys at once, then a burst longer than the FIFO.
  std::string script = "at 10 key A\nat 10 key B\nat 10 key C\nat 10 key ENTER\n";
  for (int i = 0; i < 20; ++i) script += "at 30 key " + std::string(1, char('a' + i)) + "\n";
  Start(script);
  KeyLog log;
  App()->AddKeyListener(&log);
  m.bs()->Stall(12'000);
  int passes = 0;
  while (log.keys.size() < 4 && passes < 10) {
    size_t before = log.keys.size();
    Pass();
    ++passes;
    EXPECT_LE(log.keys.size(), before + 1) << "one key a pass";
  }
  EXPECT_EQ(passes, 4);
  EXPECT_EQ(log.keys, (std::vector<std::string>{"A", "B", "C", "\r"}));
  EXPECT_EQ(log.actions[3], KeyAction::Enter);
  m.bs()->Stall(30'000);
  for (int i = 0; i < 30; ++i) Pass();
  ASSERT_EQ(log.keys.size(), 24u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(log.keys[4 + i], std::string(1, char('a' + i)));
}

TEST_F(GuiTest, APartialKeyDeliversNothing) {
  Start("at 10 down SHIFT\nat 11 up SHIFT\nat 12 key X\n");
  EFI_KEY_TOGGLE_STATE exposed = EFI_TOGGLE_STATE_VALID | EFI_KEY_STATE_EXPOSED;
  ASSERT_EQ(c->KeyCodeInput()->SetState(c->KeyCodeInput(), &exposed), EFI_SUCCESS);
  KeyLog log;
  App()->AddKeyListener(&log);
  m.bs()->Stall(20'000);
  for (int i = 0; i < 4; ++i) Pass();
  EXPECT_EQ(log.keys, std::vector<std::string>{"X"});
}

TEST_F(GuiTest, TheWheelIsUpAndDownAndLeavesThePointerWhereItIs) {
  Start("at 10 pointer 200 100\nat 20 wheel 1\nat 30 wheel -1\n");
  Screen();
  KeyLog log;
  App()->AddKeyListener(&log);
  RunUntil(40);
  EXPECT_EQ(log.actions, (std::vector<KeyAction>{KeyAction::Up, KeyAction::Down}));
  EXPECT_EQ(gui::GetWindowManager()->PointerView()->GetAbsX(), 200);
  EXPECT_EQ(App()->pointerX, 200u);
}

// Pointer states as a device reports them (the board's devices have no
// third button).
class StateSource : public gui::CPointerSource {
 public:
  EFI_STATUS ReadPointerState(gui::PointerStateRecord* s) override {
    if (next >= states.size()) return EFI_NOT_READY;
    *s = states[next++];
    return EFI_SUCCESS;
  }
  std::vector<gui::PointerStateRecord> states;
  size_t next = 0;
};

gui::PointerStateRecord State(uint32_t x, uint32_t y, char button) {
  gui::PointerStateRecord r = {};
  r.x = x, r.y = y;
  r.leftDown = button == 'L';
  r.rightDown = button == 'R';
  r.thirdDown = button == 'T';
  return r;
}

TEST_F(GuiTest, EveryHeldButtonGetsItsUp) {
  Start();
  Screen();
  StateSource states;
  // The device shows the third button only once the left one is up.
  states.states = {State(100, 100, 'L'), State(110, 100, 'L'), State(110, 100, 'T'), State(120, 100, 0),
                   State(120, 100, 'R'), State(130, 100, 'L'), State(130, 100, 0)};
  App()->pointerSource = &states;
  PointerLog log;
  ASSERT_EQ(App()->AddPointerListener(&log), 1u);
  for (size_t i = 0; i < states.states.size(); ++i) EXPECT_EQ(App()->PollPointer(), 0);
  EXPECT_EQ(App()->PollPointer(), -1);
  EXPECT_EQ(log.calls,
            (std::vector<std::string>{"left-down 100,100", "move 110,100", "third 110,100", "left-up 110,100",
                                      "move 120,100", "right-down 120,100", "left-down 130,100", "right-up 130,100",
                                      "left-up 130,100", "move 130,100"}));
  EXPECT_EQ(gui::GetWindowManager()->PointerView()->GetAbsX(), 130);
  App()->RemovePointerListener(&log);
}

TEST_F(GuiTest, APeriodicCallbackCatchesUpAndALongStallIsCapped) {
  Start();
  Counter counter;
  gui::CApplication* app = App();
  uint64_t t0 = Now();
  ASSERT_NE(app->AddPeriodicCallback(&counter, 100), gui::kNoSlot);
  // Held up 350 ms: three runs at once, the last time 300 ms on.
  m.bs()->Stall(350'000);
  app->RunPeriodicCallbacks();
  EXPECT_EQ(counter.ticks, 3);
  m.bs()->Stall(49'000);
  app->RunPeriodicCallbacks();
  EXPECT_EQ(counter.ticks, 3);
  m.bs()->Stall(2'000);  // 401 ms after the start
  app->RunPeriodicCallbacks();
  EXPECT_EQ(counter.ticks, 4);
  // Eight seconds (80 periods): at most 32 runs, and the backlog is dropped.
  m.bs()->Stall(8'000'000);
  app->RunPeriodicCallbacks();
  EXPECT_EQ(counter.ticks, 4 + gui::kMaxCatchUpPeriods);
  app->RunPeriodicCallbacks();
  EXPECT_EQ(counter.ticks, 4 + gui::kMaxCatchUpPeriods);
  m.bs()->Stall(100'000);
  app->RunPeriodicCallbacks();
  EXPECT_EQ(counter.ticks, 5 + gui::kMaxCatchUpPeriods);
  EXPECT_GE(Now(), t0 + 8'000);
  // A callback that leaves during its run is not called again.
  counter.onTick = [&] { app->RemovePeriodicCallback(&counter); };
  m.bs()->Stall(500'000);
  app->RunPeriodicCallbacks();
  EXPECT_EQ(counter.ticks, 6 + gui::kMaxCatchUpPeriods);
}

TEST_F(GuiTest, CancelPointerPressEmptiesTheDragSlotsWithoutAClick) {
  Start("at 10 pointer 50 50 left\n");
  Screen();
  std::vector<std::string> log;
  auto* probe = new guitest::Probe("A", &log, Content(), 0, 0, 200, 200);
  (void)probe;
  gui::CDragTracker tracker;
  tracker.target = gui::GetWindowManager()->PointerView();
  RunUntil(20);
  ASSERT_EQ(gui::GetPointerRouter()->PressedView(), probe->GetView());
  PointerLog other;
  ASSERT_EQ(App()->AddPointerListener(&other), 1u);
  tracker.OnPress();
  ASSERT_EQ(tracker.slot, 2);
  App()->CancelPointerPress();
  EXPECT_EQ(App()->GetPointerListener(1), nullptr);
  EXPECT_EQ(App()->GetPointerListener(2), nullptr);
  EXPECT_EQ(tracker.slot, -1);
  EXPECT_FALSE(tracker.pressed);
  EXPECT_EQ(gui::GetPointerRouter()->PressedView(), nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"A down 50,50", "A up 0,0"}));
  EXPECT_EQ(other.calls.back(), "cancel");
}

TEST_F(GuiTest, TheModalLoopEndsOnItsFlagAndTheMainLoopShowsARequestedPage) {
  Start("at 10 key ESC\n");
  Screen();
  KeyLog log;
  App()->AddKeyListener(&log);
  log.onKey = [&](KeyAction a) {
    if (a == KeyAction::Escape) App()->modalDone = 1;
  };
  EXPECT_EQ(m.Run([&] { App()->RunModalLoop(); }), emu::EndReason::None);
  EXPECT_GE(Now(), 10u);
  EXPECT_EQ(log.actions, std::vector<KeyAction>{KeyAction::Escape});
  // With the single-pass flag the loop returns after one pass.
  uint64_t before = Now();
  App()->modalSinglePass = 1;
  EXPECT_EQ(m.Run([&] { App()->RunModalLoop(); }), emu::EndReason::None);
  EXPECT_LT(Now() - before, 1u);
  App()->modalSinglePass = 0;
  // The page-show request runs once, between two passes.
  static int shown;
  static void* page;
  shown = 0;
  App()->pageShow = {1, &shown, nullptr, [](void* p, void*) {
                       ++shown;
                       page = p;
                     }};
  RunUntil(Now() + 5);
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(page, &shown);
  EXPECT_EQ(App()->pageShow.pending, 0);
}

}  // namespace
