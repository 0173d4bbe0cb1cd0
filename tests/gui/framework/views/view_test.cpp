// The view tree: references and ownership, child order, absolute
// positions through position references, anchors and auto size, hit
// tests, listeners, layouts, events up the tree, focus finders; and the
// lifetime rules: a view that goes leaves the routers, the window
// manager, the focus and its timers, and a randomized run of views,
// timers, animations and listeners made and destroyed in any order
// leaves nothing behind but the singletons.
#include "gui/framework/input/pointer_router.h"
#include "gui/framework/runtime/animation_manager.h"
#include "gui/framework/runtime/timer_manager.h"
#include "gui/framework/views/layout.h"
#include "support/gui_screen.h"
#include "support/test_pictures.h"

namespace {

using gui::CView;
using guitest::Box;
using guitest::GuiTest;

class ViewTest : public GuiTest {
 protected:
  void SetUp() override {
    Start();
    Screen();
  }
};

// A listener that counts its calls.
class Count : public gui::CEventListener {
 public:
  explicit Count(int* calls) : calls_(calls) {}
  void Invoke() override { ++*calls_; }

 private:
  int* calls_;
};

// A layout that stacks children and counts what it was told.
class Stack : public gui::CLayout {
 public:
  explicit Stack(int* released) : released_(released) {}
  ~Stack() override { ++*released_; }
  void Arrange(CView* view) override {
    ++arranged;
    int32_t y = 0;
    for (CView* c = view->GetFirstChild(); c; c = c->GetNextSibling()) {
      if (!c->IsVisible() || c->IsLayoutExcluded()) continue;
      c->SetY(y);
      y += c->GetHeight();
    }
  }
  void ChildRemoved(CView* view, CView*) override {
    ++removed;
    Arrange(view);
  }
  int arranged = 0, removed = 0;

