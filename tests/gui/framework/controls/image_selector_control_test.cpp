// The image selector: the scripted pointer's clicks through the pointer
// router (disabled and ownerless selectors silent), the pictures of A and
// B from the property list, and transitions run by the main loop: halfway
// and at the end in both modes, a transition snapped by the next one, the
// old picture being the one last settled on, and no free animation slot.
#include "gui/framework/controls/image_selector_control.h"

#include "gui/framework/image/image_cache.h"
#include "gui/framework/runtime/animation_manager.h"
#include "gui/framework/views/view.h"
#include "gui/framework/widgets/property_ids.h"
#include "support/control_test.h"

namespace {

// Virtual microseconds a millisecond of the loop stalls: few passes for a
// long animation.
constexpr uint64_t kPace = 900;

using gui::CImageSelectorControl;
using guitest::gEvents;
using guitest::IdColour;
using guitest::NearColour;

const gfx::Bitmap* Picture(uint16_t id) { return gui::GetImageCache()->GetByRef(&kGuiImageResourceGuid, id); }

class SelectorTest : public guitest::ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    provider.GetImage = guitest::ProvideIdImage;
  }
  // A selector at (x, y), 200 x 100, showing picture `id` of the GUI set.
  CImageSelectorControl* Selector(int x, int y, uint16_t id, uint64_t userData = 0x1000) {
    auto* s = Place(new CImageSelectorControl(Content()), x, y, 200, 100, userData);
    gui::PropertyListEntry* list = nullptr;
    gui::PropertyListEntry** tail = &list;
    EXPECT_TRUE(gui::AppendPropertyU16(&tail, gui::kPropImageIdNormal, id));
    s->ApplyProperties(list);
    gui::FreePropertyList(&list);
    return s;
  }
};

TEST_F(SelectorTest, PropertiesGiveBothViewsThePictureAndOnlyAShowsIt) {
  CImageSelectorControl* s = Selector(100, 100, 11);
  EXPECT_FALSE(s->GetView()->GetShowImage());
  EXPECT_EQ(s->viewA->GetImage(), Picture(11));
  EXPECT_EQ(s->viewB->GetImage(), Picture(11));
  EXPECT_TRUE(s->viewA->GetShowImage());
  EXPECT_FALSE(s->viewB->GetShowImage());
  EXPECT_EQ(s->viewA->GetWidth(), 200);
  EXPECT_EQ(s->viewB->GetHeight(), 100);
  s->SetImageId(0);  // never shown: A keeps its picture
  EXPECT_EQ(s->viewA->GetImage(), Picture(11));
  s->SetImageId(12);
  EXPECT_EQ(s->viewA->GetImage(), Picture(12));
  Draw();
  EXPECT_PRED2(NearColour, Pixel(200, 150), IdColour(12));
  s->SetState(gui::kControlHidden);
  EXPECT_FALSE(s->GetView()->IsVisible());
}

class PointedSelectorTest : public SelectorTest {
 protected:
  // Clicks on the first selector, on the disabled one and on the one
  // without user data, then away.
  std::string Script() override {
    return "at 10 pointer 150 150\nat 20 pointer 150 150 left\nat 30 pointer 150 150\n"
           "at 40 pointer 150 350\nat 50 pointer 150 350 left\nat 60 pointer 150 350\n"
           "at 70 pointer 150 550\nat 80 pointer 150 550 left\nat 90 pointer 150 550\n"
           "at 100 pointer 900 700\n";
  }
};

TEST_F(PointedSelectorTest, OnlyAnEnabledSelectorWithAnOwnerReportsClicks) {
  CImageSelectorControl* first = Selector(100, 100, 11);
  CImageSelectorControl* disabled = Selector(100, 300, 11);
  disabled->SetState(gui::kControlDisabled);
  CImageSelectorControl* ownerless = Selector(100, 500, 11, 0);
  RunUntil(120);
  EXPECT_EQ(gEvents, (std::vector<std::string>{"9"}));
  EXPECT_EQ(first->hovered, 0u);
  EXPECT_EQ(disabled->hovered, 0u);
  EXPECT_EQ(ownerless->hovered, 0u);
}

