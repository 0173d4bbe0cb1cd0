/*
 * Keeps a stack of dialog pages so that ending one dialog can bring back the page beneath; a
 * dialog's own page must be popped before ShowCurrentFrame, or that same page returns.
 */
#include "gui/setup/dialogs/modal.h"

#include "gui/framework/runtime/application.h"
#include "gui/setup/tree/page_state.h"
#include "gui/setup/tree/ui_tree.h"

namespace gui {

UINT8 ModalDialogActive;
UiNode* DialogReturnPage;

namespace {

UiNode* gModalPages[kModalDepthMax];
UINT8 gModalDepth;  // may pass kModalDepthMax: only the pages below it are kept

}  // namespace

void PushModalPage(UiNode* page) {
  if (gModalDepth < kModalDepthMax) gModalPages[gModalDepth] = page;
  // Counts even a page that was not stored, so pops stay paired: a ninth push gives 9, its pop 8,
  // and slot 7 is the top again.
  ++gModalDepth;
}

void PopModalPage() {
  if (gModalDepth) --gModalDepth;
}

void EndModalDialog() {
  if (CApplication* app = ApplicationIfMade(); app && ModalDialogActive) app->modalDone = 1;
}

void ShowCurrentFrame() {
  if (gModalDepth && gModalDepth <= kModalDepthMax && gModalPages[gModalDepth - 1])
    ShowPage(gModalPages[gModalDepth - 1], nullptr);
  else if (CurrentFrame)
    ShowPage(CurrentFrame, FrameFocusAction);
  else if (DialogReturnPage)
    ShowPage(DialogReturnPage, nullptr);
}

void RunOneModalPass() {
  CApplication* app = GetApplication();
  if (!app) return;
  UINT8 outer = app->modalSinglePass;
  app->modalSinglePass = 1;
  app->RunModalLoop();
  // Puts back the saved value, not 0, so a pass run inside another leaves the outer one's mode
  // unchanged.
  app->modalSinglePass = outer;
  app->modalDone = 0;
}

}  // namespace gui
