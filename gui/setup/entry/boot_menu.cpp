// The graphical boot menu: F8 at POST under the graphical setup.
#include "engine/boot/boot_menu.h"
#include "base/pool.h"
#include "engine/boot/boot_options.h"
#include "engine/core/boot_requests.h"
#include "engine/core/consoles.h"
#include "engine/core/hooks.h"
#include "engine/core/languages.h"
#include "engine/core/strings.h"
#include "gui/framework/runtime/application.h"
#include "gui/framework/views/screen_surface.h"
#include "gui/setup/dialogs/popup_list.h"
#include "gui/setup/entry/gui_entry.h"
#include "gui/setup/entry/screens.h"
#include "gui/setup/tree/ui_tree.h"
#include "resources/strings/string_ids.h"
#include "uefi/fwsetup/boot_ui.h"

namespace gui {

namespace {

// Null when the application, its pointer source or the device is absent; callers must test it.
GuiPointerProtocol* PointerOfApplication() {
  CApplication* app = ApplicationIfMade();
  return app && app->pointerSource ? app->pointerSource->device : nullptr;
}

}  // namespace

EFI_STATUS ShowBootMenuItems() {
  UINTN n = engine::gBootNowItemCount;
  // One entry more than the boot list, for Enter Setup. Unavailable items keep their place, so a
  // selection is directly a boot list index: with n = 3, selection 1 is boot item 1 and 3 is
  // setup.
  auto* items = static_cast<BootUiMenuItem*>(fw::PoolAllocZero((n + 1) * sizeof(BootUiMenuItem)));
  if (!items) return EFI_OUT_OF_RESOURCES;
  for (UINTN i = 0; i < n; ++i) {
    CHAR16* text = engine::GetBootMenuItemText(i, FALSE);
    if (engine::IsBootMenuItemDisabled(i, FALSE, FALSE) || !text || !text[0]) {
      items[i].TextStringId = 1;  // not available
    } else {
      items[i].TextStringId = engine::AddStringAllLanguages(engine::OwnStrings(), text);
      // An item whose string got no id is hidden like an unavailable one.
      if (!items[i].TextStringId) items[i].TextStringId = 1;
    }
    fw::PoolFree(text);
  }
  items[n].TextStringId = fw::str::kStrEnterSetup;
  engine::gBootMenuChoice = 0;
  ShowPage(BlankPageNode, nullptr);
  UINTN selection = 0;
  EFI_STATUS status =
      GuiShowPostMenu(nullptr, fw::str::kStrSelectBootDevice, fw::str::kStrBootMenuHelp, items, n + 1, &selection);
  fw::PoolFree(items);
  // Only Escape runs this hook; Cancel returns EFI_UNSUPPORTED and changes nothing here.
  if (status == EFI_ABORTED) {
    engine::RunHook(engine::HookId::BootDefaultOrderHook);
  } else if (!EFI_ERROR(status)) {
    if (selection == n)
      engine::gEnterSetupRequest = 1;
    else
      engine::gBootMenuChoice = UINT16(selection);
  }
  return status;
}

void RunBootMenuFromGui() {
  CScreenSurface* surface = GetScreenSurface();
  EFI_GRAPHICS_OUTPUT_PROTOCOL* gop = engine::gEngineGraphicsOutput;
  // Remembers the resolution, as the boot may change the mode; 0 means unknown and skips the mode
  // change below.
  UINTN width = gop && gop->Mode && gop->Mode->Info ? gop->Mode->Info->HorizontalResolution : 0;
  UINTN height = gop && gop->Mode && gop->Mode->Info ? gop->Mode->Info->VerticalResolution : 0;
  surface->SaveScreen();
  // Must precede ShowBootMenuItems, which takes its item count from this list.
  engine::BuildBootNowList();
  ShowBootMenuItems();
  // The boot takes the machine with the engine's own members and without
  // the GUI's pointer.
  GuiPointerProtocol* pointer = PointerOfApplication();
  // The same device pointer is used to stop the pointer and to start it again after the hook.
  if (pointer) {
    if (pointer->Disable) pointer->Disable(pointer);
    if (pointer->Stop) pointer->Stop(pointer);
  }
  RestoreBootUiMembers();
  engine::RunHook(engine::HookId::BootMenuBootHook);
  // Reached only if the boot returns; the GUI's members then serve the boot UI again.
  ReplaceBootUiMembers();
  if (pointer) {
    if (pointer->SetMode) pointer->SetMode(pointer, GUI_POINTER_MODE_NORMAL);
    if (pointer->Enable) pointer->Enable(pointer);
  }
  // The mode goes back first, so that the saved screen is drawn at the resolution it was taken in.
  if (width && height) engine::SetNearestGopMode(&width, &height);
  surface->RestoreScreen();
}

}  // namespace gui
