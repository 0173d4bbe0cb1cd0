#include "gui/setup/dialogs/modal.h"

#include "gui/framework/runtime/application.h"
#include "gui/setup/tree/page_state.h"
#include "gui/setup/tree/ui_tree.h"

namespace gui {

UINT8 ModalDialogActive;
UiNode* DialogReturnPage;

void EndModalDialog() {
  if (CApplication* app = ApplicationIfMade(); app && ModalDialogActive) app->modalDone = 1;
}

void ShowCurrentFrame() {
  if (CurrentFrame)
    ShowPage(CurrentFrame, FrameFocusAction);
  else if (DialogReturnPage)
    ShowPage(DialogReturnPage, nullptr);
}

}  // namespace gui
