// The live refresh of values that carry a refresh interval: the page tick
// (event 23 of the shown engine page) counts each node's countdown down
// and, when it runs out, reads the value again (or asks the driver's
// callback, or takes the hardware's live reading), and raises the row's
// pending work when something changed. Values do not move while a page
// slides or a drop-down list is open (GuiRefreshAllowed), nor under a held
// pointer button on the hardware-monitor page.
#pragma once

#include "gui/setup/tables/ui_node.h"
#include "uefi/types.h"

namespace gui {

// For the node and, recursively, its descendants; *changed is set when
// any value changed (it is never cleared).
void RefreshLiveValues(UiNode* node, bool* changed);

// Set while a NUMERIC or STRING commit is being refreshed: live values
// wait (the widget events set it around a commit).
extern UINT8 EditCommitRefreshing;

}  // namespace gui
