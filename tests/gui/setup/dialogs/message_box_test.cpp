// The message box as its callers meet it on the demo board: the one-button
// box with its Ok in the middle and the two-button layout back for the
// next box, answers by keys, pointer and Escape, the boot-UI member's
// texts in strings made once, and a box inside another dialog ending only
// its own loop.
#include "gui/setup/dialogs/message_box.h"

#include <gtest/gtest.h>

#include "gui/framework/views/view.h"
#include "gui/framework/widgets/control_base.h"
#include "gui/setup/dialogs/dialog_pages.h"
#include "gui/setup/dialogs/modal.h"
#include "gui/setup/dialogs/popup_list.h"
#include "gui/setup/tables/node_factory.h"
#include "gui/setup/tables/screen_scale.h"
#include "gui/setup/tree/ui_tree.h"
#include "resources/strings/string_ids.h"
#include "support/dialog_session.h"

namespace {

using dialogtest::Frame;
using dialogtest::ReadFrame;
using dialogtest::RunWithStep;

constexpr uint32_t kButtonFrame = 0x474848;  // the frame line as drawn
constexpr uint32_t kFocusedFill = 0x1FC6D4;  // 0xCC1CECFE over the band

gui::CControlBase* Button(UINT32 id) { return gui::NodeControl(gui::FindNodeById(gui::MessageBoxRoot, id)); }

UINT16 StringOf(UINT32 id) {
  gui::UiNode* n = gui::FindNodeById(gui::MessageBoxRoot, id);
  return n ? static_cast<gui::GuiItemParameter*>(n->Action->Parameter)->StringId : 0;
}

// Boxes one after the other; the script answers each about a second after
// the one before.
TEST(MessageBox, LayoutsAndAnswers) {
  struct Seen {
    UINT32 answer[5] = {9, 9, 9, 9, 9};
    int32_t okAlone = 0, okAgain = 0, cancelAgain = 0;
    uint32_t cancelStateAlone = 0, cancelStateAgain = 9;
    UINT16 title[2] = {}, message[2] = {};
  } seen;
  auto board = RunWithStep(
      {"at 900 frame message-box-ok\n"
       "at 1000 key ENTER\n"  // Ok
       "at 1900 frame message-box-yes-no\n"
       "at 2000 key RIGHT\n"
       "at 2100 key ENTER\n"                                        // No
       "at 3000 key ENTER\n"                                        // Yes
       "at 4000 key ESC\n"                                          // Escape: the answer stays 1
       "at 5000 pointer 585 551 left\nat 5050 pointer 585 551\n"},  // Ok clicked
      [&] {
        seen.answer[0] = gui::ShowMessagePage(&gui::kSaveValuesBox, kMessageBoxOk);
        // The one-button layout while it ran is gone again.
        seen.okAgain = Button(67)->GetView()->GetX();
        seen.cancelAgain = Button(68)->GetView()->GetX();
        seen.cancelStateAgain = Button(68)->state;
        UINT8 a = 9;
        EXPECT_EQ(gui::GuiShowMessageBox(u"Disk check", u"Check the disks now?", kMessageBoxYesNo, &a), EFI_SUCCESS);
        seen.answer[1] = a;
        seen.title[0] = StringOf(65);
        seen.message[0] = StringOf(66);
        gui::GuiShowMessageBox(u"Disk check", u"Check them again?", kMessageBoxYesNo, &a);
        seen.answer[2] = a;
        seen.title[1] = StringOf(65);
        seen.message[1] = StringOf(66);
        seen.answer[3] = gui::ShowMessagePage(&gui::kExitWithoutSavingBox, 0);
        seen.answer[4] = gui::ShowMessagePage(&gui::kExitWithoutSavingBox, 0);
        EXPECT_EQ(gui::ModalDialogActive, 0);
      });
  EXPECT_EQ(seen.answer[0], 0u) << "Ok";
  EXPECT_EQ(seen.answer[1], 1u) << "No";
  EXPECT_EQ(seen.answer[2], 0u) << "Yes";
  EXPECT_EQ(seen.answer[3], 1u) << "Escape";
  EXPECT_EQ(seen.answer[4], 0u) << "Ok clicked";
  EXPECT_EQ(seen.okAgain, 520);
  EXPECT_EQ(seen.cancelAgain, 660);
  EXPECT_EQ(seen.cancelStateAgain, gui::kControlNormal);
  // The boot-UI member's texts reuse the strings it made the first time.
  EXPECT_NE(seen.title[0], 0);
  EXPECT_EQ(seen.title[0], seen.title[1]);
  EXPECT_EQ(seen.message[0], seen.message[1]);

  // The one-button box: "Ok" alone, in the middle of the band.
  Frame one = ReadFrame("message-box-ok");
  ASSERT_EQ(one.width, 1024u);
  EXPECT_GT(one.Count(0, 240, 1024, 100, dialogtest::kBand), 1024 * 50);
  EXPECT_EQ(one.Count(650, 530, 150, 45, kButtonFrame), 0) << "no second button";
  EXPECT_GT(one.Count(480, 534, 130, 35, kFocusedFill), 130 * 35 / 2) << "Ok at 480, focused";
  Frame two = ReadFrame("message-box-yes-no");
  EXPECT_GT(two.Count(520, 534, 130, 35, kFocusedFill), 130 * 35 / 2) << "Yes at 520, focused";
  EXPECT_GT(two.Count(655, 530, 140, 45, kButtonFrame), 100) << "No at 660";
  board->ExpectNoFaults();
}

// A box opened from inside the popup list (a caller's check while the
// user chooses) ends its own loop; the list goes on and its choice counts.
TEST(MessageBox, ABoxInsideAnotherDialogEndsOnlyItself) {
  UINT32 inner = 9;
  EFI_STATUS status = EFI_NOT_STARTED;
  UINTN selection = 9;
  dialogtest::Options o;
  o.script = "at 1000 key F11\nat 2000 key ENTER\nat 3000 key DOWN\nat 3100 key ENTER\n";
  o.onF11 = [&] { inner = gui::ShowMessagePage(&gui::kSaveValuesBox, kMessageBoxYesNo); };
  auto board = RunWithStep(o, [&] {
    BootUiMenuItem items[2] = {};
    items[0].TextStringId = fw::str::kStrYes;
    items[1].TextStringId = fw::str::kStrNo;
    status = gui::GuiShowPostMenu(nullptr, 0xFFFF, 0xFFFF, items, 2, &selection);
  });
  EXPECT_EQ(inner, 0u);
  EXPECT_EQ(status, EFI_SUCCESS);
  EXPECT_EQ(selection, 1u);
  board->ExpectNoFaults();
}

}  // namespace
