// Page containers: the slide and the fade on the virtual clock, the
// navigation modes as a table, keys the page hands to its owner, the tick
// timer (one at most), and the setup page's header row and nested focus.
#include "gui/framework/containers/page_container.h"

#include <gtest/gtest.h>

#include <cmath>

#include "gui/framework/containers/horizontal_list_container.h"
#include "gui/framework/containers/setup_page_container.h"
#include "gui/framework/controls/button_control.h"
#include "gui/framework/controls/control_hooks.h"
#include "gui/framework/runtime/timer_manager.h"
#include "support/control_test.h"

namespace {

using gui::CPageContainer;
using gui::CView;

// A page that notes when its slide finished.
class TimedPage : public CPageContainer {
 public:
  using CPageContainer::CPageContainer;
  void Finished(uint32_t id) override {
    finishedAt = gui::NowMilliseconds();
    CPageContainer::Finished(id);
  }
  uint64_t finishedAt = 0;
};

class PageContainerTest : public guitest::ControlTest {
 protected:
  gui::CButtonControl* Button(CView* parent, int x, int y, uint64_t user) {
    auto* b = new gui::CButtonControl(parent);
    CView* v = b->GetView();
    v->SetX(x);
    v->SetY(y);
    v->SetWidth(80);
    v->SetHeight(30);
    v->SetFocusable(true);
    v->SetEnabled(true);
    b->SetUserData(user);
    b->SetActivateCallback(guitest::RecordEvent);
    b->RegisterFocusable();
    b->Release();
    return b;
  }
  CView* Focused() { return gui::GetKeyRouter()->FocusedView(); }
};

TEST_F(PageContainerTest, SlideEndsAtTheRestingPlaceAfter400ms) {
  TimedPage* page = nullptr;
  m.Run([&] { page = Place(new TimedPage(Content()), 100, 50, 800, 600); });
  m.Run([&] { page->StartSlideIn(); });
  EXPECT_EQ(gui::GuiRefreshAllowed, 0);
  const uint64_t start = page->slide.timing.start;
  RunUntil(start + 200, 1000);
  {
    // Along the way: ease-in cubic of the time fraction at the last tick.
    double t = double(page->slide.timing.now - start) / 400.0;
    EXPECT_EQ(page->GetView()->GetX(), int32_t(900.0 + (100.0 - 900.0) * t * t * t));
    EXPECT_TRUE(page->SlideRunning());
  }
  RunUntil(start + 600, 1000);
  EXPECT_EQ(page->GetView()->GetX(), 100);
  EXPECT_EQ(page->GetView()->GetY(), 50);
  EXPECT_GE(page->finishedAt, start + 400);
  EXPECT_LT(page->finishedAt, start + 420);
  EXPECT_EQ(gui::GuiRefreshAllowed, 1);
  // Moved away and slid again: back to the first resting place.
  m.Run([&] {
    page->GetView()->SetX(0);
    page->GetView()->SetY(0);
    page->StartSlideIn();
  });
  EXPECT_EQ(page->slideFromX, 900);
  RunUntil(Now() + 500, 1000);
  EXPECT_EQ(page->GetView()->GetX(), 100);
  EXPECT_EQ(page->GetView()->GetY(), 50);
}

TEST_F(PageContainerTest, FadeOutHidesThePageWithAlphaBack) {
  TimedPage* page = nullptr;
  m.Run([&] {
    page = Place(new TimedPage(Content()), 0, 0, 400, 300);
    page->fadeOut = 1;
    page->StartSlideIn();
  });
  const uint64_t start = page->slide.timing.start;
  RunUntil(start + 300, 1000);
  double t = double(page->slide.timing.now - start) / 400.0;
  EXPECT_EQ(page->GetView()->GetAlpha(), uint8_t(int32_t((1.0 - t * t * t) * 255.0)));
  EXPECT_EQ(page->GetView()->GetX(), 0);
  RunUntil(start + 500, 1000);
  EXPECT_FALSE(page->GetView()->IsVisible());
  EXPECT_EQ(page->GetView()->GetAlpha(), 255);
  EXPECT_EQ(page->fadeOut, 0);
  EXPECT_EQ(gui::GuiRefreshAllowed, 1);
}

TEST_F(PageContainerTest, OwnerEndsASlideAtOnceAndAGoneSlideGivesTheRefreshBack) {
  CPageContainer* page = nullptr;
  m.Run([&] {
    page = Place(new CPageContainer(Content()), 10, 10, 100, 100);
    page->StartSlideIn();
    page->OnSlideFinished(0);
  });
  EXPECT_EQ(page->GetView()->GetX(), 10);
  EXPECT_FALSE(page->SlideRunning());
  EXPECT_EQ(gui::GuiRefreshAllowed, 1);
  m.Run([&] {
    page->StartSlideIn();
    Content()->RemoveChild(page->GetView());  // the page goes mid-slide
  });
  EXPECT_EQ(gui::GuiRefreshAllowed, 1);
}

// The navigation modes: a page in a page, a row of three buttons inside;
// the focus on `start`, a notification posted by the focused button.
struct NavCase {
  const char* name;
  int32_t mode;
  int start;       // button index focused
  uint32_t code;   // posted from the focused button
  int expected;    // button focused after, or -1: the outer page got it
  bool outerGets;  // the outer page's owner saw the code passed on
};

class PageNavigationTest : public PageContainerTest, public ::testing::WithParamInterface<NavCase> {};

// An outer page that writes down the notifications reaching it.
class OuterPage : public CPageContainer {
 public:
  using CPageContainer::CPageContainer;
  void OnNotify(uint32_t code) override {
    seen.push_back(code);
    CPageContainer::OnNotify(code);
  }
  std::vector<uint32_t> seen;
};

TEST_P(PageNavigationTest, MovesOrPassesOn) {
  const NavCase& tc = GetParam();
  OuterPage* outer = nullptr;
  CPageContainer* inner = nullptr;
  gui::CButtonControl* b[3] = {};
  m.Run([&] {
    outer = Place(new OuterPage(Content()), 0, 0, 1024, 768);
    outer->navigationMode = 7;  // passes everything on, records
    inner = new CPageContainer(outer->GetView());
    inner->GetView()->SetWidth(600);
    inner->GetView()->SetHeight(100);
    inner->navigationMode = tc.mode;
    inner->Release();
    for (int i = 0; i < 3; ++i) b[i] = Button(inner->GetView(), 10 + 100 * i, 10, 0x10 + i);
    App()->SetFocus(b[tc.start]->GetView());
    outer->seen.clear();
    b[tc.start]->GetView()->NotifyOwnerAncestor(tc.code);
  });
  if (tc.expected >= 0) {
    EXPECT_EQ(Focused(), b[tc.expected]->GetView());
  }
  bool got = false;
  for (uint32_t s : outer->seen) got = got || s == tc.code;
  EXPECT_EQ(got, tc.outerGets);
}

using gui::kNotifyDown;
using gui::kNotifyLeft;
using gui::kNotifyRight;
using gui::kNotifyTabOut;
using gui::kNotifyUp;

INSTANTIATE_TEST_SUITE_P(Modes, PageNavigationTest,
                         ::testing::Values(NavCase{"Mode1RightMiddle", 1, 1, kNotifyRight, 2, false},
                                           NavCase{"Mode1RightLastPassesUp", 1, 2, kNotifyRight, 2, true},
                                           NavCase{"Mode0RightLastWraps", 0, 2, kNotifyRight, 0, false},
                                           NavCase{"Mode0LeftFirstWraps", 0, 0, kNotifyLeft, 2, false},
                                           NavCase{"Mode1DownMovesInRow", 1, 0, kNotifyDown, 1, false},
                                           NavCase{"Mode3UpSwallowed", 3, 1, kNotifyUp, 1, false},
                                           NavCase{"Mode3DownPassed", 3, 1, kNotifyDown, 1, true},
                                           NavCase{"Mode4UpPassed", 4, 1, kNotifyUp, 1, true},
                                           NavCase{"Mode5BothPassed", 5, 1, kNotifyDown, 1, true},
                                           NavCase{"Mode6LeftFirstSwallowed", 6, 0, kNotifyLeft, 0, false},
                                           NavCase{"Mode2TabWraps", 2, 2, kNotifyTabOut, 0, false},
                                           NavCase{"Mode2UpIgnored", 2, 1, kNotifyUp, 1, false},
                                           NavCase{"Mode2RightLastPassesUp", 2, 2, kNotifyRight, 2, true},
                                           NavCase{"Mode1TabPassed", 1, 0, kNotifyTabOut, 0, true},
                                           NavCase{"Mode7PassesAll", 7, 0, kNotifyRight, 0, true}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(PageContainerTest, PageDirectlyUnderTheRootWrapsInMode1) {
  CPageContainer* page = nullptr;
  gui::CButtonControl* b[2] = {};
  m.Run([&] {
    page = Place(new CPageContainer(Content()), 0, 0, 600, 100);
    for (int i = 0; i < 2; ++i) b[i] = Button(page->GetView(), 10 + 100 * i, 10, 0x10 + i);
    App()->SetFocus(b[1]->GetView());
    b[1]->GetView()->NotifyOwnerAncestor(kNotifyRight);
  });
  EXPECT_EQ(Focused(), b[0]->GetView());
}

TEST_F(PageContainerTest, KeysMoveTheFocusOrGoToTheOwner) {
  CPageContainer* page = nullptr;
  gui::CButtonControl* b[3] = {};
  m.Run([&] {
    page = Place(new CPageContainer(Content()), 0, 0, 600, 100);
    for (int i = 0; i < 3; ++i) b[i] = Button(page->GetView(), 10 + 100 * i, 10, 0x10 + i);
    App()->SetFocus(b[0]->GetView());
  });
  bool handled = false;
  m.Run([&] { handled = page->OnKey(engine::KeyAction::Left); });  // none before: the last
  EXPECT_TRUE(handled);
  EXPECT_EQ(Focused(), b[2]->GetView());
  m.Run([&] { page->OnKey(engine::KeyAction::Tab); });  // none after: the first
  EXPECT_EQ(Focused(), b[0]->GetView());
  m.Run([&] { page->OnKey(engine::KeyAction::End); });
  EXPECT_EQ(Focused(), b[2]->GetView());
  m.Run([&] { page->OnKey(engine::KeyAction::Home); });
  EXPECT_EQ(Focused(), b[0]->GetView());
  // Another key: the owner's handler gets its code and decides through
  // the handled byte (starting at 0).
  static uint32_t code;
  static uint8_t answer;
  code = 0;
  answer = 0;
  page->SetActivateCallback([](uint64_t, uint32_t* e, void* v) {
    code = *e;
    EXPECT_EQ(*static_cast<uint8_t*>(v), 0);
    *static_cast<uint8_t*>(v) = answer;
  });
  m.Run([&] { handled = page->OnKey(engine::KeyAction::PageDown); });
  EXPECT_FALSE(handled);
  EXPECT_EQ(code, gui::kEventKeyFlag | 6u);  // PageDown, as a key
  answer = 1;
  m.Run([&] { handled = page->OnKey(engine::KeyAction::PageDown); });
  EXPECT_TRUE(handled);
}

TEST_F(PageContainerTest, TickEveryPeriodAndOneTimerAtMost) {
  CPageContainer* page = nullptr;
  gui::PropertyListEntry* list = nullptr;
  m.Run([&] {
    page = Place(new CPageContainer(Content()), 0, 0, 100, 100);
    gui::PropertyListEntry** tail = &list;
    gui::AppendPropertyByte(&tail, gui::kPropTickPeriod, 5);
    gui::AppendPropertyByte(&tail, gui::kPropTickPeriod, 3);
    page->ApplyProperties(list);
    page->ApplyProperties(list);  // applied again: still one timer
  });
  int timers = 0;
  for (uint32_t i = 0; i < gui::kTimerSlots; ++i)
    if (gui::GetTimerManager()->callbackTimer(i).active) ++timers;
  EXPECT_EQ(timers, 1);
  guitest::gEvents.clear();
  const uint64_t t0 = Now();
  RunUntil(t0 + 1000, 1000);
  // 300 ms a tick: three or four in one second, each event 23.
  EXPECT_GE(guitest::gEvents.size(), 3u);
  EXPECT_LE(guitest::gEvents.size(), 4u);
  for (const auto& e : guitest::gEvents) EXPECT_EQ(e, "23");
  uint32_t id = page->TimerId();
  m.Run([&] {
    Content()->RemoveChild(page->GetView());
    gui::FreePropertyList(&list);
  });
  EXPECT_FALSE(gui::GetTimerManager()->callbackTimer(id & 0x7FFFFFFF).active);
}

TEST_F(PageContainerTest, FullTimerTableLeavesThePageWithoutTimer) {
  struct Nothing : gui::TickTarget {
    void Tick() override {}
  } nothing;
  CPageContainer* page = nullptr;
  m.Run([&] {
    while (gui::GetTimerManager()->AddCallbackTimer(&nothing, 100) != gui::kNoTimer) {
    }
    page = Place(new CPageContainer(Content()), 0, 0, 100, 100);
    gui::PropertyListEntry* list = nullptr;
    gui::PropertyListEntry** tail = &list;
    gui::AppendPropertyByte(&tail, gui::kPropTickPeriod, 1);
    page->ApplyProperties(list);
    gui::FreePropertyList(&list);
  });
  EXPECT_EQ(page->TimerId(), 0u);
  m.Run([&] {
    Content()->RemoveChild(page->GetView());
    gui::GetTimerManager()->CancelTimersOf(&nothing);
  });
}

TEST_F(PageContainerTest, SetupPageSendsLeftRightToTheHeaderRowAndReportsNestedFocus) {
  gui::CTarnSetupPageContainer* setup = nullptr;
  gui::CHorizontalListContainer* header = nullptr;
  CPageContainer* nested = nullptr;
  gui::CButtonControl* tabs[2] = {};
  gui::CButtonControl* row = nullptr;
  m.Run([&] {
    setup = Place(new gui::CTarnSetupPageContainer(Content()), 0, 0, 1024, 768);
    header = new gui::CHorizontalListContainer(setup->GetView());
    header->GetView()->SetWidth(600);
    header->GetView()->SetHeight(40);
    header->noWrap = 1;  // Left at the first tab comes back: never bounced again
    header->Release();
    for (int i = 0; i < 2; ++i) tabs[i] = Button(header->GetContentView(), 0, 0, 0x20 + i);
    nested = new CPageContainer(setup->GetView());
    nested->GetView()->SetY(100);
    nested->GetView()->SetWidth(600);
    nested->GetView()->SetHeight(300);
    nested->Release();
    row = Button(nested->GetView(), 10, 10, 0x77);
    row->SetClassName("CButtonControl");  // as the factory names its controls
    App()->SetFocus(tabs[0]->GetView());
  });
  // The focus enters the nested page: event 30 with the row's user data
  // as the value itself.
  static uintptr_t nestedValue;
  nestedValue = 0;
  setup->SetActivateCallback([](uint64_t, uint32_t* e, void* v) {
    if (*e == 30) nestedValue = reinterpret_cast<uintptr_t>(v);
  });
  m.Run([&] { App()->SetFocus(row->GetView()); });
  EXPECT_EQ(nestedValue, 0x77u);
  // Right in the nested page's last row goes to the header row's next tab.
  m.Run([&] { row->GetView()->NotifyOwnerAncestor(kNotifyRight); });
  EXPECT_EQ(Focused(), tabs[1]->GetView());
  // Left at the first tab of a row that does not wrap comes back up: it
  // is not bounced to the row again.
  m.Run([&] { App()->SetFocus(tabs[0]->GetView()); });
  m.Run([&] { tabs[0]->GetView()->NotifyOwnerAncestor(kNotifyLeft); });
  EXPECT_EQ(Focused(), tabs[0]->GetView());
  EXPECT_TRUE(header->IsClass(gui::kHorizontalListClass));
  EXPECT_TRUE(nested->IsClass(gui::kPageContainerClass));
  EXPECT_FALSE(setup->IsClass(gui::kPageContainerClass));
}

}  // namespace
