/*
 * Runs the firmware update page: it lists drives and folders, takes the chosen, downloaded or
 * handed-over file through the driver swap, and writes it. The state is shared in gFlash, above
 * all the current folder, the listing behind the visible rows and the swapped driver. A drive or
 * folder choice changes gFlash.path and then calls ListCapsuleFiles; a file choice goes through
 * ChooseFile to UpdateFromFile, where the three sources meet. Once PrepareFlashDriver has
 * succeeded, the way out is either the board's reset or RestoreDriver. OpenFlashUtility must have
 * built the page before an update can show its progress.
 */
#include "gui/setup/flash/flash_utility.h"

#include "base/guid.h"
#include "base/memory.h"
#include "base/pool.h"
#include "base/services.h"
#include "engine/core/engine_state.h"
#include "engine/core/strings.h"
#include "engine/core/util_format.h"
#include "engine/core/util_services.h"
#include "engine/core/util_string.h"
#include "engine/forms/hii_routines.h"
#include "gui/framework/containers/progress_control.h"
#include "gui/framework/runtime/application.h"
#include "gui/framework/views/view.h"
#include "gui/framework/widgets/control_base.h"
#include "gui/framework/widgets/value_kinds.h"
#include "gui/setup/board/board_info.h"
#include "gui/setup/dialogs/dialog_pages.h"
#include "gui/setup/dialogs/dialog_state.h"
#include "gui/setup/dialogs/exit_commands.h"
#include "gui/setup/dialogs/message_box.h"
#include "gui/setup/dialogs/modal.h"
#include "gui/setup/events/node_events.h"
#include "gui/setup/files/usb_volumes.h"
#include "gui/setup/files/volume_files.h"
#include "gui/setup/flash/file_rows.h"
#include "gui/setup/flash/update_method.h"
#include "gui/setup/service/setup_service.h"
#include "gui/setup/tables/node_factory.h"
#include "gui/setup/tree/page_state.h"
#include "gui/setup/tree/ui_tree.h"
#include "platform/hw.h"
#include "resources/strings/string_ids.h"
#include "screens/flash_utility.h"
#include "uefi/board/console_control.h"
#include "uefi/board/flash.h"
#include "uefi/board/variables.h"
#include "uefi/fwsetup/variables.h"
#include "uefi/pi/hob.h"
#include "uefi/system_table.h"
#include "update/flash/capsule_hob.h"
#include "update/flash/flash_driver.h"

