// The list box and the drop-down selector: lines built from an option
// list (each with its own copy of the text), a hidden marker, colour
// texts, keys through the key router, indexes from outside held to the
// shown lines, and the selector opening, choosing and showing a marker's
// message.
#include "gui/framework/controls/list_box_control.h"

#include "gui/framework/controls/combo_control.h"
#include "gui/framework/controls/control_hooks.h"
#include "gui/framework/controls/option_text.h"
#include "support/control_test.h"

namespace {

using gui::CListBoxControl;
using guitest::gEvents;

// An option list of pool blocks, as the front end builds one (the texts
// stay the test's).
struct Options {
  explicit Options(std::vector<std::u16string> t) : texts(std::move(t)) {}
  void* Record() const {
    auto* r = static_cast<gui::OptionListBinding*>(fw::PoolAllocZero(sizeof(gui::OptionListBinding)));
    r->kind = gui::kBindingOptionList;
    r->count = uint8_t(texts.size());
    r->options = static_cast<gui::OptionEntry*>(fw::PoolAllocZero(texts.size() * sizeof(gui::OptionEntry)));
    for (size_t i = 0; i < texts.size(); ++i)
      r->options[i] = {gui::kBindingOptionEntry, 0, gui::kValueString,
                       reinterpret_cast<const CHAR16*>(texts[i].c_str())};
    return r;
  }
  std::vector<std::u16string> texts;
};

// The text a line holds as its value (its own copy).
std::string LineText(CListBoxControl* l, int i) {
  return l->Line(i) ? guitest::Narrow(static_cast<const CHAR16*>(l->Line(i)->value)) : "";
}

void* Index(int16_t i) { return guitest::Block(&i, sizeof(i)); }

class ListTest : public guitest::ControlTest {
 protected:
  template <class T>
  T* Bind(T* control, const Options& o, int16_t selected) {
    control->SetValueKind(gui::kValueOption);
    control->SetBindingKind(gui::kBindingOptionList);
    control->SetBinding(o.Record());
    control->SetValue(Index(selected));
    guitest::gEventValue = 'i';
    return control;
  }
  CListBoxControl* List(const Options& o, int16_t selected = 0) {
    CListBoxControl* l = Bind(Place(new CListBoxControl(Content()), 100, 100, 300, 200), o, selected);
    Focus(l);
    return l;
  }
};

TEST_F(ListTest, LinesCopyTheirTextsAndHideAMarker) {
  Options o({u"Disabled", u"Enabled", u"[:M 05 R    ]Hello"});
  CListBoxControl* l = List(o);
  EXPECT_EQ(l->shownOptions, 2u);
  EXPECT_TRUE(l->HasHiddenMarker());
  ASSERT_NE(l->Line(1), nullptr);
  EXPECT_EQ(LineText(l, 1), "Enabled");
  EXPECT_NE(l->Line(1)->value, static_cast<const void*>(o.texts[1].c_str()));
  EXPECT_EQ(l->Line(2), nullptr);
  EXPECT_EQ(l->Line(-1), nullptr);
  // Down stops at the last shown line; Plus wraps to 0; End is line 1.
  Keys("DDD");
  EXPECT_EQ(l->focusedIndex, 1);
  Keys("+");
  EXPECT_EQ(l->selectedIndex, 0);
  Keys("E");
  EXPECT_EQ(l->focusedIndex, 1);
  EXPECT_EQ(gEvents, (std::vector<std::string>{"9 0"}));
}

TEST_F(ListTest, ColourTextsShowTheirCharactersInTheirColours) {
  Options o({u"[:C 05 FFFF0000 FF000000 Hello world", u"[:C FF FF00FF00 00000000 Hi"});
  CListBoxControl* l = List(o);
  EXPECT_EQ(LineText(l, 0), "Hello");
  EXPECT_EQ(l->Line(0)->textColors[gui::kVisualNormal], 0xFFFF0000u);
  EXPECT_EQ(l->Line(0)->backgroundColors[gui::kVisualNormal], 0xFF000000u);
  EXPECT_EQ(LineText(l, 1), "Hi");  // the count held to the text
}

TEST_F(ListTest, Keys) {
  Options o({u"a", u"b", u"c", u"d"});
  const struct {
    const char* what;
    int16_t selected;
    std::string keys;
    int16_t focused, chosen;
    std::vector<std::string> events;
  } rows[] = {
      {"down and enter", 0, "DD\r", 2, 0, {"9 2"}},
      {"up at the top stays", 0, "U\r", 0, 0, {"9 0"}},
      {"home and end", 1, "EH", 0, 1, {}},
      {"minus wraps to the last", 0, "-", 3, 3, {"9 3"}},
      {"plus wraps to the first", 3, "+", 0, 0, {"9 0"}},
      {"escape dismisses and refocuses the selection", 2, "DX", 2, 2, {"13"}},
      {"left and right are not the list's", 1, "LR", 1, 1, {}},
  };
  for (const auto& r : rows) {
    gEvents.clear();
    CListBoxControl* l = List(o, r.selected);
    Keys(r.keys);
    EXPECT_EQ(l->focusedIndex, r.focused) << r.what;
    EXPECT_EQ(l->selectedIndex, r.chosen) << r.what;
    EXPECT_EQ(gEvents, r.events) << r.what;
    Content()->RemoveChild(l->GetView());
  }
}

TEST_F(ListTest, IndexesFromOutsideStayInsideTheList) {
  Options o({u"a", u"b"});
  CListBoxControl* l = List(o, 1);
  for (int16_t bad : {int16_t(-1), int16_t(2), int16_t(-32768)}) {
    l->SetValue(Index(bad));
    EXPECT_EQ(l->focusedIndex, 1) << bad;
    Keys("X\r");  // escape refocuses the (bad) selection: nothing is touched
  }
  l->SetState(gui::kControlDisabled);
  gEvents.clear();
  Keys("D\r");
  EXPECT_TRUE(gEvents.empty());
}

TEST_F(ListTest, APopupTakesTheChoiceInsteadOfEvent9) {
  static int chosen = -1;
  gui::gListBoxHooks.popupLineChosen = [](uint32_t i) {
    chosen = int(i);
    return true;
  };
  Options o({u"a", u"b"});
  List(o);
  Keys("D\r");
  gui::gListBoxHooks = {};
  EXPECT_EQ(chosen, 1);
  EXPECT_TRUE(gEvents.empty());
}

TEST_F(ListTest, TheSelectorOpensChoosesAndCloses) {
  Options o({u"Disabled", u"Enabled"});
  auto* box = Bind(Place(new gui::CComboControl(Content()), 100, 100, 300, 40), o, 0);
  Focus(box);
  EXPECT_EQ(guitest::Narrow(box->DisplayText()), "Disabled");
  Keys("\r");
  EXPECT_TRUE(box->open);
  EXPECT_EQ(gui::GuiRefreshAllowed, 0);
  EXPECT_TRUE(box->listBox->GetView()->IsVisible());
  Keys("D\r");
  EXPECT_FALSE(box->open);
  EXPECT_EQ(gui::GuiRefreshAllowed, 1);
  EXPECT_EQ(gEvents, (std::vector<std::string>{"9 1"}));
  // The owner writes the value back; Plus picks the next option without opening.
  box->SetValue(Index(1));
  EXPECT_EQ(guitest::Narrow(box->DisplayText()), "Enabled");
  gEvents.clear();
  Keys("+");
  EXPECT_FALSE(box->open);
  EXPECT_EQ(gEvents, (std::vector<std::string>{"9 0"}));
  // Open and closed by Left; disabled: Enter opens nothing.
  Keys("\rL");
  EXPECT_FALSE(box->open);
  box->SetState(gui::kControlDisabled);
  Keys("\r");
  EXPECT_FALSE(box->open);
}

TEST_F(ListTest, TheSelectorShowsAMarkersMessage) {
  Options o({u"a", u"b", u"[:M 05 R    ]Hello there"});
  auto* box = Bind(Place(new gui::CComboControl(Content()), 100, 100, 300, 40), o, 0);
  EXPECT_TRUE(box->messageMode);
  EXPECT_EQ(guitest::Narrow(box->DisplayText()), "Hello");
  EXPECT_EQ(box->textColors[gui::kVisualNormal], gui::kMarkerColourRed);
  EXPECT_FALSE(box->GetView()->GetDrawFrame());
  EXPECT_FALSE(box->button->GetView()->IsVisible());
  // An index outside the options changes nothing.
  box->SetValue(Index(-1));
  EXPECT_EQ(guitest::Narrow(box->DisplayText()), "Hello");
}

}  // namespace

