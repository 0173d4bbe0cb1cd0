#include "gui/setup/capture/screen_capture.h"

#include "base/memory.h"
#include "base/pool.h"
#include "base/services.h"
#include "engine/core/strings.h"
#include "engine/core/util_format.h"
#include "engine/core/util_string.h"
#include "gui/framework/input/pointer_router.h"
#include "gui/framework/runtime/application.h"
#include "gui/framework/views/view.h"
#include "gui/framework/views/window_manager.h"
#include "gui/framework/widgets/control_base.h"
#include "gui/framework/widgets/value_kinds.h"
#include "gui/setup/capture/capture_file.h"
#include "gui/setup/dialogs/dialog_pages.h"
#include "gui/setup/dialogs/dialog_state.h"
#include "gui/setup/dialogs/message_box.h"
#include "gui/setup/dialogs/password_dialog.h"
#include "gui/setup/files/usb_volumes.h"
#include "gui/setup/files/volume_files.h"
#include "gui/setup/tables/node_factory.h"
#include "gui/setup/tree/page_state.h"
#include "gui/setup/tree/ui_tree.h"
#include "resources/strings/string_ids.h"
#include "screens/screen_capture.h"
#include "uefi/fwsetup/setup_service.h"
#include "uefi/protocols/simple_text.h"
#include "uefi/system_table.h"

