/*
 * Builds and releases the message box, popup list, progress and text input pages. Each builder
 * hands Build its global root, its screen table and a function that maps node ids to command
 * codes; Build frees the former tree before it makes the new one. The popup list also carries a
 * kept binding, which has to be dropped before its tree is freed and applied again once the new
 * tree stands.
 */
#include "gui/setup/dialogs/dialog_pages.h"

#include "gui/framework/widgets/value_kinds.h"
#include "gui/setup/dialogs/dialog_state.h"
#include "gui/setup/tables/node_factory.h"
#include "gui/setup/tree/ui_tree.h"
#include "screens/message_box.h"
#include "screens/popup_list.h"
#include "screens/progress_page.h"
#include "screens/text_input.h"

namespace gui {

UiNode* MessageBoxRoot;
UiNode* PopupListRoot;
UiNode* ProgressPageRoot;
UiNode* TextInputRoot;

namespace {

// The builders' command codes, by node id.
UINT32 MessageBoxNodeCommand(UINT32 id) {
  if (id == 62) return kCommandMessageRoot;
  // Ids 63 and 64 get no command; 65 and up are texts.
  return id >= 65 ? kCommandText : 0;
}

UINT32 PopupListNodeCommand(UINT32 id) {
  switch (id) {
    case 17: return kCommandPopupRoot;
    case 21: return kCommandPopupList;
    case 20:
    case 27:
    case 22:
    case 23: return kCommandText;
    default: return 0;
  }
}

UINT32 ProgressNodeCommand(UINT32 id) {
  if (id == 69) return kCommandProgressRoot;
  if (id == 75) return kCommandProgressBar;
  // Reached only after 75 was taken as the bar, so 74 is a text while 70 and 71 get 0.
  return id >= 72 ? kCommandText : 0;
}

UINT32 TextInputNodeCommand(UINT32 id) {
  switch (id) {
    case 36864: return kCommandMessageRoot;
    case 36868:
    case 36869: return kCommandTextInputText;
    case 36870: return kCommandTextInputEdit;
    case 36871:
    case 36872: return kCommandTextInputButton;
    default: return 0;
  }
}

void Release(UiNode** root) {
  ReleaseNodeTree(*root);
  *root = nullptr;
}

// Builds a page into `root` (the previous one released first), attached
// and bound; `prepare` runs on the nodes before their controls are made.
bool Build(UiNode** root, const ScreenTable& table, NodeCommandFn command, void (*prepare)(UiNode*) = nullptr) {
  // The old tree goes first, so node pointers kept from it are stale even when the new build
  // fails.
  Release(root);
  *root = BuildNodeTree(table, command);
  if (!*root) return false;
  if (prepare) prepare(*root);
  BuildScreenTree(*root);
  return true;
}

// Every node of the popup list is bound as an option list.
void PrepareOptionList(UiNode* root) {
  for (UiNode* n = root; n; n = NextNodeInTree(root, n)) n->BindingKind = kBindingOptionList;
}

}  // namespace

void SetNodeStringId(UiNode* node, UINT16 stringId) {
  if (!node || !node->Action || !node->Action->Parameter) return;
  static_cast<GuiItemParameter*>(node->Action->Parameter)->StringId = stringId;
  // The work is only raised: a node already waiting for more than a text refresh keeps that.
  if (node->PendingWork < kWorkValueText) node->PendingWork = kWorkValueText;
}

bool BuildMessageBoxPage() { return Build(&MessageBoxRoot, screens::kMessageBoxScreen, &MessageBoxNodeCommand); }

bool BuildPopupListPage() {
  // Dropped before Build frees the old list node; after a failed build nothing is applied.
  DropPopupListBinding();
  if (!Build(&PopupListRoot, screens::kPopupListScreen, &PopupListNodeCommand, &PrepareOptionList)) return false;
  ApplyPopupListBinding();
  return true;
}

bool BuildProgressPage() { return Build(&ProgressPageRoot, screens::kProgressPageScreen, &ProgressNodeCommand); }

bool BuildTextInputPage() { return Build(&TextInputRoot, screens::kTextInputScreen, &TextInputNodeCommand); }

void ReleaseDialogPages() {
  DropPopupListBinding();
  Release(&MessageBoxRoot);
  Release(&PopupListRoot);
  Release(&ProgressPageRoot);
  Release(&TextInputRoot);
  FreeDialogState();
}

}  // namespace gui
