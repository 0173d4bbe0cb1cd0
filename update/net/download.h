// tarndownload's work besides its members: the unpacking of the
// downloaded archive and its copy to a USB drive, and the drive the front
// end picked for that copy.
//
// Download_File frees the previous download's body and image when it
// starts: what *Rom points at stays valid until the next Download_File.
// Nothing downloaded is run or flashed here: the front end hands the
// image to the same checks as a file from a USB drive.
#pragma once

#include "uefi/fwsetup/network.h"

namespace net {

// The USB drive (a handle of LocateUsbDrives, usb_copy.h) the copy of
// Download_File goes to, as the user picked it; null (the start): no copy
// is made. The copy never replaces a file: a name that is taken gets a
// numbered form, and the name written is left in the backup file-name
// buffer (gStg2BackupFileNames1).
void SelectDownloadDrive(EFI_HANDLE drive);

// Unpacks the first entry of the instance's zipRom into Rom and RomSize,
// its name into outFileName and, made a plain FAT name, into `backupName`
// (16 characters). EFI_SUCCESS, or the zip_entry.h statuses
// (EFI_CRC_ERROR among them); on failure Rom is null and RomSize 0.
EFI_STATUS UnzipRom(HTTPptr* Instance, CHAR16* backupName);

// Writes Rom (when Unzipped) or zipRom (as "Download.zip") to the drive
// picked with SelectDownloadDrive. EFI_NOT_READY without one, else the
// copy's status; the name written goes into `backupName`.
EFI_STATUS CopyFileToUSB(HTTPptr* Instance, BOOLEAN Unzipped, CHAR16* backupName);

}  // namespace net
