// What the modal dialogs share: the flag that says one of them runs its
// modal loop, and the one way a dialog ends.
//
// Every dialog (popup list, message box, progress box, text input, and
// the dialogs built on them) is a full-screen page shown with ShowPage
// and run by CApplication::RunModalLoop until a button, a list choice or
// Escape sets the loop's done flag; afterwards CurrentFrame is shown
// again with FrameFocusAction. A dialog never nests inside another of the
// same kind; a message box may open inside another dialog's loop.
// Everything runs on the GUI's single thread.
#pragma once

#include "uefi/types.h"

namespace gui {

struct UiNode;

// 1 while a dialog runs its modal loop: list choices, Escape and the
// dialogs' buttons end the loop only then.
extern UINT8 ModalDialogActive;

// Ends the running modal loop (nothing when no dialog is active).
void EndModalDialog();
// One pass of the modal loop (keys, handlers, drawing), so that what a
// long step changed is on screen now; nothing before the application.
void RunOneModalPass();
// Shows CurrentFrame again with FrameFocusAction (nothing before the
// setup pages made a frame current: the page shown before the dialog
// then comes back). While a dialog runs its loop, its page is what comes
// back: a box that ended over the popup list leaves the list up.
void ShowCurrentFrame();

// The dialogs whose loops run, innermost last (RunModalPage keeps it).
inline constexpr UINT8 kModalDepthMax = 8;
void PushModalPage(UiNode* page);
void PopModalPage();

// The page a dialog covered, shown again when there is no CurrentFrame
// (the boot menu over the blank page, a box over the front page).
extern UiNode* DialogReturnPage;

}  // namespace gui
