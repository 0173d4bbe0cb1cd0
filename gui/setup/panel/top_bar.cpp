/*
 * Gives the frame's bar buttons their handlers and runs the one tooltip they share. For the three
 * buttons with a tip, TooltipEvents sorts each event: entering shows the tip at the pointer, while
 * leaving or activating hides it, and activating then starts the tool. The language button also
 * moves its popup below itself. The handlers stay in the FrameButtons table from AttachTopBar
 * until DetachTopBar.
 */
#include "gui/setup/panel/top_bar.h"

#include "base/pool.h"
#include "engine/core/strings.h"
#include "gui/framework/text/tooltip.h"
#include "gui/framework/views/view.h"
#include "gui/framework/views/window_manager.h"
#include "gui/framework/widgets/control_base.h"
#include "gui/setup/board/hii_string_buffer.h"
#include "gui/setup/dialogs/change_review.h"
#include "gui/setup/dialogs/date_time_dialog.h"
#include "gui/setup/dialogs/exit_commands.h"
#include "gui/setup/events/hot_keys.h"
#include "gui/setup/frame/advanced_frame.h"
#include "gui/setup/panel/language_popup.h"
#include "gui/setup/panel/monitor_panel.h"
#include "gui/setup/rows/engine_rows.h"
#include "gui/setup/tables/node_factory.h"
#include "gui/setup/tables/screen_scale.h"
#include "gui/setup/tree/page_state.h"
#include "gui/setup/tree/ui_tree.h"

namespace gui {

namespace {

// The tooltip's text, kept between showings.
CHAR16* gTipText;
// Passed together with gTipText on each lookup; the two belong together and must not be changed
// apart.
UINT64 gTipSize;

// The event's value: kNone for an activation.
constexpr INT32 kActivated = -1;
INT32 ButtonEvent() {
  const ActivatedEvent& e = CurrentActivation();
  // A given value is 16 bits unsigned, so it cannot be mistaken for -1.
  return e.value ? INT32(*static_cast<const UINT16*>(e.value)) : kActivated;
}

void TooltipEvents(UINT16 stringId, void (*activate)()) {
  switch (ButtonEvent()) {
    case kActivated:
      // Hidden first, so that the tip does not stay over whatever the tool opens.
      HideButtonTooltip();
      activate();
      break;
    case 0: ShowButtonTooltip(stringId); break;
    case 1: HideButtonTooltip(); break;
    default: break;
  }
}

CView* ControlView(const UiNode* node) {
  CControlBase* c = NodeControl(node);
  return c ? c->GetView() : nullptr;
}

}  // namespace

TooltipPlace PlaceTooltip(INT32 x, INT32 y, UINT32 screenWidth, UINT32 screenHeight, INT32 textHeight) {
  const INT32 width = ScaleSigned(115, LayoutScaleX);
  const INT32 height = ScaleSigned(25, LayoutScaleY);
  const INT32 shown = textHeight > height ? textHeight : height;
  const INT32 below = ScaleSigned(32, LayoutScaleY);
  const INT32 w = INT32(screenWidth), h = INT32(screenHeight);
  // Unscaled on a 1024-wide screen, a pointer at 950 would end the tip at 1065, so it moves to 899
  // and leaves ten pixels to the edge.
  if (x + width >= w) x = w - ScaleSigned(125, LayoutScaleX);
  if (x < 0) x = 0;
  // Unscaled at height 768, a pointer at 740 gives 772, which is too low, so the tip goes to 740 -
  // 25 - 4 = 711.
  INT32 top = y + below;
  // Below the pointer when it fits, else above it.
  if (top + shown >= h) top = y - shown - ScaleSigned(4, LayoutScaleY);
  if (top < 0) top = 0;
  return {x, top, width, height};
}

void ShowButtonTooltip(UINT16 stringId) {
  CWindowManager* wm = GetWindowManager();
  CView* tip = wm ? wm->TooltipView() : nullptr;
  CView* pointer = wm ? wm->PointerView() : nullptr;
  if (!tip || !pointer) return;
  TooltipPlace p = PlaceTooltip(pointer->GetAbsX(), pointer->GetAbsY(), ScreenWidth, ScreenHeight);
  tip->SetX(p.X);
  tip->SetY(p.Y);
  tip->SetWidth(p.Width);
  tip->SetHeight(p.Height);
  tip->SetVisible(true);
  if (!EFI_ERROR(GetHiiStringToBuffer(engine::EngineHiiHandle(), stringId, &gTipSize, &gTipText)) && gTipText)
    if (CElement* owner = tip->GetOwner(); owner && owner->IsClass(kTooltipClass)) {
      // The class test before this makes the downcast valid.
      static_cast<CTooltip*>(owner)->SetText(gTipText);
      // The text sized the frame: a taller one is placed again.
      if (tip->GetHeight() > p.Height)
        tip->SetY(PlaceTooltip(pointer->GetAbsX(), pointer->GetAbsY(), ScreenWidth, ScreenHeight, tip->GetHeight()).Y);
    }
  tip->BringToFront();
}

void HideButtonTooltip() {
  CWindowManager* wm = GetWindowManager();
  CView* tip = wm ? wm->TooltipView() : nullptr;
  if (!tip) return;
  tip->SendToBack();
  tip->SetVisible(false);
  tip->Invalidate();
}

void OnHotKeysButton() { TooltipEvents(kStringHotKeysTip, &OnHelpKey); }
void OnSearchButton() { TooltipEvents(kStringSearchTip, &OnSearchKey); }

void OnLanguageButton() {
  TooltipEvents(kStringLanguageTip, [] {
    UiNode* button = FindNodeBySetId(AdvancedFrameRoot, kSetLanguageButton);
    if (button && button->Action) FrameFocusAction = button->Action;
    OpenLanguagePopup();
    CView* from = ControlView(button);
    CView* popup = ControlView(LanguagePopupRoot);
    // Without both views the popup stays where showing it left it.
    if (!from || !popup) return;
    // Done after opening, because the popup's view comes from the tree built there. Left edges
    // line up, with a scaled gap of three pixels.
    popup->SetX(from->GetAbsX());
    popup->SetY(from->GetAbsY() + from->GetHeight() + ScaleSigned(3, LayoutScaleY));
  });
}

void OnLastModifiedButton() { ShowLastModified(); }

void AttachTopBar() {
  FrameButtons.HotKeys = &OnHotKeysButton;
  FrameButtons.Search = &OnSearchButton;
  FrameButtons.Language = &OnLanguageButton;
  FrameButtons.LastModified = &OnLastModifiedButton;
  // The wrapper fits the panel's handler, which takes an action record, to a table entry called
  // without arguments.
  FrameButtons.MonitorTick = [] { RefreshMonitorPanel(CurrentActivation().action); };
  FrameButtons.Clock = &ShowDateTimeDialog;
}

void DetachTopBar() { FrameButtons = {}; }

}  // namespace gui
