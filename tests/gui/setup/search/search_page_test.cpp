// The search page on the demo board: it opens over the advanced frame and
// the KY mode page only; a committed term lists the editable questions of
// the setup form set whose English prompt holds it, shown in the display
// language; a term too short, a term found nowhere and the OK button each
// give one message; the field holds 31 characters; Escape goes back to
// the page shown with what was edited among the results. Then the rules
// behind it: the term check, the match, the excluded forms and the result
// array that grows past its first room.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/pool.h"
#include "engine/core/strings.h"
#include "engine/forms/ifr_access.h"
#include "engine/forms/setup_tables.h"
#include "gui/framework/input/key_router.h"
#include "gui/framework/input/pointer_router.h"
#include "gui/setup/dialogs/dialog_pages.h"
#include "gui/setup/events/hot_keys.h"
#include "gui/setup/fan/fan_page.h"
#include "gui/setup/frame/engine_forms.h"
#include "gui/setup/ky/ky_mode_page.h"
#include "gui/setup/panel/panel_session.h"
#include "gui/setup/rows/engine_rows.h"
#include "gui/setup/search/search_page.h"
#include "gui/setup/tree/page_state.h"
#include "platform/emu/console/keyboard_layout.h"
#include "platform/emu/nvram.h"
#include "support/test_machine.h"
#include "uefi/system_table.h"

