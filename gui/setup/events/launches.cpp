/*
 * Starts images from inside setup and puts the screen back once they return. LaunchImageFromSetup
 * builds device paths, first for a firmware-volume file on the volumes found and then for each
 * listed path on the file systems, and passes them through TryPath into one Attempts record, whose
 * started flag ends the search. RunFromSetup is separate from that search: it wraps whatever
 * launch callback it is given between saving the screen and pausing the pointer, and the matching
 * restore steps. LaunchImageFromSetup does not call it, so the search alone restores nothing.
 */
#include "gui/setup/events/launches.h"

#include "base/guid.h"
#include "base/pool.h"
#include "base/services.h"
#include "engine/boot/boot_launch.h"
#include "engine/core/consoles.h"
#include "engine/core/util_devpath.h"
#include "gui/framework/runtime/application.h"
#include "gui/framework/views/screen_surface.h"
#include "gui/setup/dialogs/modal.h"
#include "gui/setup/rows/engine_rows.h"
#include "gui/setup/tree/page_state.h"
#include "gui/setup/tree/ui_tree.h"
#include "uefi/board/gui_pointer.h"
#include "uefi/pi/firmware_volume2.h"
#include "uefi/protocols/device_path.h"
#include "uefi/protocols/simple_file_system.h"

namespace gui {

namespace {

// Null before the application is made or when it has no pointer source; RunFromSetup then skips
// its pointer steps.
GuiPointerProtocol* Pointer() {
  CApplication* app = ApplicationIfMade();
  return app && app->pointerSource ? app->pointerSource->device : nullptr;
}

// The attempts so far: a start, a refusal.
struct Attempts {
  bool started = false;
  bool denied = false;
  // Flags are only ever set, so a refusal followed by a plain failure still leaves denied true.
  void Add(EFI_STATUS status) {
    LaunchVerdict v = VerdictOf(status);
    if (v == LaunchVerdict::Started) started = true;
    if (v == LaunchVerdict::Denied) denied = true;
  }
};

// Takes ownership of the path and frees it whatever the launch returned. A null path is no attempt
// and leaves both flags as they were.
void TryPath(EFI_DEVICE_PATH_PROTOCOL* path, Attempts* attempts) {
  if (!path) return;
  attempts->Add(engine::LaunchBootOption(path, nullptr, 0, FALSE));
  fw::PoolFree(path);
}

void TryFvFile(const EFI_GUID& file, Attempts* attempts) {
  EFI_HANDLE* handles = nullptr;
  UINTN count = 0;
  if (EFI_ERROR(fw::gBootServices->LocateHandleBuffer(ByProtocol, fw::GuidPtr(kEfiFirmwareVolume2ProtocolGuid), nullptr,
                                                      &count, &handles)))
    return;
  MEDIA_FW_VOL_FILEPATH_DEVICE_PATH node;
  node.Header.Type = MEDIA_DEVICE_PATH;
  node.Header.SubType = MEDIA_PIWG_FW_FILE_DP;
  SetDevicePathNodeLength(&node.Header, sizeof node);
  node.FvFileName = file;
  // A refusal does not end the loop, only a start does, so a copy of the file on a later volume
  // still gets its turn.
  for (UINTN i = 0; i < count && !attempts->started; ++i) {
    EFI_DEVICE_PATH_PROTOCOL* volume = nullptr;
    if (EFI_ERROR(fw::gBootServices->HandleProtocol(handles[i], fw::GuidPtr(kEfiDevicePathProtocolGuid),
                                                    reinterpret_cast<VOID**>(&volume))))
      volume = nullptr;
    TryPath(engine::EngineAppendDevicePathNode(volume, &node.Header), attempts);
  }
  fw::gBootServices->FreePool(handles);
}

void TryFileOnFileSystems(const CHAR16* file, Attempts* attempts) {
  EFI_HANDLE* handles = nullptr;
  UINTN count = 0;
  if (EFI_ERROR(fw::gBootServices->LocateHandleBuffer(ByProtocol, fw::GuidPtr(kEfiSimpleFileSystemProtocolGuid),
                                                      nullptr, &count, &handles)))
    return;
  for (UINTN i = 0; i < count && !attempts->started; ++i)
    TryPath(engine::FileDevicePathOfHandle(handles[i], file), attempts);
  fw::gBootServices->FreePool(handles);
}

}  // namespace

LaunchVerdict VerdictOf(EFI_STATUS status) {
  if (!EFI_ERROR(status)) return LaunchVerdict::Started;
  if (status == EFI_SECURITY_VIOLATION || status == EFI_ACCESS_DENIED) return LaunchVerdict::Denied;
  return LaunchVerdict::NotFound;
}

EFI_STATUS RunFromSetup(SetupLaunch launch, void* context) {
  EFI_GRAPHICS_OUTPUT_PROTOCOL* gop = engine::gEngineGraphicsOutput;
  // Read before the launch, because the image may change the mode. Zero stands for an unknown size
  // and skips the mode change afterwards.
  UINTN width = gop && gop->Mode && gop->Mode->Info ? gop->Mode->Info->HorizontalResolution : 0;
  UINTN height = gop && gop->Mode && gop->Mode->Info ? gop->Mode->Info->VerticalResolution : 0;
  CScreenSurface* surface = GetScreenSurface();
  if (surface) surface->SaveScreen();
  GuiPointerProtocol* pointer = Pointer();
  if (pointer) {
    if (pointer->Disable) pointer->Disable(pointer);
    if (pointer->Stop) pointer->Stop(pointer);
  }
  EFI_STATUS status = launch(context);
  if (pointer) {
    if (pointer->SetMode) pointer->SetMode(pointer, GUI_POINTER_MODE_NORMAL);
    if (pointer->Enable) pointer->Enable(pointer);
  }
  // The mode comes back before the saved screen does, so the picture is drawn at the size nearest
  // to the one it was taken in.
  if (width && height) engine::SetNearestGopMode(&width, &height);
  if (surface) surface->RestoreScreen();
  if (CurrentFrame) {
    MarkNodeTextsForRefresh(CurrentFrame);
    ProcessPendingNodeWork(CurrentFrame);
  }
  ShowCurrentFrame();
  return status;
}

LaunchVerdict LaunchImageFromSetup(const EFI_GUID* file, const CHAR16* paths) {
  Attempts attempts;
  if (file) TryFvFile(*file, &attempts);
  // Empty pieces are skipped: for "a||b" the passes see n = 1, n = 0 and n = 1, and only "a" and
  // "b" are tried.
  for (const CHAR16* p = paths; p && *p && !attempts.started;) {
    // One path of the list, up to the next '|'.
    UINTN n = 0;
    while (p[n] && p[n] != u'|') ++n;
    if (n) {
      // The extra zeroed character ends the copy, as a piece inside the list has no terminator of
      // its own. If the allocation fails, this piece is passed over and the next one is tried.
      auto* one = static_cast<CHAR16*>(fw::PoolAllocZero((n + 1) * sizeof(CHAR16)));
      if (one) {
        for (UINTN i = 0; i < n; ++i) one[i] = p[i];
        TryFileOnFileSystems(one, &attempts);
        fw::PoolFree(one);
      }
    }
    p += n;
    // Only a separator is stepped over. At the final zero p stays put, and the loop condition ends
    // the walk.
    if (*p == u'|') ++p;
  }
  if (attempts.started) return LaunchVerdict::Started;
  return attempts.denied ? LaunchVerdict::Denied : LaunchVerdict::NotFound;
}

}  // namespace gui
