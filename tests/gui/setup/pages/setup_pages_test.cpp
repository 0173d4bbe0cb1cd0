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
#include "engine/core/util_services.h"
#include "engine/core/variable_cache.h"
#include "engine/forms/build_tables.h"
#include "engine/forms/callbacks.h"
#include "engine/forms/page_access.h"
#include "engine/setup/save.h"
#include "gui/framework/runtime/application.h"
#include "gui/framework/views/view.h"
#include "gui/framework/widgets/control_base.h"
#include "gui/setup/frame/advanced_frame.h"
#include "gui/setup/frame/engine_forms.h"
#include "gui/setup/frame/live_values.h"
#include "gui/setup/frame/page_switch.h"
#include "gui/setup/pages/browser_actions.h"
#include "gui/setup/pages/dynamic_pages.h"
#include "gui/setup/pages/setup_pages.h"
#include "gui/setup/rows/engine_rows.h"
#include "gui/setup/rows/page_rows.h"
#include "gui/setup/tables/node_factory.h"
#include "gui/setup/tree/page_state.h"
#include "gui/setup/tree/ui_tree.h"
#include "platform/emu/board/setup_board.h"
#include "platform/emu/console/consoles.h"
#include "platform/emu/hii/changing_forms_driver.h"
#include "platform/emu/hii/nvram_config_access.h"
#include "support/boot_board.h"
#include "uefi/board/variables.h"
#include "uefi/fwsetup/boot_ui.h"
#include "uefi/fwsetup/variables.h"
#include "uefi/protocols/hii_ifr.h"

