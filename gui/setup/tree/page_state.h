// Where the graphical setup stands: the frame and engine page on the
// screen, and the flags that the pages, the widget events and the dialogs
// share. All of it belongs to the GUI's single thread; every value below
// is what a freshly loaded image starts with.
#pragma once

#include "gui/setup/tables/ui_node.h"
#include "uefi/types.h"

namespace gui {

// The frame node shown for engine pages (the advanced frame's root once
// the setup pages started) and the engine page node shown inside it.
extern UiNode* CurrentFrame;
extern UiNode* CurrentTabPage;
// The action record to focus when CurrentFrame is shown again.
extern ActionRecord* FrameFocusAction;
// The page id of the engine page shown (2 at load).
extern UINT32 CurrentEnginePageId;
// The form id of the first page (10004 at load) and of the page whose live
// values are shown and refreshed (10004 at load).
extern UINT16 StartPageId;
extern UINT16 LivePageId;
// Live values refresh (1 at load; off while a date or time picker is open).
extern UINT8 LiveRefreshEnabled;
// (GuiRefreshAllowed, cleared while a page container slides or a
// drop-down list is open, lives with the controls: control_hooks.h.)
// Every attached page's texts are to be recomputed on the next refresh.
extern UINT8 PageTextsStale;
// The last page change went back to a parent page.
extern UINT8 BackNavigationFlag;

// The working variable cache as it was at the first entry of this boot:
// one copy per variable index below EntryValueSnapshotCount (a variable
// added later, by a dynamic form set, has no old value). The change review
// reads it; the setup pages make it.
struct VariableSnapshotEntry {
  void* Data;
  UINTN Size;
};
extern VariableSnapshotEntry* EntryValueSnapshot;
extern UINTN EntryValueSnapshotCount;

inline constexpr UINT32 kInitialEnginePageId = 2;
inline constexpr UINT16 kInitialStartFormId = 10004;

}  // namespace gui