namespace gui {

UiNode* FlashUtilityRoot;

namespace {

namespace str = fw::str;

// These ids select nodes of screens::kFlashUtilityScreen, so they must stay in step with that
// table.
constexpr UINT32 kDriveListNode = 700437;
constexpr UINT32 kFileListNode = 700438;
constexpr UINT32 kLogoNode = 700418;
constexpr UINT32 kPathNode = 700426;
constexpr UINT32 kHelpBoxNodes[] = {700446, 700447, 700448};
constexpr UINT32 kStatusNode = 700449;
constexpr UINT32 kProgressNode = 700450;
// Both lists are taken off the page when no volume was found.
constexpr UINT32 kListNodes[] = {kDriveListNode, kFileListNode};
// The online update's internet button (its holder) and the line under it.
constexpr UINT32 kInternetNodes[] = {700429, 700431};
// The text of a failure the flash driver reports, in characters.
constexpr UINTN kMessageChars = 256;
// "Setup": the stored byte 13 says the disk is encrypted, the live byte
// 18 that the user was told already.
constexpr UINTN kSetupVariableSize = 456;

// The zeroed struct is the closed state: no listing, no rows, no swapped driver.
// ReleaseFlashUtility returns to it after freeing what the pointers own.
struct FlashState {
  CHAR16 path[kFlashPathChars];
  UINT8 usbVolumesPresent;
  UINT8 hideLogo;
  UINT8 onlineUpdate;
  // The frame the utility covered, and its focus. A null page means there was nothing underneath,
  // and leaving then quits the application instead of showing a page.
  UiNode* returnPage;
  ActionRecord* returnFocus;
  // The folder listing the file list shows: a chosen row is its entry.
  DirectoryListing* shown;
  FileListRows files;
  FileListRows drives;
  // The driver that flashes, while a file is being flashed.
  update::FlashDriverSwap swap;
  // True from a successful PrepareFlashDriver until RestoreDriver; it tells whether `swap` holds
  // something to undo.
  bool swapped;
  FlashProtocol* flashing;
  // The largest remaining count seen in this flash, taken as 100 percent. The pointer below leads
  // into the driver's own data and is set only while FlashWithDriver runs.
  UINT32 progressTotal;
  UINT32* progressRemaining;
  UINT16 newModel, newVersion, newDate;
};
FlashState gFlash;

// String ids that outlive a call: SetText passes their address to SetProgramString and reads the
// id back afterwards, so the next text starts from the id the last one left.
UINT16 gStatusString = str::kStrFlashStatusLine;
UINT16 gPathString = str::kStrFlashFilePath;

// BuildNodeTree receives this function to get a node's command from its id. The two lists share
// one command; ids not named here become plain text.
UINT32 CommandOfNode(UINT32 id) {
  switch (id) {
    case 700416: return kCommandFlashDialogItemA;
    case kDriveListNode:
    case kFileListNode: return 0x10029;
    default: return kCommandText;
  }
}

CApplication* App() { return GetApplication(); }

// The order matters: the string is set first, because the node must get the id as it stands after
// that call.
void SetText(UINT32 nodeId, UINT16* string, const CHAR16* text) {
  SetProgramString(string, text);
  SetNodeStringId(FindNodeById(FlashUtilityRoot, nodeId), *string);
}

void SetPathLabel(const CHAR16* path) {
  // Room for a full folder path and 16 more characters for the label. The size passed on below
  // counts characters, not bytes.
  CHAR16 text[kFlashPathChars + 16];
  CHAR16* label = engine::GetEngineHiiString(engine::OwnStrings(), str::kStrFlashFilePathLabel);
  engine::EngineSPrint(text, sizeof text / sizeof text[0], u"%s%s", label ? label : u"", path);
  fw::PoolFree(label);
  SetText(kPathNode, &gPathString, text);
}

void SetVisible(UINT32 nodeId, bool visible) {
  if (CControlBase* c = NodeControl(FindNodeById(FlashUtilityRoot, nodeId)))
    if (CView* v = c->GetView()) v->SetVisible(visible);
}

// The listing of the current folder: folders and ".cap" files.
DirectoryListing* ListCurrentFolder() {
  static const CHAR16* const kExtensions[2] = {u".cap", u".CAP"};
  return ListDirectory(&gUsbVolumes, gFlash.path, kExtensions);
}

// Rereads the current folder into the file list; called after each change of gFlash.path. The
// listing is kept in gFlash.shown because the list box reports only a row number, and row i is
// entry i of that listing.
void ListCapsuleFiles() {
  if (!FlashUtilityRoot || !gFlash.usbVolumesPresent) return;
  FreeDirectoryListing(gFlash.shown);
  gFlash.shown = ListCurrentFolder();
  FormatListingRows(gFlash.shown, &gFlash.files);
  FillFileListBox(FlashUtilityRoot, kFileListNode, gFlash.files);
  SetPathLabel(gFlash.path);
  // The file list keeps the focus whenever the page comes back (after a
  // box).
  UiNode* list = FindNodeById(FlashUtilityRoot, kFileListNode);
  // FrameFocusAction belongs to whichever frame is current, so it is changed only while that frame
  // is this page.
  if (CurrentFrame == FlashUtilityRoot && list) FrameFocusAction = list->Action;
  ShowPage(FlashUtilityRoot, list ? list->Action : nullptr);
  SetVisible(kProgressNode, false);
  // With 300 entries the first 255 are listed and the box tells the user that some are not shown.
  if (gFlash.shown && gFlash.shown->count > kMaxFileListRows)
    ShowMessageBoxIds(str::kStrFlashBoxTitle, str::kStrFlashTooManyFiles, kMessageBoxOk, nullptr);
}

void FillDrives() {
  FreeFileListRows(&gFlash.drives);
  gFlash.drives.text = CopyVolumeNames(gUsbVolumes, VolumeNames::kAllDisplay, kMaxFileListRows, &gFlash.drives.count);
  if (!gFlash.drives.count) return;
  // The drive of the current folder is the one selected.
  UINT64 current = ParseVolumeNumber(gFlash.path);
  // A volume number at or past the row count falls back to row 0. The rows are limited to 255, so
  // a number below the count fits in INT16.
  FillFileListBox(FlashUtilityRoot, kDriveListNode, gFlash.drives, current < gFlash.drives.count ? INT16(current) : 0);
}

void ShowRunningFirmwareInfo() {
  RunningFirmwareLines lines;
  DescribeRunningFirmware(&lines);
  UINT16 id = str::kStrFlashRunningModel;
  SetText(700423, &id, lines.model);
  id = str::kStrFlashRunningVersion;
  SetText(700424, &id, lines.version);
  id = str::kStrFlashRunningDate;
  SetText(700425, &id, lines.date);
}

// Fills the three lines about the new image; null empties their values and leaves the labels, as
// on a fresh page or after the user declines. The ids start again from their constants on each
// call.
void ShowNewImageInfo(const update::UpdateImage* image) {
  CHAR16 text[80];
  gFlash.newModel = str::kStrFlashNewModel;
  gFlash.newVersion = str::kStrFlashNewVersion;
  gFlash.newDate = str::kStrFlashNewDate;
  engine::EngineSPrint(text, 80, u"Model: %a", image ? image->model : "");
  SetText(700441, &gFlash.newModel, text);
  if (image)
    engine::EngineSPrint(text, 80, u"Version: %ld", image->version);
  else
    engine::EngineSPrint(text, 80, u"Version: ");
  SetText(700442, &gFlash.newVersion, text);
  engine::EngineSPrint(text, 80, u"Date: %a", image ? image->date : "");
  SetText(700443, &gFlash.newDate, text);
  ProcessPendingNodeWork(FlashUtilityRoot);
}

UINT8 AskYesNo(UINT16 title, UINT16 message) {
  // Yes is 0 and No is 1. Starting at 1 makes a box that stores no answer count as No, so callers
  // must compare with 0 to go on.
  UINT8 answer = 1;
  ShowMessageBoxIds(title, message, kMessageBoxYesNo, &answer);
  return answer;
}

void Tell(UINT16 title, UINT16 message) { ShowMessageBoxIds(title, message, kMessageBoxOk, nullptr); }

// The console's input is locked while the flash runs and unlocked after
// it (the console control protocol's lock takes the same word for both),
// also after a flash that failed: the user chooses another file then.
void ToggleConsoleInputLock() {
  EFI_CONSOLE_CONTROL_PROTOCOL* control = nullptr;
  if (!EFI_ERROR(engine::LocateProtocolAs(kEfiConsoleControlProtocolGuid, &control)) && control && control->LockStdIn)
    control->LockStdIn(control, const_cast<CHAR16*>(u"TarnKyFlash"));
}

void ResetConsoleInput(BOOLEAN extended) {
  EFI_SYSTEM_TABLE* st = fw::gSystemTable;
  if (st && st->ConIn && st->ConIn->Reset) st->ConIn->Reset(st->ConIn, extended);
}

// Called by the flash driver without arguments, so it finds the count through gFlash. Without a
// count it returns at once and the bar stays where ShowFlashProcessing put it.
VOID EFIAPI FlashProgressCallback() {
  if (!gFlash.progressRemaining) return;
  UINT32 remaining = *gFlash.progressRemaining;
  // A driver that sets its count when the flash starts: its first count
  // is the total.
  if (remaining > gFlash.progressTotal) gFlash.progressTotal = remaining;
  if (!gFlash.progressTotal) return;
  // The driver counts down while the bar counts up: with a total of 200, a remaining count of 150
  // shows as 50 of 200.
  if (auto* bar = static_cast<CProgressControl*>(NodeControl(FindNodeById(FlashUtilityRoot, kProgressNode))))
    bar->SetProgress(gFlash.progressTotal - remaining, gFlash.progressTotal);
  // FlashWithDriver does not return to the main loop until it is done, so the page gets its turn
  // from here.
  RunOneModalPass();
}

// Puts the page into its flashing state: status text set, help boxes hidden, bar shown at 0.
// UpdateFromFile undoes these steps after a failure.
void ShowFlashProcessing() {
  CHAR16* text = engine::GetEngineHiiString(engine::OwnStrings(), str::kStrFlashProcessing);
  SetText(kStatusNode, &gStatusString, text ? text : u"");
  fw::PoolFree(text);
  for (UINT32 id : kHelpBoxNodes) SetVisible(id, false);
  SetVisible(kProgressNode, true);
  if (auto* bar = static_cast<CProgressControl*>(NodeControl(FindNodeById(FlashUtilityRoot, kProgressNode))))
    bar->SetProgress(0, 100);
  ProcessPendingNodeWork(FlashUtilityRoot);
  RunOneModalPass();
}

// Copies the driver's ASCII error text (printable characters only).
void DriverMessage(const FlashProtocol* flash, CHAR16* out, UINTN capacity) {
  const CHAR8* text = flash && flash->Data ? static_cast<const CHAR8*>(flash->Data->ErrorText) : nullptr;
  UINTN n = 0;
  // Stops one short of the capacity to keep room for the NUL: 256 gives at most 255 characters.
  // Bytes outside 0x20 to 0x7E, line breaks included, become question marks.
  for (; text && text[n] && n + 1 < capacity; ++n) out[n] = text[n] >= 0x20 && text[n] < 0x7F ? CHAR16(text[n]) : u'?';
  out[n] = 0;
  // A missing or empty driver text is replaced by the general failure message, so the box has
  // something to say.
  if (!n) {
    CHAR16* fallback = engine::GetEngineHiiString(engine::OwnStrings(), str::kStrFlashUpdatingFailed);
    engine::EngineStrCpyS(out, capacity, fallback ? fallback : u"Updating failed!");
    fw::PoolFree(fallback);
  }
}

// Writes the image with the swapped-in driver. `message` is filled only when an error is returned,
// and must hold kMessageChars characters.
EFI_STATUS FlashImage(FlashProtocol* flash, const UINT8* file, CHAR16* message) {
  if (!flash) {
    DriverMessage(nullptr, message, kMessageChars);
    return EFI_NOT_FOUND;
  }
  ToggleConsoleInputLock();
  // A console input reset empties the key queue, so keys pressed before the flash are not taken as
  // input after it.
  ResetConsoleInput(FALSE);
  ShowFlashProcessing();
  gFlash.flashing = flash;
  // Must be set before FlashWithDriver, whose callback reads it, and is cleared right after, since
  // RestoreDriver may take away the driver that owns the count.
  gFlash.progressRemaining = flash->Data ? static_cast<UINT32*>(flash->Data->Remaining) : nullptr;
  gFlash.progressTotal = gFlash.progressRemaining ? *gFlash.progressRemaining : 0;
  EFI_STATUS status = update::FlashWithDriver(flash, file, &FlashProgressCallback);
  gFlash.progressRemaining = nullptr;
  gFlash.flashing = nullptr;
  if (EFI_ERROR(status)) {
    // Undoes the lock for the failed case; after a success ResetAfterFlash does it. Exactly one of
    // the two must run, because the same call locks and unlocks.
    ToggleConsoleInputLock();
    DriverMessage(flash, message, kMessageChars);
    return EFI_UNSUPPORTED;
  }
  // Stall counts microseconds: this is half a second.
  if (fw::gBootServices) fw::gBootServices->Stall(500000);
  return EFI_SUCCESS;
}

// After a successful flash: the reset, at the latest five seconds on.
[[noreturn]] void ResetAfterFlash() {
  EFI_BOOT_SERVICES* bs = fw::gBootServices;
  EFI_EVENT timer = nullptr;
  // Armed before the box opens, because the box waits for the user. SetTimer counts in units of
  // 100 ns, so 50000000 is five seconds; OK in the box brings the reset sooner.
  if (bs && !EFI_ERROR(bs->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_NOTIFY, &ColdResetNotify, nullptr, &timer)))
    bs->SetTimer(timer, TimerRelative, 50000000);
  ToggleConsoleInputLock();
  ResetConsoleInput(TRUE);
  Tell(str::kStrFlashEmptyTitle, str::kStrFlashUpdateDone);
  if (fw::gRuntimeServices) fw::gRuntimeServices->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
  // The function must not return, so it stays here if ResetSystem is absent or comes back.
  for (;;) hw::Out8(0x80, 0x55);
}

void RestoreDriver() {
  // Makes the call harmless when nothing is swapped; ReleaseFlashUtility relies on that and calls
  // it unconditionally.
  if (!gFlash.swapped) return;
  update::RestoreFlashDriver(&gFlash.swap);
  gFlash.swapped = false;
}

void ShowStatus(const CHAR16* text) { SetText(kStatusNode, &gStatusString, text); }

// The Bitlocker notice before an update: No ends the update.
bool EncryptionNoticeAccepted() {
  UINT8 stored[kSetupVariableSize] = {};
  UINTN size = sizeof stored;
  if (!fw::gRuntimeServices ||
      EFI_ERROR(fw::gRuntimeServices->GetVariable(const_cast<CHAR16*>(u"Setup"), fw::GuidPtr(kSetupVariableGuid),
                                                  nullptr, &size, stored)) ||
      size <= 13)
    return true;
  VOID* live = nullptr;
  UINTN liveSize = 0;
  SetupServiceProtocol* service = SetupService();
  if (!service || EFI_ERROR(service->FindVariable(u"Setup", &kSetupVariableGuid, &live, &liveSize)) || !live ||
      liveSize <= 18)
    return true;
  // The notice appears only for stored byte 13 equal to 1 together with live byte 18 equal to 0.
  if (static_cast<const UINT8*>(live)[18] != 0 || stored[13] != 1) return true;
  return AskYesNo(str::kStrFlashNoticeTitle, str::kStrFlashBitlockerNotice) == 0;
}

// The authenticated file's update, from the driver swap to the reset.
// `ask`: the questions of a file the user chose; `lead` starts the
// confirmation's text.
void UpdateFromFile(const UINT8* data, UINTN size, const CHAR16* path, bool ask, const CHAR16* lead = nullptr) {
  update::UpdateImage image;
  update::UpdateFileVerdict verdict = update::UpdateFileVerdict::kAccepted;
  EFI_STATUS status = update::PrepareFlashDriver(data, size, &gFlash.swap, &image, &verdict);
  if (EFI_ERROR(status)) {
    // A user who chose the file learns the exact reason; the handed-over file gets one general
    // message.
    if (ask)
      Tell(str::kStrFlashBoxTitle, RefusalMessageId(status, verdict));
    else
      Tell(str::kStrFlashEmptyTitle, str::kStrFlashUpdateFailed);
    return;
  }
  // From here on each return must go through RestoreDriver first, or the new driver would stay in
  // place of the running one.
  gFlash.swapped = true;
  if (EFI_ERROR(update::VerifyWithDriver(gFlash.swap.flash, data))) {
    RestoreDriver();
    Tell(ask ? str::kStrFlashBoxTitle : str::kStrFlashEmptyTitle,
         ask ? str::kStrFlashNotProperBios : str::kStrFlashUpdateFailed);
    return;
  }
  // What is shown and confirmed is what the signature covers.
  ShowNewImageInfo(&image);
  if (ask) {
    CHAR16 text[200];
    engine::EngineSPrint(text, sizeof text / sizeof text[0], u"%s%s%s\n  Model: %a\n  Ver. %ld\n  Date: %a",
                         lead ? lead : u"", lead ? u"\n" : u"", u"BIOS information:", image.model, image.version,
                         image.date);
    UINT8 answer = 1;
    ShowMessageBoxIdText(str::kStrFlashConfirmUpdate, text, kMessageBoxYesNo, &answer);
    if (answer != 0) {
      RestoreDriver();
      ShowNewImageInfo(nullptr);
      return;
    }
  }
  ShowPage(FlashUtilityRoot, nullptr);
  RunOneModalPass();
  // The status line names the file being flashed.
  SetPathLabel(path ? path : u"");
  // Holds a copy of the driver's error text: the driver is removed before the box shows it.
  CHAR16 message[kMessageChars];
  status = FlashImage(gFlash.swap.flash, data, message);
  // Does not return, so the lines below are the failure path: old driver back, status emptied, bar
  // hidden, help boxes visible again.
  if (!EFI_ERROR(status)) ResetAfterFlash();
  RestoreDriver();
  ShowStatus(u"");
  SetVisible(kProgressNode, false);
  for (UINT32 id : kHelpBoxNodes) SetVisible(id, true);
  CHAR16* title = engine::GetEngineHiiString(engine::OwnStrings(), str::kStrFlashUpdateFailedTitle);
  GuiShowMessageBox(title ? title : u"BIOS update failed!", message, kMessageBoxOk, nullptr);
  fw::PoolFree(title);
  RunOneModalPass();
}

// Asks its questions before opening the file, so a No costs no read. The file's data belongs to
// this function and is freed after UpdateFromFile comes back.
void ChooseFile(const CHAR16* name) {
  // The folder path and the name are added up, so a long name in a deep folder is not cut.
  UINTN capacity = kFlashPathChars + engine::EngineStrLen(name) + 1;
  fw::PoolPtr<CHAR16> path(static_cast<CHAR16*>(fw::PoolAllocZero(capacity * sizeof(CHAR16))));
  if (!path) return;
  engine::EngineSPrint(path.Get(), capacity, u"%s%s", gFlash.path, name);
  if (!EncryptionNoticeAccepted()) return;
  if (AskYesNo(str::kStrFlashBoxTitle, str::kStrFlashReadFileQuestion) != 0) return;
  EFI_FILE_PROTOCOL* file = OpenVolumeFile(&gUsbVolumes, path.Get(), EFI_FILE_MODE_READ);
  if (!file) return;
  void* data = nullptr;
  UINT64 size = 0;
  UINT64 read = ReadWholeFile(file, &data, &size, 0, update::kUpdateFileMaxSize);
  file->Close(file);
  if (!read) {
    Tell(str::kStrFlashBoxTitle, str::kStrFlashReadingFailed);
    return;
  }
  UpdateFromFile(static_cast<const UINT8*>(data), UINTN(size), path.Get(), true);
  fw::PoolFree(data);
  ShowCurrentFrame();
}

bool SameText(const CHAR16* a, const CHAR16* b) { return a && b && engine::EngineStrCmp(a, b) == 0; }

// The row chosen in the file list, checked against the folder as it is
// now: an entry that went, or changed kind, is not opened.
void OnFileRow(UINT32 row) {
  DirectoryListing* shown = gFlash.shown;
  // A row is valid only if it is both in the listing and among the 255 that can be shown.
  if (!shown || row >= shown->count || row >= kMaxFileListRows) return;
  const CHAR16* name = shown->names[row];
  bool isDirectory = shown->isDirectory[row] != 0;
  DirectoryListing* now = ListCurrentFolder();
  bool present = false;
  // Name and kind must both match: a file replaced by a folder of the same name counts as gone.
  for (UINT64 i = 0; now && i < now->count && !present; ++i)
    present = SameText(now->names[i], name) && (now->isDirectory[i] != 0) == isDirectory;
  FreeDirectoryListing(now);
  if (!present) {
    Tell(str::kStrFlashBoxTitle, str::kStrFlashFolderChanged);
    ListCapsuleFiles();
    return;
  }
  // The parent entry must be tested before other folders: AppendFolderToPath accepts "..", which
  // would lengthen the path instead of shortening it.
  if (isDirectory && SameText(name, u"..")) {
    CutLastFolderFromPath(gFlash.path);
    ListCapsuleFiles();
  } else if (isDirectory) {
    if (!AppendFolderToPath(gFlash.path, kFlashPathChars, name)) {
      Tell(str::kStrFlashBoxTitle, str::kStrFlashPathTooLong);
      return;
    }
    // `name` points into the listing that this call frees, so the path has to be extended first.
    ListCapsuleFiles();
  } else {
    // The copy keeps the name independent of gFlash.shown, which a new listing would free.
    CHAR16 chosen[256];
    engine::EngineStrCpyS(chosen, sizeof chosen / sizeof chosen[0], name);
    ChooseFile(chosen);
  }
}

// Reads the boot mode from the handoff block at the start of the HOB list. Without one it reports
// a full-configuration boot, so the recovery and flash-update cases do not apply.
UINT32 BootMode() {
  auto* hob = static_cast<const EFI_HOB_HANDOFF_INFO_TABLE*>(engine::GetSystemConfigurationTable(kEfiHobListGuid));
  return hob && hob->Header.HobType == EFI_HOB_TYPE_HANDOFF ? hob->BootMode : BOOT_WITH_FULL_CONFIGURATION;
}

// Unwanted nodes are released between the two builds, so BuildScreenTree works on just those that
// stay. Later code must expect the logo, the internet button and the lists to be absent.
bool BuildFlashUtilityPage() {
  ReleaseNodeTree(FlashUtilityRoot);
  FlashUtilityRoot = BuildNodeTree(screens::kFlashUtilityScreen, &CommandOfNode);
  if (!FlashUtilityRoot) return false;
  if (gFlash.hideLogo)
    if (UiNode* logo = FindNodeById(FlashUtilityRoot, kLogoNode)) ReleaseNodeTree(logo);
  if (!gFlash.onlineUpdate)
    for (UINT32 id : kInternetNodes)
      if (UiNode* n = FindNodeById(FlashUtilityRoot, id)) ReleaseNodeTree(n);
  if (!gFlash.usbVolumesPresent) {
    for (UINT32 id : kListNodes)
      if (UiNode* n = FindNodeById(FlashUtilityRoot, id)) ReleaseNodeTree(n);
  }
  BuildScreenTree(FlashUtilityRoot);
  return true;
}

}  // namespace

