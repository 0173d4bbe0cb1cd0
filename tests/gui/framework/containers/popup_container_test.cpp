// The popup: focus wrapping around its children both ways (and staying
// put when nothing is focusable), keys it does not use reaching the
// owner, its slide ending at the final place on the virtual clock, and
// the tick timer of property 354 held once and given back at the end.
#include "gui/framework/containers/popup_container.h"

#include "gui/framework/runtime/timer_manager.h"
#include "support/control_test.h"

namespace {

using gui::CPopupContainer;
using guitest::gEvents;

class Item : public gui::CControlBase {
 public:
  Item(gui::CView* parent, int x) : CControlBase(parent) {
    gui::CView* v = GetView();
    v->SetX(x);
    v->SetY(20);
    v->SetWidth(80);
    v->SetHeight(30);
    v->SetFocusable(true);
    v->SetEnabled(true);
    v->SetBackgroundColor(0xFF506070);
    Release();
  }
};

class PopupTest : public guitest::ControlTest {
 protected:
  CPopupContainer* Popup(int focusable) {
    auto* p = Place(new CPopupContainer(Content()), 200, 200, 400, 100);
    for (int i = 0; i < 3; ++i) {
      auto* item = new Item(p->GetContentView(), 20 + 120 * i);
      if (i < focusable) App()->RegisterFocusable(item->GetView(), true);
      if (i >= focusable) item->GetView()->SetFocusable(false);
      items.push_back(item);
    }
    return p;
  }
  int FocusedItem() {
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i]->focused) return int(i);
    return -1;
  }
  std::vector<gui::CControlBase*> items;
};

TEST_F(PopupTest, FocusWrapsAroundInsideThePopup) {
  const struct {
    const char* what;
    int from;
    std::string keys;
    int focused;
  } cases[] = {
      {"down from the last goes to the first", 2, "D", 0},
      {"up from the first goes to the last", 0, "U", 2},
      {"right moves on", 0, "R", 1},
      {"left from the first goes to the last", 0, "L", 2},
      {"tab from the last goes to the first", 2, "\t", 0},
      {"around twice", 0, "DDDDDD", 0},
  };
  for (const auto& k : cases) {
    items.clear();
    CPopupContainer* p = Popup(3);
    Focus(items[size_t(k.from)]);
    for (char key : k.keys) {
      if (key == '\t')
        Key(SCAN_NULL, CHAR_TAB);
      else
        Keys(std::string(1, key));
    }
    EXPECT_EQ(FocusedItem(), k.focused) << k.what;
    Content()->RemoveChild(p->GetView());
  }
}

TEST_F(PopupTest, NothingFocusableLeavesTheFocusAlone) {
  CPopupContainer* p = Popup(1);  // one focusable item: wrapping finds itself
  Focus(items[0]);
  Keys("DU");
  EXPECT_EQ(FocusedItem(), 0);
  items[0]->GetView()->SetFocusable(false);  // now none: the walk ends
  p->OnNotify(gui::kNotifyDown);
  p->OnNotify(gui::kNotifyUp);
  EXPECT_EQ(FocusedItem(), 0);
}

TEST_F(PopupTest, KeysItDoesNotUseReachTheOwner) {
  CPopupContainer* p = Popup(3);
  p->GetView()->SetFocusable(true);
  Focus(p);
  gEvents.clear();
  Keys("\r");  // Enter: the owner gets the key, never read as event 9
  ASSERT_FALSE(gEvents.empty());
  EXPECT_EQ(gEvents[0], "key 9");
}

TEST_F(PopupTest, TheSlideEndsAtTheFinalPlace) {
  CPopupContainer* p = Popup(3);
  p->startX = 200, p->startY = -100;
  p->slideTargetX = 200, p->slideTargetY = 300;
  p->endX = 200, p->endY = 300;
  const uint64_t t0 = Now();
  m.Run([&] { p->StartSlide(); });
  EXPECT_TRUE(p->Sliding());
  RunUntil(t0 + 200, 1000);
  // Linear: about half way at 200 ms.
  EXPECT_NEAR(p->GetView()->GetY(), 100, 20);
  EXPECT_TRUE(p->Sliding());
  RunUntil(t0 + 450, 1000);
  EXPECT_FALSE(p->Sliding());
  EXPECT_EQ(p->GetView()->GetY(), 300);
  EXPECT_EQ(p->GetView()->GetX(), 200);
}

TEST_F(PopupTest, OneTickTimerGivenBackAtTheEnd) {
  CPopupContainer* p = Popup(3);
  for (int pass = 0; pass < 2; ++pass) {  // applied twice: still one timer
    gui::PropertyListEntry* list = nullptr;
    gui::PropertyListEntry** tail = &list;
    ASSERT_TRUE(gui::AppendPropertyByte(&tail, gui::kPropTickPeriod, 2));  // 200 ms
    p->ApplyProperties(list);
    gui::FreePropertyList(&list);
  }
  gEvents.clear();
  RunUntil(Now() + 450, 1000);
  EXPECT_EQ(gEvents, (std::vector<std::string>{"23", "23"}));
  Content()->RemoveChild(p->GetView());
  gEvents.clear();
  RunUntil(Now() + 450, 1000);
  EXPECT_TRUE(gEvents.empty());
}

}  // namespace
