#include "gui/setup/dialogs/dialog_state.h"

#include "engine/core/strings.h"
#include "engine/forms/ifr_access.h"
#include "gui/framework/runtime/application.h"
#include "gui/setup/dialogs/modal.h"
#include "gui/setup/tree/ui_tree.h"

namespace gui {

void SetProgramString(UINT16* id, const CHAR16* text) {
  if (!id) return;
  const CHAR16* t = text ? text : u"";
  UINT16 result = engine::SetStringAllLanguages(engine::OwnStrings(), *id, t);
  // Before the language list is built the package's best language alone.
  if (result == 0 || result == 0xFFFF) result = engine::SetHiiStringForLanguage(engine::OwnStrings(), *id, u"en-US", t);
  if (result != 0 && result != 0xFFFF) *id = result;
}

void RunModalPage(UiNode* page, UiNode* focus, void (*afterShow)()) {
  CApplication* app = ApplicationIfMade();
  if (!app || !page) return;
  if (CurrentPage != page) DialogReturnPage = CurrentPage;
  // A dialog inside another's loop (a box over the popup list) ends only
  // its own loop: the outer one runs on afterwards.
  UINT8 outer = ModalDialogActive;
  ModalDialogActive = 1;
  ShowPage(page, focus ? focus->Action : nullptr);
  if (afterShow) afterShow();
  app->CancelPointerPress();
  app->RunModalLoop();
  app->modalDone = 0;
  ModalDialogActive = outer;
}

void FreeDialogState() {
  FreePopupListState();
  FreeProgressState();
  DialogReturnPage = nullptr;
  ModalDialogActive = 0;
}

}  // namespace gui
