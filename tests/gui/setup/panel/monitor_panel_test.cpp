// The hardware-monitor panel of the advanced frame on the demo board: its
// sections pair their items two a line with an odd last item across the
// line, its value labels show "N/A" until the panel's refresh has been
// round all eleven items and then the board's texts, and nothing is
// fetched while a pointer button is held. Frames at 1024 x 768 and
// 1920 x 1080.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/pool.h"
#include "gui/framework/controls/label_control.h"
#include "gui/framework/runtime/application.h"
#include "gui/framework/views/layout_scale.h"
#include "gui/setup/board/board_info.h"
#include "gui/setup/panel/monitor_panel.h"
#include "gui/setup/rows/engine_rows.h"
#include "panel_session.h"
#include "uefi/system_table.h"

namespace {

using paneltest::RunSession;
using paneltest::Settings;
using paneltest::TextOf;

struct Cell {
  UINT32 set;
  UINT16 name, value;
};

// The panel list's nodes after the table's own heading row, in order:
// rows and cells by their property set, a cell's two labels' strings.
std::vector<Cell> PanelLayout() {
  std::vector<Cell> out;
  gui::UiNode* list = gui::FindNodeById(gui::AdvancedFrameRoot, gui::kMonitorPanelListId);
  for (gui::UiNode* n = list ? list->FirstChild : nullptr; n; n = n->NextSibling) {
    if (n->NodeId < gui::kMonitorPanelNodeBase) continue;
    Cell c{n->PropertySetId, 0, 0};
    auto label = [](const gui::UiNode* l) {
      return l && l->Action ? static_cast<const gui::GuiItemParameter*>(l->Action->Parameter)->StringId : UINT16(0);
    };
    c.name = label(n->FirstChild);
    c.value = n->FirstChild ? label(n->FirstChild->NextSibling) : 0;
    out.push_back(c);
  }
  return out;
}

// The value label of each refreshed item, by its value string.
gui::UiNode* ValueLabel(UINT16 valueString) {
  gui::UiNode* list = gui::FindNodeById(gui::AdvancedFrameRoot, gui::kMonitorPanelListId);
  for (gui::UiNode* n = list; n; n = gui::NextNodeInTree(list, n))
    if (n->NodeType == gui::kNodeLabel && n->Action && n->Action->Parameter &&
        static_cast<const gui::GuiItemParameter*>(n->Action->Parameter)->StringId == valueString &&
        n->PropertySetId != 30762 && n->PropertySetId != 30763)
      return n;
  return nullptr;
}

std::string BoardText(UINT32 number) {
  CHAR16* text = nullptr;
  gui::GetBoardInfoText(number, &text, nullptr);
  std::string out = paneltest::Utf8(text);
  fw::PoolFree(text);
  return out;
}

BOOLEAN EFIAPI HeldButton(GuiPointerProtocol*) { return TRUE; }

TEST(MonitorPanel, SectionsPairTheirItemsAndAnOddLastItemFillsTheLine) {
  const std::vector<Cell> expected = {
      {30756, 207, 0}, {30760, 208, 209}, {30760, 210, 211}, {30760, 212, 213}, {30760, 216, 217}, {30761, 214, 215},
      {30766, 0, 0},   {30756, 218, 0},   {30760, 219, 220}, {30760, 221, 223}, {30761, 225, 226}, {30766, 0, 0},
      {30756, 227, 0}, {30760, 228, 229}, {30760, 230, 231}, {30761, 232, 233},
  };
  struct Mode {
    uint32_t width, height;
  } modes[] = {{1024, 768}, {1920, 1080}};
  for (const Mode& m : modes) {
    SCOPED_TRACE(std::to_string(m.width));
    boottest::Board board(Settings(m.width, m.height));
    board.SetUpWithDrivers();
    EXPECT_EQ(
        RunSession(board, {{1,
                            [&] {
                              std::vector<Cell> got = PanelLayout();
                              ASSERT_EQ(got.size(), expected.size());
                              for (size_t i = 0; i < got.size(); ++i) {
                                EXPECT_EQ(got[i].set, expected[i].set) << i;
                                EXPECT_EQ(got[i].name, expected[i].name) << i;
                                EXPECT_EQ(got[i].value, expected[i].value) << i;
                              }
                              // A second build on the same frame adds nothing.
                              gui::BuildMonitorPanel();
                              EXPECT_EQ(PanelLayout().size(), expected.size());
                            }},
                           {2,
                            [&] {
                              // One full round of the refresh shows every board text.
                              while (gui::MonitorPanelCursor() != 0) gui::RefreshMonitorPanel(nullptr);
                              for (UINT32 i = 0; i < gui::kMonitorRefreshCount; ++i) gui::RefreshMonitorPanel(nullptr);
                            }},
                           {4, [&] { paneltest::WriteFrame(board, "monitor-panel-" + std::to_string(m.width)); }}}),
        EFI_SUCCESS);
    board.ExpectNoFaults();
  }
}

TEST(MonitorPanel, ValuesShowAfterElevenTicksAndNotWhileAButtonIsHeld) {
  boottest::Board board(Settings());
  board.SetUpWithDrivers();
  EXPECT_EQ(RunSession(board, {{1,
                                [&] {
                                  ASSERT_EQ(gui::MonitorPanelCursor(), 0u) << "no tick before the first pass";
                                  for (const gui::MonitorRefreshItem& item : gui::MonitorPanelItems) {
                                    gui::UiNode* label = ValueLabel(item.ValueStringId);
                                    ASSERT_TRUE(label) << item.ValueStringId;
                                    EXPECT_EQ(TextOf(label), "N/A") << item.ValueStringId;
                                  }
                                  // Ten ticks fetch ten values; the labels keep their texts.
                                  for (int i = 0; i < 10; ++i) gui::RefreshMonitorPanel(nullptr);
                                  EXPECT_EQ(gui::MonitorPanelCursor(), 10u);
                                  EXPECT_EQ(TextOf(ValueLabel(209)), "N/A");
                                  // A held button stops the refresh where it is.
                                  GuiPointerProtocol* device = gui::GetApplication()->pointerSource->device;
                                  ASSERT_TRUE(device);
                                  auto held = device->IsButtonHeld;
                                  device->IsButtonHeld = &HeldButton;
                                  gui::RefreshMonitorPanel(nullptr);
                                  device->IsButtonHeld = held;
                                  EXPECT_EQ(gui::MonitorPanelCursor(), 10u);
                                  // The eleventh: every label shows its board text.
                                  gui::RefreshMonitorPanel(nullptr);
                                  EXPECT_EQ(gui::MonitorPanelCursor(), 0u);
                                  for (const gui::MonitorRefreshItem& item : gui::MonitorPanelItems) {
                                    std::string want = BoardText(item.BoardText);
                                    EXPECT_NE(want, "N/A") << item.BoardText;
                                    EXPECT_EQ(TextOf(ValueLabel(item.ValueStringId)), want) << item.BoardText;
                                  }
                                }}}),
            EFI_SUCCESS);
  board.ExpectNoFaults();
}

}  // namespace

