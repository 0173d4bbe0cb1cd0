// The dialogs' shared inner helpers (not for use outside gui/setup/dialogs).
#pragma once

#include "gui/setup/tables/ui_node.h"
#include "uefi/uefi.h"

namespace gui {

// Writes a text (null: empty) into a string of the program's own package
// in every language: *id 0 creates the string and keeps its id in *id,
// any other id is rewritten. Nothing changes when the package refuses.
void SetProgramString(UINT16* id, const CHAR16* text);

// Runs a dialog page: DialogReturnPage remembered, ModalDialogActive set,
// the page shown with `focus` (a node of it, or null) focused and
// `afterShow` run (what the page's own refresh must not overwrite), the pointer press dropped, the modal loop run (one
// pass when the application asks for single passes), ModalDialogActive back to what it was (a dialog inside another
// leaves the outer one running). Nothing without the application or the page.
void RunModalPage(UiNode* page, UiNode* focus, void (*afterShow)() = nullptr);

// The popup list's kept engine binding: applied to the list node of a
// freshly built page, and dropped (the node's own parameter back) before
// the page goes and after the popup it was kept for.
void ApplyPopupListBinding();
void DropPopupListBinding();

// Frees the dialogs' texts and kept state (the GUI ends).
void FreeDialogState();
void FreePopupListState();
void FreeProgressState();

}  // namespace gui