bool AppendFolderToPath(CHAR16* path, UINTN capacity, const CHAR16* name) {
  if (!path || !name || !name[0] || SameText(name, u".")) return false;
  for (const CHAR16* c = name; *c; ++c)
    if (*c == u'\\') return false;
  UINTN used = engine::EngineStrLen(path);
  UINTN add = engine::EngineStrLen(name);
  // The 2 stands for the backslash and the NUL. With capacity 350 and "fs0:\" (5 characters), a
  // name of 343 still fits and one of 344 is refused.
  if (used + add + 2 > capacity) return false;
  fw::MemCopy(path + used, name, add * sizeof(CHAR16));
  path[used + add] = u'\\';
  path[used + add + 1] = 0;
  return true;
}

void CutLastFolderFromPath(CHAR16* path) {
  if (!path) return;
  UINTN n = engine::EngineStrLen(path);
  // The root's backslash is the first one.
  UINTN first = 0;
  while (first < n && path[first] != u'\\') ++first;
  // Covers the bare root and a path without a backslash: for "fs0:\" first is 4 and n is 5, so
  // nothing is cut.
  if (first + 1 >= n) return;
  UINTN end = n - 1;  // the final backslash
  while (end > first && path[end - 1] != u'\\') --end;
  // For "fs0:\a\b\" end moves from 8 back to 7, just behind the previous backslash, which is kept.
  path[end] = 0;
}