namespace {

using paneltest::RunSession;
using paneltest::Send;
using paneltest::TextOf;
using paneltest::Utf8;

boottest::BoardSettings German() {
  boottest::BoardSettings s = paneltest::Settings();
  s.nvram = [](emu::Nvram& nv) {
    nv.Put(u"PlatformLang", kEfiGlobalVariableGuid, boottest::kNvBsRt, {'d', 'e', '-', 'D', 'E', 0});
  };
  return s;
}

gui::UiNode* Field() { return gui::FindNodeById(gui::SearchPageRoot, gui::kSearchFieldId); }
gui::UiNode* List() { return gui::FindNodeById(gui::SearchPageRoot, gui::kSearchResultListId); }

// The field's commit of a text, as Enter in the box reports it.
void Commit(const std::u16string& text) {
  ASSERT_TRUE(Field());
  Send(Field()->Action, gui::kEventActivate, const_cast<char16_t*>(text.c_str()));
}

std::string Prompt(const engine::ControlInfo* c, const CHAR16* language) {
  UINT16 id = c->PromptStringId ? c->PromptStringId : engine::GetQuestionPromptId(c->Question);
  CHAR16* text = engine::GetEngineHiiString(c->HiiHandle, id, language);
  std::string out = Utf8(text);
  fw::PoolFree(text);
  return out;
}

struct Row {
  UINT16 formId;
  std::string english, shown;
  UINT16 kind;
};
// The result rows: each row's form, English prompt, shown prompt, kind.
std::vector<Row> Rows() {
  std::vector<Row> rows;
  for (gui::UiNode* r = List() ? List()->FirstChild : nullptr; r; r = r->NextSibling) {
    const auto* c = static_cast<const engine::ControlInfo*>(r->Action->Parameter);
    std::string shown;
    for (gui::UiNode* n = r->FirstChild; n; n = n->NextSibling)
      if (n->Action && n->Action->Command == gui::kCommandEnginePrompt) shown = TextOf(n);
    const engine::PageInfo* page = gui::EnginePageAt(c->PageIndex);
    rows.push_back({page ? page->FormId : UINT16(0), Prompt(c, u"en-US"), shown, engine::KindOf(*c)});
  }
  return rows;
}

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

void PressKey(boottest::Board& board, const std::string& name) {
  emu::KeyCombo combo;
  std::string error;
  ASSERT_TRUE(emu::ParseKeyCombo(name, &combo, &error)) << error;
  board->Get<emu::ConsoleSystem>()->PressCombo(combo);
}

// The message box last shown: "title|text" (its nodes keep their texts).
std::string LastBox() {
  if (!gui::MessageBoxRoot) return {};
  return TextOf(gui::FindNodeById(gui::MessageBoxRoot, 65)) + "|" + TextOf(gui::FindNodeById(gui::MessageBoxRoot, 66));
}

bool FocusInView(gui::CView* v) {
  gui::CView* f = gui::GetKeyRouter() ? gui::GetKeyRouter()->FocusedView() : nullptr;
  return v && f && (v == f || v->Contains(f));
}

TEST(SearchPage, OpensOverTheFrameAndTheKyPageOnly) {
  boottest::Board board(paneltest::Settings());
  board.SetUpWithDrivers();
  gui::UiNode* frameTab = nullptr;
  EXPECT_EQ(RunSession(board, {{2,
                                [&] {
                                  frameTab = gui::CurrentTabPage;
                                  gui::OnSearchKey();
                                  ASSERT_TRUE(gui::SearchPageRoot);
                                  EXPECT_EQ(gui::CurrentPage, gui::SearchPageRoot);
                                  EXPECT_TRUE(FocusInView(paneltest::ViewOf(Field()))) << "the field has the focus";
                                  // F9 on the search page itself opens nothing new.
                                  gui::UiNode* open = gui::SearchPageRoot;
                                  gui::OnSearchKey();
                                  EXPECT_EQ(gui::SearchPageRoot, open);
                                }},
                               {4, [&] { paneltest::WriteFrame(board, "search-open"); }},
                               {5,
                                [&] {
                                  // Exit: the frame as it was.
                                  Send(gui::FindNodeById(gui::SearchPageRoot, gui::kSearchExitId)->Action,
                                       gui::kEventActivate);
                                  EXPECT_EQ(gui::CurrentPage, gui::AdvancedFrameRoot);
                                  EXPECT_EQ(gui::CurrentFrame, gui::AdvancedFrameRoot);
                                  EXPECT_EQ(gui::CurrentTabPage, frameTab);
                                  // Over the fan page: nothing.
                                  gui::OnFanPageKey();
                                  ASSERT_EQ(gui::CurrentPage, gui::FanPageRoot());
                                  gui::UiNode* before = gui::SearchPageRoot;
                                  gui::OnSearchKey();
                                  EXPECT_EQ(gui::CurrentPage, gui::FanPageRoot());
                                  EXPECT_EQ(gui::SearchPageRoot, before);
                                  // Over the KY mode page, and back to it.
                                  gui::ShowKyModePage();
                                  ASSERT_EQ(gui::CurrentPage, gui::KyModeRoot);
                                  gui::OnSearchKey();
                                  EXPECT_EQ(gui::CurrentPage, gui::SearchPageRoot);
                                  Commit(u"tuning");
                                  EXPECT_FALSE(gui::SearchResults.Count == 0);
                                  EXPECT_TRUE(FocusInView(paneltest::ViewOf(Field())));
                                }},
                               // Escape in the field closes the page.
                               {6, [&] { PressKey(board, "ESC"); }},
                               {10,
                                [&] {
                                  EXPECT_EQ(gui::CurrentPage, gui::KyModeRoot);
                                  EXPECT_EQ(gui::CurrentFrame, gui::KyModeRoot);
                                }}}),
            EFI_SUCCESS);
  board.ExpectNoFaults();
}

// The term is English whatever the display language: on a German display
// "cpu" finds the questions whose English prompt holds CPU, and the rows
// show their German prompts.
TEST(SearchPage, AnEnglishTermFindsQuestionsShownInTheDisplayLanguage) {
  boottest::Board board(German());
  board.SetUpWithDrivers();
  std::vector<Row> rows;
  EXPECT_EQ(RunSession(board, {{2,
                                [&] {
                                  gui::OnSearchKey();
                                  Commit(u"cpu");
                                  rows = Rows();
                                  EXPECT_EQ(gui::CurrentFrame, gui::SearchPageRoot) << "dialogs come back to it";
                                }},
                               {4, [&] { paneltest::WriteFrame(board, "search-cpu-de-DE"); }}}),
            EFI_SUCCESS);
  board.ExpectNoFaults();
  ASSERT_FALSE(rows.empty());
  bool frequencyChange = false;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.english);
    EXPECT_NE(Upper(r.english).find("CPU"), std::string::npos);
    EXPECT_FALSE(gui::IsSearchExcludedForm(r.formId)) << r.formId;
    EXPECT_TRUE(r.kind == engine::kControlOneOf || r.kind == engine::kControlCheckbox ||
                r.kind == engine::kControlNumeric || r.kind == engine::kControlString)
        << r.kind;
    EXPECT_NE(r.shown, r.english) << "shown in German";
    if (r.english == "CPU Frequency and Voltage (VID) Change") {
      frequencyChange = true;
      EXPECT_EQ(r.formId, 10009);
      EXPECT_EQ(r.shown, "Änderung von CPU-Takt und -Spannung (VID)");
    }
  }
  EXPECT_TRUE(frequencyChange);
}

