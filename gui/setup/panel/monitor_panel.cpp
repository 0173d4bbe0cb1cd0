/*
 * Builds the panel's label nodes from three constant section tables, then keeps their value
 * strings current one item at a time. BuildMonitorPanel adds headings, cells and labels below a
 * list node the advanced frame already has, applies the frame's property table and fits the
 * heading fonts. RefreshMonitorPanel walks a separate flat table with a cursor that outlives the
 * frame. The two sets of tables meet only in their string ids, so an id changed in one must be
 * changed in the other.
 */
#include "gui/setup/panel/monitor_panel.h"

#include "base/pool.h"
#include "engine/core/strings.h"
#include "gui/framework/runtime/application.h"
#include "gui/framework/widgets/value_kinds.h"
#include "gui/setup/board/board_info.h"
#include "gui/setup/frame/advanced_frame.h"
#include "gui/setup/panel/hii_print.h"
#include "gui/setup/rows/engine_rows.h"
#include "gui/setup/rows/text_fit.h"
#include "gui/setup/tree/ui_tree.h"
#include "screens/advanced_frame.h"

namespace gui {

namespace {

// This is the order on screen and not the refresh order: here the ratio (216, 217) comes before
// the core voltage (214, 215).
constexpr MonitorPanelItem kCpuItems[] = {
    {kValueCpuMhz, 208, 209, 4, 0},        {kValueCpuTemperature, 210, 211, 4, 0}, {kValueApuTenthsMhz, 212, 213, 4, 0},
    {kValueCpuRatioMilli, 216, 217, 4, 0}, {kValueCpuCoreMv, 214, 215, 4, 0},
};
constexpr MonitorPanelItem kMemoryItems[] = {
    {kValueDramMhz, 219, 220, 4, 0},
    {kValueDramMv, 221, 223, 4, 0},
    {kValueMemoryMb, 225, 226, 4, 0},
};
constexpr MonitorPanelItem kVoltageItems[] = {
    {kValue12VMv, 228, 229, 4, 0},
    {kValue5VMv, 230, 231, 4, 0},
    {kValue3V3Mv, 232, 233, 4, 0},
};

// Property sets of the panel (the frame's table).
constexpr UINT32 kSetPanelHeadingRow = 30756;
constexpr UINT32 kSetPanelSectionHeading = 30759;
constexpr UINT32 kSetPanelCell = 30760;
constexpr UINT32 kSetPanelWideCell = 30761;
constexpr UINT32 kSetPanelName = 30762;
constexpr UINT32 kSetPanelWideName = 30763;
constexpr UINT32 kSetPanelValue = 30764;
constexpr UINT32 kSetPanelWideValue = 30765;
constexpr UINT32 kSetPanelSeparator = 30766;

// A panel label's parameter: the item parameter every GUI item starts
// with, the board number it shows in the reserved bytes.
struct PanelLabelParameter {
  UINT16 StringId;
  UINT16 Reserved;
  UINT32 BoardValue;
  ScreenNodeHandler Handler;
};
// NewNode stores this type where a plain item parameter is expected, so moving a field must fail
// here at build time.
static_assert(kOverlaysItemParameter<PanelLabelParameter>, "panel label layout");

// Index into MonitorPanelItems of the item the next tick fetches. Building the panel does not
// reset it, so a new frame carries on with the round.
UINT32 gCursor;
UINT32 gNextNodeId;

// The panel's title row (the frame's table) and its section headings: a
// translation wider than its label takes a smaller font rather than wrap
// its last characters onto a second line.
constexpr UINT32 kPanelTitleId = 28708;
void FitPanelHeadings() {
  // Looked up on each call, because this also runs later as a registered fitter. Without a list
  // the loop below does not run.
  UiNode* list = FindNodeById(AdvancedFrameRoot, kMonitorPanelListId);
  for (UiNode* n = list; n; n = NextNodeInTree(list, n))
    if (n->NodeId == kPanelTitleId || n->PropertySetId == kSetPanelSectionHeading)
      FitNodeFont(n, screens::kAdvancedFrameScreen);
}

// The three blocks are allocated before anything is linked, so a failure frees them and leaves the
// tree as it was. Once appended, the node belongs to the parent's tree. Only labels get a command,
// a value kind and a binding; frames and images keep the zeros.
UiNode* NewNode(UiNode* parent, UINT32 type, UINT32 set, UINT16 stringId, UINT32 boardValue) {
  auto* node = static_cast<UiNode*>(fw::PoolAllocZero(sizeof(UiNode)));
  auto* action = static_cast<ActionRecord*>(fw::PoolAllocZero(sizeof(ActionRecord)));
  auto* item = static_cast<PanelLabelParameter*>(fw::PoolAllocZero(sizeof(PanelLabelParameter)));
  if (!node || !action || !item) {
    fw::PoolFree(node);
    fw::PoolFree(action);
    fw::PoolFree(item);
    return nullptr;
  }
  item->StringId = stringId;
  item->BoardValue = boardValue;
  action->Kind = kActionGuiItem;
  action->Parameter = item;
  if (type == kNodeLabel) {
    action->Command = kCommandStaticText;
    node->ValueKind = kValueString;
    node->BindingKind = kBindingPlain;
  }
  node->Action = action;
  node->NodeType = type;
  node->PropertySetId = set;
  // The first node of a build gets 29952, the next 29953. BuildMonitorPanel recognises a finished
  // panel by ids from this base upwards.
  node->NodeId = kMonitorPanelNodeBase + gNextNodeId++;
  node->PendingWork = kWorkFullUpdate;
  AppendChildNode(parent, node);
  return node;
}

// One section: its heading row, then its items two a line (an odd last
// item takes the whole line). False when memory ran out.
bool BuildSection(UiNode* list, const MonitorPanelSection& section) {
  UiNode* heading = NewNode(list, kNodeFrame, kSetPanelHeadingRow, 0, 0);
  if (!heading || !NewNode(heading, kNodeLabel, kSetPanelSectionHeading, section.HeadingStringId, 0)) return false;
  for (UINT32 i = 0; i < section.Count; ++i) {
    const MonitorPanelItem& item = section.Items[i];
    // With five items the one at index 4 is wide; with an even count none is.
    const bool wide = (section.Count & 1) && i + 1 == section.Count;
    UiNode* cell = NewNode(list, kNodeFrame, wide ? kSetPanelWideCell : kSetPanelCell, 0, 0);
    if (!cell ||
        !NewNode(cell, kNodeLabel, wide ? kSetPanelWideName : kSetPanelName, item.NameStringId, item.BoardValue) ||
        !NewNode(cell, kNodeLabel, wide ? kSetPanelWideValue : kSetPanelValue, item.ValueStringId, item.BoardValue))
      return false;
  }
  return true;
}

}  // namespace

// The counts follow the arrays, so a new item needs only its row there, plus one in
// MonitorPanelItems if its value is to be refreshed.
const MonitorPanelSection MonitorPanelSections[kMonitorSectionCount] = {
    {207, kCpuItems, sizeof kCpuItems / sizeof kCpuItems[0]},
    {218, kMemoryItems, sizeof kMemoryItems / sizeof kMemoryItems[0]},
    {227, kVoltageItems, sizeof kVoltageItems / sizeof kVoltageItems[0]},
};

const MonitorRefreshItem MonitorPanelItems[kMonitorRefreshCount] = {
    {kTextCpuMhz, 208, 209},      {kTextCpuTemperature, 210, 211},
    {kTextApuMhz, 212, 213},      {kTextCpuCoreVoltage, 214, 215},
    {kTextCpuRatio, 216, 217},    {kTextDramMhz, 219, 220},
    {kTextDramVoltage, 221, 223}, {kTextMemorySize, 225, 226},
    {kText12V, 228, 229},         {kText5V, 230, 231},
    {kText3V3, 232, 233},
};

void BuildMonitorPanel() {
  UiNode* list = FindNodeById(AdvancedFrameRoot, kMonitorPanelListId);
  if (!list) return;
  // Built once per frame: the sections follow the table's heading row.
  for (UiNode* n = list->FirstChild; n; n = n->NextSibling)
    if (n->NodeId >= kMonitorPanelNodeBase) return;
  gNextNodeId = 0;
  bool previous = false;
  for (const MonitorPanelSection& section : MonitorPanelSections) {
    if (!section.Count) continue;
    // The separator goes in front of a section once an earlier one was built, so the first has
    // none.
    if (previous && !NewNode(list, kNodeImage, kSetPanelSeparator, 0, 0)) break;
    if (!BuildSection(list, section)) break;
    previous = true;
  }
  // This also runs after a break, so that nodes appended up to then still get their properties.
  ApplyPropertyTable(list, screens::kAdvancedFrameScreen);
  FitPanelHeadings();
  RegisterTextFitter(&FitPanelHeadings);
}

void RefreshMonitorPanel(ActionRecord*) {
  CApplication* app = GetApplication();
  GuiPointerProtocol* pointer = app && app->pointerSource ? app->pointerSource->device : nullptr;
  // Returns before the cursor moves: a held button delays the round but skips no item.
  if (pointer && pointer->IsButtonHeld && pointer->IsButtonHeld(pointer)) return;
  if (gCursor >= kMonitorRefreshCount) gCursor = 0;
  const MonitorRefreshItem& item = MonitorPanelItems[gCursor];
  CHAR16* text = nullptr;
  // The text stays null when there is no hook or it gives nothing; the cursor still advances, so
  // one unreadable item does not hold up the rest.
  if (gBoardInfoHooks.boardText) gBoardInfoHooks.boardText(item.BoardText, &text, nullptr);
  // A number without a text keeps the string it had.
  if (text) PrintToHiiString(engine::OwnStrings(), item.ValueStringId, u"%s", text);
  fw::PoolFree(text);
  // Calls with the cursor at 0 to 9 end here; the call at 10 makes it 11 and goes on to the
  // redraw.
  if (++gCursor < kMonitorRefreshCount) return;
  // Every item has its new text: the labels read their strings again.
  gCursor = 0;
  UiNode* panel = FindNodeById(AdvancedFrameRoot, kMonitorPanelPageId);
  if (!panel) return;
  MarkNodeTextsForRefresh(panel);
  // Pending work is only raised, so a higher value already set is kept.
  if (panel->PendingWork < kWorkFullUpdate) panel->PendingWork = kWorkFullUpdate;
  ProcessPendingNodeWork(panel);
}

UINT32 MonitorPanelCursor() { return gCursor; }

}  // namespace gui
