// The graphical setup's permanent screens: built from their tables (data in
// resources/screens/) each time the graphical setup starts, attached to the
// screen and bound, and released when it ends.
//
// Each screen's root lives in its global while the GUI runs (null
// otherwise). The blank page is a black full-screen page of its own,
// shown behind the boot menu and while setup starts.
#pragma once

#include "gui/setup/tables/ui_node.h"
#include "uefi/types.h"

namespace gui {

extern UiNode* FrontPageRoot;
extern UiNode* MessageBoxRoot;
extern UiNode* BootPriorityRoot;
extern UiNode* BootNowRoot;
extern UiNode* PopupListRoot;
extern UiNode* ProgressPageRoot;
extern UiNode* BlankPageNode;

// Command codes the permanent screens give their nodes.
inline constexpr UINT32 kCommandText = 0x10030;       // text from a string id
inline constexpr UINT32 kCommandPopupList = 0x1001E;  // the choice list
inline constexpr UINT32 kCommandPopupRoot = 0x10160;
inline constexpr UINT32 kCommandMessageRoot = 0x10100;
inline constexpr UINT32 kCommandPasswordRoot = 0x10140;
inline constexpr UINT32 kCommandProgressRoot = 0x10120;
inline constexpr UINT32 kCommandProgressBar = 0x10121;
inline constexpr UINT32 kCommandFrontRoot = 0x10037;
inline constexpr UINT32 kCommandFrontButtons = 0x10031;
inline constexpr UINT32 kCommandBootPriorityRoot = 0x10050;
inline constexpr UINT32 kCommandBootOverrideRoot = 0x10071;
inline constexpr UINT32 kCommandBlankPage = 0x1001;

// Builds, attaches and binds (mode 1) the six permanent screens in their
// order (front page, message box, boot priority, boot-now list, popup
// list, progress page), then the blank page. (The password dialog is built
// for each password row: gui/setup/dialogs/password_dialog.h.) A screen that
// cannot be built stays null; the others are still built.
void BuildPermanentScreens();
// Rebuilds the popup list (every menu gets a fresh one), attached and
// bound; false when it cannot be built.
bool RebuildPopupList();
// Releases every screen (views, controls and nodes) and nulls the roots.
void ReleasePermanentScreens();

// Sets a node's text to a string id of the program's own package and
// raises its pending work to a text refresh.
void SetNodeStringId(UiNode* node, UINT16 stringId);

}  // namespace gui