namespace gui {

UiNode* CapturePopupRoot;

namespace {

namespace str = fw::str;

constexpr UINT32 kRootNode = 40960;
constexpr UINT32 kTitleNode = 40964;
constexpr UINT32 kListNode = 40967;
constexpr UINT32 kCancelNode = 40969;

constexpr UINT32 kCommandCaptureRoot = 0x41008;
constexpr UINT32 kCommandStaticText = 0x10013;
constexpr UINT32 kCommandFileList = 0x10029;
constexpr UINT32 kCommandButton = 0x10015;

// The list's values besides a chosen line: its items asked for, and a
// dismissal (Escape).
constexpr INT32 kListFill = -1;
constexpr INT32 kListDismissed = -2;

struct CaptureState {
  ScreenPixels pixels;
  // The page F12 was pressed on and the item that had the focus there.
  UiNode* savedPage;
  ActionRecord* savedFocus;
  // The frame's focus to come back to (the list's focus reports would
  // otherwise leave it on the list).
  ActionRecord* savedFrameFocus;
  // A capture's message box shows.
  UINT8 busy;
  // The drive list's texts (the USB volumes' display names), the list's
  // while it exists.
  CHAR16** drives;
  UINT32 driveCount;
  // The program string the success box's text is written into.
  UINT16 savedText;
  // The volume list a page under the capture (the flash utility, the
  // profiles) holds: set aside while the capture uses the list, and put
  // back as it was.
  UsbVolumeList outerVolumes;
  bool volumesTaken;
};
CaptureState gCapture;

UINT32 CaptureCommand(UINT32 id) {
  switch (id) {
    case kRootNode: return kCommandCaptureRoot;
    case kTitleNode: return kCommandStaticText;
    case kListNode: return kCommandFileList;
    case kCancelNode: return kCommandButton;
    default: return 0;
  }
}

// The capture's own scan of the volumes (false when it fails or finds no
// USB volume).
bool TakeVolumes() {
  if (!gCapture.volumesTaken) {
    gCapture.outerVolumes = gUsbVolumes;
    gUsbVolumes = {};
    gCapture.volumesTaken = true;
  }
  return !EFI_ERROR(RefreshUsbVolumes()) && gUsbVolumes.usbCount;
}

void GiveVolumesBack() {
  if (!gCapture.volumesTaken) return;
  FreeUsbVolumes();
  gUsbVolumes = gCapture.outerVolumes;
  gCapture.outerVolumes = {};
  gCapture.volumesTaken = false;
}

void FreeDrives() {
  FreeVolumeNames(gCapture.drives, gCapture.driveCount);
  gCapture.drives = nullptr;
  gCapture.driveCount = 0;
}

void ReleasePopup() {
  ReleaseScreenTree(&CapturePopupRoot);
  FreeDrives();
}

// The list's lines: the USB volumes by their display names (the plain
// name for a volume whose size could not be read).
bool FillDrives() {
  FreeDrives();
  gCapture.drives = CopyVolumeNames(gUsbVolumes, VolumeNames::kUsbDisplay, kMaxBoundOptions, &gCapture.driveCount);
  return gCapture.driveCount != 0;
}

bool BuildCapturePage() {
  ReleaseNodeTree(CapturePopupRoot);
  CapturePopupRoot = BuildNodeTree(screens::kScreenCaptureScreen, &CaptureCommand);
  if (!CapturePopupRoot) return false;
  BuildScreenTree(CapturePopupRoot);
  CControlBase* list = NodeControl(FindNodeById(CapturePopupRoot, kListNode));
  void* binding = list ? NewTextOptionList(gCapture.drives, gCapture.driveCount) : nullptr;
  if (!binding) {
    ReleaseScreenTree(&CapturePopupRoot);
    return false;
  }
  list->SetBindingKind(kBindingOptionList);
  list->SetBinding(binding);
  return true;
}

// The action of the item that has the focus on the page (the frame's
// last focused item when no item of the page holds it).
ActionRecord* FocusedAction(UiNode* page) {
  CKeyRouter* keys = GetKeyRouter();
  CView* focused = keys ? keys->FocusedView() : nullptr;
  for (UiNode* n = page; focused && n; n = NextNodeInTree(page, n))
    if (CControlBase* c = NodeControl(n); c && c->GetView() == focused) return n->Action;
  return page == CurrentFrame ? FrameFocusAction : nullptr;
}

void ShowSavedPage() {
  if (!gCapture.savedPage) return;
  FrameFocusAction = gCapture.savedFrameFocus;
  ShowPage(gCapture.savedPage, gCapture.savedFocus);
}

// The message box over the page, with the capture's title and text (the
// text's own string: a box under the capture keeps its texts).
void Tell(UINT16 title, UINT16 text) {
  gCapture.busy = 1;
  MessageBoxContent under = {};
  const bool overBox = gCapture.savedPage && gCapture.savedPage == MessageBoxRoot;
  if (overBox) SaveMessageBoxContent(&under);
  const MessageBoxRecord box = {0, title, 0, nullptr, text, {}};
  ShowMessagePage(&box, kMessageBoxOk);
  if (overBox) RestoreMessageBoxContent(under);
  gCapture.busy = 0;
}

void TellSaved(const CHAR16* path) {
  CHAR16* format = engine::GetEngineHiiString(engine::OwnStrings(), str::kStrCaptureSavedText);
  CHAR16 text[kCaptureNameChars + 64];
  engine::EngineSPrint(text, sizeof text / sizeof text[0], format ? format : u"Image saved in %s", path);
  fw::PoolFree(format);
  SetProgramString(&gCapture.savedText, text);
  Tell(str::kStrCaptureSuccessTitle, gCapture.savedText);
}

// The page F12 was pressed on comes back; the list goes with the next
// capture (its handler may be running now).
void HideCapture() {
  if (CapturePopupRoot)
    if (CControlBase* c = NodeControl(CapturePopupRoot); c && c->GetView()) {
      c->GetView()->SendToBack();
      c->GetView()->Invalidate();
    }
  ShowSavedPage();
}

// The capture written to the USB volume at `index` of the list.
void WriteCapture(UINTN index) {
  EFI_TIME now = {};
  if (!fw::gRuntimeServices || EFI_ERROR(fw::gRuntimeServices->GetTime(&now, nullptr))) now = {};
  CHAR16 path[kCaptureNameChars];
  const CHAR16* volume = index < gUsbVolumes.usbCount && gUsbVolumes.usbNames ? gUsbVolumes.usbNames[index] : nullptr;
  EFI_FILE_PROTOCOL* file = nullptr;
  if (volume && CaptureFileName(volume, now, path, kCaptureNameChars))
    file = OpenVolumeFile(&gUsbVolumes, path, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE);
  // The boxes come over the page the key was pressed on.
  HideCapture();
  if (!file) {
    Tell(str::kStrCaptureFailedTitle, str::kStrCaptureNotSupportedVolume);
    return;
  }
  EFI_STATUS status = WriteBmpFile(file, gCapture.pixels);
  if (EFI_ERROR(status)) {
    // A part of an image is no image: it does not stay on the drive.
    file->Delete(file);
    Tell(str::kStrCaptureFailedTitle, str::kStrCaptureOutOfResources);
    return;
  }
  file->Close(file);
  TellSaved(path);
}

}  // namespace

void OnCaptureKey() {
  if (gCapture.busy || !CurrentPage || (CapturePopupRoot && CurrentPage == CapturePopupRoot)) return;
  if (PasswordDialogOpen()) return;
  CWindowManager* wm = WindowManagerIfMade();
  if (!wm) return;
  gCapture.savedPage = CurrentPage;
  gCapture.savedFocus = FocusedAction(CurrentPage);
  gCapture.savedFrameFocus = FrameFocusAction;
  if (!TakeVolumes()) {
    GiveVolumesBack();
    Tell(str::kStrCaptureFailedTitle, str::kStrCaptureNoUsbDrive);
    ShowSavedPage();
    return;
  }
  // The screen as it is now, before the list covers it.
  if (!CopyScreenPixels(wm->BackBuffer(), &gCapture.pixels) || !FillDrives() || !BuildCapturePage()) {
    GiveVolumesBack();
    ReleasePopup();
    Tell(str::kStrCaptureFailedTitle, str::kStrCaptureOutOfResources);
    ShowSavedPage();
    return;
  }
  UiNode* list = FindNodeById(CapturePopupRoot, kListNode);
  ShowPage(CapturePopupRoot, list ? list->Action : nullptr);
}

void ReleaseScreenCapture() {
  GiveVolumesBack();
  ReleasePopup();
  FreeScreenPixels(&gCapture.pixels);
  gCapture = {};
}

namespace screens {

void CloseCapture();

// The drive list: a line chosen writes the capture there; Escape closes
// the list.
void OnCaptureDriveList() {
  const ActivatedEvent& e = CurrentActivation();
  if (!e.value) return;
  const INT32 value = fw::LoadUnaligned<INT32>(e.value);
  if (value == kListFill) return;
  if (value == kListDismissed) {
    CApplication* app = GetApplication();
    if (app && app->lastKey.ScanCode == SCAN_ESC) CloseCapture();
    return;
  }
  if (e.event != kEventActivate || value < 0) return;
  WriteCapture(UINTN(value));
  GiveVolumesBack();
  ShowSavedPage();
}

void CloseCapture() {
  HideCapture();
  GiveVolumesBack();
}

void OnCaptureEscape() {
  CApplication* app = GetApplication();
  if (app && app->lastKey.ScanCode == SCAN_ESC) CloseCapture();
}

}  // namespace screens
}  // namespace gui