// Terms that give a message: one box each (a box is closed by the one
// Escape queued for it: a second box would wait for ever), with the term
// folded in the not-found text; the OK button's commit asks once. One
// run: the page is opened anew for each term.
TEST(SearchPage, ShortAndUnknownTermsGiveOneMessageEach) {
  const std::string kTooShort = "|A query requires a minimum of two characters.";
  struct Case {
    const char* what;
    std::u16string term;
    bool byOk;
    std::string box;  // title|text
  } cases[] = {
      {"one letter", u"a", false, kTooShort},
      {"empty", u"", false, kTooShort},
      {"one letter by OK", u"a", true, kTooShort},
      {"found nowhere", u"zzqq", false, "Not Found|Your Search 'ZZQQ' did not match any results."},
      {"found nowhere by OK", u"zzqq", true, "Not Found|Your Search 'ZZQQ' did not match any results."},
      {"one digit is searched", u"4", false, "Not Found|Your Search '4' did not match any results."},
  };
  struct Seen {
    std::string box;
    bool back = false;
    UINT32 found = 1;
  };
  std::vector<Seen> seen(std::size(cases));
  boottest::Board board(paneltest::Settings());
  board.SetUpWithDrivers();
  std::vector<paneltest::Step> steps;
  int pass = 2;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    Seen& out = seen[i];
    steps.push_back({pass, [&c] {
                       if (gui::SearchPageRoot && gui::CurrentPage == gui::SearchPageRoot) gui::CloseSearch();
                       gui::OnSearchKey();
                     }});
    // Typed into the focused field, a key every other pass.
    if (c.byOk)
      for (char16_t ch : c.term) {
        pass += 2;
        steps.push_back({pass, [&board, ch] { board->Get<emu::ConsoleSystem>()->TypeCharacter(ch); }});
      }
    pass += 4;
    steps.push_back({pass, [&board, &c, &out] {
                       PressKey(board, "ESC");
                       if (c.byOk)
                         Send(gui::FindNodeById(gui::SearchPageRoot, gui::kSearchOkId)->Action, gui::kEventActivate);
                       else
                         Commit(c.term);
                       out.box = LastBox();
                       out.found = gui::SearchResults.Count;
                       out.back = gui::CurrentPage == gui::SearchPageRoot && FocusInView(paneltest::ViewOf(Field()));
                     }});
    pass += 4;
  }
  EXPECT_EQ(RunSession(board, steps), EFI_SUCCESS);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_EQ(seen[i].box, cases[i].box);
    EXPECT_TRUE(seen[i].back) << "the search page comes back with the field focused";
    EXPECT_EQ(seen[i].found, 0u);
  }
  board.ExpectNoFaults();
}