 private:
  int* released_;
};

TEST_F(ViewTest, ChildrenAreOwnedByTheirParentAndDrawnInOrder) {
  CView* parent = Box(Content(), 0, 0, 100, 100, 0);
  CView* a = Box(parent, 0, 0, 10, 10, 0);
  CView* b = Box(parent, 0, 0, 10, 10, 0);
  EXPECT_EQ(a->RefCount(), 1);
  EXPECT_EQ(parent->GetFirstChild(), a);
  EXPECT_EQ(parent->GetLastChild(), b);
  parent->SendChildToBack(b);
  EXPECT_EQ(parent->GetFirstChild(), b);
  EXPECT_EQ(b->GetNextSibling(), a);
  a->BringToFront();
  EXPECT_EQ(parent->GetLastChild(), a);
  // A child moved to another parent keeps one reference.
  CView* other = Box(Content(), 0, 0, 10, 10, 0);
  other->AddChild(a);
  EXPECT_EQ(a->GetParent(), other);
  EXPECT_EQ(a->RefCount(), 1);
  EXPECT_EQ(parent->GetFirstChild(), b);
  EXPECT_EQ(parent->GetLastChild(), b);
  a->SetId(42);
  EXPECT_EQ(Content()->FindById(42), a);
  // An element lives as long as its view.
  std::vector<std::string> log;
  auto* probe = new guitest::Probe("P", &log, b, 0, 0, 5, 5);
  EXPECT_EQ(probe->RefCount(), 1);
  Content()->RemoveChild(parent);
  EXPECT_EQ(log, std::vector<std::string>{"P gone"});
}

TEST_F(ViewTest, PositionsFollowTheirReferences) {
  CView* parent = Box(Content(), 100, 50, 200, 200, 0);
  CView* child = Box(parent, 10, 20, 10, 10, 0);
  CView* grandchild = Box(child, 1, 2, 5, 5, 0);
  EXPECT_EQ(grandchild->GetAbsX(), 111);
  EXPECT_EQ(grandchild->GetAbsY(), 72);
  parent->SetX(300);
  EXPECT_EQ(child->GetAbsX(), 310);
  EXPECT_EQ(grandchild->GetAbsX(), 311);
  // A view placed against an unrelated view does not move with its parent.
  CView* anchor = Box(Content(), 500, 500, 10, 10, 0);
  CView* placed = Box(parent, 5, 5, 5, 5, 0);
  placed->SetPositionReference(anchor);
  EXPECT_EQ(placed->GetAbsX(), 505);
  parent->SetX(0);
  EXPECT_EQ(placed->GetAbsX(), 505);
  // When that view goes, the placed view falls back to the screen.
  Content()->RemoveChild(anchor);
  EXPECT_EQ(placed->GetPositionReference(), nullptr);
  EXPECT_EQ(placed->GetAbsX(), 5);
  placed->SetX(7);
  EXPECT_EQ(placed->GetAbsX(), 7);
}

TEST_F(ViewTest, AnchorsAutoSizeAndLayouts) {
  CView* wide = Box(Content(), 0, 0, 1024, 100, 0);
  CView* child = Box(wide, 0, 0, 100, 10, 0);
  child->SetAnchorX(gui::kAnchorCentre);
  EXPECT_EQ(child->GetX(), 462);
  child->SetAnchorOffsetX(10);
  child->SetAnchorX(gui::kAnchorEnd);
  EXPECT_EQ(child->GetX(), 914);
  wide->SetWidth(524);  // anchors follow the parent's size
  EXPECT_EQ(child->GetX(), 414);

  CView* autoWidth = Box(Content(), 0, 0, 1, 1, 0);
  autoWidth->SetAutoWidth(true);
  Box(autoWidth, 10, 0, 50, 5, 0);
  CView* last = Box(autoWidth, 100, 0, 20, 5, 0);
  autoWidth->UpdateLayout(false);
  EXPECT_EQ(autoWidth->GetWidth(), 120);
  last->SetVisible(false);
  autoWidth->UpdateLayout(false);
  EXPECT_EQ(autoWidth->GetWidth(), 60);

  int released = 0;
  CView* list = Box(Content(), 0, 0, 100, 300, 0);
  auto* first = new Stack(&released);
  list->SetLayout(first);
  first->Release();  // the view holds the only reference now
  CView* a = Box(list, 0, 0, 10, 30, 0);
  CView* b = Box(list, 0, 0, 10, 40, 0);
  list->RequestLayout();
  EXPECT_EQ(b->GetY(), 30);
  a->SetHeight(10);  // the parent lays out again
  EXPECT_EQ(b->GetY(), 10);
  list->RemoveChild(a);
  EXPECT_EQ(first->removed, 1);
  EXPECT_EQ(b->GetY(), 0);
  // A new layout replaces (and releases) the old one.
  auto* second = new Stack(&released);
  list->SetLayout(second);
  second->Release();
  EXPECT_EQ(released, 1);
  Content()->RemoveChild(list);
  EXPECT_EQ(released, 2);
}

TEST_F(ViewTest, HitTestsFindTheTopmostViewThatTakesThePointer) {
  CView* button = Box(Content(), 100, 100, 200, 50, 0);
  button->SetAcceptsPointer(true);
  CView* label = Box(button, 10, 10, 100, 20, 0);  // does not take the pointer
  EXPECT_EQ(Content()->HitTest(120, 115, true), button);
  EXPECT_EQ(Content()->HitTest(120, 115, false), label);
  EXPECT_EQ(Content()->HitTest(5, 5, true), Content());
  EXPECT_EQ(Content()->HitTest(2000, 5, true), nullptr);
  // A child outside its parent is hit unless the parent clips.
  CView* outside = Box(button, 250, 0, 20, 20, 0);
  outside->SetAcceptsPointer(true);
  EXPECT_EQ(Content()->HitTest(355, 105, true), outside);
  button->SetClipToBounds(true);
  EXPECT_EQ(Content()->HitTest(355, 105, true), Content());
  button->SetVisible(false);
  EXPECT_EQ(Content()->HitTest(120, 115, true), Content());
}

TEST_F(ViewTest, ListenersAreSignalledByTheirMaskAndCalledLater) {
  CView* v = Box(Content(), 0, 0, 10, 10, 0);
  int moves = 0, sizes = 0;
  auto* onMove = new Count(&moves);
  auto* onSize = new Count(&sizes);
  v->AddListener(onMove, gui::kViewEventX | gui::kViewEventY);
  v->AddListener(onSize, gui::kViewEventWidth);
  onMove->Release();
  onSize->Release();
  v->SetX(0);  // the same value still fires
  v->SetWidth(20);
  EXPECT_EQ(moves, 0);
  gui::GetEventPump()->DispatchPending();
  EXPECT_EQ(moves, 1);
  EXPECT_EQ(sizes, 1);
  v->RemoveListener(onSize);  // releases it
  Count stray(&sizes);
  v->RemoveListener(&stray);  // never added: nothing
  v->SetWidth(30);
  gui::GetEventPump()->DispatchPending();
  EXPECT_EQ(sizes, 1);
  // More listeners than one step of the table.
  for (int i = 0; i < 250; ++i) {
    auto* l = new Count(&moves);
    v->AddListener(l, gui::kViewEventY);
    l->Release();
  }
  EXPECT_EQ(v->ListenerCount(), 251);
  moves = 0;
  v->SetY(5);
  gui::GetEventPump()->DispatchPending();
  EXPECT_EQ(moves, 251);
}

TEST_F(ViewTest, EventsGoToTheOwnerOrUpTheTree) {
  std::vector<std::string> log;
  auto* container = new guitest::Probe("C", &log, Content(), 0, 0, 300, 300);
  CView* plain = Box(container->GetView(), 10, 10, 100, 100, 0);
  auto* inner = new guitest::Probe("I", &log, plain, 5, 5, 50, 50);
  inner->bubble = true;
  inner->GetView()->OnPointerDown(1, 2, 0, inner->GetView());
  inner->GetView()->OnClick(3, 4, 0, inner->GetView());
  plain->OnClick(9, 9, 0, plain);  // a view without an owner drops a click
  plain->OnPointerEnter(7, 8, 0, plain);
  // Down and enter go up through a view without an owner; a click stops
  // there.
  EXPECT_EQ(log, (std::vector<std::string>{"I down 1,2", "C down 1,2", "I click 3,4", "C enter 7,8"}));
  inner->keys = {engine::KeyAction::Enter};
  EXPECT_TRUE(inner->GetView()->OnKey(engine::KeyAction::Enter));
  EXPECT_FALSE(plain->OnKey(engine::KeyAction::Enter));
  // Notifications: to the nearest owner above, or down the whole tree.
  struct Notes : gui::CElement {
    explicit Notes(CView* parent, std::vector<uint32_t>* got) : got_(got) {
      (new CView(parent))->SetOwner(this);
      Release();
    }
    void OnNotify(uint32_t code) override { got_->push_back(code); }
    std::vector<uint32_t>* got_;
  };
  std::vector<uint32_t> top, below;
  auto* outer = new Notes(Content(), &top);
  CView* middle = Box(outer->GetView(), 0, 0, 10, 10, 0);
  auto* leaf = new Notes(middle, &below);
  leaf->GetView()->NotifyOwnerAncestor(0x900C);
  outer->GetView()->NotifyTree(0x900F);
  EXPECT_EQ(top, (std::vector<uint32_t>{0x900C, 0x900F}));
  EXPECT_EQ(below, std::vector<uint32_t>{0x900F});
}

TEST_F(ViewTest, AViewKeptInsideStaysWithinItsClippingAncestor) {
  CView* frame = Box(Content(), 100, 100, 300, 200, 0);
  frame->SetClipToBounds(true);
  CView* tip = Box(frame, 250, 150, 10, 10, 0);
  tip->SetKeepInside(true);
  tip->SetWidth(100);  // would reach 450: moved back to end at 400
  EXPECT_EQ(tip->GetAbsX(), 300);
  tip->SetX(-80);
  tip->KeepInsideClipAncestor();
  EXPECT_EQ(tip->GetAbsX(), 100);
  EXPECT_EQ(tip->GetClipAncestor(), frame);
}

TEST_F(ViewTest, FocusFindersWalkSiblingsAndIntoChildren) {
  std::vector<std::string> log;
  CView* row = Box(Content(), 0, 0, 300, 100, 0);
  CView* hidden = Box(row, 0, 0, 10, 10, 0);
  auto* inHidden = new guitest::Probe("H", &log, hidden, 0, 0, 5, 5);
  hidden->SetVisible(false);
  CView* group = Box(row, 0, 0, 10, 10, 0);
  auto* a = new guitest::Probe("A", &log, group, 0, 0, 5, 5);
  auto* b = new guitest::Probe("B", &log, group, 0, 0, 5, 5);
  auto* disabled = new guitest::Probe("D", &log, row, 0, 0, 5, 5);
  for (auto* p : {inHidden, a, b, disabled}) p->GetView()->SetFocusable(true);
  a->GetView()->SetEnabled(true);
  b->GetView()->SetEnabled(true);
  inHidden->GetView()->SetEnabled(true);
  EXPECT_EQ(row->FindFirstFocusable(row->GetFirstChild()), a->GetView());
  EXPECT_EQ(row->FindLastFocusable(row->GetLastChild()), b->GetView());
  group->SetFocusChild(b->GetView());
  EXPECT_EQ(row->FindFirstFocusable(group), b->GetView());
  // The active view follows the focus children; a removed one is forgotten.
  row->SetTrackActive(true);
  row->SetFocusChild(group);
  row->UpdateActiveView();
  EXPECT_EQ(row->GetActiveView(), b->GetView());
  EXPECT_TRUE(b->GetView()->IsActive());
  group->RemoveChild(b->GetView());
  EXPECT_EQ(row->GetActiveView(), nullptr);
  EXPECT_EQ(group->GetFocusChild(), nullptr);
}

TEST_F(ViewTest, AViewThatGoesLeavesEverythingThatNamedIt) {
  std::vector<std::string> log;
  auto* a = new guitest::Probe("A", &log, Content(), 0, 0, 100, 100);
  CView* v = a->GetView();
  gui::CKeyRouter* keys = gui::GetKeyRouter();
  keys->AddFocusable(v, true);
  keys->SetFocus(v);
  gui::FocusedView = v;
  gui::GetWindowManager()->SetDefaultKeyView(v);
  gui::GetTimerManager()->AddViewTimer(v, 1, 0);
  // Pressed and hovered in the router.
  c->MovePointer(50, 50, 0);
  Pass();
  c->MovePointer(50, 50, GUI_POINTER_BUTTON_LEFT);
  Pass();
  ASSERT_EQ(gui::GetPointerRouter()->PressedView(), v);
  ASSERT_EQ(gui::GetPointerRouter()->HoveredView(), v);
  Content()->RemoveChild(v);
  EXPECT_EQ(keys->FocusedView(), nullptr);
  EXPECT_EQ(keys->First(), nullptr);
  EXPECT_EQ(gui::FocusedView, nullptr);
  EXPECT_EQ(gui::GetWindowManager()->DefaultKeyView(), nullptr);
  EXPECT_EQ(gui::GetPointerRouter()->PressedView(), nullptr);
  EXPECT_EQ(gui::GetPointerRouter()->HoveredView(), nullptr);
  EXPECT_FALSE(gui::GetTimerManager()->viewTimer(0).active);
  // What follows finds nothing of it (ASan would see a touch).
  c->MovePointer(60, 60, GUI_POINTER_BUTTON_LEFT);
  Pass();
  c->MovePointer(60, 60, 0);
  Pass();
  App()->CancelPointerPress();
  m.bs()->Stall(200'000);
  Pass();
  EXPECT_EQ(log, (std::vector<std::string>{"A focus", "A enter 50,50", "A down 50,50", "A gone"}));
}

// A listener that keeps a view it was made for and releases it when run.
class Holder : public gui::CEventListener {
 public:
  void Invoke() override {}
};

// Views, elements, listeners, timers and animations made and dropped in a
// random order (fixed seed).
TEST_F(ViewTest, RandomLifetimesLeaveNothingBehind) {
  // The singletons first: they stay for the boot.
  gui::GetTimerManager();
  gui::GetAnimationManager();
  gui::GetKeyRouter();
  gui::GetEventPump();
  // The back buffer's canvas keeps a save stack as deep as the deepest
  // tree it drew: it grows for good once, here.
  CView* chain = Content();
  for (int i = 0; i < 64; ++i) chain = Box(chain, 1, 1, 50, 50, 0xFF102030);
  Draw();
  Content()->RemoveChild(Content()->GetFirstChild());
  Draw();
  const uint64_t serial = m->pool().Serial();
  fwtest::pictures::Lcg rng(21);
  std::vector<CView*> views;
  std::vector<std::unique_ptr<gui::CAnimation>> animations;
  std::vector<uint32_t> timers;
  std::vector<std::string> log;
  for (int step = 0; step < 2000; ++step) {
    switch (rng.Below(9)) {
      case 0:
      case 1: {  // a view under the screen or under another view
        CView* parent = views.empty() || rng.Below(3) == 0 ? Content() : views[rng.Below(uint32_t(views.size()))];
        CView* v = rng.Below(2) ? Box(parent, int(rng.Below(900)), int(rng.Below(700)), 1 + int(rng.Below(90)),
                                      1 + int(rng.Below(60)), 0xFF000000 | rng.Next())
                                : (new guitest::Probe("p", nullptr, parent, int(rng.Below(900)), int(rng.Below(700)),
                                                      20, 20, 0xFF808080))
                                      ->GetView();
        views.push_back(v);
        break;
      }
      case 2: {  // a view goes, with its subtree
        if (views.empty()) break;
        CView* v = views[rng.Below(uint32_t(views.size()))];
        std::vector<CView*> keep;
        for (CView* w : views)
          if (!v->Contains(w)) keep.push_back(w);
        views = keep;
        v->GetParent()->RemoveChild(v);
        break;
      }
      case 3: {  // a timer on a view, or one cancelled
        if (!views.empty() && rng.Below(2))
          timers.push_back(gui::GetTimerManager()->AddViewTimer(views[rng.Below(uint32_t(views.size()))], 1, 0));
        else if (!timers.empty())
          gui::GetTimerManager()->CancelTimer(timers[rng.Below(uint32_t(timers.size()))]);
        break;
      }
      case 4: {  // an animation started, or one destroyed
        if (rng.Below(2) || animations.empty()) {
          animations.push_back(std::make_unique<gui::CAnimation>());
          animations.back()->timing.duration = 50 + rng.Below(200);
          gui::StartAnimation(animations.back().get());
        } else {
          animations.erase(animations.begin() + rng.Below(uint32_t(animations.size())));
        }
        break;
      }
      case 5: {  // focus and listeners
        if (views.empty()) break;
        CView* v = views[rng.Below(uint32_t(views.size()))];
        gui::GetKeyRouter()->AddFocusable(v, true);
        v->SetFocusable(true);
        gui::GetKeyRouter()->SetFocus(v);
        auto* l = new Holder();
        v->AddListener(l, ~0ull);
        l->Release();
        break;
      }
      case 6:  // geometry and visibility
        if (!views.empty()) {
          CView* v = views[rng.Below(uint32_t(views.size()))];
          v->SetX(int(rng.Below(1000)) - 50);
          v->SetVisible(rng.Below(4) != 0);
        }
        break;
      case 7:  // time passes: timers fire, animations tick
        m.bs()->Stall(rng.Below(150) * 1000);
        App()->RunPeriodicCallbacks();
        gui::GetAnimationManager()->OnAppEvent(gui::kAppEventAnimation, 0);
        break;
      default:  // a frame
        Draw();
        gui::GetEventPump()->DispatchPending();
        break;
    }
  }
  animations.clear();
  while (CView* v = Content()->GetFirstChild()) Content()->RemoveChild(v);
  gui::GetKeyRouter()->Clear();
  m.bs()->Stall(300'000);
  App()->RunPeriodicCallbacks();
  Draw();
  gui::GetEventPump()->DispatchPending();
  auto left = m->pool().LiveSince(serial);
  EXPECT_TRUE(left.empty()) << left.size() << " blocks left, the first of " << (left.empty() ? 0 : left[0].second.size)
                            << " bytes";
  for (int i = 0; i < gui::kAnimationSlots; ++i) EXPECT_EQ(gui::GetAnimationManager()->slot(i), nullptr);
  for (uint32_t i = 0; i < gui::kTimerSlots; ++i) EXPECT_FALSE(gui::GetTimerManager()->viewTimer(i).active);
}

}  // namespace
