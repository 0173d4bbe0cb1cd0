// Engine page rows on the board's pages: a page node with its background
// and row list, a page directly under the main form without a back row and
// a deeper page with one that shows its path, live-value boxes by the
// board's kind, the help line of a selected row, and the rows drawn at
// 1024 x 768 and at 1920 x 1080 (test-artifacts/page-rows-WxH.png).
#include "gui/setup/rows/page_rows.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "gui/framework/input/key_router.h"
#include "gui/framework/widgets/control_base.h"
#include "gui/setup/board/board_info.h"
#include "gui/setup/tables/node_factory.h"
#include "gui/setup/tables/screen_scale.h"
#include "gui/setup/tree/page_state.h"
#include "gui/setup/tree/ui_tree.h"
#include "platform/standins/image_provider.h"
#include "rows_fixture.h"
#include "uefi/board/image_provider.h"

namespace {

using gui::UiNode;
using rowstest::RowsTest;

class PageRowsTest : public RowsTest {};

TEST_F(PageRowsTest, PagesUnderTheMainFormHaveNoBackRowDeeperOnesDo) {
  UINT32 advanced = PageOf(boardForms, 10010), cpu = PageOf(boardForms, 10038);
  ASSERT_TRUE(advanced && cpu);
  m.Run([&] { EXPECT_EQ(gui::MainPageIndex(), PageOf(boardForms, 10001)); });
  UiNode* top = Build(advanced);
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->NodeType, UINT32(gui::kNodePageContainer));
  EXPECT_EQ(top->PropertySetId, UINT32(gui::kSetEnginePage));
  ASSERT_NE(gui::EnginePageKeysOf(top), nullptr);
  EXPECT_EQ(gui::EnginePageKeysOf(top)->FormId, 10010);
  EXPECT_EQ(gui::EnginePageKeysOf(top)->PageId, advanced);
  UiNode* list = RowList(top);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->NodeType, UINT32(gui::kNodeVerticalList));
  // One row per control, none of them a back row.
  auto rows = Children(list);
  ASSERT_EQ(rows.size(), Controls(advanced).size());
  for (UiNode* r : rows) EXPECT_EQ(r->Action->Kind, gui::kActionEngineBound);

  UiNode* sub = Build(cpu);
  ASSERT_NE(sub, nullptr);
  auto subRows = Children(RowList(sub));
  ASSERT_EQ(subRows.size(), Controls(cpu).size() + 1);
  UiNode* back = subRows[0];
  EXPECT_EQ(back->PropertySetId, UINT32(gui::kRowStyleBackFrame));
  auto parts = Children(back);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[1]->Action->Command, gui::kCommandPagePath);
  m.Run([&] {
    CHAR16* path = gui::PagePathText(cpu);
    EXPECT_EQ(NodeText(parts[1]), rowstest::Text(path));
    fw::PoolFree(path);
  });
  EXPECT_EQ(gui::FindEnginePageNode(cpu), sub);
  // The first control's row: a text statement's frame, prompt and value.
  UiNode* text = subRows[1];
  EXPECT_EQ(text->PropertySetId, UINT32(gui::kRowStyleFrameStatement));
  auto cells = Children(text);
  ASSERT_EQ(cells.size(), 2u);
  EXPECT_EQ(cells[0]->PropertySetId, UINT32(gui::kRowStyleTextPrompt));
  EXPECT_EQ(cells[1]->PropertySetId, UINT32(gui::kRowStyleTextValue));
  EXPECT_FALSE(NodeText(cells[1]).empty());
}

// The board names live values by prompt: the first one-of of the OC page
// gets kind 1 (two boxes), the second kind 255 (one wide box).
UINT16 gLiveFirst, gLiveSecond;
bool LiveKind(UINT16 key, UINT8* kind) {
  if (key == gLiveFirst) *kind = 1;
  if (key == gLiveSecond) *kind = 255;
  return key == gLiveFirst || key == gLiveSecond;
}

