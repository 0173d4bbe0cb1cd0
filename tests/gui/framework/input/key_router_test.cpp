// The key router: focus directions, enabled and disabled registrations,
// keys to the focused view and up its parents (and to the next view when
// the focused one forwards its keys), the default key view, the list
// operations with any number of views and their checks, and Clear while
// quitting; and on the emulated board's keyboard, focus moved by the
// views' own key handling.
#include "gui/framework/input/pointer_router.h"
#include "support/gui_screen.h"

namespace {

using engine::KeyAction;
using gui::CView;
using guitest::GuiTest;
using guitest::Probe;

class KeysTest : public GuiTest {
 protected:
  void SetUp() override {
    Start();
    Screen();
    keys = gui::GetKeyRouter();
  }
  Probe* Make(const char* name, CView* parent = nullptr) {
    auto* p = new Probe(name, &log, parent ? parent : Content(), 0, 0, 10, 10);
    p->GetView()->SetFocusable(true);
    p->GetView()->SetEnabled(true);
    return p;
  }
  std::vector<CView*> Order() {
    std::vector<CView*> out;
    for (auto* r = keys->First(); r; r = r->next) out.push_back(r->view);
    return out;
  }
  CView* Query(uint8_t direction) {
    CView* out = nullptr;
    keys->QueryFocus(direction, &out);
    return out;
  }
  gui::CKeyRouter* keys = nullptr;
  std::vector<std::string> log;
};

TEST_F(KeysTest, DirectionsSkipDisabledRegistrations) {
  CView* v1 = Make("1")->GetView();
  CView* v2 = Make("2")->GetView();
  CView* v3 = Make("3")->GetView();
  keys->AddFocusable(v1, true);
  keys->AddFocusable(v2, false);
  keys->AddFocusable(v3, true);
  keys->AddFocusable(v1, true);  // registered already: nothing new
  EXPECT_EQ(Order(), (std::vector<CView*>{v1, v2, v3}));
  EXPECT_EQ(Query(gui::kFocusNext), nullptr);  // no current registration
  keys->SetFocus(v1);
  const struct {
    uint8_t direction;
    CView* from;
    CView* want;
  } rows[] = {
      {gui::kFocusNext, v1, v3},
      {gui::kFocusPrevious, v3, v1},
      {gui::kFocusFirstEnabled, v3, v1},
      {gui::kFocusLastEnabled, v1, v3},
      {gui::kFocusFirst, v3, v1},
      {gui::kFocusLast, v1, v3},
      {gui::kFocusCurrent, v3, v3},
      {gui::kFocusPrevious, v1, nullptr},
      {0, v1, nullptr},
      {8, v1, nullptr},
  };
  for (const auto& r : rows) {
    keys->SetFocus(r.from);
    EXPECT_EQ(Query(r.direction), r.want) << int(r.direction);
  }
  keys->AddFocusable(v2, false);
  EXPECT_EQ(Query(gui::kFocusLast), v3);
  keys->AddFocusable(v3, false);
  EXPECT_EQ(Query(gui::kFocusLast), v3);  // enabled or not
  EXPECT_EQ(Query(gui::kFocusLastEnabled), v1);
  // A disabled view does not take the focus, and nobody hears of it.
  keys->SetFocus(v1);
  log.clear();
  keys->SetFocus(v2);
  EXPECT_EQ(keys->FocusedView(), v1);
  EXPECT_TRUE(log.empty());
  // The focused view again: it loses and takes the focus.
  keys->SetFocus(v1);
  EXPECT_EQ(log, (std::vector<std::string>{"1 blur", "1 focus"}));
}

TEST_F(KeysTest, KeysGoToTheFocusThenUpItsParents) {
  Probe* page = Make("page");
  Probe* group = Make("group", page->GetView());
  Probe* a = Make("a", group->GetView());
  Probe* b = Make("b", page->GetView());
  keys->AddFocusable(a->GetView(), true);
  keys->AddFocusable(b->GetView(), true);
  gui::GetWindowManager()->SetDefaultKeyView(page->GetView());
  // Without a focus: the default key view.
  keys->OnKey(KeyAction::Up);
  EXPECT_EQ(log, std::vector<std::string>{"page key 3"});
  keys->SetFocus(a->GetView());
  log.clear();
  group->keys = {KeyAction::Down};
  EXPECT_TRUE(keys->OnKey(KeyAction::Down));
  EXPECT_FALSE(keys->OnKey(KeyAction::Escape));  // nobody takes it: dropped
  EXPECT_EQ(log, (std::vector<std::string>{"a key 4", "group key 4", "a key 13", "group key 13", "page key 13"}));
  // Forwarding: the next registered view gets the key, the walk starts at
  // the focused view's parent.
  log.clear();
  a->GetView()->SetKeyForwarding(true);
  keys->OnKey(KeyAction::Left);
  EXPECT_EQ(log, (std::vector<std::string>{"b key 1", "group key 1", "page key 1"}));
  // A view that closes its page in its key handler ends the walk.
  log.clear();
  a->GetView()->SetKeyForwarding(false);
  a->onKey = [&](KeyAction) {
    Content()->RemoveChild(page->GetView());
    return false;
  };
  EXPECT_FALSE(keys->OnKey(KeyAction::Enter));
  EXPECT_EQ(log.front(), "a key 9");
  EXPECT_EQ(keys->FocusedView(), nullptr);
  EXPECT_EQ(keys->First(), nullptr);
}

TEST_F(KeysTest, ListOperationsTakeAnyNumberOfViewsAndCheckTheirPlaces) {
  CView* anchor = Make("anchor")->GetView();
  CView* tail = Make("tail")->GetView();
  keys->AddFocusable(anchor, true);
  keys->AddFocusable(tail, true);
  std::vector<CView*> many;
  for (int i = 0; i < 30; ++i) many.push_back(Make("m")->GetView());
  keys->InsertFocusablesAfter(tail, many.data(), uint32_t(many.size()));
  EXPECT_EQ(Query(gui::kFocusLast), many.back());
  EXPECT_EQ(Order().size(), 32u);
  // A removal that does not name the views after `anchor` does nothing.
  keys->RemoveFocusableRange(anchor, many.data(), 3);
  EXPECT_EQ(Order().size(), 32u);
  keys->SetFocus(many[1]);
  keys->RemoveFocusableRange(tail, many.data(), 25);
  EXPECT_EQ(Order().size(), 7u);
  EXPECT_EQ(keys->FocusedView(), nullptr);
  EXPECT_EQ(Order()[2], many[25]);
  // Reordering an unbroken run, which held the last registration.
  std::vector<CView*> run = {many[29], many[27], many[28], many[26]};
  keys->ReorderFocusables(run.data(), 4);
  auto order = Order();
  EXPECT_EQ(std::vector<CView*>(order.begin() + 3, order.end()), run);
  EXPECT_EQ(Query(gui::kFocusLast), many[26]);
  // A run with a gap, or a view named twice, changes nothing.
  std::vector<CView*> gap = {many[25], many[27]};
  keys->ReorderFocusables(gap.data(), 2);
  std::vector<CView*> twice = {many[28], many[28]};
  keys->ReorderFocusables(twice.data(), 2);
  EXPECT_EQ(Order(), order);
  // Inserting a registered view moves it.
  keys->InsertFocusablesAfter(anchor, &many[26], 1);
  EXPECT_EQ(Order()[1], many[26]);
  EXPECT_EQ(Order().size(), 7u);
}

TEST_F(KeysTest, ClearWhileQuittingTakesNoFocusAway) {
  CView* v = Make("v")->GetView();
  keys->AddFocusable(v, true);
  keys->EnsureFocus();  // none: the first enabled one
  keys->EnsureFocus();  // one: nothing
  keys->DropFocus(v);
  keys->DropFocus(v);  // not focused any more: nothing
  keys->FocusFirst();
  keys->Clear();
  EXPECT_EQ(log, (std::vector<std::string>{"v focus", "v blur", "v focus", "v blur"}));
  keys->AddFocusable(v, true);
  keys->FocusFirst();
  App()->quit = 1;
  log.clear();
  keys->Clear();
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(keys->First(), nullptr);
}

// A row that moves the focus itself: Down to the next registration, Up to
// the one before (as the controls do, through the application).
TEST_F(GuiTest, TheKeyboardMovesTheFocusThroughTheViewsKeyHandling) {
  Start("at 10 key DOWN\nat 20 key DOWN\nat 30 key DOWN\nat 40 key UP\nat 50 key ESC\n");
  Screen();
  std::vector<std::string> log;
  auto* page = new Probe("page", &log, Content(), 0, 0, 1024, 768, 0xFF202830);
  std::vector<Probe*> rows;
  for (int i = 0; i < 3; ++i) {
    rows.push_back(new Probe("row" + std::to_string(i), &log, page->GetView(), 100, 100 + 60 * i, 400, 50, 0xFF405060));
    CView* v = rows.back()->GetView();
    v->SetFocusable(true);
    v->SetEnabled(true);
    App()->RegisterFocusable(v, true);
    rows.back()->onKey = [&, v](KeyAction a) {
      CView* next = nullptr;
      if (a == KeyAction::Down || a == KeyAction::Up)
        gui::GetKeyRouter()->QueryFocus(a == KeyAction::Down ? gui::kFocusNext : gui::kFocusPrevious, &next);
      if (next) App()->SetFocus(next);
      if (next) next->SetBackgroundColor(0xFFE0A000), v->SetBackgroundColor(0xFF405060);
      return next != nullptr;
    };
  }
  App()->FocusFirst();
  page->keys = {KeyAction::Escape};
  log.clear();
  RunUntil(60);
  // The pointer, at the centre of the screen, is over the page.
  EXPECT_EQ(log, (std::vector<std::string>{"page enter 512,384", "row0 key 4", "row0 blur", "row1 focus", "row1 key 4",
                                           "row1 blur", "row2 focus", "row2 key 4", "page key 4", "row2 key 3",
                                           "row2 blur", "row1 focus", "row1 key 13", "page key 13"}));
  EXPECT_EQ(gui::GetKeyRouter()->FocusedView(), rows[1]->GetView());
  EXPECT_EQ(Pixel(150, 175), 0xE0A000u);
  Frame("focus-rows");
}

}  // namespace
