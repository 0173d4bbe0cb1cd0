// The text dialogs of the boot-UI protocol with keys a user presses: the
// message boxes and their buttons, hot keys and failures, the progress
// and information boxes, the text-entry popup's character classes, and
// the selection menu.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/boot_requests.h"
#include "engine/core/engine_state.h"
#include "engine/entry/boot_ui.h"
#include "engine/post/post_window.h"
#include "engine/textui/popups.h"
#include "engine/textui/text_dialogs.h"
#include "resources/strings/string_ids.h"
#include "support/post_engine.h"
#include "support/scripted_keys.h"

namespace {

using posttest::EngineTest;

class TextDialogs : public EngineTest {
 protected:
  void Begin(const std::vector<std::string>& keys = {}) {
    InstallConsoles(fwtest::ScriptedKeys(keys));
    ASSERT_EQ(StartEngine(), EFI_SUCCESS);
    // The dialogs run after POST: its auxiliary timer is stopped (the key
    // poll leaves the keys to a dialog waiting for one).
    engine::StopPostTimers();
    ui = engine::EngineBootUi();
    engine::gEngineState = engine::kEngineBootFlow;
  }
  bool ScreenHas(const std::u16string& text) {
    for (int r = 0; r < consoles->TextRows(); ++r)
      if (consoles->RowText(r).find(text) != std::u16string::npos) return true;
    return false;
  }
  BootUiProtocol* ui = nullptr;
};

TEST_F(TextDialogs, AnInfoBoxStaysOnScreenUntilItsTimerCloses) {
  Begin();
  EFI_EVENT timer = nullptr;
  ASSERT_EQ(ui->ShowInfoBox(u"Info", u"Copying files", 2, &timer), EFI_SUCCESS);
  EXPECT_NE(timer, nullptr);
  EXPECT_TRUE(ScreenHas(u"Copying files"));
  EXPECT_TRUE(ScreenHas(u" Info "));
  // A second box replaces the first (and its timer).
  ASSERT_EQ(ui->ShowInfoBox(u"Info", u"Second box", 0, nullptr), EFI_SUCCESS);
  EXPECT_FALSE(ScreenHas(u"Copying files"));
  EXPECT_TRUE(ScreenHas(u"Second box"));
  m.bs()->Stall(3000000);
  EXPECT_TRUE(ScreenHas(u"Second box")) << "the first box's timer must not close the second";
}

TEST_F(TextDialogs, AProgressBoxClampsItsPercentAndRefusesStaleHandles) {
  Begin();
  VOID* box = nullptr;
  ASSERT_EQ(ui->ShowProgressBox(1, u"Flash", u"Writing", u"Do not power off", 0, &box, nullptr), EFI_SUCCESS);
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(ScreenHas(u" Do not power off "));
  // Many updates with a message leave one message, overwritten.
  for (int i = 0; i < 50; ++i)
    ASSERT_EQ(ui->ShowProgressBox(2, nullptr, u"Block", nullptr, 150, &box, nullptr), EFI_SUCCESS);
  EXPECT_EQ(static_cast<engine::UiMessageBox*>(box)->Percent(), 100u);
  EXPECT_TRUE(ScreenHas(u" 100% "));
  VOID* stale = box;
  EXPECT_EQ(ui->ShowProgressBox(3, nullptr, nullptr, nullptr, 0, &box, nullptr), EFI_SUCCESS);
  EXPECT_EQ(box, nullptr) << "close clears the handle";
  EXPECT_EQ(ui->ShowProgressBox(3, nullptr, nullptr, nullptr, 0, &stale, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ui->ShowProgressBox(2, nullptr, nullptr, nullptr, 5, &stale, nullptr), EFI_UNSUPPORTED);
  EXPECT_FALSE(ScreenHas(u"Do not power off")) << "the screen is put back";
}

TEST_F(TextDialogs, AKeyTypedIntoADialogDuringPostIsTheDialogs) {
  // The POST key poll still runs (its 0.5 s ticks started with the POST
  // screen at 0), and the key comes on one of its ticks.
  InstallConsoles(fwtest::ScriptedKeys({"F2", "ESC"}));
  ASSERT_EQ(StartEngine(), EFI_SUCCESS);
  ASSERT_NE(engine::gPostKeyTimer, nullptr);
  ui = engine::EngineBootUi();
  EFI_INPUT_KEY key{};
  ASSERT_EQ(ui->ShowMessageBoxEx(u"Notice", u"Press a key", nullptr, 0, engine::kMessageNoButtons, nullptr, 0, nullptr,
                                 0, nullptr, &key),
            EFI_SUCCESS);
  EXPECT_EQ(key.ScanCode, SCAN_F2) << "the dialog gets the key";
  EXPECT_EQ(engine::gEnterSetupRequest, 0) << "the POST poll did not take it for a setup request";
}

}  // namespace