TEST_F(PageRowsTest, LiveValueBoxesNarrowThePrompt) {
  UINT32 oc = PageOf(boardForms, 10009);
  ASSERT_NE(oc, 0u);
  engine::ControlInfo* first = ControlOfKind(oc, engine::kControlOneOf, 0);
  engine::ControlInfo* second = ControlOfKind(oc, engine::kControlOneOf, 1);
  ASSERT_TRUE(first && second);
  gLiveFirst = engine::GetQuestionPromptId(first->Question);
  gLiveSecond = engine::GetQuestionPromptId(second->Question);
  auto saved = gui::gBoardInfoHooks.liveValueKind;
  gui::gBoardInfoHooks.liveValueKind = &LiveKind;
  UiNode* page = Build(oc);
  gui::gBoardInfoHooks.liveValueKind = saved;
  ASSERT_NE(page, nullptr);
  auto rowOf = [&](engine::ControlInfo* ctl) -> UiNode* {
    for (UiNode* r : Children(RowList(page)))
      if (r->Action->Parameter == ctl) return r;
    return nullptr;
  };
  auto sets = [&](UiNode* row) {
    std::vector<UINT32> out;
    for (UiNode* n : Children(row)) out.push_back(n->PropertySetId);
    return out;
  };
  ASSERT_TRUE(rowOf(first) && rowOf(second));
  EXPECT_EQ(sets(rowOf(first)), (std::vector<UINT32>{0x10019, 30783, 30784, 0x1000A}));
  EXPECT_EQ(sets(rowOf(second)), (std::vector<UINT32>{0x1001C, 30788, 0x1000A}));
  auto* live = static_cast<gui::LiveValueRecord*>(Children(rowOf(first))[2]->Action->Parameter);
  EXPECT_EQ(live->Slot, 1);
  EXPECT_EQ(live->FormId, 10009);
  EXPECT_EQ(live->Control, first);
  // Other rows of the page keep the full prompt.
  EXPECT_EQ(sets(rowOf(ControlOfKind(oc, engine::kControlOneOf, 2)))[0], 0x1000Bu);
}

TEST_F(PageRowsTest, ASelectedRowShowsItsHelp) {
  UINT32 boot = PageOf(boardForms, 10015);
  UiNode* page = Build(boot);
  ASSERT_NE(page, nullptr);
  // The help line of the advanced frame, beside the page area.
  root = NewArea();
  gui::AppendChildNode(root, area);
  UiNode* help = NewArea();
  help->NodeType = gui::kNodeLabel;
  help->PropertySetId = gui::kSetHelpLine;
  gui::AppendChildNode(root, help);
  gui::CurrentTabPage = page;
  UiNode* row = Children(RowList(page))[1];
  auto* ctl = static_cast<engine::ControlInfo*>(row->Action->Parameter);
  m.Run([&] {
    reinterpret_cast<gui::RowSelectedFn>(row->Action->RowCallback)(row->Action, nullptr);
    CHAR16* expected = engine::GetEngineHiiString(ctl->HiiHandle, engine::GetQuestionHelpId(ctl->Question));
    EXPECT_EQ(rowstest::Text(help->Action->ValueText), rowstest::Text(expected));
    EXPECT_FALSE(rowstest::Text(expected).empty());
    fw::PoolFree(expected);
    EXPECT_EQ(gui::EnginePageKeysOf(page)->RowPositionKey, ctl->PositionKey);
    int dummy = 0;
    gui::OnRowSelected(row->Action, &dummy);
    EXPECT_EQ(rowstest::Text(help->Action->ValueText), u"");
  });
  gui::CurrentTabPage = nullptr;
}

struct Mode {
  uint32_t width, height, displayMode;
};
std::vector<uint8_t> BuiltImageSet() { return rowstest::ReadAll(FWSETUP_GUI_IMAGE_SET); }