// The verdict decides first. Only an accepted file is judged by its status, where EFI_NOT_FOUND
// gives the not-a-BIOS message and other codes the updating-failed one.
UINT16 RefusalMessageId(EFI_STATUS status, update::UpdateFileVerdict verdict) {
  using update::UpdateFileVerdict;
  switch (verdict) {
    case UpdateFileVerdict::kUnsigned: return str::kStrFlashNotSigned;
    case UpdateFileVerdict::kOtherKey: return str::kStrFlashOtherKey;
    case UpdateFileVerdict::kBadSignature: return str::kStrFlashBadSignature;
    case UpdateFileVerdict::kOtherModel: return str::kStrFlashOtherModel;
    case UpdateFileVerdict::kOlderVersion: return str::kStrFlashOlderVersion;
    case UpdateFileVerdict::kNotUpdateFile: return str::kStrFlashNotUefiBios;
    case UpdateFileVerdict::kAccepted: break;
  }
  // Authenticated, but without a flash driver that starts.
  return status == EFI_NOT_FOUND ? str::kStrFlashNotUefiBios : str::kStrFlashUpdatingFailed;
}

void DescribeRunningFirmware(RunningFirmwareLines* lines) {
  // The running flash driver describes the firmware it was built with;
  // the build's own identity stands in for a field it leaves empty.
  FlashProtocol* flash = nullptr;
  engine::LocateProtocolAs(kFlashProtocolGuid, &flash);
  const FlashDriverData* d = flash ? flash->Data : nullptr;
  // The block's pointers are packed: each is read as a value.
  const CHAR8* model = d ? static_cast<const CHAR8*>(d->Model) : nullptr;
  const CHAR8* major = d ? static_cast<const CHAR8*>(d->VersionMajor) : nullptr;
  const CHAR8* minor = d ? static_cast<const CHAR8*>(d->VersionMinor) : nullptr;
  const CHAR8* date = d ? static_cast<const CHAR8*>(d->Date) : nullptr;
  update::RunningFirmware running = update::ThisFirmware();
  constexpr UINTN n = sizeof lines->model / sizeof lines->model[0];
  engine::EngineSPrint(lines->model, n, u"Model: %a", model ? model : running.model);
  // The version is joined from two driver strings, so one without the other is not used and the
  // build's number is shown.
  if (major && minor)
    engine::EngineSPrint(lines->version, n, u"Version: %a%a", major, minor);
  else
    engine::EngineSPrint(lines->version, n, u"Version: %ld", running.version);
  engine::EngineSPrint(lines->date, n, u"Date: %a", date ? date : "11/13/2019");
}

