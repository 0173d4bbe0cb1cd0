// The advanced mode frame: one full-screen page whose fixed parts come
// from its screen table (resources/screens/advanced_frame.screen) and whose
// variable parts come from the setup engine: a tab button per top-level
// engine form in the tab bar, and a page node per engine page in the page
// area (built by the page rows the first time a page is needed).
//
// BuildAdvancedFrame runs once per boot, at the first entry of the setup
// pages; the frame, its tabs, the hint box and every page node built since
// live until the end of the boot's last GUI run (ReleaseAdvancedFrame).
// Allocation failures stop a build silently: what was built stays.
#pragma once

#include "gui/setup/rows/engine_rows.h"
#include "gui/setup/rows/page_rows.h"
#include "gui/setup/tables/screen_table.h"
#include "gui/setup/tables/ui_node.h"
#include "uefi/types.h"

namespace gui {

// The form whose page holds other drivers' form sets (Advanced).
inline constexpr UINT16 kFormDynamicRoot = 10010;

// Node ids of the frame's table that the code names.
inline constexpr UINT32 kFrameRootId = 28672;
inline constexpr UINT32 kFrameMakerLogoId = 28676;
inline constexpr UINT32 kFrameMainAreaId = 28695;
inline constexpr UINT32 kFrameTabBarId = 28696;
inline constexpr UINT32 kFramePageAreaId = 28698;
inline constexpr UINT32 kFrameHelpLineId = 28703;
inline constexpr UINT32 kFrameFaqButtonId = 28718;
// The tab buttons' property set and node id.
inline constexpr UINT32 kSetFormTab = 30745;
inline constexpr UINT32 kFormTabNodeId = 28697;

// Command codes of the frame's nodes.
inline constexpr UINT32 kCommandFrameRoot = 0x10014;
inline constexpr UINT32 kCommandFrameHandler = 0x10015;
inline constexpr UINT32 kCommandFrameButton = 0x10028;
inline constexpr UINT32 kCommandFrameArea = 0x10010;
inline constexpr UINT32 kCommandTabBar = 0x1000F;
inline constexpr UINT32 kCommandPeriodic = 0x10019;
inline constexpr UINT32 kCommandStaticText = 0x10013;
inline constexpr UINT32 kCommandHintBox = 0x10100;

// A tab button's record (its action record's parameter). It starts as
// every GUI item's parameter does (string id 0, the activate handler), so
// the tree's activation reaches OnFormTabActivate; then the form it stands
// for and the page the tab shows: the tab's own page at build time, later
// the last sub-page shown under it.
struct TabRecord {
  GuiItemParameter Item;
  UINT64 FormId;
  EFI_GUID FormSetGuid;
  UINT64 PageToShow;
  UINT16 PageId;
  UINT16 TabFormId;
  UINT16 ParentPageId;
  UINT16 Reserved;
};

// The frame's root (AdvancedFrameRoot, engine_rows.h) and the hint box
// while they exist (null otherwise).
extern UiNode* HintBoxRoot;
// The pages were built by BuildAdvancedFrame in this boot.
extern UINT8 AdvancedFrameBuilt;

// The whole build: the frame's nodes, the tabs, the hint box, then the
// page nodes of forms 10001, the start form and 10009, 10010, 10003,
// 10013, 10015, 10017, 10018 (a form that is absent is skipped).
void BuildAdvancedFrame();
// The frame's tree from its table (without the maker logo when byte 9 of
// "SIBoardItemControl" is set); null when memory runs out.
UiNode* BuildAdvancedFrameNodes(bool withoutLogo);
// One tab button per top-level form, appended to the tab bar.
void BuildFormTabs();
void BuildHintBox();
// Frees the frame and the hint box with everything under them.
void ReleaseAdvancedFrame();

// The frame's nodes the pages use (null without a frame).
UiNode* FramePageArea();
UiNode* FrameTabBar();
UiNode* FrameHelpLine();

// The handlers of the frame's buttons that open tools above the frame
// (the top bar's and the panel's), filled in by their owner while the
// setup pages run; a null one leaves its button doing nothing. Each runs
// with the button's activation as CurrentActivation().
struct FrameButtonHandlers {
  void (*Clock)();
  void (*Language)();
  void (*HotKeys)();
  void (*Search)();
  void (*LastModified)();
  void (*MonitorTick)();
  void (*Mode)();       // the bottom bar's mode button (the KY mode page's)
  void (*Favorites)();  // "MyFavorite(F3)": the favourites' tree map
};
extern FrameButtonHandlers FrameButtons;

// The hint box of "Search on FAQ" over a page, by the button's event
// (shown on activation, to the front and back as the pointer enters and
// leaves); nothing without the hint box.
void ShowHintBoxOver(UiNode* page);

// The command code of a frame node id (0 for none).
UINT32 AdvancedFrameCommand(UINT32 nodeId);

}  // namespace gui
