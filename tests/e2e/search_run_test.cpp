// Search on the demo board as its user meets it, by the keyboard alone:
// the display language is German (PlatformLang de-DE); F9 opens the search
// page, the English word "voltage" typed and Enter list the voltage
// questions with their German prompts; Tab to the results and Down reach
// SOC Voltage's row, and
// F4 goes to its place: the voltage page under the OC Tweaker tab, that
// row focused and in view. The same from the KY mode page, whose search
// leaves it for the advanced frame. Frames at 1024x768 and 1920x1080.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/pool.h"
#include "engine/core/strings.h"
#include "engine/forms/ifr_access.h"
#include "gui/framework/input/key_router.h"
#include "gui/framework/input/pointer_router.h"
#include "gui/setup/frame/engine_forms.h"
#include "gui/setup/frame/page_switch.h"
#include "gui/setup/ky/ky_mode_page.h"
#include "gui/setup/panel/panel_session.h"
#include "gui/setup/rows/engine_rows.h"
#include "gui/setup/search/search_page.h"
#include "gui/setup/tree/page_state.h"
#include "platform/emu/console/keyboard_layout.h"
#include "platform/emu/nvram.h"
#include "uefi/system_table.h"

namespace {

using paneltest::TextOf;
using paneltest::Utf8;
using paneltest::ViewOf;

void Press(boottest::Board& board, const std::string& name) {
  emu::KeyCombo combo;
  std::string error;
  ASSERT_TRUE(emu::ParseKeyCombo(name, &combo, &error)) << error;
  board->Get<emu::ConsoleSystem>()->PressCombo(combo);
}

std::string EnglishPrompt(const engine::ControlInfo* c) {
  UINT16 id = c->PromptStringId ? c->PromptStringId : engine::GetQuestionPromptId(c->Question);
  CHAR16* text = engine::GetEngineHiiString(c->HiiHandle, id, u"en-US");
  std::string out = Utf8(text);
  fw::PoolFree(text);
  return out;
}

const engine::ControlInfo* ControlOf(const gui::UiNode* row) {
  return row && row->Action ? static_cast<const engine::ControlInfo*>(row->Action->Parameter) : nullptr;
}

std::string ShownPrompt(const gui::UiNode* row) {
  for (gui::UiNode* n = row ? row->FirstChild : nullptr; n; n = n->NextSibling)
    if (n->Action && n->Action->Command == gui::kCommandEnginePrompt) return TextOf(n);
  return {};
}

// The row of a list whose question's English prompt is `english`.
gui::UiNode* RowOf(gui::UiNode* list, const std::string& english) {
  for (gui::UiNode* r = list ? list->FirstChild : nullptr; r; r = r->NextSibling)
    if (r->Action && r->Action->Command == gui::kCommandEngineRow && ControlOf(r) &&
        EnglishPrompt(ControlOf(r)) == english)
      return r;
  return nullptr;
}

gui::UiNode* ResultList() { return gui::FindNodeById(gui::SearchPageRoot, gui::kSearchResultListId); }

bool FocusIn(const gui::UiNode* row) {
  gui::CView* v = ViewOf(row);
  gui::CView* f = gui::GetKeyRouter() ? gui::GetKeyRouter()->FocusedView() : nullptr;
  return v && f && (v == f || v->Contains(f));
}

// The row lies inside the visible part of the page's row list.
bool InView(const gui::UiNode* row, const gui::UiNode* page) {
  gui::CView* v = ViewOf(row);
  gui::CView* window = ViewOf(page);
  if (!v || !window || !v->IsVisible()) return false;
  return v->GetAbsY() >= window->GetAbsY() && v->GetAbsY() + v->GetHeight() <= window->GetAbsY() + window->GetHeight();
}

boottest::BoardSettings German(uint32_t width, uint32_t height) {
  boottest::BoardSettings s = paneltest::Settings(width, height);
  s.nvram = [](emu::Nvram& nv) {
    nv.Put(u"PlatformLang", kEfiGlobalVariableGuid, boottest::kNvBsRt, {'d', 'e', '-', 'D', 'E', 0});
  };
  return s;
}

struct Outcome {
  std::vector<std::string> english, shown;  // the results
  std::string socShown;                     // SOC Voltage's row as found
  int downs = -1;                           // keys pressed to reach it
  bool landed = false;                      // its page shown under its tab
  std::string placeShown;                   // its row's prompt there
  bool placeFocused = false, placeInView = false;
};

// The user's run: F9 (from the KY mode page first when asked), the word,
// Enter, Tab and Down to SOC Voltage, F4.
Outcome SearchAndOpen(boottest::Board& board, bool fromKyPage, const std::string& frames) {
  Outcome out;
  std::vector<paneltest::Step> steps;
  int pass = 2;
  if (fromKyPage) steps.push_back({pass++, [&] { Press(board, "F7"); }});
  steps.push_back({pass + 4, [&] { Press(board, "F9"); }});
  pass += 8;
  steps.push_back({pass, [&] { EXPECT_EQ(gui::CurrentPage, gui::SearchPageRoot) << "F9 opened the search"; }});
  const std::u16string word = u"voltage";
  for (char16_t c : word) {
    pass += 2;
    steps.push_back({pass, [&board, c] { board->Get<emu::ConsoleSystem>()->TypeCharacter(c); }});
  }
  pass += 3;
  steps.push_back({pass, [&] { Press(board, "ENTER"); }});
  pass += 6;
  steps.push_back({pass, [&] {
                     for (gui::UiNode* r = ResultList() ? ResultList()->FirstChild : nullptr; r; r = r->NextSibling) {
                       out.english.push_back(EnglishPrompt(ControlOf(r)));
                       out.shown.push_back(ShownPrompt(r));
                     }
                     out.socShown = ShownPrompt(RowOf(ResultList(), "SOC Voltage"));
                     paneltest::WriteFrame(board, frames + "-results");
                   }});
  // Tab, then Down, a press every few passes, until the focus is in the
  // row.
  auto downs = std::make_shared<int>(0);
  for (int k = 0; k < 12; ++k) {
    pass += 4;
    steps.push_back({pass, [&, downs] {
                       if (out.downs >= 0) return;
                       gui::UiNode* row = RowOf(ResultList(), "SOC Voltage");
                       if (FocusIn(row)) {
                         out.downs = *downs;
                         Press(board, "F4");
                         return;
                       }
                       // Tab from the field to the results, then down their rows.
                       Press(board, (*downs)++ ? "DOWN" : "TAB");
                     }});
  }
  pass += 8;
  steps.push_back({pass, [&] {
                     const engine::PageInfo* voltages = gui::FindEngineForm(10037);
                     ASSERT_TRUE(voltages);
                     UINT16 pageId = 0, formId = 0;
                     gui::PageNodeIds(gui::CurrentTabPage, &pageId, &formId);
                     out.landed = gui::CurrentPage == gui::AdvancedFrameRoot &&
                                  gui::CurrentFrame == gui::AdvancedFrameRoot && pageId == voltages->PageIndex &&
                                  !gui::SearchResults.Count;
                     gui::UiNode* list = gui::FindVisibleRowList(gui::CurrentTabPage);
                     gui::UiNode* row = RowOf(list, "SOC Voltage");
                     out.placeShown = ShownPrompt(row);
                     out.placeFocused = FocusIn(row);
                     out.placeInView = InView(row, gui::CurrentTabPage);
                     paneltest::WriteFrame(board, frames + "-place");
                   }});
  EXPECT_EQ(paneltest::RunSession(board, steps), EFI_SUCCESS);
  return out;
}

void ExpectVoltageRun(const Outcome& o) {
  // The voltage questions the board's setup pages hold, in page order.
  EXPECT_EQ(o.english, (std::vector<std::string>{"CPU Frequency and Voltage (VID) Change", "CPU Voltage",
                                                 "DRAM Voltage", "VDDP Voltage", "SOC Voltage"}));
  for (size_t i = 0; i < o.english.size() && i < o.shown.size(); ++i)
    EXPECT_NE(o.shown[i].find("Spannung"), std::string::npos) << o.shown[i];
  EXPECT_EQ(o.socShown, "SOC-Spannung");
  EXPECT_GE(o.downs, 2) << "Tab and Down reached the row";
  EXPECT_TRUE(o.landed) << "the voltage page in the advanced frame";
  EXPECT_EQ(o.placeShown, "SOC-Spannung");
  EXPECT_TRUE(o.placeFocused) << "the row has the focus";
  EXPECT_TRUE(o.placeInView);
}

// From the advanced frame at 1024x768, and from the KY mode page (which F4
// leaves for the advanced frame) at 1920x1080.
TEST(SearchRun, AnEnglishWordOnAGermanDisplayFindsTheQuestionAndF4OpensItsPlace) {
  struct Case {
    bool fromKyPage;
    uint32_t width, height;
    const char* frames;
  } cases[] = {{false, 1024, 768, "search-run"}, {true, 1920, 1080, "search-run-ky-1920"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frames);
    boottest::Board board(German(c.width, c.height));
    board.SetUpWithDrivers();
    ExpectVoltageRun(SearchAndOpen(board, c.fromKyPage, c.frames));
    board.ExpectNoFaults();
  }
}

}  // namespace