TEST_F(SelectorTest, TransitionsHalfwayAndAtTheEnd) {
  const struct {
    const char* what;
    uint32_t mode;
    int32_t halfX, halfWidth;  // A halfway (x in the inner view)
    int halfBAlpha;            // B halfway
  } rows[] = {
      {"slide in", gui::kSelectorSlideIn, 100, 200, 127},
      {"grow in", gui::kSelectorGrowIn, 0, 100, 0},
  };
  for (const auto& r : rows) {
    CImageSelectorControl* s = Selector(100, 100, 11);
    s->growMode = r.mode;
    s->SetImageId(12);
    s->StartTransition();
    EXPECT_EQ(s->animating, 1) << r.what;
    EXPECT_TRUE(s->viewB->GetShowImage()) << r.what;
    RunUntil(Now() + 200, kPace);
    // Within the few milliseconds a pass of the loop takes.
    EXPECT_NEAR(s->viewA->GetX(), r.halfX, 8) << r.what;
    EXPECT_NEAR(s->viewA->GetWidth(), r.halfWidth, 8) << r.what;
    EXPECT_NEAR(s->viewB->GetAlpha(), r.halfBAlpha, 10) << r.what;
    EXPECT_EQ(s->viewA->GetAlpha(), 255) << r.what;
    EXPECT_EQ(s->viewB->GetImage(), Picture(11)) << r.what;  // the old picture
    RunUntil(Now() + 220, kPace);
    EXPECT_EQ(s->animating, 0) << r.what;
    EXPECT_EQ(s->viewA->GetX(), 0) << r.what;
    EXPECT_EQ(s->viewA->GetWidth(), 200) << r.what;
    EXPECT_FALSE(s->viewB->GetShowImage()) << r.what;
    EXPECT_EQ(s->viewB->GetAlpha(), 0) << r.what;
    EXPECT_EQ(s->transition.timing.slot, -1) << r.what;  // the slot is given back
    Draw();
    EXPECT_PRED2(NearColour, Pixel(200, 150), IdColour(12)) << r.what;
    Content()->RemoveChild(s->GetView());
  }
}

TEST_F(SelectorTest, TheNextTransitionSnapsTheRunningOneAndFadesFromItsPicture) {
  CImageSelectorControl* s = Selector(100, 100, 11);
  s->SetImageId(12);
  s->StartTransition();
  RunUntil(Now() + 100, kPace);
  ASSERT_GT(s->viewA->GetX(), 0);  // sliding
  s->SetImageId(13);
  s->StartTransition();
  // Snapped to the end, started again from there: 12 is the old picture.
  EXPECT_EQ(s->viewA->GetX(), 0);
  EXPECT_EQ(s->viewB->GetImage(), Picture(12));
  EXPECT_EQ(s->viewA->GetImage(), Picture(13));
  EXPECT_EQ(s->animating, 1);
  RunUntil(Now() + 420, kPace);
  EXPECT_EQ(s->animating, 0);
  // A transition after a finished one fades from the picture it ended on.
  s->SetImageId(14);
  s->StartTransition();
  EXPECT_EQ(s->viewB->GetImage(), Picture(13));
  RunUntil(Now() + 420, kPace);
  Draw();
  EXPECT_PRED2(NearColour, Pixel(200, 150), IdColour(14));
}

TEST_F(SelectorTest, WithEverySlotTakenTheTransitionEndsAtOnce) {
  CImageSelectorControl* s = Selector(100, 100, 11);
  gui::CAnimationManager* manager = gui::GetAnimationManager();
  std::vector<gui::AnimationTiming> others(gui::kAnimationSlots);
  for (auto& t : others) {
    t.slot = manager->Place(&t);
    ASSERT_GE(t.slot, 0);
  }
  s->SetImageId(12);
  s->StartTransition();
  EXPECT_EQ(s->animating, 0);
  EXPECT_EQ(s->viewA->GetX(), 0);
  EXPECT_FALSE(s->viewB->GetShowImage());
  for (auto& t : others) manager->Remove(&t);
}

}  // namespace
