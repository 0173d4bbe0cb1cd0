#include "gui/setup/flash/update_method.h"

#include "gui/framework/runtime/application.h"
#include "gui/framework/widgets/control_base.h"
#include "gui/setup/dialogs/dialog_pages.h"
#include "gui/setup/dialogs/modal.h"
#include "gui/setup/events/node_events.h"
#include "gui/setup/flash/flash_utility.h"
#include "gui/setup/online/online_update.h"
#include "gui/setup/tables/node_factory.h"
#include "gui/setup/tree/page_state.h"
#include "gui/setup/tree/ui_tree.h"
#include "screens/update_method.h"
#include "uefi/pi/hob.h"

namespace gui {

UINT8 UpdateMethodChoice;
UiNode* UpdateMethodRoot;

namespace {

constexpr UINT32 kStorageButton = 700460;
constexpr UINT32 kInternetButton = 700462;

UINT32 CommandOfNode(UINT32) { return kCommandText; }

void ShowWithFocus(UINT32 id) {
  if (!UpdateMethodRoot) return;
  UiNode* focus = FindNodeById(UpdateMethodRoot, id);
  ShowPage(UpdateMethodRoot, focus ? focus->Action : nullptr);
}

// The storage way: the utility's own page.
void GoOnWithStorage() {
  UpdateMethodChoice = kUpdateMethodNone;
  ShowFlashUtilityPage();
}

// The internet way: the network stack's question first (its Yes resets
// the board); declined, the question of the method comes back.
void GoOnWithInternet() {
  if (!OfferOnlineUpdate()) {
    UpdateMethodChoice = kUpdateMethodNone;
    ShowWithFocus(kInternetButton);
    return;
  }
  UpdateMethodChoice = kUpdateMethodNone;
  // The online page dims what lies under it: the utility's page, not this
  // question's dimmed screen.
  ShowCurrentFrame();
  OpenOnlineUpdate();
}

void GoOn(UINT8 method) {
  if (method == kUpdateMethodStorage) GoOnWithStorage();
  if (method == kUpdateMethodInternet) GoOnWithInternet();
}

void Press(UINT8 method) {
  const ActivatedEvent& e = CurrentActivation();
  if (e.event == kEventDismiss) return GoOnWithStorage();
  if (e.event != kEventActivate) return;
  if (UpdateMethodChoice == method)
    GoOn(method);
  else
    UpdateMethodChoice = method;
}

}  // namespace

bool AsksUpdateMethod(UINT8 onlineUpdateEnabled, UINT32 bootMode) {
  return onlineUpdateEnabled == 1 && bootMode != BOOT_ON_FLASH_UPDATE && bootMode != BOOT_IN_RECOVERY_MODE;
}

bool ShowUpdateMethodPage() {
  // A page is released only here and when the utility goes: a button's
  // handler runs inside its control.
  ReleaseUpdateMethodPage();
  UpdateMethodRoot = BuildNodeTree(screens::kUpdateMethodScreen, &CommandOfNode);
  if (!UpdateMethodRoot) return false;
  UpdateMethodRoot->HasHandler = 1;
  BuildScreenTree(UpdateMethodRoot);
  UpdateMethodChoice = kUpdateMethodNone;
  ShowWithFocus(kStorageButton);
  return true;
}

void ReleaseUpdateMethodPage() {
  if (!UpdateMethodRoot) return;
  if (CurrentFrame == UpdateMethodRoot) CurrentFrame = nullptr;
  ForgetShownPage(UpdateMethodRoot);
  ReleaseScreenTree(&UpdateMethodRoot);
}

namespace screens {

void OnUpdateMethodKey() {
  CApplication* app = GetApplication();
  if (app && app->lastKey.ScanCode == SCAN_ESC) GoOnWithStorage();
}

void ChooseStorageMethod() { Press(kUpdateMethodStorage); }
void ChooseInternetMethod() { Press(kUpdateMethodInternet); }

void UpdateMethodNext() {
  if (CurrentActivation().event == kEventDismiss) return GoOnWithStorage();
  if (CurrentActivation().event != kEventActivate) return;
  GoOn(UpdateMethodChoice);
}

}  // namespace screens

}  // namespace gui
