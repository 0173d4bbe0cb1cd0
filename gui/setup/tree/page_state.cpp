/*
 * Gives the page-position variables shared by pages, widget events and dialogs their load-time
 * values; those without an initializer start null or zero.
 */
#include "gui/setup/tree/page_state.h"

namespace gui {

UiNode* CurrentFrame;
UiNode* CurrentTabPage;
ActionRecord* FrameFocusAction;
UINT32 CurrentEnginePageId = kInitialEnginePageId;
UINT16 StartPageId = kInitialStartFormId;
UINT16 LivePageId = kInitialStartFormId;
UINT8 LiveRefreshEnabled = 1;
UINT8 PageTextsStale;
UINT8 BackNavigationFlag;
VariableSnapshotEntry* EntryValueSnapshot;
UINTN EntryValueSnapshotCount;

}  // namespace gui