namespace {

using boottest::Board;
using boottest::BoardSettings;
using gui::UiNode;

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

// "Setup" byte 454 set: the tabs switch without the page slide.
void NoPageAnimation(emu::Nvram& nv) {
  const emu::Variable* v = nv.Find(u"Setup", kSetupVariableGuid);
  ASSERT_TRUE(v && v->data.size() > 454);
  std::vector<uint8_t> data = v->data;
  data[454] = 1;
  uint32_t attributes = v->attributes;
  nv.Put(u"Setup", kSetupVariableGuid, attributes, data);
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

gui::ActionRecord* TabAction(UINT16 formId) {
  gui::UiNode* bar = gui::FrameTabBar();
  for (gui::UiNode* n = bar ? bar->FirstChild : nullptr; n; n = n->NextSibling)
    if (n->Action && n->Action->Command == gui::kCommandFormTitle &&
        static_cast<gui::TabRecord*>(n->Action->Parameter)->TabFormId == formId)
      return n->Action;
  return nullptr;
}

// An activation of a GUI item, as a click or Enter gives it.
void Activate(gui::ActionRecord* a) {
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
    EXPECT_EQ(RunSession(board, {{300,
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
              EFI_SUCCESS);
    board.ExpectNoFaults();
  }
}

// Tabs and sub-pages: a sub-page shown by index is built on first need
// and is then the one page shown; its tab remembers it, so that leaving
// for another tab and activating the tab again returns to it; the back
// row leads to the parent page; in favourites mode at depth 1 the back
// row returns to the favourites page.
TEST(SetupPages, TabsRememberTheirSubPageAndTheBackRowLeadsUp) {
  BoardSettings s = Settings();
  s.nvram = NoPageAnimation;
  Board board(s);
  board.SetUpWithDrivers();
  UINT16 advanced = 0, cpu = 0;
  EXPECT_EQ(RunSession(board, {{20,
                                [&] {
                                  advanced = PageOf(10010);
                                  cpu = PageOf(10038);
                                  ASSERT_TRUE(advanced && cpu);
                                  EXPECT_FALSE(gui::FindFormTab(cpu)) << "not built before it is needed";
                                  gui::ShowPageByIndex(cpu);
                                  ASSERT_TRUE(gui::FindFormTab(cpu));
                                  EXPECT_EQ(gui::CurrentTabPage, gui::FindFormTab(cpu));
                                  EXPECT_EQ(gui::CurrentEnginePageId, cpu);
                                  EXPECT_EQ(gui::LivePageId, 10038);
                                  EXPECT_EQ(VisiblePages(), std::vector<UINT16>{10038});
                                }},
                               {30, [&] { Activate(TabAction(10013)); }},
                               {31,
                                [&] {
                                  EXPECT_EQ(VisiblePages(), std::vector<UINT16>{10013});
                                  Activate(TabAction(10010));
                                }},
                               {32,
                                [&] {
                                  EXPECT_EQ(VisiblePages(), std::vector<UINT16>{10038}) << "the remembered sub-page";
                                  WriteFrame(board, "setup-pages-sub-page");
                                }},
                               {33,
                                [&] {
                                  // The sub-page's back row, first in its row list.
                                  gui::UiNode* list = gui::FindVisibleRowList(gui::CurrentTabPage);
                                  ASSERT_TRUE(list && list->FirstChild);
                                  gui::UiNode* back = nullptr;
                                  for (gui::UiNode* n = list->FirstChild; n && !back;
                                       n = gui::NextNodeInTree(list->FirstChild, n))
                                    if (n->Action && n->Action->Command == gui::kCommandPagePath) back = n;
                                  ASSERT_TRUE(back) << "a back row";
                                  Activate(back->Action);
                                  EXPECT_EQ(VisiblePages(), std::vector<UINT16>{10010});
                                  EXPECT_EQ(gui::CurrentEnginePageId, advanced);
                                  // Favourites at depth 1: back goes to the favourites page.
                                  gui::ShowPageByIndex(cpu);
                                  gui::FavoritesMode = 1;
                                  gui::FavoritesDepth = 1;
                                  gui::BackNavigationFlag = 0;
                                  Activate(back->Action);
                                  EXPECT_EQ(VisiblePages(), std::vector<UINT16>{10003});
                                  EXPECT_EQ(gui::FavoritesDepth, 0u);
                                  gui::FavoritesMode = 0;
                                }}}),
            EFI_SUCCESS);
  board.ExpectNoFaults();
}

// "SIBoardItemControl" byte 9 set: the frame is built without the maker's
// logo (node 28676); without it, the logo is there.
TEST(SetupPages, BoardItemByte9LeavesTheMakerLogoOut) {
  for (bool hidden : {false, true}) {
    SCOPED_TRACE(hidden ? "byte 9 set" : "byte 9 clear");
    BoardSettings s = Settings();
    if (hidden)
      s.nvram = [](emu::Nvram& nv) {
        const emu::Variable* v = nv.Find(u"SIBoardItemControl", kBoardItemControlGuid);
        ASSERT_TRUE(v && v->data.size() == 35);
        std::vector<uint8_t> data = v->data;
        data[9] = 1;
        uint32_t attributes = v->attributes;
        nv.Put(u"SIBoardItemControl", kBoardItemControlGuid, attributes, data);
      };
    Board board(s);
    board.SetUpWithDrivers();
    EXPECT_EQ(RunSession(board, {{20,
                                  [&] {
                                    EXPECT_EQ(
                                        gui::FindNodeById(gui::AdvancedFrameRoot, gui::kFrameMakerLogoId) == nullptr,
                                        hidden);
                                    EXPECT_EQ(gui::PictureFlag, hidden ? 1 : 0);
                                    EXPECT_TRUE(gui::FindNodeById(gui::AdvancedFrameRoot, 28677)) << "the title";
                                  }}}),
              EFI_SUCCESS);
    board.ExpectNoFaults();
  }
}

// A driver's action requests on the CPU configuration page (AmdSetup,
// routed to the board's configuration driver): FORM_APPLY stores the
// page's values at once; FORM_DISCARD puts the stored ones back over an
// edit; FORM_SUBMIT_EXIT stores and leaves for the parent page; a submit
// the driver refuses is shown in a box and its status returned.
std::vector<std::u16string> gBoxes;
EFI_STATUS EFIAPI RecordBox(const CHAR16*, const CHAR16* message, UINT8, UINT8* answer) {
  gBoxes.push_back(reinterpret_cast<const char16_t*>(message));
  if (answer) *answer = 0;
  return EFI_SUCCESS;
}

TEST(SetupPages, ActionRequestsStoreOrDiscardThePageAndReportAFailure) {
  Board board(Settings());
  board.SetUpWithDrivers();
  auto stored = [&] {
    const emu::Variable* v = board->nvram().Find(u"AmdSetup", kAmdSetupGuid);
    return v && !v->data.empty() ? int(v->data[0]) : -1;
  };
  auto cached = [] { return int(engine::gVariableCache.entries[21].Data[0]); };
  gBoxes.clear();
  EXPECT_EQ(
      RunSession(board,
                 {{20,
                   [&] {
                     UINT16 cpu = PageOf(10038);
                     gui::ShowPageByIndex(cpu);
                     int before = stored();
                     ASSERT_GE(before, 0);
                     UINT8 flipped = UINT8(before ^ 1);
                     ASSERT_EQ(engine::WriteVariableValue(21, 0, 1, &flipped), EFI_SUCCESS);
                     EXPECT_EQ(gui::HandleBrowserActionRequest(EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD), EFI_SUCCESS);
                     EXPECT_EQ(cached(), before) << "discard: the stored value back";
                     ASSERT_EQ(engine::WriteVariableValue(21, 0, 1, &flipped), EFI_SUCCESS);
                     EXPECT_EQ(gui::HandleBrowserActionRequest(EFI_BROWSER_ACTION_REQUEST_FORM_APPLY), EFI_SUCCESS);
                     EXPECT_EQ(stored(), flipped) << "apply: stored at once";
                     EXPECT_EQ(gui::CurrentEnginePageId, cpu) << "apply stays on the page";
                     UINT8 back = UINT8(before);
                     ASSERT_EQ(engine::WriteVariableValue(21, 0, 1, &back), EFI_SUCCESS);
                     EXPECT_EQ(gui::HandleBrowserActionRequest(EFI_BROWSER_ACTION_REQUEST_FORM_SUBMIT_EXIT),
                               EFI_SUCCESS);
                     EXPECT_EQ(stored(), before);
                     EXPECT_EQ(gui::CurrentEnginePageId, PageOf(10010)) << "left for the parent page";
                     // A refused submit.
                     gui::ShowPageByIndex(cpu);
                     BootUiProtocol* ui = nullptr;
                     ASSERT_EQ(engine::LocateProtocolAs(kBootUiProtocolGuid, &ui), EFI_SUCCESS);
                     auto box = ui->ShowMessageBox;
                     ui->ShowMessageBox = &RecordBox;
                     board->Get<emu::board::ConfigDriverState>()->access->routeFailure = EFI_DEVICE_ERROR;
                     ASSERT_EQ(engine::WriteVariableValue(21, 0, 1, &flipped), EFI_SUCCESS);
                     EXPECT_TRUE(EFI_ERROR(gui::HandleBrowserActionRequest(EFI_BROWSER_ACTION_REQUEST_FORM_APPLY)));
                     board->Get<emu::board::ConfigDriverState>()->access->routeFailure = EFI_SUCCESS;
                     ui->ShowMessageBox = box;
                     EXPECT_EQ(stored(), before) << "nothing stored";
                     EXPECT_EQ(gui::CurrentEnginePageId, cpu);
                   }}}),
      EFI_SUCCESS);
  ASSERT_EQ(gBoxes.size(), 1u);
  EXPECT_NE(gBoxes[0].find(u"EFI_DEVICE_ERROR"), std::u16string::npos);
  board.ExpectNoFaults();
}

// Other drivers' form sets: the hot-plug card's (published at its driver's
// start) shows as a link row on the Advanced page, its top page under that
// page; its sub-page takes a change; when the card's driver updates its
// form set while the sub-page is shown, the page is made again with the
// new question; when it removes it, the link row and the pages go and the
// Advanced page is shown.
UiNode* LinkRowTo(UINT16 page) {
  UiNode* list = gui::FindVisibleRowList(gui::FindFormTab(PageOf(10010)));
  for (UiNode* n = list ? list->FirstChild : nullptr; n; n = n->NextSibling) {
    const auto* c = n->Action && n->Action->Command == gui::kCommandEngineRow
                        ? static_cast<const engine::ControlInfo*>(n->Action->Parameter)
                        : nullptr;
    if (c && c->PageIndex == 0 && c->DestinationPage == page) return n;
  }
  return nullptr;
}

TEST(SetupPages, OtherDriversFormSetsComeAndGoUnderTheAdvancedPage) {
  BoardSettings s = Settings();
  s.options.changingForms = true;
  s.nvram = NoPageAnimation;
  Board board(s);
  board.SetUpWithDrivers();
  auto* card = board->Get<emu::hii::ChangingFormsState>();
  ASSERT_TRUE(card && card->hiiHandle);
  const EFI_GUID& cardSet = emu::hii::changing::kFormSetGuid;
  UINT16 top = 0, details = 0;
  EXPECT_EQ(RunSession(board, {{20,
                                [&] {
                                  const engine::PageInfo* t = gui::FindEngineFormByGuid(1, cardSet);
                                  const engine::PageInfo* d = gui::FindEngineFormByGuid(2, cardSet);
                                  ASSERT_TRUE(t && d);
                                  top = t->PageIndex;
                                  details = d->PageIndex;
                                  EXPECT_EQ(t->ParentPageIndex, PageOf(10010)) << "under the Advanced page";
                                  EXPECT_TRUE(LinkRowTo(top)) << "a link row on the Advanced page";
                                  gui::ShowPageByIndex(PageOf(10010));
                                }},
                               {21,
                                [&] {
                                  WriteFrame(board, "setup-pages-dynamic-links");
                                  gui::ShowPageByIndex(details);
                                }},
                               {22,
                                [&] {
                                  const engine::PageInfo* d = gui::FindEngineFormByGuid(2, cardSet);
                                  ASSERT_TRUE(d);
                                  EXPECT_EQ(VisiblePages(), std::vector<UINT16>{2});
                                  // The card's "Card enabled" check box takes a change.
                                  const engine::ControlInfo* box = nullptr;
                                  for (UINT32 k = 0; k < d->ControlCount && !box; ++k) {
                                    const engine::ControlInfo* c = engine::ControlAt(engine::PageControlOffsets(d)[k]);
                                    if (c && engine::KindOf(*c) == engine::kControlCheckbox) box = c;
                                  }
                                  ASSERT_TRUE(box);
                                  UINT8 on = 0;
                                  ASSERT_EQ(engine::ChangeControlValue(box, &on, 1), EFI_SUCCESS);
                                  EXPECT_EQ(engine::gVariableCache.entries[box->VariableIndex].Data[0] & 1, 0);
                                  WriteFrame(board, "setup-pages-dynamic-page");
                                  EXPECT_EQ(card->Step(), EFI_SUCCESS);  // the update
                                }},
                               {30,
                                [&] {
                                  const engine::PageInfo* d = gui::FindEngineFormByGuid(2, cardSet);
                                  ASSERT_TRUE(d);
                                  EXPECT_EQ(d->ControlCount, 2u) << "the new question";
                                  EXPECT_EQ(gui::CurrentEnginePageId, d->PageIndex) << "the page shown again";
                                  gui::UiNode* list = gui::FindVisibleRowList(gui::CurrentTabPage);
                                  int rows = 0;
                                  for (UiNode* n = list ? list->FirstChild : nullptr; n; n = n->NextSibling)
                                    rows += n->Action && n->Action->Kind == gui::kActionEngineBound &&
                                            n->Action->Command == gui::kCommandEngineRow;
                                  EXPECT_EQ(rows, 2);
                                  EXPECT_EQ(card->Step(), EFI_SUCCESS);  // the removal
                                }},
                               {40,
                                [&] {
                                  EXPECT_FALSE(gui::FindEngineFormByGuid(1, cardSet));
                                  EXPECT_FALSE(LinkRowTo(top)) << "no link row for a removed form set";
                                  EXPECT_FALSE(gui::FindFormTab(details));
                                  EXPECT_EQ(gui::CurrentEnginePageId, PageOf(10010)) << "back on the Advanced page";
                                  EXPECT_EQ(VisiblePages(), std::vector<UINT16>{10010});
                                }}}),
            EFI_SUCCESS);
  board.ExpectNoFaults();
}

// The page tick's live refresh: a value whose countdown runs out is read
// again (the start page's time: the clock's seconds) and its countdown
// reloaded from its refresh interval; a countdown still running leaves
// the value alone. The message box's discard puts a language chosen in
// this run back to the one at entry.
TEST(SetupPages, LiveValuesRefreshAndALanguageChangeIsDiscarded) {
  Board board(Settings());
  board.SetUpWithDrivers();
  EXPECT_EQ(
      RunSession(board, {{20,
                          [&] {
                            UiNode* value = nullptr;
                            for (UiNode* n = gui::CurrentTabPage; n && !value;
                                 n = gui::NextNodeInTree(gui::CurrentTabPage, n)) {
                              const gui::ActionRecord* a = n->Action;
                              const auto* c =
                                  a && a->Kind == gui::kActionEngineBound && a->Command == gui::kCommandEngineValue
                                      ? static_cast<const engine::ControlInfo*>(a->Parameter)
                                      : nullptr;
                              if (c && engine::KindOf(*c) == engine::kControlTime && a->RefreshPeriod) value = n;
                            }
                            ASSERT_TRUE(value) << "the time refreshes";
                            UINT8 period = value->Action->RefreshPeriod;
                            value->Action->RefreshCountdown = 2;
                            bool changed = false;
                            gui::RefreshLiveValues(value, &changed);
                            EXPECT_FALSE(changed);
                            EXPECT_EQ(value->Action->RefreshCountdown, 1);
                            gui::RefreshLiveValues(value, &changed);
                            EXPECT_TRUE(changed);
                            const auto* c = static_cast<const engine::ControlInfo*>(value->Action->Parameter);
                            EXPECT_EQ(value->Action->RefreshCountdown, engine::ControlRefreshTicks(*c) / 5);
                            EXPECT_GT(period, 0);
                            // The language.
                            std::string entry(reinterpret_cast<const char*>(gui::EntryLanguage));
                            EXPECT_EQ(entry, std::string(reinterpret_cast<const char*>(engine::gEngineLanguageCode)));
                            engine::SetEngineLanguageCode(reinterpret_cast<const CHAR8*>("fr-FR"));
                            gui::DiscardLanguageChange();
                            EXPECT_EQ(std::string(reinterpret_cast<const char*>(engine::gEngineLanguageCode)), entry);
                          }}}),
      EFI_SUCCESS);
  board.ExpectNoFaults();
}

}  // namespace
