// The label and the push button on the board's screen, driven by scripted
// keys and pointer through the routers: the events each sends (and only
// with a callback, valid user data and a focusable view), states 1 and 2
// taking no input, hover reports, activate on focus, values whose text is
// empty, and the frames they draw.
#include "gui/framework/controls/button_control.h"

#include <string>
#include <vector>

#include "gui/framework/controls/label_control.h"
#include "gui/framework/input/key_router.h"
#include "gui/framework/widgets/property_ids.h"
#include "support/gui_screen.h"

namespace {

using gui::CButtonControl;
using gui::CLabelControl;
using guitest::GuiTest;

std::vector<std::string>* gEvents;

void Record(uint64_t user, uint32_t* event, void* value) {
  std::string s = std::to_string(*event);
  if (value) s += "=" + std::to_string(*static_cast<uint32_t*>(value));
  gEvents->push_back(s);
}

CHAR16* PoolText(const char16_t* t) {
  size_t n = std::char_traits<char16_t>::length(t);
  auto* p = static_cast<CHAR16*>(fw::PoolAlloc((n + 1) * 2));
  std::memcpy(p, t, (n + 1) * 2);
  return p;
}

class Controls : public GuiTest {
 protected:
  CButtonControl* MakeButton(int x, int y, const char16_t* text, uint64_t user = 7) {
    auto* b = new CButtonControl(Content());
    b->Release();
    // Built as the factory builds it: from a property list.
    gui::PropertyListEntry* list = nullptr;
    gui::PropertyListEntry** tail = &list;
    gui::AppendPropertyU32(&tail, gui::kPropX, x);
    gui::AppendPropertyU32(&tail, gui::kPropY, y);
    gui::AppendPropertyU32(&tail, gui::kPropHeight, 40);
    gui::AppendPropertyU32(&tail, gui::kPropLayoutWidth, 200);
    gui::AppendPropertyU32(&tail, gui::kPropBackgroundColor, 0xFF304050);
    gui::AppendPropertyU32(&tail, gui::kPropBackgroundColorFocused, 0xFFF2B700);
    gui::AppendPropertyU32(&tail, gui::kPropForegroundColor, 0xFFFFFFFF);
    gui::AppendPropertyByte(&tail, gui::kPropFocusable, 1);
    b->ApplyProperties(list);
    gui::FreePropertyList(&list);
    b->SetValueKind(gui::kValueString);
    b->SetValue(PoolText(text));
    b->SetUserData(user);
    b->SetActivateCallback(Record);
    b->GetView()->SetEnabled(true);
    b->RegisterFocusable();
    return b;
  }
  std::vector<std::string> events;
  void SetUp() override { gEvents = &events; }
};

struct ButtonCase {
  const char* what;
  std::string script;
  uint64_t user;
  uint32_t state;
  bool hoverReports, activateOnFocus, focusable;
  std::vector<std::string> expected;
};
const ButtonCase kButtonCases[] = {
    {"click",
     "at 10 pointer 150 120\nat 20 pointer 150 120 left\nat 30 pointer 150 120\n",
     7,
     0,
     false,
     false,
     true,
     {"9"}},
    {"enter on the focused button", "at 10 key ENTER\n", 7, 0, false, false, true, {"9"}},
    {"hover reports: enter, click, leave",
     "at 10 pointer 150 120\nat 20 pointer 150 120 left\nat 30 pointer 150 120\nat 40 pointer 600 600\n",
     7,
     0,
     true,
     false,
     true,
     {"28=0", "29=1", "9", "29=1"}},
    {"user data 0 sends nothing",
     "at 10 pointer 150 120\nat 20 pointer 150 120 left\nat 30 pointer 150 120\nat 40 key ENTER\n",
     0,
     0,
     true,
     false,
     true,
     {}},
    {"user data all ones sends nothing", "at 10 key ENTER\n", ~0ull, 0, false, false, true, {}},
    {"disabled takes no input",
     "at 10 pointer 150 120\nat 20 pointer 150 120 left\nat 30 pointer 150 120\nat 40 key ENTER\n",
     7,
     1,
     true,
     false,
     true,
     {}},
    {"activate on focus ignores clicks",
     "at 10 pointer 150 120\nat 20 pointer 150 120 left\nat 30 pointer 150 120\n",
     7,
     0,
     false,
     true,
     true,
     {}},
    {"not focusable: no 9",
     "at 10 pointer 150 120\nat 20 pointer 150 120 left\nat 30 pointer 150 120\n",
     7,
     0,
     false,
     false,
     false,
     {}},
};

class ButtonCases : public Controls, public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(ButtonCases, EventsFromKeysAndPointer) {
  const ButtonCase& k = GetParam();
  Start(k.script);
  Screen();
  CButtonControl* b = MakeButton(100, 100, u"Save & Exit", k.user);
  b->hoverReports = k.hoverReports;
  b->activateOnFocus = k.activateOnFocus;
  b->SetFocusable(k.focusable);
  b->SetState(k.state);
  if (k.focusable && k.state == 0) App()->SetFocus(b->GetView());
  events.clear();  // the focus's own 26
  RunUntil(100);
  EXPECT_EQ(events, k.expected);
}

INSTANTIATE_TEST_SUITE_P(Button, ButtonCases, ::testing::ValuesIn(kButtonCases));

TEST_F(Controls, ButtonFocusEventsAndAppearance) {
  Start("at 10 key TAB\n");
  Screen();
  CButtonControl* a = MakeButton(100, 100, u"First");
  a->activateOnFocus = false;
  CButtonControl* b = MakeButton(100, 200, u"Second");
  b->activateOnFocus = true;
  App()->SetFocus(a->GetView());
  EXPECT_EQ(events, std::vector<std::string>{"26=1"});
  EXPECT_EQ(a->GetView()->GetBackgroundColor(), 0xFFF2B700u);
  events.clear();
  // Losing the focus: 27 (0); activate on focus: the focus sends 9.
  App()->SetFocus(b->GetView());
  EXPECT_EQ(events, (std::vector<std::string>{"27=0", "9"}));
  EXPECT_EQ(a->GetView()->GetBackgroundColor(), 0xFF304050u);
  // The text view took the text's size; the button's width follows it.
  EXPECT_GT(a->TextObject()->GetView()->GetWidth(), 20);
  EXPECT_EQ(a->GetView()->GetWidth(), 200);
  // A value whose text cannot be made keeps the text shown (no freed text
  // read by the next draw).
  a->SetValueKind(999);
  a->SetValue(PoolText(u"x"));
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(a->TextObject()->GetText())), u"First");
  Draw();
  Frame("buttons");
}

