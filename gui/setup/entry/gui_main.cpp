// Building the GUI and running it, in a fixed order: the screen, the
// permanent screens, the fonts, the graphical boot-UI members, the boot
// menu when it was asked for, the setup pages (or the flash utility), the
// main loop; then everything undone.
#include "base/guid.h"
#include "base/pool.h"
#include "base/services.h"
#include "engine/boot/boot_options.h"
#include "engine/core/boot_requests.h"
#include "engine/core/engine_state.h"
#include "engine/core/util_services.h"
#include "engine/forms/hii_routines.h"
#include "gui/framework/runtime/application.h"
#include "gui/framework/screen/screen_root.h"
#include "gui/framework/text/tooltip.h"
#include "gui/setup/dialogs/exit_commands.h"
#include "gui/setup/dialogs/message_box.h"
#include "gui/setup/dialogs/popup_list.h"
#include "gui/setup/dialogs/progress_box.h"
#include "gui/setup/entry/gui_entry.h"
#include "gui/setup/entry/screens.h"
#include "gui/setup/fan/fan_page.h"
#include "gui/setup/flash/flash_utility.h"
#include "gui/setup/online/online_update.h"
#include "gui/setup/pages/setup_pages.h"
#include "gui/setup/profiles/user_profiles.h"
#include "gui/setup/service/setup_service.h"
#include "gui/setup/tables/screen_scale.h"
#include "gui/setup/tree/ui_tree.h"
#include "uefi/fwsetup/boot_ui.h"
#include "uefi/fwsetup/variables.h"
#include "uefi/pi/hob.h"
#include "uefi/system_table.h"

