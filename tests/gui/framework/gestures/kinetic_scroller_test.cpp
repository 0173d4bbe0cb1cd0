// The kinetic scroller: a fling's time and end from the release velocity
// (worked examples: 700 px/s for 500 ms and 175 px, 2800 px/s for
// 2 s and 2800 px, slow flings stretched to 500 ms), positions along the
// way under constant deceleration, snapping, the axis modes, clamps, a
// deceleration of 0, a press that stops a fling, a target that goes; and
// a fling of a view dragged with the board's scripted pointer.
#include "gui/framework/gestures/kinetic_scroller.h"
#include "gui/framework/runtime/animation_manager.h"
#include "support/gui_screen.h"

namespace {

using gui::CView;
using guitest::GuiTest;

class FlingTest : public GuiTest {
 protected:
  void SetUp() override {
    Start();
    Screen();
    view = guitest::Box(Content(), 0, 0, 100, 100, 0xFF808080);
    scroller.SetTarget(view);
  }
  // A release with the velocity (vx, vy): the tracker's five samples.
  void Release(double vx, double vy) {
    for (int i = 0; i < 5; ++i) scroller.tracker.samplesX[i] = vx, scroller.tracker.samplesY[i] = vy;
    scroller.tracker.sampleCount = 5;
    scroller.tracker.pressX = scroller.tracker.pressY = -1000;  // far from the pointer
    scroller.OnRelease();
  }
  void TickAfter(uint64_t ms) {
    m.bs()->Stall(ms * 1000);
    gui::GetAnimationManager()->OnAppEvent(gui::kAppEventAnimation, 0);
  }
  CView* view = nullptr;
  gui::CKineticScroller scroller{gui::kAxisBoth};
};

TEST_F(FlingTest, TimeAndEndComeFromTheReleaseVelocity) {
  const struct {
    double vx, vy;
    uint32_t duration;
    int32_t endX, endY;
  } rows[] = {
      {700, 0, 500, 175, 0}, {2800, 0, 2000, 2800, 0}, {-700, 0, 500, -175, 0},
      {300, 0, 500, 32, 0},  {0, 1400, 1000, 0, 700},  {2800, 700, 2000, 2800, 175},
  };
  for (const auto& r : rows) {
    view->SetX(0), view->SetY(0);
    Release(r.vx, r.vy);
    EXPECT_EQ(scroller.animation.timing.duration, r.duration) << r.vx << "," << r.vy;
    EXPECT_EQ(scroller.endX, r.endX) << r.vx;
    EXPECT_EQ(scroller.endY, r.endY) << r.vy;
    EXPECT_TRUE(scroller.animation.IsRunning());
    scroller.OnPress();  // stops it
    scroller.tracker.OnRelease();
  }
}

TEST_F(FlingTest, TheFlingDeceleratesToItsEnd) {
  Release(700, 0);
  // Under constant deceleration: x(t) = v t - D t^2 / 2.
  const struct {
    uint64_t ms;
    int32_t x;
  } points[] = {{100, 63}, {150, 89}, {250, 131}, {500, 175}};
  uint64_t at = 0;
  for (const auto& p : points) {
    TickAfter(p.ms - at);
    at = p.ms;
    const double t = p.ms / 1000.0;
    EXPECT_EQ(view->GetX(), p.x) << p.ms;
    EXPECT_NEAR(view->GetX(), 700 * t - 1400 * t * t / 2, 1) << p.ms;
  }
  EXPECT_FALSE(scroller.animation.IsRunning());
  TickAfter(100);
  EXPECT_EQ(view->GetX(), 175);
}

TEST_F(FlingTest, SnapsModesClampsAndNoDeceleration) {
  // Snapping to steps of 100: ends of 149 and 150 (and -149 backwards).
  scroller.snapStepX = 100;
  scroller.deceleration = 1400;
  const struct {
    double v;
    int32_t end;
  } snaps[] = {{646, 100}, {649, 200}, {-646, -100}};
  for (const auto& s : snaps) {
    view->SetX(0);
    Release(s.v, 0);
    EXPECT_EQ(scroller.endX, s.end) << s.v;
    scroller.OnPress();
    scroller.tracker.OnRelease();
  }
  scroller.snapStepX = 0;
  // No motion along the mode's axis: no fling.
  const struct {
    int32_t mode;
    double vx, vy;
    bool flings;
  } modes[] = {{gui::kAxisX, 0, 500, false},
               {gui::kAxisY, 500, 0, false},
               {gui::kAxisBoth, 0, 0, false},
               {gui::kAxisBoth, 0, 500, true},
               {gui::kAxisX, 0.5, 0, false}};
  for (const auto& md : modes) {
    scroller.axisMode = md.mode;
    scroller.animation.Stop();
    Release(md.vx, md.vy);
    EXPECT_EQ(scroller.animation.IsRunning(), md.flings) << md.mode << " " << md.vx << "," << md.vy;
  }
  // Clamps hold along the way; a deceleration of 0 gives no fling.
  scroller.animation.Stop();
  scroller.axisMode = gui::kAxisBoth;
  view->SetX(0), view->SetY(0);
  scroller.maxX = 100;
  Release(2800, 0);
  TickAfter(2000);
  EXPECT_EQ(view->GetX(), 100);
  scroller.deceleration = 0;
  Release(700, 0);
  EXPECT_FALSE(scroller.animation.IsRunning());
}

TEST_F(FlingTest, APressStopsTheFlingWhereItIsAndATargetThatGoesStopsIt) {
  Release(2800, 0);
  TickAfter(500);
  int32_t x = view->GetX();
  App()->pointerX = 50, App()->pointerY = 50;
  scroller.OnPress();
  TickAfter(500);
  EXPECT_EQ(view->GetX(), x);
  EXPECT_FALSE(scroller.animation.IsRunning());
  scroller.tracker.OnRelease();
  Release(2800, 0);
  Content()->RemoveChild(view);
  EXPECT_EQ(scroller.target, nullptr);
  TickAfter(500);  // nothing moves a freed view
  EXPECT_FALSE(scroller.animation.IsRunning());
}

// What a widget with the kinetic flag does.
class Scrollable : public gui::CElement {
 public:
  explicit Scrollable(CView* parent) {
    auto* v = new CView(parent);
    v->SetOwner(this);
    v->SetX(100), v->SetY(300), v->SetWidth(200), v->SetHeight(100);
    v->SetAcceptsPointer(true);
    v->SetBackgroundColor(0xFF3070C0);
    scroller.SetTarget(v);
    Release();
  }
  void OnPointerDown(int32_t, int32_t, uint32_t, CView*) override { scroller.OnPress(); }
  void OnPointerUp(int32_t, int32_t, uint32_t, CView*) override { scroller.OnRelease(); }
  gui::CKineticScroller scroller{gui::kAxisX};
};

TEST_F(GuiTest, AViewFlungWithThePointerComesToRestWhereTheFormulasSay) {
  // Six moves of 10 px every 10 ms (1000 px/s), then the release.
  std::string script = "at 10 pointer 150 350 left\n";
  for (int i = 1; i <= 6; ++i)
    script += "at " + std::to_string(10 + 10 * i) + " pointer " + std::to_string(150 + 10 * i) + " 350 left\n";
  script += "at 80 pointer 210 350\n";
  Start(script);
  Screen();
  auto* s = new Scrollable(Content());
  RunUntil(85);
  ASSERT_TRUE(s->scroller.animation.IsRunning());
  const int vx = int(s->scroller.tracker.velocityX);
  EXPECT_NEAR(vx, 1000, 120);
  const double t = vx / 1400.0;
  const int end = int(vx * t + 160 - 1400 * t * t / 2);
  EXPECT_EQ(s->scroller.startX, 160);
  EXPECT_EQ(s->scroller.endX, end);
  RunUntil(85 + int(std::max(t, 0.5) * 1000) + 20, 900);
  EXPECT_EQ(s->GetView()->GetX(), end);
  EXPECT_EQ(s->GetView()->GetY(), 300);
  EXPECT_EQ(Pixel(end + 150, 350), 0x3070C0u);
  Frame("flung");
}

}  // namespace
