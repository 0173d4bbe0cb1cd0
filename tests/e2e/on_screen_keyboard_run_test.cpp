// The on-screen keyboard on the demo board, used as a person with a mouse
// and no keyboard uses it: the graphical setup runs in-process and a
// scripted pointer (no key is pressed) clicks the "Asset Tag" box on the
// start page; the board's keyboard component shows in its window, its
// Bksp key clears the old text, its letters type a new one, its window is
// dragged by the title strip and typing goes on at the new place, and its
// Enter key commits the text (the working cache holds it) and closes the
// keyboard. Without the component on the board the click opens nothing
// and the box still takes keys.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "engine/core/strings.h"
#include "engine/core/variable_cache.h"
#include "engine/forms/ifr_access.h"
#include "engine/forms/page_access.h"
#include "engine/forms/question_storage.h"
#include "gui/framework/controls/edit_control.h"
#include "gui/framework/controls/picture_window_control.h"
#include "gui/framework/views/view.h"
#include "gui/setup/osk/on_screen_keyboard.h"
#include "gui/setup/rows/engine_rows.h"
#include "gui/setup/tables/node_factory.h"
#include "gui/setup/tree/page_state.h"
#include "gui/setup/tree/ui_tree.h"
#include "platform/emu/board/board_services.h"
#include "platform/emu/console/consoles.h"
#include "support/boot_board.h"
#include "support/keyboard_keys.h"
#include "support/pointer_session.h"

