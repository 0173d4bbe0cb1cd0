// The flash utility: a full-screen page of the graphical setup that
// updates the board's firmware from an update file (".cap") on a drive.
//
// The page lists the file-system volumes and the folders and ".cap" files
// of the chosen folder, and shows the running firmware's model, version
// and date. Choosing a file reads it whole and hands it to the update's
// flash-driver swap (update/flash/flash_driver.h): the file is
// authenticated (signature, board model, version) before anything of it
// is loaded, and a refused file is named with its reason while the
// running flash driver stays. An accepted file's signed model, version
// and date are shown and confirmed; the new driver then writes it with a
// progress bar, and the board resets five seconds after success. A driver
// that refuses the image or fails to write it is removed again and the
// old one comes back.
//
// The utility opens from the GUI start (the flash-update and recovery
// boot modes, and "EnterKyUpdate" = 1, which the opening clears) and from
// the exit command 0x27. When the board enables the online update, the
// opening asks first how to update (update_method.h), except in the
// flash-update and recovery boot modes. It stays up as the current frame of the main
// loop until the user leaves it; the frame it covered comes back then.
#pragma once

#include "gui/setup/tables/ui_node.h"
#include "uefi/uefi.h"
#include "update/flash/update_file.h"

namespace gui {

// The page while it exists (null otherwise).
extern UiNode* FlashUtilityRoot;

// Opens the utility (building its page anew) and clears "EnterKyUpdate".
// Returns the status of that write; EFI_OUT_OF_RESOURCES when the page
// cannot be built (nothing is shown then).
EFI_STATUS OpenFlashUtility();
// In the flash-update boot mode: the update file the platform handed over
// in memory, authenticated and flashed as a chosen file is (without the
// questions); "Update failed!" when there is none or it is refused.
void FlashCapsuleFromHob();
// An update file that came over the network (the online update, over the
// utility's page): the same authentication, questions and flash as a file
// chosen on a drive; `name` goes on the path line while it is flashed,
// `lead` starts the confirmation's text. Returns when the file was
// refused, the user declined or the flash failed (a flash that succeeds
// resets the board); nothing without the utility's page.
void UpdateFromDownloadedFile(const UINT8* data, UINTN size, const CHAR16* name, const CHAR16* lead);
// Shows the utility's page with the focus on the drive list (the list of
// files when there are no drives); nothing without the page.
void ShowFlashUtilityPage();
// Leaves the utility after asking (Escape, Exit).
void LeaveFlashUtility();
// Frees the page and the utility's state, the online update's with it (the
// GUI ends).
void ReleaseFlashUtility();

// The current folder: "fsN:\" and folders each ending in a backslash, at
// most kFlashPathChars characters with the NUL.
inline constexpr UINTN kFlashPathChars = 350;
// Appends a folder name and a backslash; false (the path unchanged) when
// the result would not fit, or the name is empty, "." or holds a
// backslash.
bool AppendFolderToPath(CHAR16* path, UINTN capacity, const CHAR16* name);
// Cuts the last folder ("fs0:\a\b\" becomes "fs0:\a\"); the volume's root
// stays as it is.
void CutLastFolderFromPath(CHAR16* path);

// The running firmware's lines on the file pages ("Model: ...",
// "Version: ...", "Date: ..."), from the running flash driver's data.
struct RunningFirmwareLines {
  CHAR16 model[80];
  CHAR16 version[80];
  CHAR16 date[80];
};
void DescribeRunningFirmware(RunningFirmwareLines* lines);

// The message that says why a file was refused (an id of the program's
// own strings), from the swap's status and the file's verdict.
UINT16 RefusalMessageId(EFI_STATUS status, update::UpdateFileVerdict verdict);

}  // namespace gui
