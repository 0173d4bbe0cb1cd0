// The KY mode page: the graphical setup's simple mode. One full screen
// with the board's identity and health (firmware, processor, memory,
// temperatures, voltages, DIMMs, SATA ports, fans and the CPU fan curve),
// the system tuning mode, the memory profile, the boot order by dragging
// and the links to the fan page, the boot menu, the defaults and save
// dialogs, the FAQ hint and the advanced mode.
//
// The page is built once per GUI run (FillKyInformation, at the first
// entry of the setup pages) from its screen table
// (resources/screens/ky_mode.screen); its boot list is rebuilt every time
// it is shown. F7 and the mode buttons switch between it and the advanced
// frame. Everything runs on the GUI's thread.
#pragma once

#include "gui/setup/tables/ui_node.h"
#include "uefi/types.h"

namespace gui {

// The page's root while the GUI runs (null otherwise).
extern UiNode* KyModeRoot;

// Fills the page's strings from the board information and builds the
// page, its fan list and its FAQ popup (once per GUI run).
void FillKyInformation();
// Shows the page: the boot list rebuilt from the working BootOrder, the
// memory profile row, the tuning mode and the fan curve brought up to
// date; the page becomes the current page. Returns 0.
UINTN ShowKyModePage();
// Leaves the page for the advanced frame: the fan icons stop, the dragged
// boot order and the tuning mode go into the working values, and the
// frame is shown with its last focused item. Returns 0.
UINTN LeaveKyModeForAdvanced();
// Frees the page and everything under it (end of a GUI run).
void ReleaseKyModePage();

}  // namespace gui
