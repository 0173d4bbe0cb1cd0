// The setup tree map and the favourites tab. F3 (or "MyFavorite(F3)")
// shows the tree map over the advanced frame: the setup's top forms, a
// tree of the chosen form's questions with its sub-pages' questions
// unfolded beneath their links, and the favourites. Enter (or a click on
// the add icon) on a tree item adds its question; Delete (or a click on
// the remove badge) on a favourite removes it; F4 (or a click elsewhere on
// it) opens the favourite's page in the frame with its row focused.
// "Recover Default" puts back the board's defaults, "Delete All" empties
// the list, Escape and "Exit (ESC)" return to the frame.
//
// The favourites tab of the frame (form 10003) shows the favourites as
// ordinary rows, rebuilt on its activation after a change.
//
// The tree map (resources/screens/tree_map.screen) is built when the
// setup pages start, its tree pages when a form is first chosen, and kept
// for the GUI run. The unfolding of links stops at a page already being
// unfolded above (a cycle of links) and below kMaxTreeDepth levels.
#pragma once

#include "gui/setup/favorites/favorite_store.h"
#include "gui/setup/tables/screen_table.h"
#include "gui/setup/tables/ui_node.h"
#include "gui/setup/tree/ui_tree.h"

namespace gui {

inline constexpr UINT32 kMaxTreeDepth = 8;

// Forms whose sub-pages are never unfolded in the tree.
extern const UINT16 TreeExpansionExcludedForms[9];

// Node ids of the tree map's table the code names.
enum TreeMapNode : UINT32 {
  kTreeMapRootId = 36864,
  kTreeMapFormListId = 36871,
  kTreeMapTreeAreaId = 36872,
  kTreeMapFavoritesFrameId = 36874,
  kTreeMapFavoritesListId = 36875,
  kTreeMapExpandButtonId = 36880,
  kTreeMapExpandLabelId = 36881,
};
// Property sets of the nodes made at run time.
enum TreeMapSet : UINT32 {
  kSetTreeFormItem = 38920,
  kSetTreePage = 38922,
  kSetFavoriteEntry = 38925,
  kSetExpandAllButton = 38930,
  kSetCollapseAllButton = 38932,
  kSetTreeRefItem = 38942,
  kSetTreeItem = 38943,
};

extern UiNode* TreeMapRoot;
const ScreenTable& TreeMapTable();

// Setup entry: the defaults merged unless "CheckFavDelAll" says the user
// deleted them, the favourites read, the tree map built (with the start
// form's tree page) and the favourites' hooks attached (F3, the frame's
// button, the favourites tab, the save). Nothing when already loaded.
void LoadFavorites();
// End of the GUI run: hooks detached, tree map and array freed.
void ReleaseFavorites();

// The tree map's builders (LoadFavorites runs them).
UiNode* BuildTreeMap();
// Tree pages for the pages with index in [first, last) that the form list
// shows, appended to the tree area.
void BuildTreePages(UINT32 first, UINT32 last);
// The tree items of a page's questions under parent; `depth` levels of
// unfolding lie above, `path` holds their pages. False when memory ran out.
bool BuildTreeItems(UiNode* parent, const engine::PageInfo* page, UINT32 depth, const UINT16* path);
void BuildFavoritesList();
UiNode* FindTreePage(UINT16 formId);
UiNode* FindVisibleTreePage();
void ShowTreePage(UINT16 formId);

// The tree map's item handlers (their node's activation is current).
void OnTreeFormItem();
void OnTreeItem();
void OnFavoriteEntry();
// Shows the tree map (only while the advanced frame is on display).
void OpenTreeMap();
// The "MyFavorite(F3)" button: the tree map on activation, its tooltip
// while the pointer is over it.
void OnFavoritesButton();

// Adds the item's question (and its favourites entry); removes the active
// favourite; empties the list.
void AddFavorite(const EngineControlItem* item);
void RemoveSelectedFavorite();
void DeleteAllFavorites();

// The favourites tab: rows of the favourite questions into rowList (the
// favourites page's own rows, its hint, when there are none).
void BuildFavoriteRows(UiNode* rowList);
void OnFavoritesTab();

}  // namespace gui