void ShowFlashUtilityPage() {
  if (!FlashUtilityRoot) return;
  UiNode* list = FindNodeById(FlashUtilityRoot, kDriveListNode);
  // With both lists off the page no node is found, and the page is shown without a focus.
  if (!list) list = FindNodeById(FlashUtilityRoot, kFileListNode);
  if (CurrentFrame == FlashUtilityRoot) FrameFocusAction = list ? list->Action : nullptr;
  ShowPage(FlashUtilityRoot, list ? list->Action : nullptr);
  SetVisible(kProgressNode, false);
}

// Collects volumes and board options first, because BuildFlashUtilityPage decides from them which
// nodes stay. The page is filled and made the current frame before FlashCapsuleFromHob, whose
// update writes to its nodes.
EFI_STATUS OpenFlashUtility() {
  gFlash.usbVolumesPresent = 1;
  FreeUsbVolumes();
  if (EFI_ERROR(RefreshUsbVolumes()) || !gUsbVolumes.volumeCount) {
    FreeUsbVolumes();
    // No volume is not an error: the page opens without its lists, and a handed-over or downloaded
    // file can still be flashed.
    gFlash.usbVolumesPresent = 0;
  }
  gFlash.hideLogo = BoardItemControl(9);
  gFlash.onlineUpdate = BoardItemControl(24);
  // The listing starts on the first USB drive (the first volume without
  // one): the drive the update file was put on.
  const CHAR16* start = gUsbVolumes.usbCount && gUsbVolumes.usbNames ? gUsbVolumes.usbNames[0] : nullptr;
  engine::EngineStrCpyS(gFlash.path, kFlashPathChars, start ? start : u"fs0:\\");
  if (!BuildFlashUtilityPage()) return EFI_OUT_OF_RESOURCES;
  SetPathLabel(gFlash.path);
  ShowRunningFirmwareInfo();
  ShowNewImageInfo(nullptr);
  ShowStatus(u"");
  if (gFlash.usbVolumesPresent) FillDrives();
  // The frame this opening covers comes back when the utility is left.
  if (CurrentFrame != FlashUtilityRoot) {
    gFlash.returnPage = CurrentFrame;
    gFlash.returnFocus = FrameFocusAction;
  }
  CurrentFrame = FlashUtilityRoot;
  FrameFocusAction = nullptr;
  ShowPage(FlashUtilityRoot, nullptr);
  if (gFlash.usbVolumesPresent) ListCapsuleFiles();
  SetVisible(kProgressNode, false);
  FlashCapsuleFromHob();
  if (AsksUpdateMethod(gFlash.onlineUpdate, BootMode())) ShowUpdateMethodPage();
  // The request is used once.
  UINT8 zero = 0;
  if (!fw::gRuntimeServices) return EFI_NOT_READY;
  return fw::gRuntimeServices->SetVariable(const_cast<CHAR16*>(u"EnterKyUpdate"), fw::GuidPtr(kEnterKyUpdateGuid),
                                           EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS, sizeof zero,
                                           &zero);
}