class PageRowsGallery : public RowsTest, public ::testing::WithParamInterface<Mode> {
 protected:
  void SetUp() override {
    imageSet = BuiltImageSet();
    ASSERT_FALSE(imageSet.empty());
    displayMode = GetParam().displayMode;
    RowsTest::SetUp();
  }
  UiNode* ShowRows(UINT16 formId);
  void WriteRows(const std::string& name);
};

// A page's rows as the advanced frame shows them, drawn: the page's node
// (null when it could not be built).
UiNode* PageRowsGallery::ShowRows(UINT16 formId) {
  const Mode mode = GetParam();
  gui::SetLayoutScreen(mode.width, mode.height);
  Screen(mode.width, mode.height);
  UINT32 pageIndex = PageOf(boardForms, formId);
  EXPECT_NE(pageIndex, 0u);
  if (!pageIndex) return nullptr;
  bool built = false;
  m.Run([&] {
    // A dark screen with the page area where the advanced frame has it.
    root = NewArea();
    root->NodeType = gui::kNodeImage;
    // Hand-made nodes take scaled values, as the tables' copies do.
    const float fx = gui::LayoutScaleX, fy = gui::LayoutScaleY;
    INT32 geometry[4] = {0, 0, INT32(1024 * fx), INT32(768 * fy)};
    UINT32 bg = 0xFF1B1C1D;
    for (int i = 0; i < 4; ++i) gui::AppendPropertyEntry(&root->PropertyList, 301 + i, 4, &geometry[i]);
    gui::AppendPropertyEntry(&root->PropertyList, 306, 4, &bg);
    INT32 at[4] = {INT32(93 * fx), INT32(150 * fy), INT32(837 * fx), INT32(466 * fy)};
    for (int i = 0; i < 4; ++i) gui::AppendPropertyEntry(&area->PropertyList, 301 + i, 4, &at[i]);
    gui::AppendChildNode(root, area);
    built = gui::BuildPageRows(pageIndex, UINT16(pageIndex + 1)) != nullptr;
    gui::AttachNodeWidgets(root);
    gui::BindNodeTree(root, 1);
    gui::ProcessPendingNodeWork(root);
  });
  EXPECT_TRUE(built);
  Draw();
  return built ? area->FirstChild : nullptr;
}

void PageRowsGallery::WriteRows(const std::string& name) {
  const Mode mode = GetParam();
  std::filesystem::create_directories(FWSETUP_TEST_ARTIFACTS);
  std::string path = std::string(FWSETUP_TEST_ARTIFACTS) + "/" + name + "-" + std::to_string(mode.width) + "x" +
                     std::to_string(mode.height) + ".png";
  std::string error;
  EXPECT_TRUE(c->WriteFrame(path, &error)) << error;
}

// The start page's rows (texts, the date and time, one-ofs, a string):
// drawn, and placed by the row styles.
TEST_P(PageRowsGallery, TheStartPageRows) {
  UiNode* page = ShowRows(10004);
  ASSERT_NE(page, nullptr);
  UiNode* list = RowList(page);
  // A tab page (the main form links to it) has no back row, though another
  // page links to one of its questions.
  ASSERT_NE(list->FirstChild, nullptr);
  EXPECT_EQ(list->FirstChild->Action->Kind, gui::kActionEngineBound);
  ASSERT_TRUE(list && gui::NodeControl(list));
  EXPECT_EQ(gui::NodeControl(list)->GetView()->GetWidth(), int32_t(837 * gui::LayoutScaleX));
  // Every row frame is as wide as its style says, one below the other.
  int32_t lastY = -1;
  for (UiNode* r : Children(list)) {
    gui::CControlBase* frame = gui::NodeControl(r);
    ASSERT_NE(frame, nullptr);
    if (!frame->GetView()->IsVisible()) continue;
    EXPECT_EQ(frame->GetView()->GetWidth(), int32_t(816 * gui::LayoutScaleX));
    EXPECT_GT(frame->GetView()->GetY(), lastY);
    lastY = frame->GetView()->GetY();
  }
  WriteRows("page-rows");
}

