// The dialogs' pages at a scaled mode: on a 1920 x 1080 display (no
// 1024-wide mode) each dialog's band, buttons and texts sit where the
// 1024 x 768 layout puts them, times 1.875 across and 1.40625 down. The
// frames are kept for a person to look at.
#include "gui/setup/dialogs/dialog_pages.h"

#include <gtest/gtest.h>

#include "gui/framework/views/view.h"
#include "gui/framework/widgets/control_base.h"
#include "gui/setup/dialogs/message_box.h"
#include "gui/setup/dialogs/popup_list.h"
#include "gui/setup/dialogs/progress_box.h"
#include "gui/setup/dialogs/text_input.h"
#include "gui/setup/tables/node_factory.h"
#include "gui/setup/tree/ui_tree.h"
#include "resources/strings/string_ids.h"
#include "support/dialog_session.h"

namespace {

struct Box {
  int32_t x, y, w, h;
};
Box Where(gui::UiNode* root, UINT32 id) {
  gui::CControlBase* c = gui::NodeControl(gui::FindNodeById(root, id));
  gui::CView* v = c ? c->GetView() : nullptr;
  return v ? Box{v->GetAbsX(), v->GetAbsY(), v->GetWidth(), v->GetHeight()} : Box{-1, -1, -1, -1};
}

TEST(DialogPages, EachDialogScalesTo1920x1080) {
  Box ok{}, cancel{}, list{}, bar{};
  dialogtest::Options o;
  o.modes = {{800, 600}, {1920, 1080}};
  o.script =
      "at 1500 frame scaled-popup-list\nat 1600 key ENTER\n"
      "at 2500 frame scaled-message-box\nat 2600 key ENTER\n"
      "at 3000 text Profile-1\nat 3500 frame scaled-text-input\nat 3600 key ENTER\n"
      "at 4500 frame scaled-progress-box\n";
  o.onF11 = nullptr;
  auto board = dialogtest::RunWithStep(o, [&] {
    BootUiMenuItem items[3] = {};
    items[0].TextStringId = fw::str::kStrSaveValuesTitle;
    items[1].TextStringId = fw::str::kStrLoadOptimizedDefaultsTitle;
    items[2].TextStringId = fw::str::kStrExitWithoutSavingTitle;
    UINTN selection = 0;
    gui::GuiShowPostMenu(nullptr, fw::str::kStrSelectFileSystem, 0xFFFF, items, 3, &selection);
    list = Where(gui::PopupListRoot, 21);
    gui::ShowMessagePage(&gui::kSaveAndExitBox, kMessageBoxYesNo);
    ok = Where(gui::MessageBoxRoot, 67);
    cancel = Where(gui::MessageBoxRoot, 68);
    CHAR16 name[20] = {};
    gui::ShowTextInputPage(nullptr, 0, 0, name, 16);
    VOID* handle = nullptr;
    gui::GuiShowProgressBox(1, u"Saving the profile", u"Writing to the USB drive", nullptr, 0, &handle, nullptr);
    gui::GuiShowProgressBox(2, u"Saving the profile", u"Writing to the USB drive", nullptr, 60, &handle, nullptr);
    bar = Where(gui::ProgressPageRoot, 75);
    fw::gBootServices->Stall(1'500'000);
    gui::GuiShowProgressBox(3, nullptr, nullptr, nullptr, 0, &handle, nullptr);
  });
  // 520,534 130 x 35 and 660,534 at 1024 x 768.
  EXPECT_EQ(ok.x, 975);
  EXPECT_EQ(ok.y, 750);
  EXPECT_EQ(ok.w, 243);
  EXPECT_EQ(ok.h, 49);
  EXPECT_EQ(cancel.x, 1237);
  // The progress bar 300,450 400 x 30.
  EXPECT_EQ(bar.x, 562);
  EXPECT_EQ(bar.y, 632);
  EXPECT_EQ(bar.w, 750);
  // The list 512 x 300 inside its page at x 256 (the band's 342 = 256).
  EXPECT_EQ(list.w, 960);
  for (const char* name : {"scaled-popup-list", "scaled-message-box", "scaled-text-input", "scaled-progress-box"}) {
    SCOPED_TRACE(name);
    dialogtest::Frame f = dialogtest::ReadFrame(name);
    ASSERT_EQ(f.width, 1920u);
    ASSERT_EQ(f.height, 1080u);
    // The band from y 229 (322 scaled), the dimmed page above it.
    EXPECT_GT(f.Count(0, 330, 1920, 100, dialogtest::kBand), 1920 * 50);
    // (The edges of the dimmed page's text meet the band's colour at a
    // pixel here and there; the band's rows are whole.)
    EXPECT_LT(f.Count(0, 300, 1920, 10, dialogtest::kBand), 1920);
  }
  board->ExpectNoFaults();
}

}  // namespace
