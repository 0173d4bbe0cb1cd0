// The setup-entry checks and the setup pages' start.
#include "base/services.h"
#include "engine/boot/boot_flow.h"
#include "engine/boot/boot_launch.h"
#include "engine/core/boot_requests.h"
#include "engine/core/engine_state.h"
#include "engine/core/hooks.h"
#include "engine/core/util_services.h"
#include "engine/core/variable_cache.h"
#include "engine/forms/build_tables.h"
#include "engine/forms/callbacks.h"
#include "engine/forms/driver_health.h"
#include "engine/setup/defaults.h"
#include "gui/framework/views/screen_surface.h"
#include "gui/setup/entry/gui_entry.h"
#include "gui/setup/entry/screens.h"
#include "gui/setup/pages/setup_pages.h"
#include "gui/setup/tree/ui_tree.h"
#include "uefi/board/console_control.h"
#include "uefi/fwsetup/signals.h"

namespace gui {

namespace {

constexpr EFI_STATUS_CODE_VALUE kSetupEnteredCode = 0x03050007;

// Whether the checks gave access: a level was granted, or no password is
// installed (nothing to ask). A hook member that neither grants a level
// nor stops the machine does not let setup open over a password.
bool EntryAllowed() {
  const engine::BootFlowServices& s = engine::GetBootFlowServices();
  UINT32 level = s.PasswordAccessLevel ? s.PasswordAccessLevel() : 0;
  bool installed = (s.UserPasswordInstalled && s.UserPasswordInstalled()) ||
                   (s.AdminPasswordInstalled && s.AdminPasswordInstalled());
  return level != 0 || !installed;
}

}  // namespace

EFI_STATUS RunSetupEntrySequence() {
  if (engine::gSetupEntryChecksRan) return EFI_SUCCESS;
  engine::SignalProtocolEvent(&kSetupEntryGuid);
  // A password to ask for: its prompt is text, and the screen may still
  // show the quiet-boot logo in graphics mode, which keeps text off the
  // screen. The GUI draws on graphics mode again afterwards.
  bool prompted = !EntryAllowed() && engine::LeaveGraphicsMode();
  engine::RunHook(engine::HookId::EnterSetupHook);
  EFI_CONSOLE_CONTROL_PROTOCOL* control = nullptr;
  if (prompted && !EFI_ERROR(engine::LocateProtocolAs(kEfiConsoleControlProtocolGuid, &control)))
    control->SetMode(control, EfiConsoleControlScreenGraphics);
  // Done only once the checks passed: a refused entry asks again next time.
  if (!EntryAllowed()) return EFI_ACCESS_DENIED;
  engine::gSetupEntryChecksRan = 1;
  if (engine::gEngineState == engine::kEngineSetup || engine::gEngineState == engine::kEngineGraphicalSetup)
    SelectGopMode1024(GetScreenSurface()->GraphicsOutput());
  engine::SignalProtocolEvent(&kSetupEntryGuid);
  engine::EngineReportStatusCode(EFI_PROGRESS_CODE, kSetupEnteredCode);
  return EFI_SUCCESS;
}

EFI_STATUS EnterSetupPages() {
  ShowPage(BlankPageNode, nullptr);
  if (!GuiSetupStarted) {
    engine::gEnterSetupRequest = 0;
    // Nothing of the pages is built before the entry checks passed.
    EFI_STATUS status = RunSetupEntrySequence();
    if (EFI_ERROR(status)) return status;
    // A failure below would leave a black page with no way on: it is
    // shown, and the GUI ends with it (the next entry tries again).
    status = engine::BuildSetupTables();
    if (EFI_ERROR(status)) {
      ReportSetupFailure(u"The setup pages could not be built", status);
      return status;
    }
    engine::InvokeAllControlCallbacks(engine::kCallbackFormOpen);
    status = engine::LoadBuiltinDefaults();
    if (!EFI_ERROR(status)) status = engine::LoadVariableCache(&engine::gVariableCache, &engine::gStdDefaultsCache);
    if (EFI_ERROR(status)) {
      engine::FreeVariableSnapshot();
      ReportSetupFailure(u"The setup values could not be read", status);
      return status;
    }
    engine::InvokeAllControlCallbacks(engine::kCallbackRetrieve);
    engine::FreeVariableSnapshot();
    engine::RunHook(engine::HookId::SetupStartHook);
    engine::RunHook(engine::HookId::SetupStartLateHook);
    // FIXME: until the driver-health page exists, the drivers' health goes
    // out as debug records (as the engine reports it without a front end).
    engine::ReportDriverHealth();
    status = PrepareSetupPages();
    if (EFI_ERROR(status)) {
      ReportSetupFailure(u"The setup pages could not be built", status);
      return status;
    }
  }
  GuiSetupStarted = 1;
  EFI_STATUS status = ShowSetupStartPage();
  if (EFI_ERROR(status)) ReportSetupFailure(u"The start page could not be shown", status);
  return status;
}

}  // namespace gui
