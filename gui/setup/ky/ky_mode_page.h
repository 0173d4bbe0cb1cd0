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
// frame. The tuning mode and the dragged boot order reach the working
// values only when the page is left for the advanced frame or a save
// runs (CommitKyModeChoices). Everything runs on the GUI's thread.
#pragma once

#include "gui/setup/tables/ui_node.h"
#include "uefi/types.h"

namespace gui {

// The page's root while the GUI runs (null otherwise).
extern UiNode* KyModeRoot;

// The tuning carousel: the count of modes, the mode shown by the arrows
// and the mode last put on the screen (kTuningNotShown before the first).
inline constexpr UINT8 kTuningNotShown = 0xFF;
struct KyTuningState {
  UINT8 Count;
  UINT8 Mode;
  UINT8 LastShown;
};
extern KyTuningState KyTuning;

// Fills the page's texts from the board information and builds the page
// and its fan list (once per GUI run).
void FillKyInformation();
void BuildKyModePage();
// Shows the page: the boot list rebuilt from the working BootOrder, the
// memory profile row, the tuning mode and the fan curve brought up to
// date; the page becomes CurrentFrame. Returns 0.
UINTN ShowKyModePage();
// Leaves the page for the advanced frame: the fan icons stop, the dragged
// boot order and the tuning mode go into the working values, and the
// frame is shown with the item kept when it was left (its root without
// one). Returns 0.
UINTN LeaveKyModeForAdvanced();
// The advanced frame's item to focus when the page is left for it.
void KeepAdvancedFocus(ActionRecord* action);
ActionRecord* KeptAdvancedFocus();

// The page's periodic handler (one tick a second): one monitor value a
// tick in rotation (CPU fan, chassis fan, core voltage, board
// temperature); every fourth tick the fan icons and the CPU temperature
// history. Nothing unless the page is shown and refreshes are allowed.
void RefreshKyMonitor(ActionRecord* action);
void RefreshKyFanIcons(bool spin);
// After the fan settings changed: the chart shows the active CPU curve.
void RefreshKyFanCurve();
void RefreshTuningDisplay();

// The dragged boot order into the working BootOrder (the entries the list
// does not show keep their places); false when nothing was dragged or
// the drag does not fit the working order (nothing changes then).
bool CommitKyBootOrder();
// The tuning mode and the dragged boot order into the working values.
void CommitKyModeChoices();
// The working cache of the variable list's "BootOrder" of that GUID and
// its size; EFI_NOT_FOUND when the list has none.
EFI_STATUS FindBootOrderCache(const EFI_GUID& guid, UINT16** buffer, UINT64* size);

bool IsKyModePageNode(const UiNode* page);
// F7 (the hot key's handler while the setup pages run): from the advanced
// frame to this page and back; nothing on any other page or while a
// dialog runs. The frame's mode button: to this page.
void SwitchKyMode();
void OnKyModeButton();
// What the widget events and the exit commands reach of the page (its
// monitor tick, the commit before a save, the boot list after a defaults
// load): attached while the setup pages run.
void AttachKyModeHooks();
void DetachKyModeHooks();
// Frees the page and everything under it (end of a GUI run).
void ReleaseKyModePage();

}  // namespace gui
