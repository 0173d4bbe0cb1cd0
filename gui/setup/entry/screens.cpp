/*
 * Builds the long-lived page trees into global roots, publishes three of them through PageHooks,
 * and tears both down again. A root that comes back null does not stop the build, so the pages
 * after it are still tried. Release also discards the boot order and front page edits still
 * pending.
 */
#include "gui/setup/entry/screens.h"

#include "base/guid.h"
#include "base/pool.h"
#include "gui/framework/runtime/application.h"
#include "gui/framework/widgets/value_kinds.h"
#include "gui/setup/capture/screen_capture.h"
#include "gui/setup/dialogs/exit_commands.h"
#include "gui/setup/entry/boot_menu_popup.h"
#include "gui/setup/entry/front_page.h"
#include "gui/setup/entry/gui_entry.h"
#include "gui/setup/events/node_events.h"
#include "gui/setup/tree/ui_tree.h"
#include "screens/blank_page.h"

namespace gui {

UiNode* FrontPageRoot;
UiNode* BootPriorityRoot;
UiNode* BootNowRoot;
UiNode* BlankPageNode;

namespace {

// The pages the dialogs' commands lead to.
UiNode* FrontPageOfHooks() { return FrontPageRoot; }
UiNode* BootPriorityOfHooks() { return BootPriorityRoot; }
UiNode* BootOverrideOfHooks() { return BootNowRoot; }

}  // namespace

void BuildPermanentScreens() {
  AddFrontPageProviders();
  FrontPageRoot = BuildScreenTree(BuildFrontPage());
  BuildMessageBoxPage();
  BootPriorityRoot = BuildScreenTree(BuildBootPriorityPage());
  BootNowRoot = BuildScreenTree(BuildBootOverridePage());
  BuildPopupListPage();
  BuildProgressPage();
  // The blank page: a fresh action record (GUI item, command 0), no
  // control and no property list, then its own table applied.
  BlankPageNode = BuildNodeTree(screens::kBlankPageScreen, nullptr);
  // The hooks hold functions rather than roots, so each call reads the global as it stands then:
  // null for a page that could not be built.
  PageHooks.FrontPage = &FrontPageOfHooks;
  PageHooks.BootPriorityPage = &BootPriorityOfHooks;
  PageHooks.BootOverridePage = &BootOverrideOfHooks;
  if (BlankPageNode && BlankPageNode->Action) {
    BlankPageNode->Action->Kind = kCommandBlankPage;
    BlankPageNode->Action->Command = 0;
  }
}

void ReleasePermanentScreens() {
  ReleaseBootMenuPopup();
  ReleaseScreenCapture();
  ReleaseScreenTree(&FrontPageRoot);
  ReleaseScreenTree(&BootPriorityRoot);
  ReleaseScreenTree(&BootNowRoot);
  ReleaseDialogPages();
  ReleaseScreenTree(&BlankPageNode);
  PageHooks.FrontPage = nullptr;
  PageHooks.BootPriorityPage = nullptr;
  PageHooks.BootOverridePage = nullptr;
  // BuildPermanentScreens does not set these two; clearing them here keeps callbacks of the
  // finished run out of the next one.
  PageHooks.SaveFrontPageOrder = nullptr;
  PageHooks.TakeEditedBootOrder = nullptr;
  // Pointer and size are reset along with the free, so the next run finds neither a dangling
  // buffer nor a stale length.
  fw::PoolFree(EditedBootOrder);
  EditedBootOrder = nullptr;
  EditedBootOrderSize = 0;
  EditedFrontOrderCount = 0;
}

}  // namespace gui
