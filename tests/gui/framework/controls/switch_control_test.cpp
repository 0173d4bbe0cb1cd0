// The on/off switch and the icon button: clicks by halves and spots with
// the scripted pointer through the pointer router, keys through the key
// router, hover events, pictures by look and position, and states that
// take no input.
#include "gui/framework/controls/switch_control.h"

#include "gui/framework/controls/icon_button_control.h"
#include "support/control_test.h"

namespace {

using gui::CSwitchControl;
using guitest::gEvents;

void* Bool(uint8_t v) { return guitest::Block(&v, 1); }

class SwitchTest : public guitest::ControlTest {
 protected:
  CSwitchControl* Switch(bool on) {
    auto* s = Place(new CSwitchControl(Content()), 100, 100, 200, 40);
    s->SetValueKind(gui::kValueBoolean);
    s->SetValue(Bool(on));
    s->GetView()->SetAcceptsPointer(true);
    Focus(s);
    guitest::gEventValue = 'i';
    return s;
  }
};

TEST_F(SwitchTest, ClicksOnTheOtherHalfAndEnterAskForTheOtherPosition) {
  const struct {
    const char* what;
    bool on;
    int32_t x;
    std::vector<std::string> events;
  } rows[] = {
      {"on, left half: nothing", true, 50, {}},
      {"on, right half: off", true, 150, {"9 0"}},
      {"off, exactly the middle: nothing", false, 100, {}},
      {"off, left half: on", false, 10, {"9 1"}},
  };
  for (const auto& r : rows) {
    gEvents.clear();
    CSwitchControl* s = Switch(r.on);
    s->OnClick(r.x, 20, 0, s->GetView());
    EXPECT_EQ(gEvents, r.events) << r.what;
    EXPECT_EQ(s->on, r.on) << r.what;  // the owner changes the value, not the switch
    Content()->RemoveChild(s->GetView());
  }
  gEvents.clear();
  CSwitchControl* s = Switch(false);
  Keys("\r");
  EXPECT_EQ(gEvents, (std::vector<std::string>{"9 1"}));
  s->SetState(gui::kControlDisabled);
  gEvents.clear();
  s->OnClick(10, 20, 0, s->GetView());
  EXPECT_FALSE(s->OnKey(engine::KeyAction::Enter));
  EXPECT_TRUE(gEvents.empty());
}

class PointedSwitchTest : public SwitchTest {
 protected:
  std::string Script() override {
    return "at 10 pointer 250 120\nat 20 pointer 250 120 left\nat 30 pointer 250 120\nat 40 pointer 600 600\n";
  }
};

TEST_F(PointedSwitchTest, TheScriptedPointerClicksAndHovers) {
  CSwitchControl* s = Switch(true);
  RunUntil(60);
  EXPECT_EQ(gEvents, (std::vector<std::string>{"28 0", "9 0", "29 1"}));
  EXPECT_EQ(s->hovered, 0u);
}

TEST_F(SwitchTest, PicturesFollowTheLookAndThePosition) {
  CSwitchControl* s = Switch(true);
  gui::PropertyListEntry* list = nullptr;
  gui::PropertyListEntry** tail = &list;
  const EFI_GUID offFile = {0x502, 0, 0, {0}};
  ASSERT_TRUE(gui::AppendPropertyGuid(&tail, gui::kPropSwitchFileFirst + 1, offFile));  // 502 only
  ASSERT_TRUE(gui::AppendPropertyU16(&tail, gui::kPropSwitchIdFirst, 7));               // 549: the on id
  ASSERT_TRUE(gui::AppendPropertyByte(&tail, gui::kPropSwitchLabelMode, 0));
  s->ApplyProperties(list);
  gui::FreePropertyList(&list);
  s->UpdateAppearance();
  // On: the on position's own picture (the id), not the off file.
  EXPECT_EQ(s->hasFile[1], true);
  EXPECT_EQ(s->pictures[0].id, 7);
  EXPECT_TRUE(s->pictureView->GetShowImage());
  EXPECT_FALSE(s->leftLabel->GetView()->IsVisible());  // label mode 0: no labels
  s->SetValue(Bool(0));
  s->UpdateAppearance();
  EXPECT_FALSE(s->on);
}

TEST_F(SwitchTest, LabelsSayOnAndOffWhoeverMakesThem) {
  CSwitchControl* s = Switch(true);  // the value made them
  EXPECT_EQ(guitest::Narrow(s->leftLabel->GetText()), "On");
  EXPECT_EQ(guitest::Narrow(s->rightLabel->GetText()), "Off");
  // Label mode 0 before the value: no label text is made.
  auto* quiet = Place(new CSwitchControl(Content()), 100, 300, 200, 40);
  gui::PropertyListEntry* list = nullptr;
  gui::PropertyListEntry** tail = &list;
  ASSERT_TRUE(gui::AppendPropertyByte(&tail, gui::kPropSwitchLabelMode, 0));
  quiet->ApplyProperties(list);
  gui::FreePropertyList(&list);
  quiet->SetValue(Bool(1));
  EXPECT_EQ(quiet->leftLabel->GetLength(), 0u);
  EXPECT_FALSE(quiet->labelsMade);
}

using IconTest = SwitchTest;

TEST_F(IconTest, SpotsKeysAndTheThirdAction) {
  auto* b = Place(new gui::CIconButtonControl(Content()), 100, 200, 200, 40);
  Focus(b);
  guitest::gEventValue = 'i';
  b->OnClick(190, 20, 0, b->GetView());           // 10 pixels from the right edge: remove
  b->OnClick(100, 20, 0, b->GetView());           // the middle: nothing
  b->OnPointerButton3(100, 20, 0, b->GetView());  // elsewhere: open
  b->OnPointerButton3(190, 20, 0, b->GetView());  // the remove spot: nothing
  Keys("\r");                                     // Enter: taken, no event
  Key(SCAN_F4, 0);
  Key(SCAN_DELETE, 0);
  EXPECT_EQ(gEvents, (std::vector<std::string>{"9 0", "9 3", "9 3", "9 0"}));
  b->SetState(gui::kControlDisabled);
  gEvents.clear();
  b->OnClick(190, 20, 0, b->GetView());
  EXPECT_FALSE(b->OnKey(engine::KeyAction::Enter));
  EXPECT_TRUE(gEvents.empty());
  // Without valid user data nothing is sent.
  auto* quiet = Place(new gui::CIconButtonControl(Content()), 100, 300, 200, 40, 0);
  quiet->OnClick(190, 20, 0, quiet->GetView());
  EXPECT_TRUE(gEvents.empty());
}

}  // namespace