TEST_F(Controls, LabelClicksAndEmptyTexts) {
  Start("at 10 pointer 120 110\nat 20 pointer 120 110 left\nat 30 pointer 120 110\n");
  Screen();
  auto* l = new CLabelControl(Content());
  l->Release();
  l->GetView()->SetX(100);
  l->GetView()->SetY(100);
  l->GetView()->SetWidth(300);
  l->GetView()->SetAutoHeight(true);
  l->GetView()->SetAutoWidth(true);
  l->textObject->GetView()->SetAutoHeight(true);
  l->textObject->GetView()->SetAutoWidth(true);
  l->SetValueKind(gui::kValueString);
  l->SetValue(PoolText(u"Fan \x1b[0;31;40mFAIL"));
  // With user data 0 a label still reports clicks.
  l->SetActivateCallback(Record);
  EXPECT_GT(l->GetView()->GetWidth(), 20);
  EXPECT_GT(l->GetView()->GetHeight(), 10);
  RunUntil(60);
  EXPECT_EQ(events, std::vector<std::string>{"32"});
  Frame("label");
  // Disabled and hidden labels take no clicks.
  for (uint32_t s : {gui::kControlDisabled, gui::kControlHidden}) {
    events.clear();
    l->SetState(s);
    l->OnClick(5, 5, 0, l->GetView());
    EXPECT_TRUE(events.empty());
  }
  l->SetState(gui::kControlNormal);
  // An empty text: the auto-sized label takes 0 x 0 and the text object
  // shows nothing of the old text.
  l->SetValue(PoolText(u""));
  EXPECT_EQ(l->GetView()->GetWidth(), 0);
  EXPECT_EQ(l->GetView()->GetHeight(), 0);
  EXPECT_EQ(l->TextObject()->GetLength(), 0u);
  Draw();
}

}  // namespace
