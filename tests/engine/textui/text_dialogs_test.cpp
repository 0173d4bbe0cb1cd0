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

// A test gives its key script to Begin, which starts the engine and fills ui. It then calls the
// protocol and checks the outputs and the console rows. Tests that try several key scripts call
// NewMachine before each Begin, so that no case inherits the keys or screen of the one before.
class TextDialogs : public EngineTest {
 protected:
  void Begin(const std::vector<std::string>& keys = {}) {
    // The consoles carry the key script, so they are installed before the engine starts.
    InstallConsoles(fwtest::ScriptedKeys(keys));
    ASSERT_EQ(StartEngine(), EFI_SUCCESS);
    // The dialogs run after POST: its auxiliary timer is stopped (the key
    // poll leaves the keys to a dialog waiting for one).
    engine::StopPostTimers();
    ui = engine::EngineBootUi();
    // Set after the start, so the dialogs see the boot-flow state and not the one StartEngine
    // left.
    engine::gEngineState = engine::kEngineBootFlow;
  }
  // Searches row by row, so text that a box wraps over two rows is not found. The strings looked
  // for must fit on one row.
  bool ScreenHas(const std::u16string& text) {
    for (int r = 0; r < consoles->TextRows(); ++r)
      if (consoles->RowText(r).find(text) != std::u16string::npos) return true;
    return false;
  }
  // Null until Begin, or the test itself, fetches the protocol after the engine has started.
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
  // Stall counts microseconds, so this is three seconds, long enough for the first box's timeout
  // of 2 to run out.
  m.bs()->Stall(3000000);
  EXPECT_TRUE(ScreenHas(u"Second box")) << "the first box's timer must not close the second";
}

