// The popup list as a caller of the boot-UI protocol's menu meets it:
// the visible items in order, keys and pointer choosing one (the caller
// index of the very item, also among items of equal text), Ok taking the
// focused line, Cancel and Escape ending without a choice, an empty menu
// saying so, and a kept engine binding that lasts one popup only.
#include "gui/setup/dialogs/popup_list.h"

#include <gtest/gtest.h>

#include <iterator>
#include <vector>

#include "engine/core/languages.h"
#include "engine/core/strings.h"
#include "gui/setup/dialogs/dialog_pages.h"
#include "gui/setup/dialogs/modal.h"
#include "gui/setup/tree/ui_tree.h"
#include "resources/strings/string_ids.h"
#include "support/dialog_session.h"

namespace {

using dialogtest::RunWithStep;

struct MenuResult {
  EFI_STATUS status = EFI_NOT_STARTED;
  UINTN selection = 0xFFFF;
  std::vector<UINT8> kinds;
};

// Six items: "Alpha", a hidden one (kind 3), "Beta", one not available
// (token 1), "Alpha" again, "Gamma". Shown: Alpha, Beta, Alpha, Gamma.
MenuResult ShowMenu() {
  MenuResult r;
  BootUiMenuItem items[6] = {};
  const char16_t* texts[] = {u"Alpha", u"Hidden", u"Beta", nullptr, u"Alpha", u"Gamma"};
  for (int i = 0; i < 6; ++i)
    items[i].TextStringId = texts[i] ? engine::AddStringAllLanguages(engine::OwnStrings(), texts[i]) : 1;
  items[1].Kind = 3;
  r.status =
      gui::GuiShowPostMenu(nullptr, fw::str::kStrSelectBootDevice, fw::str::kStrBootMenuHelp, items, 6, &r.selection);
  for (const BootUiMenuItem& item : items) r.kinds.push_back(item.Kind);
  EXPECT_EQ(gui::ModalDialogActive, 0);
  return r;
}

// One menu after the other; the script ends each about a second after
// the one before.
TEST(PopupList, KeysAndPointerChooseTheVeryItem) {
  struct Case {
    const char* what;
    EFI_STATUS status;
    UINTN selection;
  } cases[] = {
      {"Enter on the first line", EFI_SUCCESS, 0},
      {"the second Alpha is item 4, not item 0", EFI_SUCCESS, 4},
      {"Ok takes the focused line", EFI_SUCCESS, 2},
      {"Cancel", EFI_UNSUPPORTED, 0xFFFF},
      {"Escape", EFI_ABORTED, 0xFFFF},
  };
  std::vector<MenuResult> results;
  auto board = RunWithStep({"at 900 frame popup-list\nat 1000 key ENTER\n"
                            "at 2000 key DOWN\nat 2100 key DOWN\nat 2200 key ENTER\n"
                            "at 3000 key DOWN\nat 3100 pointer 560 659 left\nat 3150 pointer 560 659\n"
                            "at 4000 key DOWN\nat 4100 pointer 700 659 left\nat 4150 pointer 700 659\n"
                            "at 5000 key ESC\n"},
                           [&] {
                             for (size_t i = 0; i < std::size(cases); ++i) results.push_back(ShowMenu());
                           });
  ASSERT_EQ(results.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_EQ(results[i].status, cases[i].status);
    EXPECT_EQ(results[i].selection, cases[i].selection);
    // The item that was not available is marked hidden in the caller's
    // array, as the engine's own menu marks it; the others keep theirs.
    EXPECT_EQ(results[i].kinds, (std::vector<UINT8>{0, 3, 0, 2, 0, 0}));
  }
  dialogtest::Frame f = dialogtest::ReadFrame("popup-list");
  ASSERT_EQ(f.width, 1024u);
  EXPECT_GT(f.Count(0, 240, 1024, 100, dialogtest::kBand), 1024 * 50);
  board->ExpectNoFaults();
}

// A menu with nothing to show says so in a one-button box and returns
// once it is acknowledged; a kept engine binding lasts for one popup.
TEST(PopupList, AnEmptyMenuSaysSoAndAKeptBindingLastsOnePopup) {
  EFI_STATUS status = EFI_NOT_STARTED;
  UINT16 message = 0;
  void* keptAfter = reinterpret_cast<void*>(1);
  dialogtest::Options o;
  o.script = "at 1000 key F11\nat 1100 key ENTER\nat 2000 key ESC\n";
  o.onF11 = [&] {
    gui::UiNode* n = gui::FindNodeById(gui::MessageBoxRoot, 66);
    if (gui::CurrentPage == gui::MessageBoxRoot && n)
      message = static_cast<gui::GuiItemParameter*>(n->Action->Parameter)->StringId;
  };
  auto board = RunWithStep(o, [&] {
    BootUiMenuItem items[2] = {};
    items[0].Kind = 2;
    items[1].Kind = 3;
    UINTN selection = 0;
    status = gui::GuiShowPostMenu(nullptr, 0xFFFF, 0xFFFF, items, 2, &selection);
    // A binding kept for one popup is gone after it, whatever ended it.
    gui::ActionRecord row = {};
    row.Kind = gui::kActionGuiItem;
    gui::BindPopupListToControl(&row);
    BootUiMenuItem one[1] = {};
    one[0].TextStringId = fw::str::kStrYes;
    gui::GuiShowPostMenu(nullptr, 0xFFFF, 0xFFFF, one, 1, &selection);
    keptAfter = gui::PopupList.Binding;
  });
  EXPECT_EQ(status, EFI_UNSUPPORTED);
  EXPECT_EQ(message, fw::str::kStrNoValidFile);
  EXPECT_EQ(keptAfter, nullptr);
  board->ExpectNoFaults();
}

}  // namespace
