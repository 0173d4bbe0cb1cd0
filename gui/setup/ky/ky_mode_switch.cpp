// The switch between the advanced frame and the KY mode page: the frame's
// mode button, F7, and what the widget events and the exit commands ask
// of the page while the setup pages run.
#include "gui/setup/dialogs/exit_commands.h"
#include "gui/setup/dialogs/modal.h"
#include "gui/setup/events/hot_keys.h"
#include "gui/setup/events/node_events.h"
#include "gui/setup/fan/fan_page.h"
#include "gui/setup/frame/advanced_frame.h"
#include "gui/setup/ky/ky_mode_page.h"
#include "gui/setup/rows/engine_rows.h"
#include "gui/setup/tree/page_state.h"
#include "gui/setup/tree/ui_tree.h"

namespace gui {

namespace {

void RunKyMonitor(ActionRecord* action) { RefreshKyMonitor(action); }

void RebuildKyBootList() {
  if (CurrentFrame == KyModeRoot) ShowKyModePage();
}

}  // namespace

void AttachKyModeHooks() {
  EventHooks.IsKyModePage = &IsKyModePageNode;
  EventHooks.RunKyMonitor = &RunKyMonitor;
  PageHooks.IsKyModePage = &IsKyModePageNode;
  PageHooks.CommitKyModeChoices = &CommitKyModeChoices;
  PageHooks.RebuildKyModeBootList = &RebuildKyBootList;
  SetFanCurvesChangedHook(&RefreshKyFanCurve);
  SwitchModeKeyHandler = &SwitchKyMode;
  FrameButtons.Mode = &OnKyModeButton;
}

void DetachKyModeHooks() {
  EventHooks.IsKyModePage = nullptr;
  EventHooks.RunKyMonitor = nullptr;
  PageHooks.IsKyModePage = nullptr;
  PageHooks.CommitKyModeChoices = nullptr;
  PageHooks.RebuildKyModeBootList = nullptr;
  SetFanCurvesChangedHook(nullptr);
  SwitchModeKeyHandler = nullptr;
  FrameButtons.Mode = nullptr;
}

// F7: from the advanced frame to the KY mode page and back; nothing on any
// other page or while a dialog runs.
void SwitchKyMode() {
  if (ModalDialogActive || !CurrentPage) return;
  if (CurrentPage == AdvancedFrameRoot) {
    KeepAdvancedFocus(FrameFocusAction);
    ShowKyModePage();
  } else if (CurrentPage == KyModeRoot) {
    LeaveKyModeForAdvanced();
  }
}

// The advanced frame's mode button: the frame's item is kept for the way
// back.
void OnKyModeButton() {
  if (CurrentPage != AdvancedFrameRoot) return;
  KeepAdvancedFocus(FrameFocusAction);
  ShowKyModePage();
}

}  // namespace gui
