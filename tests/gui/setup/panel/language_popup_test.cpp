// The top bar's language list on the demo board: the language button
// opens it under the button with the nine languages by their own names
// and the current one selected; each choice changes every text of the
// frame at once (tabs, the page's prompts, the panel, the top bar) and is
// the working language variable; choosing the current language redraws
// too; a discard of the run's changes puts the entry language back.
// Frames of the frame in en-US, de-DE, ru-RU, zh-Hans, ja-JP and ko-KR.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/pool.h"
#include "engine/core/languages.h"
#include "engine/core/setup_data.h"
#include "engine/core/strings.h"
#include "engine/core/variable_cache.h"
#include "engine/forms/setup_tables.h"
#include "gui/setup/frame/advanced_frame.h"
#include "gui/setup/frame/engine_forms.h"
#include "gui/setup/pages/setup_pages.h"
#include "gui/setup/panel/language_popup.h"
#include "gui/setup/panel/top_bar.h"
#include "gui/setup/rows/engine_rows.h"
#include "gui/setup/tree/page_state.h"
#include "panel_session.h"

namespace {

using paneltest::RunSession;
using paneltest::Settings;
using paneltest::TextOf;

// The block is read up to its first zero byte with no length limit, so this helper depends on the
// block staying terminated. The last test checks that byte after each adoption.
std::string EngineLanguage() { return reinterpret_cast<const char*>(engine::gEngineLanguageCode); }

std::string WorkingLanguage() {
  const engine::VariableCacheEntry& e = engine::gVariableCache.entries[engine::kVarLanguage];
  // The cached value is bytes with a size and need not end in a zero, so the length is bounded by
  // Size. A stored terminator is left out, which lets the result compare equal to a plain code.
  return std::string(reinterpret_cast<const char*>(e.Data), strnlen(reinterpret_cast<const char*>(e.Data), e.Size));
}

// The result is a position in the engine's own list, -1 when the code is not in it. The tests use
// the same number as the row in the popup, so both lists must keep one order.
INT32 IndexOf(const char* code) {
  UINTN count = 0;
  const engine::LanguageInfo* list = engine::EngineLanguages(&count);
  for (UINTN i = 0; list && i < count; ++i)
    if (std::strcmp(reinterpret_cast<const char*>(list[i].AsciiCode), code) == 0) return INT32(i);
  return -1;
}

gui::UiNode* LanguageButton() { return gui::FindNodeBySetId(gui::AdvancedFrameRoot, gui::kSetLanguageButton); }
// Looked up again on each call, because opening the popup rebuilds it and a node pointer kept from
// an earlier opening could be stale.
gui::UiNode* ListNode() { return gui::FindNodeById(gui::LanguagePopupRoot, gui::kLanguageListNodeId); }

// Opens the list with the button and chooses a language in it.
void Choose(const char* code) {
  paneltest::Send(LanguageButton()->Action, gui::kEventActivate);
  // A failed ASSERT returns from this helper only; the step that called it carries on with its own
  // checks.
  ASSERT_TRUE(ListNode());
  // Pass only codes the engine lists: a -1 from IndexOf would turn into row 0xFFFFFFFF here.
  UINT32 index = UINT32(IndexOf(code));
  paneltest::Send(ListNode()->Action, gui::kEventActivate, &index);
}

// Finds the tab by its form id, not its position, so the order of tabs does not matter. A missing
// bar or tab gives an empty string, which matches none of the expected titles.
std::string TabText(UINT16 formId) {
  gui::UiNode* bar = gui::FrameTabBar();
  for (gui::UiNode* n = bar ? bar->FirstChild : nullptr; n; n = n->NextSibling)
    if (n->Action && static_cast<gui::TabRecord*>(n->Action->Parameter)->TabFormId == formId) return TextOf(n);
  return {};
}

// The prompts of the page shown whose text is not their string in the
// engine's language (the stale ones), and how many were looked at.
int StalePrompts(int* seen) {
  int stale = 0;
  *seen = 0;
  // The walk starts at the page itself and is bounded by it, so tabs, panel and top bar are not
  // counted here.
  for (gui::UiNode* n = gui::CurrentTabPage; n; n = gui::NextNodeInTree(gui::CurrentTabPage, n)) {
    const gui::ActionRecord* a = n->Action;
    // The kind and command are tested before Parameter is cast, since other records keep different
    // data there. Prompts without a shown text are passed over.
    if (!a || a->Kind != gui::kActionEngineBound || a->Command != gui::kCommandEnginePrompt || !a->ValueText) continue;
    const auto* c = static_cast<const engine::ControlInfo*>(a->Parameter);
    const engine::PageInfo* page = gui::EnginePageAt(c->PageIndex);
    CHAR16* want = page ? engine::GetEngineHiiString(page->HiiHandle, c->PromptStringId) : nullptr;
    // A prompt with no page, no string or an empty string has nothing to compare, so it counts
    // neither as seen nor as stale. The fetched text belongs to this function and is freed on this
    // path as well as after the comparison.
    if (!want || !want[0]) {
      fw::PoolFree(want);
      continue;
    }
    ++*seen;
    if (TextOf(n) != paneltest::Utf8(want)) ++stale;
    fw::PoolFree(want);
  }
  return stale;
}

TEST(LanguagePopup, TheButtonListsTheLanguagesUnderItWithTheCurrentOneSelected) {
  boottest::Board board(Settings());
  board.SetUpWithDrivers();
  EXPECT_EQ(RunSession(board, {{1,
                                [&] {
                                  ASSERT_TRUE(LanguageButton());
                                  paneltest::Send(LanguageButton()->Action, gui::kEventActivate);
                                  ASSERT_TRUE(gui::LanguagePopupRoot);
                                  EXPECT_EQ(gui::CurrentPage, gui::LanguagePopupRoot);
                                  // The popup becomes the current page, yet the frame's focus
                                  // record stays on the button that opened it.
                                  EXPECT_EQ(gui::FrameFocusAction, LanguageButton()->Action);
                                  std::vector<std::string> names;
                                  for (UINT16 i = 0; i < gui::LanguageList.Count; ++i)
                                    names.push_back(paneltest::Utf8(gui::LanguageList.Texts[i]));
                                  EXPECT_EQ(names, (std::vector<std::string>{"English", "Français", "Deutsch",
                                                                             "Español", "Русский", "简体中文",
                                                                             "繁體中文", "日本語", "한국어"}));
                                  // Selected is a row of the popup and IndexOf a row of the
                                  // engine's list, so this also ties the two orders together.
                                  EXPECT_EQ(gui::LanguageList.Selected, IndexOf("en-US"));
                                  gui::CView* button = paneltest::ViewOf(LanguageButton());
                                  gui::CView* popup = paneltest::ViewOf(gui::LanguagePopupRoot);
                                  ASSERT_TRUE(button && popup);
                                  EXPECT_EQ(popup->GetAbsX(), button->GetAbsX());
                                  // The popup starts three pixels below the button's lower edge: a
                                  // button at y 10 with height 30 would put it at 43.
                                  EXPECT_EQ(popup->GetAbsY(), button->GetAbsY() + button->GetHeight() + 3);
                                  // Opening again rebuilds it.
                                  paneltest::Send(LanguageButton()->Action, gui::kEventActivate);
                                  EXPECT_EQ(gui::CurrentPage, gui::LanguagePopupRoot);
                                }},
                               {3, [&] { paneltest::WriteFrame(board, "language-popup"); }},
                               {4,
                                [&] {
                                  // Escape leaves the list for the frame.
                                  paneltest::Send(ListNode()->Action, gui::kEventDismiss);
                                  EXPECT_EQ(gui::CurrentPage, gui::AdvancedFrameRoot);
                                  EXPECT_EQ(EngineLanguage(), "en-US");
                                }}}),
            EFI_SUCCESS);
  board.ExpectNoFaults();
}

TEST(LanguagePopup, EachLanguageChangesEveryTextAtOnce) {
  struct Case {
    const char* code;
    const char* advancedTab;  // form 10010's title
    const char* monitor;      // the panel's heading
    // Whether an image of the frame is written for this language.
    bool frame;
  } cases[] = {
      {"de-DE", "Erweitert", "Hardware-Monitor", true},
      {"fr-FR", "Avancé", "Moniteur matériel", false},
      {"es-ES", "Avanzado", "Monitor de hardware", false},
      {"ru-RU", "Дополнительно", "Мониторинг", true},
      {"zh-Hans", "高级", "硬件监控", true},
      {"zh-Hant", "進階", "硬體監控", false},
      {"ja-JP", "詳細", "ハードウェアモニター", true},
      {"ko-KR", "고급", "하드웨어 모니터", true},
      {"en-US", "Advanced", "Hardware Monitor", true},
  };
  boottest::Board board(Settings());
  board.SetUpWithDrivers();
  std::vector<paneltest::Step> steps;
  int pass = 2;
  for (const Case& c : cases) {
    // The lambda runs long after this loop has ended. It refers to the element of cases, which
    // lives until the test returns; with a loop variable held by value the reference would dangle.
    steps.push_back({pass, [&c] { Choose(c.code); }});
    // The check comes two passes after the choice so that the frame has been drawn, as LinesDrawn
    // reads the layout of the last drawing. German is chosen in pass 2 and checked in 4, French in
    // 6 and 8, and English, last, in 34 and 36.
    steps.push_back({pass + 2, [&board, &c] {
                       SCOPED_TRACE(c.code);
                       EXPECT_EQ(EngineLanguage(), c.code);
                       EXPECT_EQ(WorkingLanguage(), c.code);
                       EXPECT_EQ(gui::CurrentPage, gui::AdvancedFrameRoot);
                       EXPECT_EQ(TabText(10010), c.advancedTab);
                       EXPECT_EQ(TextOf(gui::FindNodeById(gui::AdvancedFrameRoot, 28708)), c.monitor);
                       EXPECT_EQ(paneltest::LinesDrawn(gui::FindNodeById(gui::AdvancedFrameRoot, 28708)), 1)
                           << "the panel's heading on one line";
                       int seen = 0;
                       EXPECT_EQ(StalePrompts(&seen), 0);
                       // Without a minimum, a page with no prompts would pass the stale check with
                       // nothing compared.
                       EXPECT_GT(seen, 3);
                       if (c.frame) paneltest::WriteFrame(board, std::string("language-") + c.code);
                     }});
    pass += 4;
  }
  EXPECT_EQ(RunSession(board, steps), EFI_SUCCESS);
  board.ExpectNoFaults();
}

TEST(LanguagePopup, TheCurrentLanguageRedrawsAndADiscardPutsTheEntryLanguageBack) {
  boottest::Board board(Settings());
  board.SetUpWithDrivers();
  EXPECT_EQ(RunSession(board, {{2,
                                [&] {
                                  gui::UiNode* heading = gui::FindNodeById(gui::AdvancedFrameRoot, 28708);
                                  ASSERT_TRUE(heading);
                                  // Marks the heading as waiting for an update. Choosing the
                                  // language already in use changes no text, so the cleared mark
                                  // is the evidence of a redraw.
                                  heading->PendingWork = gui::kWorkFullUpdate;
                                  Choose("en-US");
                                  EXPECT_EQ(heading->PendingWork, gui::kWorkNone) << "the frame was redrawn";
                                  EXPECT_EQ(gui::CurrentPage, gui::AdvancedFrameRoot);
                                  Choose("ja-JP");
                                  EXPECT_EQ(TabText(10010), "詳細");
                                  // Choice, discard and checks share one step with no main loop
                                  // pass between them, so both calls must have updated the tab
                                  // text by the time they return.
                                  gui::DiscardLanguageChange();
                                  EXPECT_EQ(EngineLanguage(), "en-US");
                                  EXPECT_EQ(TabText(10010), "Advanced");
                                }}}),
            EFI_SUCCESS);
  board.ExpectNoFaults();
}

// The code taken from the working cache into the engine's block.
TEST(LanguagePopup, OnlyAPrintableCodeThatFitsTheEngineBlockIsAdopted) {
  struct Case {
    const char* what;
    std::vector<uint8_t> value;
    bool adopted;
  } cases[] = {
      {"a code", {'d', 'e', '-', 'D', 'E', 0}, true},
      {"a code without its terminator", {'f', 'r'}, true},
      {"empty", {0}, false},
      {"a control character", {'e', 'n', '\n', 0}, false},
      {"a space", {'e', 'n', ' ', 'U', 'S', 0}, false},
      {"39 characters", std::vector<uint8_t>(39, 'a'), true},
      {"40 characters (no room for the terminator)", std::vector<uint8_t>(40, 'b'), false},
      {"80 characters", std::vector<uint8_t>(80, 'c'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a known code, so a refused value must leave exactly "en-US" behind.
    engine::SetEngineLanguageCode(reinterpret_cast<const CHAR8*>("en-US"));
    EXPECT_EQ(gui::AdoptLanguageCode(c.value.data(), c.value.size()), c.adopted);
    // An adopted code ends at its first zero, or at the end of the value if it has none: {'f','r'}
    // gives "fr". With 39 characters the terminator still fits as the fortieth byte; with 40 it
    // does not.
    std::string want = c.adopted ? std::string(c.value.begin(), std::find(c.value.begin(), c.value.end(), 0)) : "en-US";
    EXPECT_EQ(EngineLanguage(), want);
    EXPECT_EQ(engine::gEngineLanguageCode[engine::kEngineLanguageCodeSize - 1], 0);
  }
  // A null pointer is refused even when the length given with it is not zero.
  EXPECT_FALSE(gui::AdoptLanguageCode(nullptr, 4));
}

}  // namespace