// Skips the question about reading a file, as the data is already in memory, but keeps the
// encryption notice and the confirmation. The buffer stays the caller's.
void UpdateFromDownloadedFile(const UINT8* data, UINTN size, const CHAR16* name, const CHAR16* lead) {
  if (!FlashUtilityRoot || !data || !size) return;
  if (!EncryptionNoticeAccepted()) return;
  UpdateFromFile(data, size, name, true, lead);
}

void FlashCapsuleFromHob() {
  auto* hob = static_cast<const EFI_HOB_HANDOFF_INFO_TABLE*>(engine::GetSystemConfigurationTable(kEfiHobListGuid));
  if (!hob || hob->Header.HobType != EFI_HOB_TYPE_HANDOFF || hob->BootMode != BOOT_ON_FLASH_UPDATE) return;
  const UINT8* file = nullptr;
  UINTN size = 0;
  if (EFI_ERROR(update::FindUpdateCapsule(&file, &size))) {
    Tell(str::kStrFlashEmptyTitle, str::kStrFlashUpdateFailed);
    return;
  }
  // No path and no questions: the path line shows just its label, and the flash starts as soon as
  // the driver has verified the file.
  UpdateFromFile(file, size, nullptr, false);
}

void LeaveFlashUtility() {
  if (!FlashUtilityRoot) return;
  // Anything but Yes redraws the current frame, which the question had covered, and changes
  // nothing else.
  if (AskYesNo(str::kStrFlashBoxTitle, str::kStrFlashLeaveQuestion) != 0) {
    ShowCurrentFrame();
    return;
  }
  CurrentFrame = gFlash.returnPage;
  FrameFocusAction = gFlash.returnFocus;
  gFlash.returnPage = nullptr;
  gFlash.returnFocus = nullptr;
  if (CurrentFrame) {
    ShowPage(CurrentFrame, FrameFocusAction);
  } else if (CApplication* app = App()) {
    // Opened by the boot mode, over no setup page: the boot goes on.
    app->quit = 1;
  }
  // In recovery mode leaving ends in a cold reset, whatever frame was restored above.
  if (BootMode() == BOOT_IN_RECOVERY_MODE && fw::gRuntimeServices) {
    fw::gRuntimeServices->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
    for (;;) hw::Out8(0x80, 0x55);
  }
  UpdateMethodChoice = kUpdateMethodNone;
}

