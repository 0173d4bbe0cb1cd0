// Widget events on the engine's real rows (the sample form set of every
// kind over an NVRAM store): values the controls report reach the working
// cache at the question's full width, an out-of-range choice writes
// nothing, a reset-required question sets ValuesChanged, a key never
// reads as an event code, the hot keys run only outside modal dialogs,
// and Escape on the page area goes to the parent page.
#include "gui/setup/events/node_events.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/forms/question_storage.h"
#include "engine/setup/save.h"
#include "gui/framework/runtime/application.h"
#include "gui/setup/dialogs/modal.h"
#include "gui/setup/events/hot_keys.h"
#include "gui/setup/rows/rows_fixture.h"
#include "uefi/protocols/simple_text.h"

namespace {

using engine::ControlInfo;
using gui::UiNode;

class NodeEventsTest : public rowstest::RowsTest {
 protected:
  void TearDown() override {
    m.Run([&] {
      gui::EventHooks = {};
      gui::ModalDialogActive = 0;
      engine::gValuesChanged = 0;
    });
    RowsTest::TearDown();
  }
  // The value node of a row built for the control.
  gui::ActionRecord* ValueOf(const ControlInfo* ctl) {
    UiNode* frame = nullptr;
    m.Run([&] { frame = gui::BuildEngineRow(area, ctl); });
    for (UiNode* n = frame ? frame->FirstChild : nullptr; n; n = n->NextSibling)
      if (n->Action && n->Action->Command == gui::kCommandEngineValue) return n->Action;
    return nullptr;
  }
  void Send(gui::ActionRecord* a, UINT32 event, void* value) {
    m.Run([&] { gui::HandleBoundNodeEvent(reinterpret_cast<uint64_t>(a), &event, value); });
  }
  std::vector<uint8_t> Stored(const ControlInfo* ctl) {
    std::vector<uint8_t> bytes(engine::QuestionStorageWidth(ctl));
    m.Run([&] { EXPECT_EQ(engine::ReadQuestionBytes(ctl, bytes.data(), bytes.size()), EFI_SUCCESS); });
    return bytes;
  }
};

std::vector<uint8_t> Bytes(uint64_t v, size_t width) {
  std::vector<uint8_t> b(width);
  std::memcpy(b.data(), &v, width < 8 ? width : 8);
  return b;
}

TEST_F(NodeEventsTest, ReportedValuesReachTheWorkingCacheAtTheirWidth) {
  UINT32 page = PageOf(valueForms, 2);
  ASSERT_NE(page, 0u);
  ControlInfo* choice = ControlOfKind(page, engine::kControlOneOf);
  ControlInfo* check = ControlOfKind(page, engine::kControlCheckbox);
  ControlInfo* word = ControlOfKind(page, engine::kControlNumeric, 1);
  ControlInfo* text = ControlOfKind(page, engine::kControlString);
  ASSERT_TRUE(choice && check && word && text);

  UINT32 index = 2;  // the third option: 0x300
  Send(ValueOf(choice), gui::kEventActivate, &index);
  EXPECT_EQ(Stored(choice), Bytes(0x300, 2));
  index = 3;  // past the options: nothing written
  Send(ValueOf(choice), gui::kEventActivate, &index);
  EXPECT_EQ(Stored(choice), Bytes(0x300, 2));

  UINT32 on = 1;
  Send(ValueOf(check), gui::kEventActivate, &on);
  EXPECT_EQ(Stored(check), Bytes(1, 1));
  on = 0;
  Send(ValueOf(check), gui::kEventActivate, &on);
  EXPECT_EQ(Stored(check), Bytes(0, 1));

  UINT64 number = 0x1234;  // the edit box's 8-byte block
  Send(ValueOf(word), gui::kEventActivate, &number);
  EXPECT_EQ(Stored(word), Bytes(0x1234, 2));

  CHAR16 typed[] = u"abc";
  Send(ValueOf(text), gui::kEventActivate, typed);
  std::vector<uint8_t> want(16, 0);  // eight characters, zero behind the text
  want[0] = 'a', want[2] = 'b', want[4] = 'c';
  EXPECT_EQ(Stored(text), want);
  EXPECT_EQ(engine::gValuesChanged, 0);
}

TEST_F(NodeEventsTest, AResetRequiredChoiceSetsValuesChanged) {
  UINT32 page = PageOf(valueForms, 2);
  ControlInfo* choice = ControlOfKind(page, engine::kControlOneOf);
  ASSERT_NE(choice, nullptr);
  gui::ActionRecord* a = ValueOf(choice);
  UINT32 index = 1;
  Send(a, gui::kEventActivate, &index);
  EXPECT_EQ(engine::gValuesChanged, 0);
  choice->Flags |= engine::kControlResetRequired;
  Send(a, gui::kEventActivate, &index);
  EXPECT_EQ(engine::gValuesChanged, 1);
}

// What the row frame's selection callback saw.
int gRowSelections;
void CountRowSelection(gui::ActionRecord*, void*) { ++gRowSelections; }
int gBootMenus;
void CountBootMenu() { ++gBootMenus; }

TEST_F(NodeEventsTest, KeysNeverReadAsEventCodes) {
  ControlInfo* check = ControlOfKind(PageOf(valueForms, 2), engine::kControlCheckbox);
  ASSERT_NE(check, nullptr);
  UiNode* frame = nullptr;
  m.Run([&] { frame = gui::BuildEngineRow(area, check); });
  ASSERT_NE(frame, nullptr);
  frame->Action->RowCallback = reinterpret_cast<void*>(&CountRowSelection);
  gRowSelections = 0;
  UINT8 handled = 0;
  Send(frame->Action, gui::KeyEventCode(engine::KeyAction::Up), &handled);  // Up is 3
  EXPECT_EQ(gRowSelections, 0);
  Send(frame->Action, gui::kEventFrameFocus, nullptr);  // the frame's own event 3
  EXPECT_EQ(gRowSelections, 1);
  // Enter (9) that no control used is no commit: read as one, its value
  // (the handled byte, 0) would switch the checkbox off.
  gui::ActionRecord* value = nullptr;
  for (UiNode* n = frame->FirstChild; n; n = n->NextSibling)
    if (n->Action && n->Action->Command == gui::kCommandEngineValue) value = n->Action;
  ASSERT_NE(value, nullptr);
  UINT32 on = 1;
  Send(value, gui::kEventActivate, &on);
  handled = 0;
  Send(value, gui::KeyEventCode(engine::KeyAction::Enter), &handled);
  EXPECT_EQ(Stored(check), Bytes(1, 1));
}

TEST_F(NodeEventsTest, HotKeysRunOutsideModalDialogsOnly) {
  UINT32 page = PageOf(valueForms, 2);
  gui::ActionRecord* a = ValueOf(ControlOfKind(page, engine::kControlNumeric));
  m.Run([&] { gui::EventHooks.RunBootMenu = &CountBootMenu; });
  gBootMenus = 0;
  auto press = [&](UINT16 scan, UINT8 modal) {
    UINT8 handled = 0;
    m.Run([&] {
      gui::GetApplication()->lastKey = {};
      gui::GetApplication()->lastKey.ScanCode = scan;
      gui::ModalDialogActive = modal;
    });
    Send(a, gui::KeyEventCode(engine::KeyAction::None), &handled);
    return handled;
  };
  EXPECT_EQ(press(SCAN_F8, 0), 1);
  EXPECT_EQ(gBootMenus, 1);
  EXPECT_EQ(press(SCAN_F8, 1), 0);  // while a dialog is modal only F12 passes
  EXPECT_EQ(gBootMenus, 1);
  EXPECT_EQ(press(SCAN_F11, 0), 1);  // F11's record does nothing
  EXPECT_EQ(gBootMenus, 1);
  EXPECT_EQ(press(SCAN_F4, 0), 0);  // no record: the key stays unused
}

TEST_F(NodeEventsTest, TheHotKeyTableInItsOrder) {
  const UINT16 scans[] = {SCAN_F3,  SCAN_F7, SCAN_F8, SCAN_F9, SCAN_F12, SCAN_F6,
                          SCAN_F10, SCAN_F2, SCAN_F5, SCAN_F1, SCAN_ESC, SCAN_F11};
  for (UINTN i = 0; i < gui::kHotKeyCount; ++i) {
    EXPECT_EQ(gui::HotKeyTable[i].ScanCode, scans[i]) << i;
    EXPECT_EQ(gui::HotKeyTable[i].Character, 0) << i;
    EXPECT_EQ(gui::HotKeyTable[i].Flag, (scans[i] == SCAN_F1 || scans[i] == SCAN_F2 || scans[i] == SCAN_F5) ? 1u : 0u);
  }
  EXPECT_EQ(gui::HotKeyTable[gui::kHotKeyCount - 1].Handler, nullptr);
}

std::vector<UINT16> gShownPages;
void RecordShownPage(UINT16 page) { gShownPages.push_back(page); }

TEST_F(NodeEventsTest, EscapeOnASecondLevelPageShowsItsParent) {
  UINT32 top = PageOf(valueForms, 1);
  UINT32 second = PageOf(valueForms, 2);
  ASSERT_NE(second, 0u);
  ASSERT_EQ(Page(second)->ParentPageIndex, top);
  UiNode* pageArea = NewArea();
  pageArea->Action->Command = gui::kCommandPageArea;
  gShownPages.clear();
  m.Run([&] {
    gui::EventHooks.ShowPageByIndex = &RecordShownPage;
    gui::CurrentEnginePageId = second;
    gui::BackNavigationFlag = 0;
  });
  Send(pageArea->Action, gui::kEventDismiss, nullptr);
  EXPECT_EQ(gShownPages, std::vector<UINT16>{UINT16(top)});
  EXPECT_EQ(gui::BackNavigationFlag, 1);
  m.Run([&] { gui::ReleaseNodeTree(pageArea); });
}

}  // namespace