// The first argument picks the operation: 1 opens a box and returns its handle, 2 updates it and 3
// closes it.
TEST_F(TextDialogs, AProgressBoxClampsItsPercentAndRefusesStaleHandles) {
  Begin();
  VOID* box = nullptr;
  ASSERT_EQ(ui->ShowProgressBox(1, u"Flash", u"Writing", u"Do not power off", 0, &box, nullptr), EFI_SUCCESS);
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(ScreenHas(u" Do not power off "));
  // Many updates with a message leave one message, overwritten.
  for (int i = 0; i < 50; ++i)
    ASSERT_EQ(ui->ShowProgressBox(2, nullptr, u"Block", nullptr, 150, &box, nullptr), EFI_SUCCESS);
  // The handle is the box object itself, so its percent can be read directly while the box is
  // open. The 150 passed above is held at 100.
  EXPECT_EQ(static_cast<engine::UiMessageBox*>(box)->Percent(), 100u);
  EXPECT_TRUE(ScreenHas(u" 100% "));
  // Closing nulls the caller's handle, so a copy is kept to present the closed box again. A second
  // close and an update of it are refused with different status codes.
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
  // Begin is not used here because it stops the POST timers, and the poll must be running to
  // compete for the key.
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

TEST_F(TextDialogs, MessageBoxButtonsFollowTheArrowsEnterAndEscape) {
  struct Case {
    const char* what;
    UINT8 type;
    std::vector<std::string> keys;
    // Zero-based index of the button expected. Focus starts at 0 and stops at the ends: with two
    // buttons, Right twice goes 0, 1, 1.
    UINT8 chosen;
  } cases[] = {
      {"Ok takes Enter", engine::kMessageOk, {"ENTER"}, 0},
      {"Right then Enter is Cancel", engine::kMessageOkCancel, {"RIGHT", "ENTER"}, 1},
      {"Left stops at the first button", engine::kMessageOkCancel, {"LEFT", "ENTER"}, 0},
      {"Right, Right stops at the last", engine::kMessageYesNo, {"RIGHT", "RIGHT", "ENTER"}, 1},
      {"Right, Left comes back", engine::kMessageYesNo, {"RIGHT", "LEFT", "ENTER"}, 0},
      {"Escape is the second button", engine::kMessageYesNo, {"ESC"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewMachine();
    Begin(c.keys);
    // A value no button has, so a call that returns success without writing the choice is noticed.
    UINT8 chosen = 0x55;
    EXPECT_EQ(ui->ShowMessageBox(u"Question", u"Go on?", c.type, &chosen), EFI_SUCCESS);
    EXPECT_EQ(chosen, c.chosen);
    EXPECT_FALSE(ScreenHas(u"Go on?")) << "the box is gone";
  }
}

TEST_F(TextDialogs, MessageBoxExCustomButtonsAndHotKeys) {
  const UINT16 buttons[] = {fw::str::kStrYes, fw::str::kStrNo, fw::str::kStrCancel};
  // An entry matches by scan code, or by character when its scan code is 0.
  const BootUiHotKey hot[] = {{SCAN_F5, 0, 0}, {0, u'q', 0}};
  struct Case {
    const char* what;
    std::vector<std::string> keys;
    // A hot key leaves the selection alone even after the focus has moved: Right then F5 returns
    // F5 in the key and keeps 99, not 1. A button chosen with Enter does the reverse, giving its
    // index and an all-zero key.
    UINTN selection;  // 99: untouched
    UINT16 scan;
    CHAR16 unicode;
  } cases[] = {
      {"the third button", {"RIGHT", "RIGHT", "ENTER"}, 2, 0, 0},
      {"a hot key ends the box with its key", {"RIGHT", "F5"}, 99, SCAN_F5, 0},
      {"a character hot key", {"=q"}, 99, 0, u'q'},
      {"other keys do nothing", {"=x", "F7", "ENTER"}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewMachine();
    Begin(c.keys);
    UINTN selection = 99;
    EFI_INPUT_KEY key{};
    EXPECT_EQ(ui->ShowMessageBoxEx(u"Choose", u"Which one?", u"F5 or q to leave", 0, engine::kMessageCustom, buttons, 3,
                                   hot, 2, &selection, &key),
              EFI_SUCCESS);
    EXPECT_EQ(selection, c.selection);
    EXPECT_EQ(key.ScanCode, c.scan);
    EXPECT_EQ(key.UnicodeChar, c.unicode);
  }
}

// Accepts a character by returning nonzero. It decides for the field of class 4, where "xyx@"
// becomes "xx"; the class 0 field still takes "a_/.", so the callback is not asked there.
UINTN EFIAPI OnlyX(UINTN, CHAR16 c, const CHAR16*) { return c == u'x'; }

TEST_F(TextDialogs, TheEntryPopupChecksEveryCharacterAgainstItsFieldsClass) {
  // One popup, a field per class: Enter moves to the next field, the last
  // Enter closes. Characters that map to no action ('_', '/', '.', '@')
  // are checked too.
  Begin({"=a1_b2.", "ENTER", "=a1_/b", "ENTER", "=a1_/b@", "ENTER", "=xyx@", "ENTER", "=a_/.", "ENTER", "=abcdef",
         "ENTER"});
  // Eight characters hold the longest entry of 7 and its terminator. Starting zeroed, the buffers
  // also give empty initial texts.
  CHAR16 texts[6][8] = {};
  TextEntryField fields[6] = {};
  // As the expected texts show, class 1 keeps digits, 2 letters, 3 both, 4 what the callback
  // accepts, and 0 takes what is typed. So "a1_b2." in the first field leaves "12".
  const UINT8 classes[6] = {1, 2, 3, 4, 0, 0};
  for (int i = 0; i < 6; ++i) {
    fields[i].PromptStringId = fw::str::kStrOk;
    // The last field is shorter than its typed text: "abcdef" stops at "abc", with the terminator
    // at index 3 and the marker at index 4 beyond it.
    fields[i].MaxCharacters = i == 5 ? 3 : 7;
    fields[i].CharacterClass = classes[i];
    fields[i].Text = texts[i];
  }
  texts[5][4] = u'Z';  // past max + 1: never written
  ASSERT_EQ(ui->ShowTextEntry(engine::OwnStrings(), fw::str::kStrEnterPassword, fields, 6, OnlyX), EFI_SUCCESS);
  const char16_t* expected[6] = {u"12", u"ab", u"a1b", u"xx", u"a_/.", u"abc"};
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(texts[i])), expected[i]) << "field " << i;
  EXPECT_EQ(texts[5][3], 0);
  EXPECT_EQ(texts[5][4], u'Z');
}

TEST_F(TextDialogs, TheMenuWrapsOverSeparatorsAndItsAbortKeyAborts) {
  // Items without a hot key keep scan code 0, and a text id of 0 makes a separator.
  auto menu = [](UINT16 text, UINT8 kind, UINT16 scan = 0) {
    BootUiMenuItem item{};
    item.TextStringId = text;
    item.Kind = kind;
    item.HotKeyScanCode = scan;
    return item;
  };
  BootUiMenuItem items[] = {
      menu(fw::str::kStrYes, 0),                 // 0
      menu(0, 0),                                // 1 a separator
      menu(fw::str::kStrNo, 0),                  // 2
      menu(fw::str::kStrCancel, 1),              // 3 shown only
      menu(fw::str::kStrOk, 3, SCAN_F5),         // 4 hidden: its hot key aborts
      menu(fw::str::kStrEnterSetup, 2, SCAN_F6)  // 5 hidden: chosen by its hot key
  };
  struct Case {
    const char* what;
    std::vector<std::string> keys;
    // Focus moves between items 0 and 2 alone. Down from 0 passes 1 to reach 2, and Down again
    // passes 3, 4 and 5 and wraps to 0.
    UINTN start;
    EFI_STATUS status;
    UINTN selection;
  } cases[] = {
      {"Up from the first wraps to the last selectable", {"UP", "ENTER"}, 0, EFI_SUCCESS, 2},
      {"Down passes the separator", {"DOWN", "ENTER"}, 0, EFI_SUCCESS, 2},
      {"Down from the last wraps to the first", {"DOWN", "DOWN", "ENTER"}, 0, EFI_SUCCESS, 0},
      {"a start on a shown-only item moves to the first selectable", {"ENTER"}, 3, EFI_SUCCESS, 0},
      {"a start past the list is held", {"ENTER"}, 40, EFI_SUCCESS, 0},
      {"the kind-3 hot key aborts", {"DOWN", "F5"}, 0, EFI_ABORTED, 2},
      {"a hidden item's hot key chooses it", {"F6"}, 0, EFI_SUCCESS, 5},
      {"Escape aborts", {"ESC"}, 0, EFI_ABORTED, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewMachine();
    Begin(c.keys);
    // Goes in as the starting item and comes back as the final one. It is written on an abort too:
    // Down then F5 returns EFI_ABORTED with 2, the item that had the focus.
    UINTN selection = c.start;
    EXPECT_EQ(ui->ShowPostMenu(nullptr, fw::str::kStrSelectBootDevice, 0, items, 6, &selection), c.status);
    EXPECT_EQ(selection, c.selection);
  }
}

}  // namespace
