// The graphical setup's permanent screens: built from their tables (data in
// resources/screens/) each time the graphical setup starts, attached to the
// screen and bound, and released when it ends.
//
// Each screen's root lives in its global while the GUI runs (null
// otherwise); the dialogs' pages are the dialogs' (dialog_pages.h). The blank page is a black full-screen page of its
// own, shown behind the boot menu and while setup starts.
#pragma once

#include "gui/setup/dialogs/dialog_pages.h"
#include "gui/setup/tables/ui_node.h"
#include "uefi/types.h"

namespace gui {

extern UiNode* FrontPageRoot;
extern UiNode* BootPriorityRoot;
extern UiNode* BootNowRoot;
extern UiNode* BlankPageNode;

// Command codes the permanent screens give their nodes.
inline constexpr UINT32 kCommandFrontRoot = 0x10037;
inline constexpr UINT32 kCommandFrontButtons = 0x10031;
inline constexpr UINT32 kCommandBootPriorityRoot = 0x10050;
inline constexpr UINT32 kCommandBootOverrideRoot = 0x10071;
inline constexpr UINT32 kCommandBlankPage = 0x1001;

// Builds, attaches and binds (mode 1) the permanent screens in their order
// (front page, message box, boot priority, boot-now list, popup list,
// progress page), then the blank page. (The password dialog's page is
// built for each password row: gui/setup/dialogs/password_dialog.h.) A screen that
// cannot be built stays null; the others are still built.
void BuildPermanentScreens();
// Releases every screen (views, controls and nodes) and nulls the roots.
void ReleasePermanentScreens();

}  // namespace gui
