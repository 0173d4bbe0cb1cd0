// The dialogs' pages: built from their screen tables (resources/screens/)
// while the GUI runs. The message box and progress pages are built once
// at GUI start; the popup list is rebuilt for every menu and the text
// input for every input. Each root lives in its global while it exists
// (null otherwise).
#pragma once

#include "gui/setup/tables/ui_node.h"
#include "uefi/types.h"

namespace gui {

extern UiNode* MessageBoxRoot;
extern UiNode* PopupListRoot;
extern UiNode* ProgressPageRoot;
extern UiNode* TextInputRoot;

// Command codes the dialog pages give their nodes.
inline constexpr UINT32 kCommandText = 0x10030;       // text from a string id
inline constexpr UINT32 kCommandPopupList = 0x1001E;  // the choice list
inline constexpr UINT32 kCommandPopupRoot = 0x10160;
inline constexpr UINT32 kCommandMessageRoot = 0x10100;
inline constexpr UINT32 kCommandProgressRoot = 0x10120;
inline constexpr UINT32 kCommandProgressBar = 0x10121;
inline constexpr UINT32 kCommandTextInputText = 0x10013;
inline constexpr UINT32 kCommandTextInputEdit = 0x1001F;
inline constexpr UINT32 kCommandTextInputButton = 0x10015;

// Each builds its page (attached to the screen and bound), releasing the
// one before; false when it cannot be built (the root stays null).
bool BuildMessageBoxPage();
bool BuildPopupListPage();
bool BuildProgressPage();
bool BuildTextInputPage();
// Releases every dialog page and the dialogs' texts and state.
void ReleaseDialogPages();

// Sets a node's string id (the program's own package) and raises its
// pending work to a text refresh.
void SetNodeStringId(UiNode* node, UINT16 stringId);

}  // namespace gui
