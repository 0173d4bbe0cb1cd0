// The Security2 architectural protocol (PI DXE): the platform's image
// verification policy. The DXE core asks FileAuthentication about every
// image LoadImage is given, before the image is started. EFI_SUCCESS lets
// it run; EFI_SECURITY_VIOLATION means the image is loaded (its handle is
// returned) but may not be started; EFI_ACCESS_DENIED means it is not
// loaded at all.
#pragma once

#include "uefi/protocols/device_path.h"
#include "uefi/system_table.h"

inline constexpr EFI_GUID kEfiSecurity2ArchProtocolGuid = {
    0x94AB2F58, 0x1438, 0x4EF1, {0x91, 0x52, 0x18, 0x94, 0x1A, 0x3A, 0x0E, 0x68}};

struct EFI_SECURITY2_ARCH_PROTOCOL;
typedef EFI_STATUS(EFIAPI* EFI_SECURITY2_FILE_AUTHENTICATION)(const EFI_SECURITY2_ARCH_PROTOCOL* This,
                                                              const EFI_DEVICE_PATH_PROTOCOL* File, VOID* FileBuffer,
                                                              UINTN FileSize, BOOLEAN BootPolicy);

struct EFI_SECURITY2_ARCH_PROTOCOL {
  EFI_SECURITY2_FILE_AUTHENTICATION FileAuthentication;
};
