// The animated icon: modes as a table, frames stepped by the main loop
// through the strips (and wrapping), stopping that keeps the frame and
// gives the animation slot back, starting again from it, a still picture,
// the picture drawn into the view, and a counter carried from the long
// strip into the short one.
#include "gui/framework/controls/animated_icon_control.h"

#include "gui/framework/views/view.h"
#include "support/control_test.h"

namespace {

// Virtual microseconds a millisecond of the loop stalls: few passes for a
// long animation.
constexpr uint64_t kPace = 900;

using gui::CAnimatedIconControl;
using guitest::IdColour;
using guitest::NearColour;

class AnimatedIconTest : public guitest::ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    provider.GetImage = guitest::ProvideIdImage;
  }
  CAnimatedIconControl* Icon() { return Place(new CAnimatedIconControl(Content()), 100, 100, 64, 64); }
};

TEST_F(AnimatedIconTest, ModesSetThePeriodAndTheStrip) {
  const struct {
    const char* what;
    std::vector<uint8_t> modes;
    uint32_t period;
    uint32_t longStrip;
  } rows[] = {
      {"none yet", {}, 50, 0},
      {"0: short strip", {0}, 33, 0},
      {"1 after 0: long strip", {0, 1}, 33, 1},
      {"2 and 3 keep the strip", {1, 2, 3}, 33, 1},
      {"4: half a second", {1, 4}, 500, 1},
      {"5", {5}, 62, 0},
      {"7 changes nothing", {4, 7}, 500, 0},
      {"255 changes nothing", {1, 255}, 33, 1},
  };
  for (const auto& r : rows) {
    CAnimatedIconControl* icon = Icon();
    for (uint8_t mode : r.modes) icon->SetMode(mode);
    EXPECT_EQ(icon->frames.timing.duration, r.period) << r.what;
    EXPECT_EQ(icon->longStrip, r.longStrip) << r.what;
    Content()->RemoveChild(icon->GetView());
  }
}

TEST_F(AnimatedIconTest, FramesStepWhileRunningAndStopWhereTheyAre) {
  CAnimatedIconControl* icon = Icon();
  icon->SetMode(0);
  EXPECT_EQ(icon->PictureId(), 1844);
  icon->SetRunning(true);
  RunUntil(Now() + 4 * 33 + 15, kPace);
  // A period each (give or take the pass that sees its end).
  EXPECT_GE(icon->frameCounter, 3);
  EXPECT_LE(icon->frameCounter, 4);
  icon->SetRunning(false);
  const int32_t kept = icon->frameCounter;
  EXPECT_EQ(icon->frames.timing.slot, -1);  // no slot held while stopped
  RunUntil(Now() + 200, kPace);
  EXPECT_EQ(icon->frameCounter, kept);
  EXPECT_EQ(icon->PictureId(), 1844 - kept);
  Draw();
  EXPECT_PRED2(NearColour, Pixel(132, 132), IdColour(1844 - kept));  // scaled over the whole view
  EXPECT_PRED2(NearColour, Pixel(101, 162), IdColour(1844 - kept));
  // Again from the kept frame, wrapping after 1839.
  icon->SetRunning(true);
  RunUntil(Now() + (6 - kept) * 33 + 15, kPace);
  EXPECT_LE(icon->frameCounter, 1);
  for (int32_t f = 0; f < 6; ++f) {
    icon->frameCounter = f;
    EXPECT_EQ(icon->PictureId(), 1844 - f);
  }
  icon->SetRunning(false);
}

TEST_F(AnimatedIconTest, TheLongStripAStillPictureAndAStripChange) {
  CAnimatedIconControl* icon = Icon();
  icon->SetMode(1);
  std::vector<int> ids;
  for (int i = 0; i < 11; ++i) {
    ids.push_back(icon->PictureId());
    icon->Finished(0);  // one period
  }
  EXPECT_EQ(ids, (std::vector<int>{1854, 1853, 1852, 1851, 1850, 1849, 1848, 1847, 1846, 1845, 1854}));
  // Frame 9 of the long strip: the short strip goes on from frame 3.
  icon->frameCounter = 9;
  icon->SetMode(0);
  EXPECT_EQ(icon->PictureId(), 1841);
  icon->frameCounter = -1;  // whatever the owner writes, a strip picture
  EXPECT_EQ(icon->PictureId(), 1839);
  icon->stillImageId = 1900;
  EXPECT_EQ(icon->PictureId(), 1900);
  icon->GetView()->Invalidate();
  Draw();
  EXPECT_PRED2(NearColour, Pixel(132, 132), IdColour(1900));
  icon->SetState(gui::kControlHidden);
  EXPECT_FALSE(icon->GetView()->IsVisible());
}

}  // namespace