// The field holds 31 characters: typing more keeps the first 31, and a
// longer commit is cut to them.
TEST(SearchPage, TheFieldHoldsThirtyOneCharacters) {
  boottest::Board board(paneltest::Settings());
  board.SetUpWithDrivers();
  const std::u16string typed = u"abcdefghijklmnopqrstuvwxyz0123456789ABCD";  // 40
  std::vector<paneltest::Step> steps = {{2, [&] { gui::OnSearchKey(); }}};
  // A key every other pass, as a person types.
  for (size_t i = 0; i < typed.size(); ++i)
    steps.push_back({int(3 + 2 * i), [&, i] { board->Get<emu::ConsoleSystem>()->TypeCharacter(typed[i]); }});
  std::string byKeys, byKeysBox, byCommit, byCommitBox;
  steps.push_back({90, [&] {
                     PressKey(board, "ENTER");
                     PressKey(board, "ESC");  // for the not-found box
                   }});
  steps.push_back({100, [&] {
                     byKeys = TextOf(Field());
                     byKeysBox = LastBox();
                     PressKey(board, "ESC");
                     Commit(typed);
                     byCommit = TextOf(Field());
                     byCommitBox = LastBox();
                   }});
  EXPECT_EQ(RunSession(board, steps), EFI_SUCCESS);
  const std::string first31 = Upper(Utf8(reinterpret_cast<const CHAR16*>(typed.c_str())).substr(0, 31));
  EXPECT_EQ(byKeys, first31);
  EXPECT_EQ(byCommit, first31);
  EXPECT_EQ(byKeysBox, "Not Found|Your Search '" + first31 + "' did not match any results.");
  EXPECT_EQ(byCommitBox, byKeysBox);
  board.ExpectNoFaults();
}

// A value changed among the results shows on the page shown before once
// Escape (the key, on the result) closed the search.
TEST(SearchPage, EscapeGoesBackWithTheEditedValues) {
  boottest::Board board(paneltest::Settings());
  board.SetUpWithDrivers();
  std::string before, edited, after;
  gui::UiNode* tabPage = nullptr;
  auto tuningValue = [](gui::UiNode* root) -> gui::UiNode* {
    for (gui::UiNode* n = root; n; n = gui::NextNodeInTree(root, n))
      if (n->Action && n->Action->Command == gui::kCommandEngineValue && n->Action->Parameter &&
          Prompt(static_cast<const engine::ControlInfo*>(n->Action->Parameter), u"en-US") == "System Tuning Mode")
        return n;
    return nullptr;
  };
  EXPECT_EQ(RunSession(board, {{2,
                                [&] {
                                  tabPage = gui::CurrentTabPage;
                                  ASSERT_TRUE(tuningValue(tabPage)) << "the start page shows it";
                                  before = TextOf(tuningValue(tabPage));
                                  gui::OnSearchKey();
                                  Commit(u"tuning mode");
                                  gui::UiNode* value = tuningValue(List());
                                  ASSERT_TRUE(value);
                                  UINT32 powerSaving = 0;
                                  Send(value->Action, gui::kEventActivate, &powerSaving);
                                  edited = TextOf(value);
                                  // The focus on the result, as a user leaves it there.
                                  gui::CView* v = paneltest::ViewOf(value);
                                  ASSERT_TRUE(v);
                                  gui::GetApplication()->SetFocus(v);
                                }},
                               {4, [&] { paneltest::WriteFrame(board, "search-edited"); }},
                               {5, [&] { PressKey(board, "ESC"); }},
                               {10,
                                [&] {
                                  EXPECT_EQ(gui::CurrentPage, gui::AdvancedFrameRoot);
                                  EXPECT_EQ(gui::CurrentTabPage, tabPage);
                                  after = TextOf(tuningValue(gui::CurrentTabPage));
                                }}}),
            EFI_SUCCESS);
  // The value nodes hold the chosen option's index.
  EXPECT_EQ(before, std::string("\1\0\0\0", 4)) << "Normal";
  EXPECT_EQ(edited, std::string("\0\0\0\0", 4)) << "Power Saving";
  EXPECT_EQ(after, edited) << "the start page shows the change";
  board.ExpectNoFaults();
}