void ReleaseFlashUtility() {
  // Comes first because it needs gFlash.swap, which the last line clears.
  RestoreDriver();
  ReleaseUpdateMethodPage();
  UpdateMethodChoice = kUpdateMethodNone;
  // Must precede the release of the tree, or CurrentFrame would go on pointing at a freed page.
  if (CurrentFrame == FlashUtilityRoot) CurrentFrame = nullptr;
  ReleaseScreenTree(&FlashUtilityRoot);
  FreeDirectoryListing(gFlash.shown);
  FreeFileListRows(&gFlash.files);
  FreeFileListRows(&gFlash.drives);
  // The flag is read here before the final reset of gFlash wipes it.
  if (gFlash.usbVolumesPresent) FreeUsbVolumes();
  gFlash = {};
}

namespace screens {

void OnFlashPageKey() {
  CApplication* app = GetApplication();
  if (app && app->lastKey.ScanCode == SCAN_ESC) LeaveFlashUtility();
}

void LeaveFlashUtilityCommand() { LeaveFlashUtility(); }

// Handles the drive list's events: dismissing leaves the utility, activating a row makes that
// volume the current folder and lists its files.
void FillDriveList() {
  const ActivatedEvent& e = CurrentActivation();
  if (e.event == kEventDismiss) {
    LeaveFlashUtility();
    return;
  }
  if (e.event != kEventActivate || !e.value) return;
  UINT32 row = *static_cast<const UINT32*>(e.value);
  // The row number comes from the control, so it is checked against the volumes known now before
  // it is used as an index.
  if (row >= gUsbVolumes.volumeCount || !gUsbVolumes.names || !gUsbVolumes.names[row]) return;
  engine::EngineStrCpyS(gFlash.path, kFlashPathChars, gUsbVolumes.names[row]);
  ListCapsuleFiles();
}

void OnFileListEvent() {
  const ActivatedEvent& e = CurrentActivation();
  if (e.event == kEventDismiss) {
    LeaveFlashUtility();
    return;
  }
  if (e.event != kEventActivate || !e.value) return;
  // Fills the volume table again if it is empty, since OnFileRow lists the folder through it.
  if (!gUsbVolumes.volumeCount) RefreshUsbVolumes();
  OnFileRow(*static_cast<const UINT32*>(e.value));
}

}  // namespace screens

}  // namespace gui
