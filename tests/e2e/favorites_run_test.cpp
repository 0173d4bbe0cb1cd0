// The favourites on the demo board as its user keeps them: F3 opens the
// setup tree map over the advanced frame; Enter on a tree item adds its
// question, a click on a favourite's remove badge takes one away; Escape
// goes back and the favourites tab shows the list as rows; F10 and Ok in
// the review save, which writes "MyFav"; the next boot's favourites tab
// shows the question added (and not the one removed), and F4 on its entry
// in the tree map opens its page with its row focused. Frames at 1024 x
// 768 and 1920 x 1080.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "engine/core/engine_state.h"
#include "engine/core/strings.h"
#include "engine/forms/ifr_access.h"
#include "gui/framework/input/key_router.h"
#include "gui/framework/input/pointer_router.h"
#include "gui/framework/runtime/application.h"
#include "gui/framework/runtime/event_pump.h"
#include "gui/framework/views/view.h"
#include "gui/framework/widgets/control_base.h"
#include "gui/setup/favorites/tree_map.h"
#include "gui/setup/frame/advanced_frame.h"
#include "gui/setup/frame/engine_forms.h"
#include "gui/setup/frame/page_switch.h"
#include "gui/setup/rows/engine_rows.h"
#include "gui/setup/rows/page_rows.h"
#include "gui/setup/tables/node_factory.h"
#include "gui/setup/tree/page_state.h"
#include "gui/setup/tree/ui_tree.h"
#include "platform/emu/console/consoles.h"
#include "platform/emu/console/keyboard_layout.h"
#include "resources/strings/string_ids.h"
#include "support/boot_board.h"
#include "support/pointer_session.h"
#include "uefi/fwsetup/variables.h"