namespace gui {

namespace {

// The engine's five members while the graphical ones stand in for them.
struct SavedMembers {
  BootUiProtocol* ui;
  BootUiShowMessageBox showMessageBox;
  BootUiInitProgressBar initProgressBar;
  BootUiAdvanceProgressBar advanceProgressBar;
  BootUiShowPostMenu showPostMenu;
  BootUiShowProgressBox showProgressBox;
};
SavedMembers gSaved;

EFI_STATUS EFIAPI NoInitProgressBar(UINTN, UINTN, UINTN, UINTN, UINTN) { return EFI_SUCCESS; }
EFI_STATUS EFIAPI NoAdvanceProgressBar() { return EFI_SUCCESS; }

CElement* MakeTooltip(CView* topView) { return new CTooltip(topView); }

// Paces the GUI's polling loop: each millisecond the loop rests for one,
// so the devices are polled about a thousand times a second instead of as
// fast as the processor spins (input waits at most a millisecond longer).
class LoopPacer : public TickTarget {
 public:
  void Tick() override {
    if (fw::gBootServices) fw::gBootServices->Stall(kRestMicroseconds);
  }
  static constexpr UINTN kRestMicroseconds = 1000;
};

// The main loop's page-show request.
void ShowRequestedPage(void* page, void* focus) {
  ShowPage(static_cast<UiNode*>(page), static_cast<ActionRecord*>(focus));
}

// The boot mode the platform handed over (0 without the hand-off block).
UINT32 HandOffBootMode() {
  auto* hob = static_cast<const EFI_HOB_HANDOFF_INFO_TABLE*>(engine::GetSystemConfigurationTable(kEfiHobListGuid));
  if (!hob || hob->Header.HobType != EFI_HOB_TYPE_HANDOFF || hob->Header.HobLength < sizeof(EFI_HOB_HANDOFF_INFO_TABLE))
    return 0;
  return hob->BootMode;
}

// "EnterKyUpdate" as one byte: 0 when absent or larger than a byte.
UINT8 EnterKyUpdate() {
  UINT8 value = 0;
  UINTN size = sizeof value;
  if (!fw::gRuntimeServices ||
      EFI_ERROR(fw::gRuntimeServices->GetVariable(const_cast<CHAR16*>(u"EnterKyUpdate"),
                                                  fw::GuidPtr(kEnterKyUpdateGuid), nullptr, &size, &value)))
    return 0;
  return value;
}

}  // namespace

bool ReplaceBootUiMembers() {
  BootUiProtocol* ui = nullptr;
  if (EFI_ERROR(engine::LocateProtocolAs(kBootUiProtocolGuid, &ui)) || !ui) return false;
  if (gSaved.ui) return true;  // already the graphical ones
  gSaved = {ui, ui->ShowMessageBox, ui->InitProgressBar, ui->AdvanceProgressBar, ui->ShowPostMenu, ui->ShowProgressBox};
  ui->ShowPostMenu = &GuiShowPostMenu;
  ui->ShowMessageBox = &GuiShowMessageBox;
  ui->InitProgressBar = &NoInitProgressBar;
  ui->AdvanceProgressBar = &NoAdvanceProgressBar;
  ui->ShowProgressBox = &GuiShowProgressBox;
  return true;
}

void RestoreBootUiMembers() {
  BootUiProtocol* ui = gSaved.ui;
  if (!ui) return;
  ui->ShowMessageBox = gSaved.showMessageBox;
  ui->InitProgressBar = gSaved.initProgressBar;
  ui->AdvanceProgressBar = gSaved.advanceProgressBar;
  ui->ShowPostMenu = gSaved.showPostMenu;
  ui->ShowProgressBox = gSaved.showProgressBox;
  gSaved = {};
}

EFI_STATUS RunGuiMain() {
  CApplication* app = GetApplication();
  if (!app || !BuildScreen(ScreenWidth, ScreenHeight, &MakeTooltip)) return EFI_OUT_OF_RESOURCES;
  app->quit = 0;
  app->pageShow = {0, nullptr, nullptr, &ShowRequestedPage};
  LoopPacer* pacer = new (fw::kPool) LoopPacer();
  if (pacer && app->AddPeriodicCallback(pacer, 1) == kNoSlot) {
    fw::Delete(pacer);
    pacer = nullptr;
  }
  BuildPermanentScreens();
  LoadGuiFonts();
  bool replaced = ReplaceBootUiMembers();

  EFI_STATUS status = EFI_SUCCESS;
  if (engine::gEngineState == engine::kEngineBootMenuRequest) {
    engine::gEnterSetupRequest = 0;
    RunBootMenuFromGui();
    // A boot menu that returns leads into setup.
    engine::gEnterSetupRequest = 1;
  }
  engine::gEngineState = engine::kEngineGraphicalSetup;
  UINT32 mode = HandOffBootMode();
  PageHooks.OpenFlashUtility = &OpenFlashUtility;
  bool flashMode = mode == BOOT_ON_FLASH_UPDATE || mode == BOOT_IN_RECOVERY_MODE;
  // The utility clears "EnterKyUpdate" when it opens: in the flash modes a
  // request for it is the opening already made.
  if (flashMode) {
    if (EFI_ERROR(OpenFlashUtility()) && !FlashUtilityRoot) status = EnterSetupPages();
  } else {
    status = EnterSetupPages();
  }
  if (EnterKyUpdate() == 1 && !EFI_ERROR(status)) OpenFlashUtility();
  // A failed setup entry (the password check) leaves at once: nothing of
  // the pages runs.
  if (!EFI_ERROR(status)) app->RunMainLoop();
  app->quit = 0;

  if (replaced) RestoreBootUiMembers();
  UninstallSetupServiceProtocol();
  PageHooks.OpenFlashUtility = nullptr;
  ReleaseOnlineUpdate();  // its page lies over the flash utility's
  ReleaseFlashUtility();
  ReleaseUserProfile();
  ReleaseSetupPages();
  ReleaseFanPage();
  ForgetShownPages();
  ReleasePermanentScreens();
  app->pageShow = {};
  if (pacer) {
    app->RemovePeriodicCallback(pacer);
    fw::Delete(pacer);
  }
  ReleaseScreen();
  return status;
}

}  // namespace gui
