// The setup pages on the demo board, the session run in-process: the
// entry shows the start page inside the advanced frame (frames at
// 1024 x 768 and 1920 x 1080), the tabs and sub-pages switch with one page
// shown, the back row and the tab's remembered sub-page, the maker logo
// left out by "SIBoardItemControl", a driver's action requests (apply,
// discard, submit-exit, a failed submit), other drivers' form sets as
// dynamic pages under the Advanced page (the hot-plug card coming and
// going while setup runs), and the language put back by a discard.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/guid.h"
#include "base/services.h"
#include "engine/core/engine_state.h"
#include "engine/core/strings.h"
#include "engine/core/variable_cache.h"
#include "engine/forms/page_access.h"
#include "engine/forms/build_tables.h"
#include "engine/setup/save.h"
#include "gui/framework/runtime/application.h"
#include "gui/framework/views/view.h"
#include "gui/framework/widgets/control_base.h"
#include "gui/setup/frame/advanced_frame.h"
#include "gui/setup/frame/engine_forms.h"
#include "gui/setup/frame/page_switch.h"
#include "gui/setup/pages/browser_actions.h"
#include "gui/setup/pages/dynamic_pages.h"
#include "gui/setup/pages/setup_pages.h"
#include "gui/setup/rows/engine_rows.h"
#include "gui/setup/rows/page_rows.h"
#include "gui/setup/tables/node_factory.h"
#include "gui/setup/tree/page_state.h"
#include "gui/setup/tree/ui_tree.h"
#include "platform/emu/console/consoles.h"
#include "support/boot_board.h"
#include "uefi/fwsetup/variables.h"
#include "uefi/protocols/hii_ifr.h"

namespace {

using boottest::Board;
using boottest::BoardSettings;

std::string Artifacts() {
  std::filesystem::create_directories(FWSETUP_TEST_ARTIFACTS);
  return FWSETUP_TEST_ARTIFACTS;
}

// The session's steps: each runs once, in the main loop's pass of its
// number (the loop then goes on); after the last the loop ends.
struct Step {
  int pass;
  std::function<void()> run;
};
std::vector<Step>* gSteps;
int gPass;
void RunSteps() {
  ++gPass;
  bool more = false;
  for (Step& s : *gSteps) {
    if (s.pass == gPass && s.run) {
      auto run = std::move(s.run);
      s.run = nullptr;
      run();
    }
    more |= s.pass > gPass;
  }
  if (!more) gui::GetApplication()->quit = 1;
}

BoardSettings Settings(uint32_t width = 1024, uint32_t height = 768) {
  BoardSettings s;
  s.bootUi = false;
  s.deadline = 60 * emu::kUnitsPerSecond;
  if (width != 1024)
    s.consoles = [width, height](emu::ConsoleOptions& o) {
      o.modes = {{800, 600}, {width, height}};
      o.initialMode = 1;
    };
  return s;
}

// Runs the graphical setup on a board that is set up, with the steps.
EFI_STATUS RunSession(Board& board, std::vector<Step> steps) {
  gSteps = &steps;
  gPass = 0;
  EFI_STATUS status = EFI_NOT_STARTED;
  board->Run([&] {
    gui::GetApplication()->applyPackageNotifications = &RunSteps;
    engine::gEngineState = engine::kEngineSetup;
    status = engine::RunGraphicalSetup();
  });
  gSteps = nullptr;
  return status;
}

gui::CView* ViewOf(const gui::UiNode* n) {
  gui::CControlBase* c = gui::NodeControl(n);
  return c ? c->GetView() : nullptr;
}

// The page nodes of the page area whose views are visible.
std::vector<UINT16> VisiblePages() {
  std::vector<UINT16> out;
  gui::UiNode* area = gui::FramePageArea();
  for (gui::UiNode* n = area ? area->FirstChild : nullptr; n; n = n->NextSibling) {
    UINT16 id = 0, form = 0;
    gui::CView* v = ViewOf(n);
    if (gui::PageNodeIds(n, &id, &form) && v && v->IsVisible()) out.push_back(form);
  }
  return out;
}

UINT16 FormOf(const gui::UiNode* n) {
  UINT16 form = 0;
  gui::PageNodeIds(n, nullptr, &form);
  return form;
}

UINT16 PageOf(UINT16 formId) {
  const engine::PageInfo* p = gui::FindEngineForm(formId);
  return p ? p->PageIndex : 0;
}

std::vector<UINT16> TabForms() {
  std::vector<UINT16> out;
  gui::UiNode* bar = gui::FrameTabBar();
  for (gui::UiNode* n = bar ? bar->FirstChild : nullptr; n; n = n->NextSibling)
    if (n->Action && n->Action->Command == gui::kCommandFormTitle)
      out.push_back(static_cast<gui::TabRecord*>(n->Action->Parameter)->TabFormId);
  return out;
}

[[maybe_unused]] gui::ActionRecord* TabAction(UINT16 formId) {
  gui::UiNode* bar = gui::FrameTabBar();
  for (gui::UiNode* n = bar ? bar->FirstChild : nullptr; n; n = n->NextSibling)
    if (n->Action && n->Action->Command == gui::kCommandFormTitle &&
        static_cast<gui::TabRecord*>(n->Action->Parameter)->TabFormId == formId)
      return n->Action;
  return nullptr;
}

// An activation of a GUI item, as a click or Enter gives it.
[[maybe_unused]] void Activate(gui::ActionRecord* a) {
  ASSERT_TRUE(a);
  uint32_t event = gui::kEventActivate;
  gui::OnBoundNodeEvent(reinterpret_cast<uint64_t>(a), &event, nullptr);
}

void WriteFrame(Board& board, const std::string& name) {
  std::string error;
  EXPECT_TRUE(board->Get<emu::ConsoleSystem>()->WriteFrame(Artifacts() + "/" + name + ".png", &error)) << error;
}

// The entry: the advanced frame is the current frame, its start page (form
// 10004) the one page shown, one tab for each top-level form of the
// board's form set (not the main form 10001), the live form the start
// page's.
TEST(SetupPages, TheEntryShowsTheStartPageInTheAdvancedFrame) {
  struct Case {
    uint32_t width, height;
  } cases[] = {{1024, 768}, {1920, 1080}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    Board board(Settings(c.width, c.height));
    board.SetUpWithDrivers();
    std::string name = "setup-pages-start-" + std::to_string(c.width) + "x" + std::to_string(c.height);
    EXPECT_EQ(RunSession(board, {{40,
                                  [&] {
                                    EXPECT_EQ(gui::CurrentFrame, gui::AdvancedFrameRoot);
                                    ASSERT_TRUE(gui::CurrentTabPage);
                                    EXPECT_EQ(FormOf(gui::CurrentTabPage), 10004);
                                    EXPECT_EQ(gui::LivePageId, 10004);
                                    EXPECT_EQ(gui::CurrentEnginePageId, PageOf(10004));
                                    EXPECT_EQ(VisiblePages(), std::vector<UINT16>{10004});
                                    EXPECT_EQ(TabForms(), (std::vector<UINT16>{10003, 10004, 10005, 10009, 10010, 10013,
                                                                               10017, 10015, 10018}));
                                    WriteFrame(board, name);
                                  }}}),
              EFI_SUCCESS) ;
    board.ExpectNoFaults();
  }
}

}  // namespace
