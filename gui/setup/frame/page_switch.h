// Moving between the engine pages of the advanced frame: tab activation,
// sub-page entry by page index, the back row, the sub-page each tab
// remembers, the page slide and the focus restored on return.
//
// A page node is found by the page id (= its index in the engine's page
// list) or the form id it carries, and built by the page rows the first
// time it is needed; exactly one page node is visible after a switch. A
// page that cannot be found or built leaves the display unchanged.
// Everything runs on the GUI's thread, from activate handlers.
#pragma once

#include "engine/core/setup_data.h"
#include "gui/setup/tables/ui_node.h"
#include "gui/setup/tree/page_state.h"
#include "uefi/types.h"

namespace gui {

// The page node shown before the current one (CurrentTabPage).
extern UiNode* PreviousTabPage;
// The last activated tab's action record.
extern ActionRecord* LastTabAction;
// Favourites mode (the favourites tab sets it), its depth of sub-pages.
extern UINT8 FavoritesMode;
extern UINT32 FavoritesDepth;
// The next page switch focuses the row remembered in the page node.
extern UINT8 RestoreFocusFlag;
// A tab gets the focus from the code, not from the user (no slide).
extern UINT8 ProgrammaticTabFocus;

// The page node (set 30748 in the page area) of page id `pageId`, or null;
// nodes of pages the engine is removing are skipped.
UiNode* FindFormTab(UINT16 pageId);
// The page node of form `formId`, or null.
UiNode* FindTabPageNode(UINT16 formId);
// The page ids a page node carries; false for a node that is not one.
bool PageNodeIds(const UiNode* node, UINT16* pageId, UINT16* formId);

// Shows page `index` in the frame (built when it has no node yet).
void ShowPageByIndex(UINT16 index);
// The page whose tab page `index` is shown under: itself or the ancestor
// directly under the main page (or with no parent); null when the page or
// a parent is missing. The climb is bounded by the page count, so a parent
// loop in a driver's forms ends there.
const engine::PageInfo* TabPageOf(UINT16 index);
// The activate handlers of a tab button, of the favourites tab and of a
// page's back row (their action records are the current activation's).
void OnFormTabActivate();
void OnFavoritesTabActivate();
// What the favourites tab runs while the favourites are loaded (null: it
// is an ordinary tab).
extern ScreenNodeHandler FavoritesTabHandler;
void OnBackRowActivate();
// Gives the focus to the tab button of a form (no slide meanwhile).
void FocusFormTab(UINT16 formId);

void HideAllPageNodes();
void StopPageSlides();
// Slides the previous page out (it hides when its slide ends) and the
// current one in.
void SlidePages();
// The tab above page `index` returns to it when it is activated again.
void RememberTabSubPage(UINT16 index);
// The content view of the row whose control keys the page node keeps, or
// null.
class CView;
CView* FindRememberedRow(UiNode* pageNode);

// The engine page shown: CurrentEnginePageId and the engine's own record.
void SetCurrentEnginePage(UINT32 pageId);

}  // namespace gui
