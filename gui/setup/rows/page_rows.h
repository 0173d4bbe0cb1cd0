// Engine page rows: every engine page shown in the advanced frame becomes
// a page node with a background and a scrolling list of rows, one row per
// control of the page (a frame holding the prompt, optional live hardware
// values and the value control), after a back row on sub-pages. The same
// rows serve the favourites tab and the search results. The help line of
// the advanced frame shows the selected row's help.
//
// The page nodes' sets are data (resources/screens/page_rows.screen),
// the row styles RowStyleTable (row_styles.screen). The pages are built
// on the GUI's single thread, one or a few at a time, and live as long as
// the advanced frame's tree that holds them.
#pragma once

#include "engine/core/setup_data.h"
#include "engine/forms/setup_tables.h"
#include "gui/setup/tables/screen_table.h"
#include "gui/setup/tables/ui_node.h"
#include "uefi/uefi.h"

namespace gui {

class CView;

// Form ids with a fixed role in the board's setup form set.
inline constexpr UINT16 kFormMain = 10001;
inline constexpr UINT16 kFormFavourites = 10003;
inline constexpr UINT16 kFormStart = 10004;
inline constexpr UINT16 kFormTool = 10005;
inline constexpr UINT16 kFormOcTweaker = 10009;
inline constexpr UINT16 kFormHwMonitor = 10013;
inline constexpr UINT16 kFormSystemBrowser = 10082;
inline constexpr UINT16 kFormOcProfiles = 10409;

// Property sets of the page nodes (page_rows.screen).
enum PageRowSet : UINT32 {
  kSetBackButton = 30746,
  kSetPageArea = 30747,  // the advanced frame's, where page nodes go
  kSetEnginePage = 30748,
  kSetPageBackground = 30749,
  kSetRowList = 30750,
  kSetHelpLine = 30753,      // the advanced frame's help line
  kSetLiveBoxFirst = 30783,  // 30783-30786: boxes 0-3 of up to four
  kSetLiveBoxWide = 30787,
  kSetLiveBoxWidest = 30788,  // kind 255
  kSetSeparator = 30789,
  kSetRowArrow = 30790,
  kSetBackIcon = 30791,
};
inline constexpr UINT32 kRowListNodeId = 28700;

// The page sets and RowStyleTable as compiled.
const ScreenTable& PageRowSets();
const ScreenTable& RowStyleTable();

// The back button's parameter: a GUI item's (its handler runs when the
// button is activated), then the page it leads back from. The page path
// text (command 0x10018) reads PathPageIndex.
struct BackRowRecord {
  GuiItemParameter Item;  // string id 0, handler: the back-row handler
  const engine::PageInfo* Page;
  UINT16 PageId;
  UINT16 FormId;
  UINT16 ParentPageId;
  UINT8 Reserved[18];
  UINT32 PathPageIndex;
};
static_assert(offsetof(BackRowRecord, PathPageIndex) == 48, "the path's page index");

// The advanced frame's page area (set 30747): BuildPageRows appends its
// page nodes there. The frame code sets it when it builds the frame.
extern UiNode* EnginePageArea;
// What the back button runs (the frame's page switch); null: nothing.
void SetBackRowHandler(ScreenNodeHandler handler);

// Builds the page nodes of the engine pages with page-list index in
// [first, last) and appends them to EnginePageArea. The main form's page
// gets none (it only names the main page); pages without a handle and
// form 1 of the boot-flow form set are skipped. The Tool page (10005) is
// built as any page: its tab shows its rows (the flash utility, the
// profiles). An allocation
// failure stops the build there (the page is left as far as built).
// Returns the last page node built (null for none).
UiNode* BuildPageRows(UINT32 first, UINT32 last);
// One row of an engine control as the pages build it (frame by the
// control's kind, prompt or separator, value; form `formId`'s rules),
// appended to `list`, but plain: no selection handler (the help line is
// the advanced frame's), no REF arrow, no live-value boxes. Returns the
// frame; null when memory ran out (nothing is left in the list then).
UiNode* AddPlainEngineRow(UiNode* list, const engine::ControlInfo* control, UINT16 formId);
// The page id of the main form (10001) of the board's setup form set,
// found in the page list; 0 when there is none.
UINT16 MainPageIndex();
// Appends one row of a page (frame, arrow, prompt or separator, live
// values, value) for a control shown away from its page (the favourites
// tab): formId is the form of the control's own page (its style rules),
// liveFormId the form its live-value boxes report. False when memory ran
// out (the row is left as far as built).
bool AddEngineRow(UiNode* list, const engine::ControlInfo* control, UINT16 formId, UINT16 liveFormId);
// The page node of an engine page id below the page area, or null.
UiNode* FindEnginePageNode(UINT32 pageId);
// The back row of a sub-page, first in its row list.
UiNode* AddBackRow(UiNode* rowList, const engine::PageInfo* page);
// A row's prompt narrowed for `kind` live-value boxes (0-3: kind + 1
// boxes; above: one wide box).
void NarrowLiveValuePrompt(UiNode* prompt, UINT8 kind);
// The selection handler of a row frame: without a value the help line of
// the advanced frame shows the row control's help (and the current page
// remembers the row's keys); with a value it is emptied.
void OnRowSelected(ActionRecord* rowAction, void* value);
using RowSelectedFn = void (*)(ActionRecord* rowAction, void* value);

// What a page node's action record keeps beside its page record (in its
// OptionList slot, which page nodes do not use otherwise): the page id and
// form id that the tabs match, and the two keys of the row last selected
// on it (0 and 0 before any).
struct EnginePageKeys {
  UINT16 PageId;
  UINT16 FormId;
  UINT16 RowPositionKey;
  UINT16 RowSecondKey;
};
// Null for a node that is not an engine page node.
EnginePageKeys* EnginePageKeysOf(const UiNode* pageNode);

// Scrolls the vertical list that holds the view until the whole view is
// in sight (its top or bottom edge at the list's, inside its margin).
void ScrollIntoList(CView* view);
// In a page node shown, the row of the question (its page and keys): its
// value control focused (a row whose value takes no focus, a link: its
// first focusable view), made the frame's focus to come back to
// (FrameFocusAction) and the page's remembered row, and the whole row
// scrolled into view. What favourites and search open lands there. False
// when the page shows no focusable row of the question (nothing changes).
bool FocusQuestionRow(UiNode* pageNode, const engine::ControlInfo* control);

}  // namespace gui
