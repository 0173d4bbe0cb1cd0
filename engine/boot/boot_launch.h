// Launching boot options.
//
// Every boot the engine starts (BootNext, BootOrder, the removable-media
// fallback, the boot menu, a hot key, a setup page) goes through
// LaunchBootOption: a legacy (BBS) path goes to the legacy BIOS, any other
// path is loaded with LoadImage through its device path - so that the
// platform's image verification applies - and started. Around it sit the
// hooks for the board, the ReadyToBoot event group and the signals to
// other drivers, the status codes, the expansion of short-form hard-drive
// and USB paths, the "\EFI\BOOT\BOOTX64.EFI" fallback for removable media
// and the tidying of the screen when a shell starts.
//
// Every return restores the engine state and the caller's task priority.
#pragma once

#include "engine/boot/boot_options.h"
#include "uefi/fwsetup/firmware_files.h"
#include "uefi/uefi.h"

namespace engine {

inline constexpr EFI_STATUS_CODE_VALUE kStatusReadyToBoot = 0x03051001;
inline constexpr EFI_STATUS_CODE_VALUE kStatusBootLoadFailed = 0x03051002;
inline constexpr EFI_STATUS_CODE_VALUE kStatusBootStartFailed = 0x03051003;
inline constexpr EFI_STATUS_CODE_TYPE kStatusBootErrorType = EFI_ERROR_CODE | EFI_ERROR_MAJOR;

extern const CHAR16 kRemovableMediaBootFile[];  // \EFI\BOOT\BOOTX64.EFI

// Boots one device path with its load options. Returns the status of
// LoadImage, StartImage, LegacyBoot or the single-boot service; errors are
// reported as status codes when reportErrors is set.
EFI_STATUS LaunchBootOption(const EFI_DEVICE_PATH_PROTOCOL* path, const VOID* loadOptions, UINTN loadOptionsSize,
                            BOOLEAN reportErrors);

// Takes the screen out of graphics mode (console control's, in which the
// quiet-boot logo stays up and text output stays off the screen), so that
// what the console writes next is seen; the BGRT no longer describes the
// screen then. True when the screen was in graphics mode.
bool LeaveGraphicsMode();

// Boots Boot#### `number` (EFI_NOT_FOUND without it) with BootCurrent set
// meanwhile; the BBS priorities follow `order` (its `entriesLeft` entries
// from there; null: the option alone) unless the flow is the single-boot
// flow.
EFI_STATUS BootOptionByNumber(UINT16 number, const UINT16* order, UINTN entriesLeft);

// Boots boot-menu item `item` (array order): EFI_NOT_FOUND without boot
// options, EFI_OUT_OF_RESOURCES past the last item, EFI_UNSUPPORTED when a
// legacy device cannot be made the first to boot.
EFI_STATUS LaunchBootMenuItem(UINTN item);

// Launches a firmware-volume file from the first volume where it starts
// with success (EFI_UNSUPPORTED when there is no volume).
EFI_STATUS LaunchFvFile(const EFI_GUID& file);
// Launches a file on the first file system where it starts with success
// (EFI_UNSUPPORTED when there is no file system).
EFI_STATUS LaunchFileOnAnyFileSystem(const CHAR16* path);

// The full path of a path that starts with a hard-drive node: the path of
// the partition with that number and signature, then the rest. Null when
// no partition matches (a new pool path otherwise).
EFI_DEVICE_PATH_PROTOCOL* ExpandHardDrivePath(const EFI_DEVICE_PATH_PROTOCOL* path, UINTN maxBytes);

// The file system on the USB device a USB class or USB WWID short-form
// path names, on which \EFI\BOOT\BOOTX64.EFI loads; the image loaded there
// comes back in *image (the caller starts or unloads it). Null when none.
EFI_HANDLE FindUsbBootHandle(const EFI_DEVICE_PATH_PROTOCOL* path, UINTN maxBytes, EFI_HANDLE* image);

// Watching for a shell while a UEFI image runs: when one starts, the
// screen is cleared for it.
void WatchShellStart();
void StopWatchingShellStart();

}  // namespace engine