// A Japanese heading wider than the panel's title label ("ハードウェアモニター",
// ten full-width characters) takes a smaller font and one line at
// 1024 x 768; scaled to 1920 x 1080 (wider by more than the font grows) and
// in English it fits at the table's size.
TEST(MonitorPanel, AHeadingWiderThanItsLabelTakesASmallerFontAndOneLine) {
  struct Case {
    uint32_t width, height;
    std::vector<uint8_t> language;
    bool smaller;
  } cases[] = {
      {1024, 768, {'j', 'a', '-', 'J', 'P', 0}, true},
      {1920, 1080, {'j', 'a', '-', 'J', 'P', 0}, false},
      {1024, 768, {'e', 'n', '-', 'U', 'S', 0}, false},
  };
  for (const Case& c : cases) {
    const std::string name =
        "monitor-panel-" + std::string(c.language.begin(), c.language.end() - 1) + "-" + std::to_string(c.width);
    SCOPED_TRACE(name);
    boottest::BoardSettings s = Settings(c.width, c.height);
    s.nvram = [&c](emu::Nvram& nv) { nv.Put(u"PlatformLang", kEfiGlobalVariableGuid, boottest::kNvBsRt, c.language); };
    boottest::Board board(s);
    board.SetUpWithDrivers();
    EXPECT_EQ(RunSession(board, {{3,
                                  [&] {
                                    gui::UiNode* title = gui::FindNodeById(gui::AdvancedFrameRoot, 28708);
                                    auto* label = static_cast<gui::CLabelControl*>(gui::NodeControl(title));
                                    ASSERT_TRUE(label && label->TextObject());
                                    const int32_t table = int32_t(16 * gui::LayoutScaleY);
                                    if (c.smaller)
                                      EXPECT_LT(label->TextObject()->fontSize, table);
                                    else
                                      EXPECT_EQ(label->TextObject()->fontSize, table);
                                    EXPECT_GE(label->TextObject()->fontSize, table * 3 / 4);
                                    EXPECT_EQ(paneltest::LinesDrawn(title), 1);
                                    paneltest::WriteFrame(board, name);
                                  }}}),
              EFI_SUCCESS);
    board.ExpectNoFaults();
  }
}