TEST(SearchRules, ATermNeedsTwoCharactersOrOneDigit) {
  struct Case {
    const char16_t* term;
    bool accepted;
  } cases[] = {{u"", false}, {u"a", false}, {u" ", false}, {u"0", true},
               {u"9", true}, {u"ab", true}, {u"a1", true}, {nullptr, false}};
  for (const Case& c : cases)
    EXPECT_EQ(gui::SearchTermAccepted(reinterpret_cast<const CHAR16*>(c.term)), c.accepted)
        << (c.term ? Utf8(reinterpret_cast<const CHAR16*>(c.term)) : "null");
}

TEST(SearchRules, APromptHoldsTheFoldedTermAnywhereIgnoringCase) {
  struct Case {
    const char16_t* prompt;
    const char16_t* term;  // folded
    bool holds;
  } cases[] = {
      {u"CPU Frequency", u"CPU", true},
      {u"cpu frequency", u"FREQ", true},
      {u"DRAM Voltage", u"VOLTAGE", true},
      {u"DRAM Voltage", u"M V", true},
      {u"CPU", u"CPUS", false},
      {u"C P U", u"CPU", false},
      {u"Änderung", u"ÄND", true},
      {u"änderung", u"ÄND", false},  // only a-z fold
      {u"Boot Option #1", u"#1", true},
      {u"", u"AB", false},
      {u"anything", u"", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(gui::PromptHoldsTerm(reinterpret_cast<const CHAR16*>(c.prompt), reinterpret_cast<const CHAR16*>(c.term)),
              c.holds)
        << Utf8(reinterpret_cast<const CHAR16*>(c.prompt)) << " / " << Utf8(reinterpret_cast<const CHAR16*>(c.term));
  CHAR16 text[] = u"cpu Ärger-5x";
  gui::FoldSearchText(text);
  EXPECT_EQ(Utf8(text), "CPU ÄRGER-5X");
}

TEST(SearchRules, TheBoardsFormListIsExcluded) {
  for (UINT16 id : {10082, 10005, 10081, 10260, 10038, 10025, 10022, 10023, 10024, 10258, 10027, 10028,
                    10274, 10041, 10069, 10070, 10075, 10072, 10073, 10053, 10054, 10055, 10056})
    EXPECT_TRUE(gui::IsSearchExcludedForm(id)) << id;
  for (UINT16 id : {10001, 10003, 10004, 10009, 10010, 10013, 10015, 10017, 10018, 10037, 10089})
    EXPECT_FALSE(gui::IsSearchExcludedForm(id)) << id;
}

// More questions than the first room: every one is kept, in order.
TEST(SearchRules, TheResultArrayGrowsPastItsFirstRoom) {
  fwtest::TestMachine m;
  m.Run([] {
    gui::SearchResultList list = {};
    const UINT32 n = 3 * gui::kSearchResultRoom + 7;
    for (UINT32 i = 0; i < n; ++i)
      ASSERT_TRUE(gui::AppendSearchResult(&list, {UINT16(i), UINT16(i ^ 0x5A5A), UINT16(10000 + i % 50)}));
    ASSERT_EQ(list.Count, n);
    EXPECT_GE(list.Room, n);
    bool inOrder = true;
    for (UINT32 i = 0; i < n; ++i)
      inOrder &= list.Entries[i].PositionKey == UINT16(i) && list.Entries[i].SecondKey == UINT16(i ^ 0x5A5A) &&
                 list.Entries[i].FormId == UINT16(10000 + i % 50);
    EXPECT_TRUE(inOrder);
    gui::FreeSearchResults(&list);
    EXPECT_EQ(list.Entries, nullptr);
    EXPECT_EQ(list.Count, 0u);
  });
}

}  // namespace
