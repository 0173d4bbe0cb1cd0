// The drag tracker: a view dragged with the board's scripted pointer keeps
// its offset to the pointer within its clamps (-1 is a clamp like any
// other); the velocity of the last five samples, or none after fewer
// moves or within 10 pixels; thumb mode; one slot per tracker however
// many releases are lost; a target that goes ends the drag.
#include "gui/framework/gestures/drag_tracker.h"
#include "support/gui_screen.h"

namespace {

using gui::CView;
using guitest::GuiTest;

// What a widget with the drag flag does: a press raises the view and
// starts the tracker, a release ends it.
class Draggable : public gui::CElement {
 public:
  Draggable(CView* parent, int x, int y, int w, int h) {
    auto* v = new CView(parent);
    v->SetOwner(this);
    v->SetX(x), v->SetY(y), v->SetWidth(w), v->SetHeight(h);
    v->SetAcceptsPointer(true);
    v->SetBackgroundColor(0xFF30A060);
    tracker.target = v;
    Release();
  }
  void OnPointerDown(int32_t, int32_t, uint32_t, CView*) override {
    GetView()->BringToFront();
    tracker.OnPress();
  }
  void OnPointerUp(int32_t, int32_t, uint32_t, CView*) override { tracker.OnRelease(); }
  gui::CDragTracker tracker;
};

std::string Drag(int x0, int y0, int dx, int dy, int moves, int every = 10) {
  std::string s = "at 10 pointer " + std::to_string(x0) + " " + std::to_string(y0) + " left\n";
  int t = 10;
  for (int i = 1; i <= moves; ++i) {
    t += every;
    s += "at " + std::to_string(t) + " pointer " + std::to_string(x0 + dx * i) + " " + std::to_string(y0 + dy * i) +
         " left\n";
  }
  s += "at " + std::to_string(t + every) + " pointer " + std::to_string(x0 + dx * moves) + " " +
       std::to_string(y0 + dy * moves) + "\n";
  return s;
}

TEST_F(GuiTest, ADraggedViewKeepsItsOffsetWithinItsClamps) {
  Start(Drag(120, 130, 30, 10, 6));  // six moves of (30, 10) every 10 ms
  Screen();
  CView* panel = guitest::Box(Content(), 50, 50, 800, 600, 0xFF202020);
  auto* d = new Draggable(panel, 50, 50, 100, 100);
  d->tracker.maxX = 200;
  RunUntil(100);
  // Pressed 20,30 inside it: x follows to 230 - 50 - 20 = 160 ... up to 200.
  EXPECT_EQ(d->GetView()->GetX(), 200);
  EXPECT_EQ(d->GetView()->GetY(), 130 + 60 - 30 - 50);
  EXPECT_FALSE(d->tracker.pressed);
  EXPECT_EQ(d->tracker.slot, -1);
  EXPECT_EQ(App()->GetPointerListener(1), nullptr);
  // The mean of the last five samples: 30 px in 10 ms is 3000 px/s.
  double mean = 0;
  for (double s : d->tracker.samplesX) mean += s / 5;
  EXPECT_DOUBLE_EQ(d->tracker.velocityX, mean);
  EXPECT_NEAR(d->tracker.velocityX, 3000, 400);
  EXPECT_NEAR(d->tracker.velocityY, 1000, 150);
  Frame("dragged");
}

class TrackerTest : public GuiTest {
 protected:
  void SetUp() override {
    Start();
    Screen();
    view = guitest::Box(Content(), 100, 100, 50, 50, 0xFF808080);
    tracker.target = view;
  }
  void PointerAt(int x, int y) {
    App()->pointerX = uint32_t(x);
    App()->pointerY = uint32_t(y);
  }
  // A press at (100, 100), moves of dx every `ms`, a release at x.
  double Fling(int moves, int dx, int ms, int releaseX) {
    PointerAt(100, 100);
    tracker.OnPress();
    for (int i = 1; i <= moves; ++i) {
      m.bs()->Stall(ms * 1000);
      tracker.OnMove(100 + dx * i, 100, 0);
    }
    PointerAt(releaseX, 100);
    tracker.OnRelease();
    return tracker.velocityX;
  }
  CView* view = nullptr;
  gui::CDragTracker tracker;
};

TEST_F(TrackerTest, VelocityIsTheMeanOfTheLastFiveSamplesOrNone) {
  const struct {
    const char* what;
    int moves, dx, ms, releaseX;
    double velocity;
  } rows[] = {
      {"four moves", 4, 30, 10, 220, 0},
      {"within 10 pixels of the press", 10, 1, 10, 110, 0},
      {"slow but 11 pixels away", 6, 2, 20, 111, 100},
      {"fast", 6, 20, 10, 220, 2000},
  };
  for (const auto& r : rows) EXPECT_DOUBLE_EQ(Fling(r.moves, r.dx, r.ms, r.releaseX), r.velocity) << r.what;
}

TEST_F(TrackerTest, ClampsOfMinusOneHoldAndThumbModeMovesAgainstThePointer) {
  tracker.minX = -1;  // a content one pixel wider than its viewport
  tracker.maxX = 0;
  PointerAt(100, 100);
  tracker.OnPress();
  tracker.OnMove(-50, 100, 0);
  EXPECT_EQ(view->GetX(), -1);
  tracker.OnMove(300, 100, 0);
  EXPECT_EQ(view->GetX(), 0);
  tracker.OnRelease();
  // Max wins over min; an axis outside the mode stays.
  tracker.minX = 50, tracker.maxX = 40;
  tracker.axisMode = gui::kAxisX;
  tracker.OnPress();
  tracker.OnMove(200, 300, 0);
  EXPECT_EQ(view->GetX(), 40);
  EXPECT_EQ(view->GetY(), 100);
  tracker.OnRelease();
  // Thumb mode: y = press + height x (press - pointer) / 456 + offset.
  tracker.minX = tracker.maxX = gui::kNoClamp;
  tracker.axisMode = gui::kAxisY;
  tracker.thumbMode = 1;
  view->SetHeight(912);
  view->SetY(100);
  PointerAt(120, 110);
  tracker.OnPress();
  tracker.OnMove(120, 130, 0);  // 20 down: the view goes 40 up
  EXPECT_EQ(view->GetY(), 60);
  tracker.OnMove(120, 109, 0);  // 1 up: 2 down, truncated toward zero
  EXPECT_EQ(view->GetY(), 102);
  tracker.OnRelease();
}

TEST_F(TrackerTest, OneSlotHoweverManyReleasesAreLost) {
  for (int i = 0; i < 10; ++i) tracker.OnPress();  // releases that never came
  EXPECT_EQ(tracker.slot, 1);
  gui::CDragTracker other;
  other.target = view;
  other.OnPress();
  EXPECT_EQ(other.slot, 2);
  tracker.OnRelease();
  tracker.OnRelease();  // a second release leaves the other's slot alone
  EXPECT_EQ(tracker.slot, -1);
  EXPECT_FALSE(tracker.pressed);
  EXPECT_EQ(App()->GetPointerListener(2), &other);
  // A target that goes ends the drag.
  Content()->RemoveChild(view);
  EXPECT_EQ(other.target, nullptr);
  EXPECT_EQ(App()->GetPointerListener(2), nullptr);
  other.OnMove(10, 10, 0);
  other.OnRelease();
}

}  // namespace
