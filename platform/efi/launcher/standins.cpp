// Placeholder for the platform stand-ins: installs nothing, so the
// launcher runs on a firmware that already has them.
#include "platform/efi/launcher/standins.h"

EFI_STATUS InstallPlatformStandIns(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE* systemTable) {
  (void)imageHandle;
  (void)systemTable;
  return EFI_SUCCESS;
}
