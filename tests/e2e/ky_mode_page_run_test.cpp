// The KY mode page's clock and language buttons on the demo board, used
// with the pointer (and the keys for the numbers): with "Setup" byte 452
// set setup opens on the page. Its clock opens the date and time dialog,
// whose Save sets the board's clock and shows the page again; the next
// boot (a new machine over the same NVRAM and clock offset) reads the new
// date. Its language button opens the language list under itself; a line
// chosen shows every text of the page in that language at once.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "base/pool.h"
#include "base/services.h"
#include "engine/core/strings.h"
#include "gui/framework/controls/list_box_control.h"
#include "gui/framework/controls/list_item_control.h"
#include "gui/setup/dialogs/date_time_dialog.h"
#include "gui/setup/ky/ky_mode_page.h"
#include "gui/setup/panel/language_popup.h"
#include "gui/setup/tree/page_state.h"
#include "gui/setup/tree/ui_tree.h"
#include "resources/strings/string_ids.h"
#include "support/boot_board.h"
#include "support/pointer_session.h"
#include "uefi/board/variables.h"

namespace {

using boottest::Board;
using boottest::BoardSettings;
using gui::UiNode;
using pointertest::ClickNode;
using pointertest::gConsoles;
using pointertest::RunSession;
using pointertest::Step;
using pointertest::ViewOf;

constexpr UINT32 kClockNode = 45066, kLanguageButton = 45074;
constexpr UINT32 kYearField = 40967, kSaveButton = 40985;

void WriteFrame(const std::string& name) { pointertest::WriteFrame(FWSETUP_TEST_ARTIFACTS, name); }

// The simple mode as the start mode; pages switch without the slide.
void KyModeFirst(emu::Nvram& nv) {
  const emu::Variable* v = nv.Find(u"Setup", kSetupVariableGuid);
  ASSERT_TRUE(v && v->data.size() > 454);
  std::vector<uint8_t> data = v->data;
  data[452] = 1;
  data[454] = 1;
  nv.Put(u"Setup", kSetupVariableGuid, v->attributes, data);
}

BoardSettings Settings(std::function<void(emu::Nvram&)> nvram = KyModeFirst) {
  BoardSettings s;
  s.bootUi = false;
  s.deadline = 120 * emu::kUnitsPerSecond;
  s.nvram = std::move(nvram);
  return s;
}

UiNode* KyNode(UINT32 id) { return gui::KyModeRoot ? gui::FindNodeById(gui::KyModeRoot, id) : nullptr; }

EFI_TIME Clock() {
  EFI_TIME t = {};
  EXPECT_EQ(fw::gRuntimeServices->GetTime(&t, nullptr), EFI_SUCCESS);
  return t;
}

TEST(KyModePageRun, TheClockSetsTheDateTheNextBootReads) {
  auto first = std::make_unique<Board>(Settings());
  first->SetUpWithDrivers();
  auto year = std::make_shared<int>();
  std::deque<Step> q;
  q.push_back([=] {
    EXPECT_EQ(gui::CurrentPage, gui::KyModeRoot) << "setup opens on the KY page";
    *year = Clock().Year;
    return true;
  });
  ClickNode(q, [] { return KyNode(kClockNode); });
  q.push_back([] {
    EXPECT_TRUE(gui::DateTimePage);
    EXPECT_EQ(gui::CurrentPage, gui::DateTimePage) << "the clock opens the date and time dialog";
    WriteFrame("ky-date-time");
    return true;
  });
  // The year box, four digits and Enter; then Save.
  ClickNode(q, [] { return gui::FindNodeById(gui::DateTimePage, kYearField); });
  q.push_back([=] {
    const std::u16string digits = u"\b\b\b\b" + std::u16string(1, u'0' + char16_t((*year + 3) / 1000 % 10)) +
                                  char16_t(u'0' + (*year + 3) / 100 % 10) + char16_t(u'0' + (*year + 3) / 10 % 10) +
                                  char16_t(u'0' + (*year + 3) % 10) + u"\r";
    for (char16_t c : digits) gConsoles->TypeCharacter(c);
    return true;
  });
  q.push_back([] { return !gConsoles->KeysWaiting(); });
  ClickNode(q, [] { return gui::FindNodeById(gui::DateTimePage, kSaveButton); });
  q.push_back([=] {
    EXPECT_EQ(Clock().Year, *year + 3) << "Save sets the board's clock";
    EXPECT_EQ(gui::CurrentPage, gui::KyModeRoot) << "and shows the page again";
    EXPECT_EQ(gui::FrameFocusAction, KyNode(kClockNode)->Action) << "the focus back on the clock";
    WriteFrame("ky-date-set");
    return true;
  });
  ASSERT_EQ(RunSession(*first, std::move(q)), EFI_SUCCESS);
  EXPECT_TRUE((*first)->log().Contains("rtc-set"));
  first->ExpectNoFaults();

  // The next boot: the same NVRAM, the clock's offset kept with it.
  std::vector<emu::Variable> stored = (*first)->nvram().All();
  const int64_t offset = (*first)->nvram().rtcOffsetSeconds;
  first.reset();
  Board next(Settings([&](emu::Nvram& nv) {
    for (const emu::Variable& v : stored) nv.Put(v.name, v.guid, v.attributes, v.data);
    nv.rtcOffsetSeconds = offset;
  }));
  next.SetUpWithDrivers();
  std::deque<Step> again;
  again.push_back([=] {
    EXPECT_EQ(Clock().Year, *year + 3) << "the next boot reads the date set";
    return true;
  });
  ASSERT_EQ(RunSession(next, std::move(again)), EFI_SUCCESS);
  next.ExpectNoFaults();
}

// What each node of the page with a string of its own shows, by string id.
std::map<UINT16, std::u16string> PageTexts() {
  std::map<UINT16, std::u16string> out;
  for (UiNode* n = gui::KyModeRoot; n; n = gui::NextNodeInTree(gui::KyModeRoot, n)) {
    const gui::ActionRecord* a = n->Action;
    if (!a || a->Kind != gui::kActionGuiItem || !a->Parameter || !a->ValueText) continue;
    if (UINT16 id = static_cast<const gui::GuiItemParameter*>(a->Parameter)->StringId)
      out[id] = reinterpret_cast<const char16_t*>(a->ValueText);
  }
  return out;
}
std::u16string OwnString(UINT16 id) {
  CHAR16* t = engine::GetEngineHiiString(engine::OwnStrings(), id);
  std::u16string s = t ? reinterpret_cast<const char16_t*>(t) : u"";
  fw::PoolFree(t);
  return s;
}
bool StartsWith(const std::u16string& s, const std::u16string& prefix) {
  return !prefix.empty() && s.compare(0, prefix.size(), prefix) == 0;
}

TEST(KyModePageRun, TheLanguageListShowsThePageInTheLanguageChosen) {
  Board board(Settings());
  board.SetUpWithDrivers();
  auto english = std::make_shared<std::map<UINT16, std::u16string>>();
  auto englishStrings = std::make_shared<std::map<UINT16, std::u16string>>();
  std::deque<Step> q;
  q.push_back([=] {
    *english = PageTexts();
    for (const auto& [id, text] : *english) (*englishStrings)[id] = OwnString(id);
    return true;
  });
  ClickNode(q, [] { return KyNode(kLanguageButton); });
  q.push_back([] {
    EXPECT_EQ(gui::CurrentPage, gui::LanguagePopupRoot) << "the button opens the language list";
    gui::CView* list = ViewOf(gui::LanguagePopupRoot);
    gui::CView* button = ViewOf(KyNode(kLanguageButton));
    EXPECT_TRUE(list && button);
    if (list && button) {
      EXPECT_EQ(list->GetAbsX(), button->GetAbsX()) << "under the button";
      EXPECT_EQ(list->GetAbsY(), button->GetAbsY() + button->GetHeight() + 3);
    }
    WriteFrame("ky-language-list");
    return true;
  });
  pointertest::Click(q, [] {
    int line = -1;
    for (int i = 0; i < gui::LanguageList.Count; ++i)
      if (std::u16string(reinterpret_cast<const char16_t*>(gui::LanguageList.Texts[i])) == u"Deutsch") line = i;
    EXPECT_GE(line, 0) << "Deutsch is listed";
    UiNode* listNode = gui::FindNodeById(gui::LanguagePopupRoot, gui::kLanguageListNodeId);
    auto* list = static_cast<gui::CListBoxControl*>(gui::NodeControl(listNode));
    gui::CListItemControl* item = list && line >= 0 ? list->Line(line) : nullptr;
    EXPECT_TRUE(item);
    return item ? pointertest::Centre(item->GetView()) : pointertest::Point{0, 0};
  });
  q.push_back([=] {
    EXPECT_EQ(gui::CurrentPage, gui::KyModeRoot) << "the choice shows the page again";
    EXPECT_STREQ(reinterpret_cast<const char*>(engine::gEngineLanguageCode), "de-DE");
    // The texts that are their strings come in German (most differ from
    // the English ones); the run-time texts made with the page's labels
    // and words take the German ones.
    const auto german = PageTexts();
    int strings = 0, changed = 0;
    for (const auto& [id, text] : *english) {
      if (text != englishStrings->at(id)) continue;  // a run-time text
      ++strings;
      EXPECT_EQ(german.at(id), OwnString(id)) << "string " << id;
      changed += german.at(id) != text;
    }
    EXPECT_GT(strings, 10);
    EXPECT_GT(changed, strings / 2) << "the rows show German";
    EXPECT_TRUE(StartsWith(german.at(fw::str::kStrKyCpuSpeed), OwnString(fw::str::kStrKySpeedLabel)))
        << "the processor speed's label";
    EXPECT_TRUE(StartsWith(german.at(fw::str::kStrKyMemory), OwnString(fw::str::kStrKyMemoryLabel)));
    EXPECT_EQ(german.at(fw::str::kStrKyProfileText), OwnString(fw::str::kStrKyProfileDisabled));
    EXPECT_NE(german.at(fw::str::kStrKyProfileText), english->at(fw::str::kStrKyProfileText));
    WriteFrame("ky-de-DE");
    return true;
  });
  ASSERT_EQ(RunSession(board, std::move(q)), EFI_SUCCESS);
  board.ExpectNoFaults();
}

}  // namespace
