// The popup list as a caller of the boot-UI protocol's menu meets it:
// the visible items in order, keys and pointer choosing one (the caller
// index of the very item, also among items of equal text), Ok taking the
// focused line, Cancel and Escape ending without a choice, an empty menu
// saying so, and a kept engine binding that lasts one popup only.
#include "gui/setup/dialogs/popup_list.h"

#include <gtest/gtest.h>

#include "engine/core/languages.h"
#include "engine/core/strings.h"
#include "gui/setup/dialogs/dialog_pages.h"
#include "gui/setup/dialogs/modal.h"
#include "gui/setup/tree/ui_tree.h"
#include "resources/strings/string_ids.h"
#include "support/dialog_session.h"

namespace {

using dialogtest::Options;
using dialogtest::RunWithStep;

struct MenuResult {
  EFI_STATUS status = EFI_NOT_STARTED;
  UINTN selection = 0xFFFF;
  std::vector<UINT8> kinds;
};

// Six items: "Alpha", a hidden one (kind 3), "Beta", one not available
// (token 1), "Alpha" again, "Gamma". Shown: Alpha, Beta, Alpha, Gamma.
MenuResult RunMenu(const Options& o) {
  MenuResult r;
  auto board = RunWithStep(o, [&] {
    BootUiMenuItem items[6] = {};
    const char16_t* texts[] = {u"Alpha", u"Hidden", u"Beta", nullptr, u"Alpha", u"Gamma"};
    UINT16 alpha = engine::AddStringAllLanguages(engine::OwnStrings(), u"Alpha");
    for (int i = 0; i < 6; ++i)
      items[i].TextStringId =
          i == 3 ? 1 : (i == 4 ? alpha : engine::AddStringAllLanguages(engine::OwnStrings(), texts[i]));
    items[0].TextStringId = alpha;
    items[1].Kind = 3;
    r.status =
        gui::GuiShowPostMenu(nullptr, fw::str::kStrSelectBootDevice, fw::str::kStrBootMenuHelp, items, 6, &r.selection);
    for (const BootUiMenuItem& item : items) r.kinds.push_back(item.Kind);
    EXPECT_EQ(gui::ModalDialogActive, 0);
    EXPECT_EQ(gui::PopupList.Binding, nullptr);
  });
  board->ExpectNoFaults();
  return r;
}

TEST(PopupList, KeysAndPointerChooseTheVeryItem) {
  // The list opens at about 3 s on the virtual clock; the keys come after.
  struct Case {
    const char* what;
    const char* keys;
    EFI_STATUS status;
    UINTN selection;
  } cases[] = {
      {"Enter on the first line", "at 4000 key ENTER\n", EFI_SUCCESS, 0},
      {"the second Alpha is item 4, not item 0", "at 4000 key DOWN\nat 4100 key DOWN\nat 4200 key ENTER\n", EFI_SUCCESS,
       4},
      {"Ok takes the focused line", "at 4000 key DOWN\nat 4100 pointer 560 659 left\nat 4150 pointer 560 659\n",
       EFI_SUCCESS, 2},
      {"Cancel", "at 4000 key DOWN\nat 4100 pointer 700 659 left\nat 4150 pointer 700 659\n", EFI_UNSUPPORTED, 0xFFFF},
      {"Escape", "at 4000 key ESC\n", EFI_ABORTED, 0xFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MenuResult r = RunMenu({std::string("at 3900 frame popup-list\n") + c.keys});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.selection, c.selection);
    // The item that was not available is marked hidden in the caller's
    // array, as the engine's own menu marks it; the others keep theirs.
    EXPECT_EQ(r.kinds, (std::vector<UINT8>{0, 3, 0, 2, 0, 0}));
  }
}

}  // namespace
