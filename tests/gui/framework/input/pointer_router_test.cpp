// The pointer router on the emulated board's scripted pointer: clicks
// within 20 pixels and without a move, clicking elsewhere and the focus,
// drags that stay with the pressed view, hover, presses off the event
// root, the right button's press ending with its release, and views that
// go during their own events.
#include <cctype>

#include "gui/framework/input/pointer_router.h"
#include "support/gui_screen.h"

namespace {

using gui::CView;
using guitest::GuiTest;
using guitest::Probe;

struct Case {
  const char* what;
  const char* script;
  bool focusB;  // B has the focus before
  std::vector<std::string> log;
  const char* focusedAfter;  // "A", "B" or ""
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

// A at (100, 100) and B at (300, 100), 100 x 100 each; the pointer starts
// at (512, 384), off both.
const Case kCases[] = {
    {"a release within 20 pixels is a click",
     "at 10 pointer 100 100 left\nat 20 pointer 115 90\n",
     false,
     {"A down 0,0", "A up 15,-10", "A click 15,-10"},
     ""},
    {"a release 21 pixels away is no click",
     "at 10 pointer 100 100 left\nat 20 pointer 121 100\n",
     false,
     {"A down 0,0", "A up 21,0", "A enter 21,0"},
     ""},
    {"a move between press and release is no click",
     "at 10 pointer 100 100 left\nat 20 pointer 101 100 left\nat 30 pointer 100 100\n",
     false,
     {"A down 0,0", "A drag 1,0", "A up 0,0", "A enter 0,0"},
     ""},
    {"the focused view hears of a click elsewhere and loses the focus",
     "at 10 pointer 150 150 left\nat 20 pointer 150 150\n",
     true,
     {"A down 50,50", "B elsewhere 50,50", "A up 50,50", "B blur", "A focus", "A click 50,50", "A enter 50,50"},
     "A"},
    {"without a focused view a click moves no focus",
     "at 10 pointer 150 150 left\nat 20 pointer 150 150\n",
     false,
     {"A down 50,50", "A up 50,50", "A click 50,50", "A enter 50,50"},
     ""},
    {"a drag stays with the pressed view across another",
     "at 10 pointer 150 150 left\nat 20 pointer 250 150 left\nat 30 pointer 350 150 left\nat 40 pointer 350 150\n",
     false,
     {"A down 50,50", "A drag 150,50", "A drag 250,50", "A up 250,50", "B enter 50,50"},
     ""},
    {"hover enters each view the pointer is over and leaves the last",
     "at 10 pointer 150 150\nat 20 pointer 160 150\nat 30 pointer 350 150\nat 40 pointer 600 600\n",
     false,
     {"A enter 50,50", "A enter 60,50", "A leave 250,50", "B enter 50,50", "B leave 300,500"},
     ""},
    {"a press off the event root does nothing", "at 10 pointer 1023 767 left\nat 20 pointer 1023 767\n", false, {}, ""},
    {"the right button's press ends with its release",
     "at 10 pointer 150 150 right\nat 20 pointer 150 150\nat 30 pointer 350 150\n",
     false,
     {"A enter 50,50", "A leave 250,50", "B enter 50,50"},
     ""},
};

class RouterTest : public GuiTest, public ::testing::WithParamInterface<Case> {};

TEST_P(RouterTest, PointerEventsReachTheRightViews) {
  const Case& k = GetParam();
  Start(k.script);
  Screen();
  std::vector<std::string> log;
  // The event root covers all but the last row and column of the screen.
  Content()->SetWidth(1023);
  Content()->SetHeight(767);
  auto* a = new Probe("A", &log, Content(), 100, 100, 100, 100, 0xFFC03030);
  auto* b = new Probe("B", &log, Content(), 300, 100, 100, 100, 0xFF3030C0);
  gui::CKeyRouter* keys = gui::GetKeyRouter();
  keys->AddFocusable(a->GetView(), true);
  keys->AddFocusable(b->GetView(), true);
  if (k.focusB) keys->SetFocus(b->GetView());
  log.clear();
  RunUntil(60);
  EXPECT_EQ(log, k.log) << k.what;
  CView* focused = keys->FocusedView();
  std::string name = focused == a->GetView() ? "A" : focused == b->GetView() ? "B" : "";
  EXPECT_EQ(name, k.focusB && !*k.focusedAfter ? "B" : k.focusedAfter) << k.what;
  EXPECT_EQ(gui::GetPointerRouter()->PressedView(), nullptr) << k.what;
}

// Each case named after its description.
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  std::string name;
  bool up = true;
  for (const char* p = info.param.what; *p; ++p) {
    if (std::isalnum(static_cast<unsigned char>(*p))) {
      name += up ? char(std::toupper(static_cast<unsigned char>(*p))) : *p;
      up = false;
    } else {
      up = true;
    }
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, RouterTest, ::testing::ValuesIn(kCases), CaseName);

TEST_F(GuiTest, AViewThatGoesInItsOwnReleaseGetsNoClick) {
  Start("at 10 pointer 150 150 left\nat 20 pointer 150 150\n");
  Screen();
  std::vector<std::string> log;
  auto* a = new Probe("A", &log, Content(), 100, 100, 100, 100);
  a->onUp = [&] { Content()->RemoveChild(a->GetView()); };
  RunUntil(30);
  EXPECT_EQ(log, (std::vector<std::string>{"A down 50,50", "A up 50,50", "A gone"}));
}

}  // namespace