namespace {

// Twenty lines in a box showing ten: a drag of the lines upwards scrolls
// them (and clicks nothing), the wheel moves the focused line.
class ScrolledListTest : public ListTest {
 protected:
  std::string Script() override {
    std::string s = "at 100 pointer 200 250\nat 110 pointer 200 250 left\n";
    for (int i = 1; i <= 10; ++i)
      s += "at " + std::to_string(110 + 20 * i) + " pointer 200 " + std::to_string(250 - 6 * i) + " left\n";
    s += "at 500 pointer 200 190\n";
    s += "at 900 wheel -3\n";
    return s;
  }
};

TEST_F(ScrolledListTest, DragAndWheelScrollTheLines) {
  std::vector<std::u16string> texts;
  for (int i = 0; i < 20; ++i) texts.push_back(u"Option " + std::u16string(1, char16_t('A' + i)));
  Options o(texts);
  CListBoxControl* l = List(o);
  ASSERT_NE(l->scrollBar, nullptr);
  gui::CView* lines = l->listView;
  const int32_t overflow = l->scrollBar->GetView()->GetHeight() - lines->GetHeight();
  ASSERT_LT(overflow, 0);  // more lines than the box shows
  EXPECT_EQ(l->scrollBar->scroller.minY, overflow);
  EXPECT_TRUE(l->scrollBar->HasThumb());
  RunUntil(350, 1000);
  // Dragged up with the pointer, by up to the 60 pixels it moved.
  EXPECT_LT(lines->GetY(), -30);
  EXPECT_GE(lines->GetY(), -60);
  RunUntil(850, 1000);
  EXPECT_GE(lines->GetY(), overflow);  // a fling stays within the list
  EXPECT_LE(lines->GetY(), 0);
  EXPECT_TRUE(gEvents.empty());  // a drag is no click
  RunUntil(1000, 1000);
  EXPECT_EQ(l->focusedIndex, 3);  // three wheel steps towards the user
  RunUntil(1200, 1000);
  // The focused line, above the view after the drag, scrolled back in.
  gui::CView* t = l->Line(3)->textObject->GetView();
  EXPECT_GE(t->GetAbsY(), l->innerView->GetAbsY());
  EXPECT_LE(t->GetAbsY() + t->GetHeight(), l->innerView->GetAbsY() + l->innerView->GetHeight());
  Frame("list-box-scrolled");
}

}  // namespace
