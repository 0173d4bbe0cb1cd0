/*
 * Drives one prebuilt progress page through open, update and close calls. The protocol entry turns
 * on the application's single-pass mode and hands over to RunProgressPage, which rewrites the
 * strings, sets the bar and runs the page. DrawProgressPage changes only the progress text and the
 * bar and draws them without the modal loop. Both build their text in one static buffer, with a
 * dot counter that lasts from call to call.
 */
#include "gui/setup/dialogs/progress_box.h"

#include "base/services.h"
#include "engine/core/util_format.h"
#include "engine/core/util_string.h"
#include "gui/framework/containers/progress_control.h"
#include "gui/framework/runtime/application.h"
#include "gui/framework/views/view.h"
#include "gui/framework/views/window_manager.h"
#include "gui/setup/dialogs/dialog_pages.h"
#include "gui/setup/dialogs/dialog_state.h"
#include "gui/setup/dialogs/modal.h"
#include "gui/setup/tables/node_factory.h"
#include "gui/setup/tree/ui_tree.h"
#include "resources/strings/string_ids.h"
#include "uefi/board/gui_pointer.h"
#include "uefi/system_table.h"

namespace gui {

namespace {

// Strings 118 and 119 take the title and the message; the progress text
// has one string of its own, made on the first update and rewritten.
UINT16 gTitleString = fw::str::kStrProgressBoxTitle;
UINT16 gMessageString = fw::str::kStrProgressBoxMessage;
UINT16 gProgressString;
UINT8 gProgressDots;
// The longest text, "Progress: 99%...", takes 16 characters and the NUL.
CHAR16 gProgressText[32];

void ShowCursor(UINT8 visibility) {
  CApplication* app = ApplicationIfMade();
  if (CPointerSource* p = app ? app->pointerSource : nullptr; p && p->device && p->device->SetCursorVisibility)
    p->device->SetCursorVisibility(p->device, visibility);
  if (CWindowManager* wm = WindowManagerIfMade())
    if (CView* pointer = wm->PointerView()) pointer->SetVisible(visibility != GUI_POINTER_CURSOR_HIDDEN);
}

void BuildProgressText(UINT64 percent) {
  // 100 is never shown as a number: 100 and above print 99, and the dots show that work goes on.
  UINT64 shown = percent < 99 ? percent : 99;
  engine::EngineSPrint(gProgressText, sizeof gProgressText / sizeof gProgressText[0], u"Progress: %d%%", UINTN(shown));
  if (percent >= 100) {
    // The dots are added before the counter moves, so successive updates at 100 end in none, one,
    // two and three dots, then none again.
    for (UINT8 i = 0; i < gProgressDots; ++i) engine::EngineStrCat(gProgressText, u".");
    gProgressDots = UINT8((gProgressDots + 1) % 4);
  }
}

}  // namespace

void FreeProgressState() {
  gProgressDots = 0;
  gProgressText[0] = 0;
}

const CHAR16* ProgressBoxText() { return gProgressText; }

EFI_STATUS RunProgressPage(UINT8 state, const CHAR16* title, const CHAR16* message, const CHAR16*, UINT64 percent,
                           void** handle) {
  // Closing comes before the page check because it needs no page, texts or handle.
  if (state == kProgressClose) {
    ShowCursor(GUI_POINTER_CURSOR_SHOWN);
    ModalDialogActive = 0;
    ShowCurrentFrame();
    return EFI_SUCCESS;
  }
  if (state != kProgressOpen && state != kProgressUpdate) return EFI_SUCCESS;
  // Only the pointer is tested, its content is not read; refusing here leaves the shown texts
  // untouched.
  if (state == kProgressUpdate && !handle) return EFI_UNSUPPORTED;
  if (!ProgressPageRoot) return EFI_NOT_READY;
  SetProgramString(&gTitleString, title);
  SetProgramString(&gMessageString, message);
  SetNodeStringId(FindNodeById(ProgressPageRoot, 72), gTitleString);
  SetNodeStringId(FindNodeById(ProgressPageRoot, 73), gMessageString);
  if (state == kProgressUpdate) {
    BuildProgressText(percent);
    SetProgramString(&gProgressString, gProgressText);
    SetNodeStringId(FindNodeById(ProgressPageRoot, 74), gProgressString);
  } else {
    gProgressText[0] = 0;
    SetNodeStringId(FindNodeById(ProgressPageRoot, 74), 0);
    ShowCursor(GUI_POINTER_CURSOR_HIDDEN);
  }
  UiNode* barNode = FindNodeById(ProgressPageRoot, 75);
  // Raises the bar's pending work to a full update but never lowers a higher value.
  if (barNode && barNode->PendingWork < kWorkFullUpdate) barNode->PendingWork = kWorkFullUpdate;
  if (auto* bar = static_cast<CProgressControl*>(NodeControl(barNode)))
    bar->SetProgress(UINT32(percent > 100 ? 100 : percent), 100);
  // Returns after one pass because GuiShowProgressBox has set modalSinglePass around this call.
  RunModalPage(ProgressPageRoot, nullptr);
  // The handle is the page root itself, lent to the caller and not to be freed.
  if (handle && state == kProgressOpen) *handle = ProgressPageRoot;
  return EFI_SUCCESS;
}

EFI_STATUS DrawProgressPage(UINT64 percent) {
  CApplication* app = ApplicationIfMade();
  if (!app || !ProgressPageRoot) return EFI_NOT_READY;
  BuildProgressText(percent);
  SetProgramString(&gProgressString, gProgressText);
  SetNodeStringId(FindNodeById(ProgressPageRoot, 74), gProgressString);
  UiNode* barNode = FindNodeById(ProgressPageRoot, 75);
  if (barNode && barNode->PendingWork < kWorkFullUpdate) barNode->PendingWork = kWorkFullUpdate;
  if (auto* bar = static_cast<CProgressControl*>(NodeControl(barNode)))
    bar->SetProgress(UINT32(percent > 100 ? 100 : percent), 100);
  // No loop pass follows, so the marked node work and the requested events are carried out here.
  ProcessPendingNodeWork(ProgressPageRoot);
  app->FireRequestedEvents();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GuiShowProgressBox(UINTN state, const CHAR16* title, const CHAR16* message, const CHAR16* legend,
                                     UINTN percent, VOID** handle, EFI_INPUT_KEY*) {
  if (!fw::gSystemTable || !fw::gSystemTable->ConOut) return EFI_NOT_READY;
  CApplication* app = ApplicationIfMade();
  if (!app || !ProgressPageRoot) return EFI_NOT_READY;
  // The former mode is put back afterwards, so a call made from inside another modal loop does not
  // change how that loop runs.
  UINT8 outer = app->modalSinglePass;
  app->modalSinglePass = 1;
  // Larger values become 0, which does nothing; a plain cast would turn 257 into 1 and open the
  // box.
  EFI_STATUS status = RunProgressPage(state > 0xFF ? 0 : UINT8(state), title, message, legend, percent, handle);
  app->modalSinglePass = outer;
  return status;
}

}  // namespace gui
