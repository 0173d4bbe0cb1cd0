#include "engine/boot/boot_flow.h"
#include "gui/setup/dialogs/exit_commands.h"
#include "gui/setup/dialogs/text_input.h"
#include "gui/setup/entry/boot_menu_popup.h"
#include "gui/setup/entry/gui_entry.h"
#include "gui/setup/events/node_events.h"
#include "gui/setup/profiles/user_profiles.h"
#include "gui/setup/service/setup_service.h"

namespace gui {

namespace {

// The front end's part of the setup service: the text input, the user
// profiles' page and the defaults.
const SetupServiceFrontEnd kServiceFrontEnd = {&ShowTextInputPage, &LaunchUserProfile, &LoadOptimizedDefaultsNow};

EFI_STATUS Session(EFI_HANDLE image, EFI_SYSTEM_TABLE* systemTable) {
  AttachNodeEvents(&OnBootMenuPopupKey);
  EFI_STATUS status = RunGuiSession(image, systemTable);
  DetachNodeEvents();
  return status;
}

}  // namespace

EFI_STATUS AttachGraphicalSetup() {
  engine::BootFlowServices services = engine::GetBootFlowServices();
  // A session attached before the driver's entry (a platform's own) stays.
  if (!services.RunGuiSession) services.RunGuiSession = &Session;
  engine::AttachBootFlowServices(services);
  SetSetupServiceFrontEnd(&kServiceFrontEnd);
  return AttachSetupServiceHookMembers();
}

}  // namespace gui