// The Tool page: an ACTION row ("Internet Flash", "User Profile") is one
// line high, as tall as the REF row ("Instant Flash") above it.
TEST_P(PageRowsGallery, AnActionRowIsAsTallAsARefRow) {
  UiNode* page = ShowRows(10005);
  ASSERT_NE(page, nullptr);
  int32_t refHeight = -1;
  std::vector<int32_t> actionHeights;
  for (UiNode* r : Children(RowList(page))) {
    const auto* control = r->Action ? static_cast<const engine::ControlInfo*>(r->Action->Parameter) : nullptr;
    gui::CControlBase* frame = gui::NodeControl(r);
    if (!control || !frame || r->Action->Kind != gui::kActionEngineBound || !frame->GetView()->IsVisible()) continue;
    UINT16 kind = engine::KindOf(*control);
    if (kind == engine::kControlSubmenu && refHeight < 0) refHeight = frame->GetView()->GetHeight();
    if (kind == engine::kControlAction) actionHeights.push_back(frame->GetView()->GetHeight());
  }
  ASSERT_GT(refHeight, 0);
  EXPECT_EQ(actionHeights, std::vector<int32_t>(2, refHeight));
  WriteRows("page-rows-tool");
}

// Where favourites and search land: the start page's last question row
// (below the list's fold) gets the focus on its value, becomes the frame's
// focus and the page's remembered row, and is scrolled wholly into view.
TEST_P(PageRowsGallery, ALandedRowIsFocusedRememberedAndInView) {
  UiNode* page = ShowRows(10004);
  ASSERT_NE(page, nullptr);
  UiNode* list = RowList(page);
  UiNode* last = nullptr;
  for (UiNode* r : Children(list))
    for (UiNode* n = r->FirstChild; n; n = n->NextSibling)
      if (n->Action && n->Action->Command == gui::kCommandEngineValue && gui::NodeControl(n) &&
          gui::NodeControl(n)->GetView()->IsFocusable())
        last = r;
  ASSERT_NE(last, nullptr);
  const auto* question = static_cast<const engine::ControlInfo*>(last->Action->Parameter);
  gui::CView* port = gui::NodeControl(list)->GetInnerView();
  gui::CView* row = gui::NodeControl(last)->GetView();
  m.Run([&] { EXPECT_TRUE(gui::FocusQuestionRow(page, question)); });
  Draw();
  gui::CView* focused = gui::GetKeyRouter()->FocusedView();
  ASSERT_NE(focused, nullptr);
  EXPECT_TRUE(row->Contains(focused) && focused != row) << "a view of the row";
  EXPECT_EQ(gui::FrameFocusAction->Command, gui::kCommandEngineValue);
  EXPECT_EQ(gui::FrameFocusAction->Parameter, last->Action->Parameter);
  const gui::EnginePageKeys* keys = gui::EnginePageKeysOf(page);
  ASSERT_NE(keys, nullptr);
  EXPECT_EQ(keys->RowPositionKey, question->PositionKey);
  EXPECT_EQ(keys->RowSecondKey, question->SecondKey);
  EXPECT_GE(row->GetAbsY(), port->GetAbsY());
  EXPECT_LE(row->GetAbsY() + row->GetHeight(), port->GetAbsY() + port->GetHeight()) << "the whole row in view";
  WriteRows("page-rows-landed");
}

INSTANTIATE_TEST_SUITE_P(Modes, PageRowsGallery, ::testing::Values(Mode{1024, 768, 2}, Mode{1920, 1080, 4}),
                         [](const auto& p) {
                           return std::to_string(p.param.width) + "x" + std::to_string(p.param.height);
                         });

}  // namespace