namespace {

using boottest::Board;
using boottest::BoardSettings;
using gui::UiNode;

std::string Artifacts() {
  std::filesystem::create_directories(FWSETUP_TEST_ARTIFACTS);
  return FWSETUP_TEST_ARTIFACTS;
}

// The user: one action per few passes of the main loop, once the keys
// given before are read; an action returns true when it is done.
using Action = pointertest::Step;
using pointertest::gConsoles;
using pointertest::PromptOf;
using pointertest::ViewOf;
void RunSession(Board& board, std::deque<Action> actions) { pointertest::RunSession(board, std::move(actions), 4); }
Action Key(const std::string& name) { return pointertest::KeyStep(name); }
Action Frame(const std::string& name) {
  return [name] {
    std::string error;
    EXPECT_TRUE(gConsoles->WriteFrame(Artifacts() + "/favorites-" + name + ".png", &error)) << error;
    return true;
  };
}
Action Check(std::function<void()> f) {
  return [f] {
    f();
    return true;
  };
}

gui::CView* Focused() { return gui::GetKeyRouter() ? gui::GetKeyRouter()->FocusedView() : nullptr; }
bool FocusIn(const UiNode* n) {
  gui::CView* v = ViewOf(n);
  gui::CView* f = Focused();
  return v && f && (v == f || v->Contains(f));
}

// The prompts of a list's items (tree-map items) or rows (engine rows).
std::vector<std::u16string> Prompts(const UiNode* list) {
  std::vector<std::u16string> out;
  for (const UiNode* n = list ? list->FirstChild : nullptr; n; n = n->NextSibling) {
    const gui::ActionRecord* a = n->Action;
    if (!a || !a->Parameter) continue;
    if (a->Command == gui::kCommandGuiEngineControl)
      out.push_back(PromptOf(static_cast<const gui::EngineControlItem*>(a->Parameter)->Control));
    else if (a->Command == gui::kCommandEngineRow)
      out.push_back(PromptOf(static_cast<const engine::ControlInfo*>(a->Parameter)));
  }
  return out;
}
bool Has(const std::vector<std::u16string>& v, const std::u16string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

UiNode* FavoritesList() { return gui::FindNodeById(gui::TreeMapRoot, gui::kTreeMapFavoritesListId); }
UiNode* Entry(const std::u16string& prompt) {
  for (UiNode* n = FavoritesList() ? FavoritesList()->FirstChild : nullptr; n; n = n->NextSibling)
    if (PromptOf(static_cast<const gui::EngineControlItem*>(n->Action->Parameter)->Control) == prompt) return n;
  return nullptr;
}

// Down the visible tree page until the item with that prompt has the focus.
Action FocusTreeItem(std::u16string prompt) {
  auto presses = std::make_shared<int>(0);
  return [=] {
    UiNode* tree = gui::FindVisibleTreePage();
    for (UiNode* n = tree ? tree->FirstChild : nullptr; n; n = n->NextSibling)
      if (FocusIn(n) && PromptOf(static_cast<const gui::EngineControlItem*>(n->Action->Parameter)->Control) == prompt)
        return true;
    if (++*presses > 30) {
      ADD_FAILURE() << "no focus reached the tree item";
      return true;
    }
    Key("DOWN")();
    return false;
  };
}

// A click at a view's point `right` pixels left of its right edge (-1:
// its centre).
void ClickNearRight(std::deque<Action>& q, std::function<gui::CView*()> target, int32_t right) {
  auto at = std::make_shared<std::pair<int32_t, int32_t>>();
  q.push_back([=] {
    gui::CView* v = target();
    EXPECT_TRUE(v) << "nothing to click";
    if (!v) return true;
    *at = {v->GetAbsX() + (right < 0 ? v->GetWidth() / 2 : v->GetWidth() - right), v->GetAbsY() + v->GetHeight() / 2};
    gConsoles->MovePointer(at->first, at->second, 0);
    return true;
  });
  for (uint32_t buttons : {1u, 0u})
    q.push_back([=] {
      gConsoles->MovePointer(at->first, at->second, buttons);
      return true;
    });
}

// A click on the frame's "My Favorite" tab.
void ShowFavoritesTab(std::deque<Action>& q) {
  ClickNearRight(
      q,
      [] {
        UiNode* bar = gui::FrameTabBar();
        for (UiNode* n = bar ? bar->FirstChild : nullptr; n; n = n->NextSibling)
          if (auto* tab = static_cast<gui::TabRecord*>(n->Action->Parameter);
              tab && tab->TabFormId == gui::kFormFavourites)
            return ViewOf(n);
        return static_cast<gui::CView*>(nullptr);
      },
      -1);
}
// Waits (a few passes at most) until the row is inside the visible part
// of the page's rows (a list scrolls to its focus in steps).
Action UntilInView(std::function<UiNode*()> row) {
  auto passes = std::make_shared<int>(0);
  return [=] {
    gui::CView* v = ViewOf(row());
    gui::CView* page = ViewOf(gui::CurrentTabPage);
    bool in = v && page && v->GetAbsY() >= page->GetAbsY() &&
              v->GetAbsY() + v->GetHeight() <= page->GetAbsY() + page->GetHeight();
    if (in) return true;
    if (++*passes > 15) {
      ADD_FAILURE() << "the row stays out of view: row " << (v ? v->GetAbsY() : -1) << "+" << (v ? v->GetHeight() : -1)
                    << ", page " << (page ? page->GetAbsY() : -1) << "+" << (page ? page->GetHeight() : -1)
                    << ", focus " << (Focused() ? Focused()->GetAbsY() : -1);
      return true;
    }
    return false;
  };
}
std::vector<std::u16string> TabRows() {
  UiNode* page = gui::FindTabPageNode(gui::kFormFavourites);
  return Prompts(page ? gui::FindVisibleRowList(page) : nullptr);
}

BoardSettings Settings(uint32_t width, std::function<void(emu::Nvram&)> nvram) {
  BoardSettings s;
  s.bootUi = false;
  s.deadline = 120 * emu::kUnitsPerSecond;
  s.nvram = [nvram](emu::Nvram& nv) {
    // "Setup" byte 454 set: pages switch without the slide.
    const emu::Variable* v = nv.Find(u"Setup", kSetupVariableGuid);
    if (v && v->data.size() > 454) {
      std::vector<uint8_t> data = v->data;
      data[454] = 1;
      nv.Put(u"Setup", kSetupVariableGuid, v->attributes, data);
    }
    if (nvram) nvram(nv);
  };
  if (width != 1024)
    s.consoles = [width](emu::ConsoleOptions& o) {
      o.modes = {{800, 600}, {width, width * 9 / 16}};
      o.initialMode = 1;
    };
  return s;
}

const std::u16string kAdded = u"Asset Tag", kRemoved = u"DRAM Frequency";

// The row of the question added on the page shown.
UiNode* AddedRow() {
  UiNode* list = gui::CurrentTabPage ? gui::FindVisibleRowList(gui::CurrentTabPage) : nullptr;
  for (UiNode* n = list ? list->FirstChild : nullptr; n; n = n->NextSibling)
    if (n->Action && n->Action->Command == gui::kCommandEngineRow && n->Action->Parameter &&
        PromptOf(static_cast<const engine::ControlInfo*>(n->Action->Parameter)) == kAdded)
      return n;
  return nullptr;
}

TEST(FavoritesRun, AQuestionAddedShowsOnTheFavoritesTabAfterTheSaveAndOpensAtItsPlace) {
  auto first = std::make_unique<Board>(Settings(1024, {}));
  first->SetUpWithDrivers();
  std::deque<Action> q;
  q.push_back(Key("F3"));
  q.push_back(Check([] {
    ASSERT_NE(gui::TreeMapRoot, nullptr);
    EXPECT_EQ(gui::CurrentPage, gui::TreeMapRoot) << "F3 shows the tree map";
    // A new machine: the board's defaults that exist on it.
    EXPECT_TRUE(Has(Prompts(FavoritesList()), kRemoved));
    EXPECT_FALSE(Has(Prompts(FavoritesList()), kAdded));
  }));
  q.push_back(Frame("tree-map"));
  q.push_back(FocusTreeItem(kAdded));
  q.push_back(Key("ENTER"));
  q.push_back(Check([] {
    EXPECT_TRUE(Has(Prompts(FavoritesList()), kAdded)) << "Enter adds the item";
    EXPECT_EQ(gui::CurrentPage, gui::TreeMapRoot);
  }));
  q.push_back(Key("ENTER"));  // a second time: nothing more
  ClickNearRight(
      q, [] { return ViewOf(Entry(kRemoved)); }, 10);  // the remove badge
  q.push_back(Check([] {
    auto list = Prompts(FavoritesList());
    EXPECT_EQ(std::count(list.begin(), list.end(), kAdded), 1);
    EXPECT_FALSE(Has(list, kRemoved)) << "the badge removes the entry";
  }));
  q.push_back(Frame("tree-map-edited"));
  q.push_back(Key("ESC"));
  q.push_back(Check([] { EXPECT_EQ(gui::CurrentPage, gui::AdvancedFrameRoot) << "Escape goes back"; }));
  ShowFavoritesTab(q);
  q.push_back(Check([] {
    EXPECT_EQ(gui::LivePageId, gui::kFormFavourites) << "the click shows the favourites tab";
    auto rows = TabRows();
    EXPECT_TRUE(Has(rows, kAdded));
    EXPECT_FALSE(Has(rows, kRemoved));
  }));
  q.push_back(Frame("tab"));
  // F10 opens the review, whose own loop reads Enter: Ok saves and resets.
  q.push_back([] { return Key("F10")() && Key("ENTER")(); });
  RunSession(*first, std::move(q));
  EXPECT_TRUE((*first)->log().Contains("reset")) << first->Log();
  const emu::Variable* fav = (*first)->nvram().Find(u"MyFav", kBoardSetupVariableGuid);
  ASSERT_TRUE(fav) << "the review's Ok writes MyFav";
  EXPECT_EQ(fav->data.size() % 6, 0u);
  std::vector<emu::Variable> stored = (*first)->nvram().All();
  first.reset();

  // The next boot, at 1920 x 1080.
  Board next(Settings(1920, [&](emu::Nvram& nv) {
    for (const emu::Variable& v : stored) nv.Put(v.name, v.guid, v.attributes, v.data);
  }));
  next.SetUpWithDrivers();
  std::deque<Action> again;
  ShowFavoritesTab(again);
  again.push_back(Check([] {
    auto rows = TabRows();
    EXPECT_TRUE(Has(rows, kAdded)) << "kept over the reset";
    EXPECT_FALSE(Has(rows, kRemoved));
  }));
  again.push_back(Frame("tab-next-boot-1920"));
  again.push_back([] {
    // The tree map opens from the frame (the focus on the page's rows).
    gui::ShowPageByIndex(gui::FindEngineForm(gui::kFormStart)->PageIndex);
    return true;
  });
  again.push_back(Key("F3"));
  // OC Tweaker's tree, all expanded: its links' sub-pages unfold.
  ClickNearRight(
      again,
      [] {
        UiNode* forms = gui::FindNodeById(gui::TreeMapRoot, gui::kTreeMapFormListId);
        for (UiNode* n = forms ? forms->FirstChild : nullptr; n; n = n->NextSibling)
          if (static_cast<const gui::TabRecord*>(n->Action->Parameter)->FormId == 10009) return ViewOf(n);
        return static_cast<gui::CView*>(nullptr);
      },
      -1);
  ClickNearRight(
      again, [] { return ViewOf(gui::FindNodeById(gui::TreeMapRoot, gui::kTreeMapExpandButtonId)); }, -1);
  again.push_back(Check([] {
    UiNode* tree = gui::FindVisibleTreePage();
    ASSERT_EQ(tree, gui::FindTreePage(10009)) << "the form's tree shown";
    UiNode* label = gui::FindNodeById(gui::TreeMapRoot, gui::kTreeMapExpandLabelId);
    EXPECT_EQ(static_cast<const gui::GuiItemParameter*>(label->Action->Parameter)->StringId,
              fw::str::kStrTreeMapCollapseAll);
    int unfolded = 0;
    for (UiNode* n = tree->FirstChild; n; n = n->NextSibling)
      if (n->FirstChild && ViewOf(n->FirstChild) && ViewOf(n->FirstChild)->IsVisible()) ++unfolded;
    EXPECT_GT(unfolded, 0) << "a sub-page's questions shown";
  }));
  again.push_back(Frame("tree-map-1920"));
  again.push_back(Check([] {
    UiNode* entry = Entry(kAdded);
    ASSERT_TRUE(entry);
    if (gui::CView* v = ViewOf(entry)) gui::GetApplication()->SetFocus(v);
  }));
  again.push_back(Key("F4"));
  again.push_back(UntilInView([] { return AddedRow(); }));
  again.push_back(Check([] {
    EXPECT_EQ(gui::CurrentPage, gui::AdvancedFrameRoot) << "F4 leaves the tree map";
    const engine::PageInfo* start = gui::FindEngineForm(gui::kFormStart);
    EXPECT_EQ(gui::CurrentEnginePageId, start->PageIndex) << "its page shown";
    EXPECT_TRUE(FocusIn(AddedRow())) << "its row focused";
  }));
  again.push_back(Frame("opened-1920"));
  RunSession(next, std::move(again));
  next.ExpectNoFaults();
}

}  // namespace
