// fwlaunch.efi: runs the setup driver on a general-purpose UEFI firmware
// as a board's firmware runs it. Started from a disk (as the removable
// media boot file, say), it reads fwsetup.fv from that disk - from its own
// folder, else the volume's root - installs the platform stand-ins (the
// consoles, the image provider and the board's setup forms), and
// hands the volume to the DXE services (ProcessFirmwareVolume, then
// Dispatch), so that the firmware's dispatcher starts the driver from a
// firmware volume: the driver's Loaded Image names the volume's handle and
// its FvFile node. It reports each step on the console.
//
// It returns at once, with EFI_SUCCESS, when the boot UI protocol is
// installed already (the driver runs). Otherwise, once the dispatch has
// installed it, it runs the driver's boot flow (member 0), which boots the
// firmware's boot options; when that returns, or without the protocol, it
// returns EFI_NOT_STARTED, or the status of the step that failed, and the
// firmware's boot manager goes on.
#pragma once

#include "uefi/fwsetup/boot_ui.h"
#include "uefi/uefi.h"

// The volume file the launcher looks for.
#define FWLAUNCH_VOLUME_FILE u"fwsetup.fv"
// The largest volume it reads.
#define FWLAUNCH_MAX_VOLUME_SIZE (64u * 1024u * 1024u)

// The folder part of an image's file path (\EFI\BOOT\ for
// \EFI\BOOT\BOOTX64.EFI), or \ when the path names none.
void ImageFolder(const EFI_DEVICE_PATH_PROTOCOL* path, CHAR16* out, UINTN capacity);

extern "C" EFI_STATUS EFIAPI FwLaunchEntry(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE* systemTable);
