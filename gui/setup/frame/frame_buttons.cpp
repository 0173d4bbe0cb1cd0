// The activate handlers the advanced frame's table names. The FAQ button
// and its hint box are the frame's own; the others open tools whose pages
// come later.
#include "gui/framework/views/view.h"
#include "gui/framework/widgets/control_base.h"
#include "gui/setup/fan/fan_page.h"
#include "gui/setup/frame/advanced_frame.h"
#include "gui/setup/tables/node_factory.h"
#include "gui/setup/tree/ui_tree.h"

namespace gui {

FrameButtonHandlers FrameButtons;

namespace {

void RunFrameButton(void (*handler)()) {
  if (handler) handler();
}

CView* HintBoxView() {
  CControlBase* c = NodeControl(HintBoxRoot);
  return c ? c->GetView() : nullptr;
}

}  // namespace

// The hint box over `page` (the advanced frame or the KY mode page, whose
// "Search on FAQ" buttons share it): activation shows it (the focus stays
// on the button); the pointer entering (value 0) brings it to the front,
// leaving (value 1) sends it to the back.
void ShowHintBoxOver(UiNode* page) {
  if (!HintBoxRoot || !page) return;
  if (!HintBoxRoot->Control) {
    BuildScreenTree(HintBoxRoot);
  }
  MarkNodeTextsForRefresh(HintBoxRoot);
  ProcessPendingNodeWork(HintBoxRoot);
  const ActivatedEvent& e = CurrentActivation();
  const auto* value = static_cast<const UINT16*>(e.value);
  CView* box = HintBoxView();
  if (!value) {
    ShowPage(HintBoxRoot, nullptr);
    ShowPage(page, e.action);
    if (box) box->BringToFront();
  } else if (*value == 0) {
    if (box) box->BringToFront();
  } else if (*value == 1) {
    if (box) box->SendToBack();
  }
}

namespace screens {

// "Search on FAQ" of the frame.
void OnFaqButton() { ShowHintBoxOver(AdvancedFrameRoot); }

// The top bar's, the panel's and the mode switch's tools (gui/setup/panel,
// gui/setup/ky) sit above the frame: they reach their buttons through
// FrameButtons.
void OnFrameClock() { RunFrameButton(FrameButtons.Clock); }
void OnFrameLanguageButton() { RunFrameButton(FrameButtons.Language); }
void OnFrameHotKeysButton() { RunFrameButton(FrameButtons.HotKeys); }
void OnFrameSearchButton() { RunFrameButton(FrameButtons.Search); }
void OnFrameLastModifiedButton() { RunFrameButton(FrameButtons.LastModified); }
void OnHardwareMonitorTick() { RunFrameButton(FrameButtons.MonitorTick); }
void OnFrameModeButton() { RunFrameButton(FrameButtons.Mode); }
void OnFrameFanButton() { OpenFanPage(); }

void OnFrameFavoritesButton() { RunFrameButton(FrameButtons.Favorites); }

}  // namespace screens

}  // namespace gui
