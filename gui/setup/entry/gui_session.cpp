// The run of the graphical setup, from the mode choice to the reset.
#include "base/guid.h"
#include "base/memory.h"
#include "base/pool.h"
#include "base/services.h"
#include "engine/core/firmware_files.h"
#include "engine/core/hooks.h"
#include "engine/core/util_services.h"
#include "engine/entry/entry.h"
#include "engine/setup/save.h"
#include "gfx/font/glyph_cache.h"
#include "gfx/stream/stream.h"
#include "gui/framework/font/system_fonts.h"
#include "gui/framework/runtime/application.h"
#include "gui/framework/runtime/gui_pointer_source.h"
#include "gui/framework/text/gui_fonts.h"
#include "gui/framework/views/screen_surface.h"
#include "gui/setup/dialogs/dialog_pages.h"
#include "gui/setup/dialogs/password_dialog.h"
#include "gui/setup/entry/gui_entry.h"
#include "gui/setup/entry/screens.h"
#include "gui/setup/osk/on_screen_keyboard.h"
#include "gui/setup/tables/screen_scale.h"
#include "platform/hw.h"
#include "uefi/board/image_provider.h"
#include "uefi/fwsetup/firmware_files.h"
#include "uefi/system_table.h"

namespace gui {

GuiPointerProtocol* PointerDevice;
UINT8 GuiSetupStarted;

namespace {

// The pointer source the application polls while the GUI runs.
GuiPointerSource* gPointerSource;

// Bit 3 of the reset-control port: the chipset resets through the port.
constexpr uint8_t kResetControlFullReset = 0x08;
constexpr uint8_t kResetControlColdReset = 0x0E;

const EFI_GUID* const kGuiFontFiles[kGuiFontSlots] = {&kGuiFontFile, &kGuiBoldFontFile, &kGuiCjkFontFile};

// A zero-filled buffer of the current mode's size blitted to the screen
// (not cleared when the buffer cannot be had).
void ClearScreenBlack(EFI_GRAPHICS_OUTPUT_PROTOCOL* gop) {
  if (!gop || !gop->Mode || !gop->Mode->Info || !gop->Blt) return;
  UINTN w = gop->Mode->Info->HorizontalResolution, h = gop->Mode->Info->VerticalResolution;
  if (!w || !h) return;
  auto* black = static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL*>(fw::PoolAllocZero(w * h * sizeof(UINT32)));
  if (!black) return;
  gop->Blt(gop, black, EfiBltBufferToVideo, 0, 0, 0, 0, w, h, 0);
  fw::PoolFree(black);
}

// Resets the system after a run that changed values: through the
// reset-control port when the chipset resets that way, else the runtime
// service's cold reset.
void ResetAfterSetup() {
  if (hw::In8(hw::kResetControlPort) & kResetControlFullReset)
    hw::Out8(hw::kResetControlPort, kResetControlColdReset);
  else if (fw::gRuntimeServices)
    fw::gRuntimeServices->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
}

// The pages that hide a shown on-screen keyboard while they show.
bool IsKeyboardFreePage(const UiNode* page) {
  return page &&
         (page == MessageBoxRoot || page == PasswordDialogRoot || page == PopupListRoot || page == FrontPageRoot);
}

}  // namespace

BOOLEAN SelectGopMode1024(EFI_GRAPHICS_OUTPUT_PROTOCOL* gop) {
  if (!gop || !gop->QueryMode || !gop->SetMode) return FALSE;
  for (UINT32 mode = 0;; ++mode) {
    UINTN size = 0;
    EFI_GRAPHICS_OUTPUT_MODE_INFORMATION* info = nullptr;
    if (EFI_ERROR(gop->QueryMode(gop, mode, &size, &info)) || !info) return FALSE;
    bool wide = info->HorizontalResolution == 1024;
    fw::gBootServices->FreePool(info);
    if (wide) return !EFI_ERROR(gop->SetMode(gop, mode));
  }
}

void LoadGuiFonts() {
  int used = 0;
  for (const EFI_GUID* file : kGuiFontFiles) {
    if (used == kGuiFontSlots) break;
    VOID* data = nullptr;
    UINTN size = 0;
    if (EFI_ERROR(engine::ReadFirmwarePicture(file, &data, &size)) || !data) continue;
    // The stream owns the file's bytes: the kit's font registry keeps the
    // typeface (and so its stream) after the table lets go of them.
    gfx::MemoryStream* stream = gfx::MemoryStream::Adopt(data, size);
    if (!stream) {
      fw::PoolFree(data);
      continue;
    }
    gfx::Typeface* face = CreateTypefaceFromStream(stream);
    if (!face) {
      stream->Release();
      continue;
    }
    GuiFontEntry& e = GuiFontTable[used++];
    e.guid = *file;
    e.data = data;
    e.typeface = face;
    e.stream = stream;
  }
}

void FreeGuiFonts() {
  for (GuiFontEntry& e : GuiFontTable) {
    if (e.typeface) e.typeface->Release();
    if (e.stream) static_cast<gfx::Stream*>(e.stream)->Release();
    fw::MemZero(&e, sizeof e);
  }
}

void TearDownGui() {
  if (PointerDevice && PointerDevice->Stop) PointerDevice->Stop(PointerDevice);
  DetachOnScreenKeyboard();
  ReleaseOnScreenKeyboard();
  FreeGuiFonts();
}

EFI_STATUS RunGuiSession(EFI_HANDLE, EFI_SYSTEM_TABLE*) {
  EFI_GRAPHICS_OUTPUT_PROTOCOL* gop = nullptr;
  if (EFI_ERROR(engine::LocateProtocolAs(kEfiGraphicsOutputProtocolGuid, &gop)) || !gop) return EFI_NOT_FOUND;
  // Without the pointer device the graphical setup does not run, and the
  // display keeps its mode: nothing of the run happens.
  GuiPointerProtocol* pointer = nullptr;
  if (EFI_ERROR(engine::LocateProtocolAs(kGuiPointerProtocolGuid, &pointer)) || !pointer) {
    PointerDevice = nullptr;
    return EFI_NOT_FOUND;
  }

  SelectGopMode1024(gop);
  SetLayoutScreen(gop->Mode->Info->HorizontalResolution, gop->Mode->Info->VerticalResolution);
  GetScreenSurface()->SetGraphicsOutput(gop);

  PointerDevice = pointer;
  if (pointer->SetBounds) pointer->SetBounds(pointer, 0, 0, INT32(ScreenWidth), INT32(ScreenHeight));
  if (pointer->SetMode) pointer->SetMode(pointer, GUI_POINTER_MODE_NORMAL);
  if (pointer->SetCursorVisibility) pointer->SetCursorVisibility(pointer, GUI_POINTER_CURSOR_SHOWN);
  CApplication* app = GetApplication();
  gPointerSource = new (fw::kPool) GuiPointerSource(pointer);
  if (app) app->pointerSource = gPointerSource;
  AttachOnScreenKeyboard(&IsKeyboardFreePage);

  ImageProviderProtocol* images = nullptr;
  engine::LocateProtocolAs(kImageProviderProtocolGuid, &images);
  if (images && images->OpenImageSet) images->OpenImageSet(&kGuiImageResourceGuid);
  EFI_STATUS status = RunGuiMain();
  if (images && images->CloseImageSet) images->CloseImageSet(&kGuiImageResourceGuid);

  ClearScreenBlack(gop);
  TearDownGui();
  gfx::PurgeGlyphCache();
  if (app) app->pointerSource = nullptr;
  fw::Delete(gPointerSource);
  gPointerSource = nullptr;
  PointerDevice = nullptr;

  if (GuiSetupStarted) {
    engine::ExitSetupEngine(EFI_SUCCESS);
    GuiSetupStarted = 0;
  }
  if (engine::gValuesChanged) {
    engine::RunHook(engine::HookId::BeforeSetupResetHook);
    ResetAfterSetup();
  }
  return status;
}

}  // namespace gui