namespace {

using boottest::Board;
using boottest::BoardSettings;
using emu::board::OnScreenKeyboardService;
using gui::UiNode;

using pointertest::Click;
using pointertest::gConsoles;
using pointertest::gSteps;
using pointertest::Point;
using pointertest::PromptOf;
using pointertest::RunSession;
using pointertest::Step;

void WriteFrame(const std::string& name) { pointertest::WriteFrame(FWSETUP_TEST_ARTIFACTS, name); }

// The start page's "Asset Tag" box.
const engine::ControlInfo* ControlOf(const UiNode* row) {
  return static_cast<const engine::ControlInfo*>(row->Action->Parameter);
}
UiNode* AssetTagRow() {
  UiNode* list = gui::CurrentTabPage ? gui::FindVisibleRowList(gui::CurrentTabPage) : nullptr;
  for (UiNode* r = list ? list->FirstChild : nullptr; r; r = r->NextSibling)
    if (r->Action && r->Action->Command == gui::kCommandEngineRow && r->Action->Parameter &&
        PromptOf(ControlOf(r)) == u"Asset Tag")
      return r;
  return nullptr;
}
gui::CEditControl* AssetTagBox() {
  UiNode* row = AssetTagRow();
  for (UiNode* n = row ? row->FirstChild : nullptr; n; n = n->NextSibling)
    if (n->Action && n->Action->Command == gui::kCommandEngineValue)
      return static_cast<gui::CEditControl*>(gui::NodeControl(n));
  return nullptr;
}
std::u16string Cached() {
  const engine::ControlInfo* c = ControlOf(AssetTagRow());
  UINTN width = engine::QuestionStorageWidth(c);
  std::u16string text(width / 2, u'\0');
  EXPECT_EQ(engine::ReadVariableValue(c->VariableIndex, engine::GetQuestionVarOffset(c), width, text.data(), FALSE),
            EFI_SUCCESS);
  return text.substr(0, text.find(u'\0'));
}

OnScreenKeyboardService* gKeyboard;
void PressKey(std::deque<Step>& q, Board& board, char16_t key) {
  pointertest::PressKeyboardKey(q, board, gKeyboard, key);
}
void PressKeys(std::deque<Step>& q, Board& board, const std::u16string& keys) {
  pointertest::PressKeyboardKeys(q, board, gKeyboard, keys);
}

gui::CView* KeyboardWindow() { return gui::KeyboardWindowView; }
bool KeyboardShown() { return gKeyboard->Protocol()->Visible && KeyboardWindow() && KeyboardWindow()->IsVisible(); }

BoardSettings Settings(std::vector<std::string> without = {}) {
  BoardSettings s;
  s.bootUi = false;
  s.deadline = 120 * emu::kUnitsPerSecond;
  s.options.withoutServices = std::move(without);
  return s;
}

TEST(OnScreenKeyboardRun, ThePointerAloneTypesIntoAnEditBox) {
  Board board(Settings());
  board.SetUpWithDrivers();
  gKeyboard = board->Get<OnScreenKeyboardService>();
  ASSERT_TRUE(gKeyboard);
  auto old = std::make_shared<std::u16string>();
  std::deque<Step> q;
  q.push_back([=] {
    EXPECT_TRUE(AssetTagBox()) << "the start page shows the asset tag";
    EXPECT_FALSE(gKeyboard->started);
    if (gui::CEditControl* box = AssetTagBox()) *old = box->EditText();
    return true;
  });
  Click(q, [] {
    gui::CView* v = AssetTagBox()->GetView();
    return Point{v->GetAbsX() + v->GetWidth() / 2, v->GetAbsY() + v->GetHeight() / 2};
  });
  q.push_back([] {
    EXPECT_TRUE(KeyboardShown()) << "a click on the box shows the keyboard";
    EXPECT_EQ(gKeyboard->layout, kKeyboardLayoutFull);
    // It opened off the box it types into, inside the screen.
    gui::CView* box = AssetTagBox()->GetView();
    gui::CView* w = KeyboardWindow();
    EXPECT_TRUE(w->GetAbsY() + w->GetHeight() <= box->GetAbsY() || w->GetAbsY() >= box->GetAbsY() + box->GetHeight())
        << "the keyboard covers the box";
    EXPECT_GE(w->GetAbsX(), 0);
    EXPECT_GE(w->GetAbsY(), 0);
    WriteFrame("osk-open");
    return true;
  });
  // The old text goes, key by key.
  q.push_back([&, old] {
    for (size_t i = 0; i < old->size(); ++i) PressKey(*gSteps, board, u'\b');
    PressKeys(*gSteps, board, u"desk");
    // The window dragged by its title strip off the box: 150 pixels left
    // and 70 down.
    auto from = std::make_shared<Point>();
    auto placed = std::make_shared<Point>();
    gSteps->push_back([=] {
      *placed = {gKeyboard->x, gKeyboard->y};
      *from = {KeyboardWindow()->GetAbsX() + 60, KeyboardWindow()->GetAbsY() + 8};
      gConsoles->MovePointer(from->x, from->y, 0);
      return true;
    });
    gSteps->push_back([=] { return gConsoles->MovePointer(from->x, from->y, 1), true; });
    for (int step = 1; step <= 4; ++step)
      gSteps->push_back(
          [=] { return gConsoles->MovePointer(from->x - 150 * step / 4, from->y + 70 * step / 4, 1), true; });
    gSteps->push_back([=] {
      EXPECT_EQ(gui::KeyboardWindow->moving, 1) << "dragged, not typing";
      EXPECT_EQ(gKeyboard->x, placed->x) << "the keyboard is told its place on the drop";
      gConsoles->MovePointer(from->x - 150, from->y + 70, 0);
      return true;
    });
    gSteps->push_back([=] {
      EXPECT_EQ(gKeyboard->x, placed->x - 150);
      EXPECT_EQ(gKeyboard->y, placed->y + 70);
      return true;
    });
    PressKeys(*gSteps, board, u"2");
    gSteps->push_back([] {
      EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(AssetTagBox()->EditText())), u"desk2");
      EXPECT_TRUE(KeyboardShown());
      WriteFrame("osk-typed");
      return true;
    });
    PressKey(*gSteps, board, u'\r');
    gSteps->push_back([] {
      EXPECT_EQ(Cached(), u"desk2") << "Enter commits the text";
      EXPECT_FALSE(KeyboardShown()) << "and closes the keyboard";
      WriteFrame("osk-committed");
      return true;
    });
    return true;
  });
  ASSERT_EQ(RunSession(board, std::move(q)), EFI_SUCCESS);
  // Every character came from the keyboard's keys: nothing was typed else.
  int typed = 0, keys = 0;
  for (const std::string& l : board->log().Lines()) {
    typed += l.find("osk key") != std::string::npos;
    keys += l.rfind("key U+", 0) == 0 || l.find(" key U+") != std::string::npos;
  }
  EXPECT_EQ(typed, int(old->size()) + 6);
  EXPECT_EQ(keys, typed);
  EXPECT_TRUE(board->log().Contains("osk hide"));
  board.ExpectNoFaults();
}

TEST(OnScreenKeyboardRun, WithoutTheComponentTheBoxStillTakesKeys) {
  Board board(Settings({"on-screen-keyboard"}));
  board.SetUpWithDrivers();
  std::deque<Step> q;
  Click(q, [] {
    gui::CView* v = AssetTagBox()->GetView();
    return Point{v->GetAbsX() + v->GetWidth() / 2, v->GetAbsY() + v->GetHeight() / 2};
  });
  q.push_back([] {
    EXPECT_EQ(gui::KeyboardWindow, nullptr) << "no keyboard to show";
    return true;
  });
  // A key a step, as a person types.
  for (char16_t ch : std::u16string(17, u'\b') + u"DESK3\r")
    q.push_back([ch] { return gConsoles->TypeCharacter(ch), true; });
  q.push_back([] {
    EXPECT_EQ(Cached(), u"DESK3");
    return true;
  });
  ASSERT_EQ(RunSession(board, std::move(q)), EFI_SUCCESS);
  EXPECT_FALSE(board->log().Contains("osk"));
  board.ExpectNoFaults();
}

}  // namespace
