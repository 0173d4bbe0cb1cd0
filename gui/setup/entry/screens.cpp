#include "gui/setup/entry/screens.h"

#include "base/guid.h"
#include "base/pool.h"
#include "engine/boot/boot_launch.h"
#include "gui/framework/runtime/application.h"
#include "gui/framework/widgets/value_kinds.h"
#include "gui/setup/dialogs/exit_commands.h"
#include "gui/setup/entry/gui_entry.h"
#include "gui/setup/tree/ui_tree.h"
#include "screens/blank_page.h"
#include "screens/boot_override.h"
#include "screens/boot_priority.h"
#include "screens/front_page.h"
#include "screens/password_dialog.h"
#include "uefi/fwsetup/firmware_files.h"

namespace gui {

UiNode* FrontPageRoot;
UiNode* BootPriorityRoot;
UiNode* PasswordDialogRoot;
UiNode* BootNowRoot;
UiNode* BlankPageNode;

namespace {

// The builders' command codes, by node id.
UINT32 FrontPageCommand(UINT32 id) {
  switch (id) {
    case 40: return kCommandFrontRoot;
    case 42: return kCommandFrontButtons;
    case 43:
    case 44: return kCommandText;
    case 45: return 0x10032;
    case 46: return 0x10033;
    case 47: return 0x10034;
    case 48: return 0x10035;
    case 49: return 0x10036;
    default: return 0;
  }
}

UINT32 BootPriorityCommand(UINT32 id) {
  switch (id) {
    case 50: return kCommandBootPriorityRoot;
    case 52: return 0x10051;
    case 53:
    case 55: return kCommandText;
    case 54: return 0x10052;
    case 56: return 0x10053;
    default: return 0;
  }
}

UINT32 PasswordCommand(UINT32 id) {
  if (id == 24) return kCommandPasswordRoot;
  if (id == 31 || id == 34 || id == 37) return 0x10141;
  return id >= 27 ? kCommandText : 0;
}

UINT32 BootNowCommand(UINT32 id) {
  switch (id) {
    case 57: return kCommandBootOverrideRoot;
    case 59: return 0x10070;
    case 60: return kCommandText;
    case 61: return 0x10072;
    default: return 0;
  }
}

// Builds a screen's tree, attached to the screen and bound (mode 1);
// the root is marked as having a handler when `rootHandler` says so.
UiNode* BuildScreenTree(const ScreenTable& table, NodeCommandFn command, bool rootHandler = false) {
  UiNode* root = BuildNodeTree(table, command);
  if (!root) return nullptr;
  if (rootHandler) root->HasHandler = 1;
  AttachNodeWidgets(root);
  BindNodeTree(root, 1);
  return root;
}

void Release(UiNode** root) {
  ReleaseNodeTree(*root);
  *root = nullptr;
}

// The pages the dialogs' commands lead to.
UiNode* FrontPageOfHooks() { return FrontPageRoot; }
UiNode* BootPriorityOfHooks() { return BootPriorityRoot; }
UiNode* BootOverrideOfHooks() { return BootNowRoot; }

}  // namespace

void BuildPermanentScreens() {
  FrontPageRoot = BuildScreenTree(screens::kFrontPageScreen, &FrontPageCommand);
  BuildMessageBoxPage();
  BootPriorityRoot = BuildScreenTree(screens::kBootPriorityScreen, &BootPriorityCommand);
  PasswordDialogRoot = BuildScreenTree(screens::kPasswordDialogScreen, &PasswordCommand);
  BootNowRoot = BuildScreenTree(screens::kBootOverrideScreen, &BootNowCommand);
  BuildPopupListPage();
  BuildProgressPage();
  // The blank page: a fresh action record (GUI item, command 0), no
  // control and no property list, then its own table applied.
  BlankPageNode = BuildNodeTree(screens::kBlankPageScreen, nullptr);
  PageHooks.FrontPage = &FrontPageOfHooks;
  PageHooks.BootPriorityPage = &BootPriorityOfHooks;
  PageHooks.BootOverridePage = &BootOverrideOfHooks;
  if (BlankPageNode && BlankPageNode->Action) {
    BlankPageNode->Action->Kind = kCommandBlankPage;
    BlankPageNode->Action->Command = 0;
  }
}

void ReleasePermanentScreens() {
  Release(&FrontPageRoot);
  Release(&BootPriorityRoot);
  Release(&PasswordDialogRoot);
  Release(&BootNowRoot);
  ReleaseDialogPages();
  Release(&BlankPageNode);
  PageHooks.FrontPage = nullptr;
  PageHooks.BootPriorityPage = nullptr;
  PageHooks.BootOverridePage = nullptr;
}

// ---------------------------------------------------------------------------
// The front page's buttons and the two pages it opens.

namespace screens {

void OnFrontSetupButton() { EnterSetupPages(); }

// Leaves the graphical setup: the boot goes on (with a reset when values
// changed).
void OnFrontLeaveButton() {
  if (CApplication* app = GetApplication()) app->quit = 1;
}

void OnFrontShellButton() {
  // The shell takes the screen over; the setup's screen comes back after.
  engine::LaunchFvFile(kBuiltInShellFile);
  if (CurrentPage) ShowPage(CurrentPage, nullptr);
}

// FIXME: the boot priority list and the boot-override items are made from
// BootOrder and the boot-now list with the front page's own behaviour;
// until then the two pages open empty and lead back.
void OnFrontBootPriorityButton() { ShowPage(BootPriorityRoot, nullptr); }
void OnFrontBootOverrideButton() { ShowPage(BootNowRoot, nullptr); }
void OnBootPriorityBack() { ShowPage(FrontPageRoot, nullptr); }
void OnBootOverrideBack() { ShowPage(FrontPageRoot, nullptr); }
void BootPriorityRootHandler() {}
void BootOverrideRootHandler() {}

// FIXME: the password dialog's checks come with the password rows of the
// engine pages; its buttons close it until then.
void PasswordOkHandler() { ShowPage(FrontPageRoot, nullptr); }
void PasswordCancelHandler() { ShowPage(FrontPageRoot, nullptr); }
void PasswordRootHandler() {}

}  // namespace screens
}  // namespace gui
