#include "engine/core/image_entry.h"

#include "base/services.h"
#include "engine/core/version.h"
#include "uefi/protocols/hii_database.h"

extern "C" EFI_STATUS EFIAPI FwSetupImageEntry(EFI_HANDLE imageHandle,
                                                EFI_SYSTEM_TABLE* systemTable) {
  if (!systemTable || !systemTable->BootServices) return EFI_INVALID_PARAMETER;
  fw::BaseInitialize(imageHandle, systemTable);
  if (systemTable->ConOut) {
    systemTable->ConOut->OutputString(
        systemTable->ConOut,
        const_cast<CHAR16*>(u"fwsetup " FWSETUP_VERSION_TEXT ": setup engine driver started\r\n"));
    // The firmware installs our strings' package list on the image handle
    // from the image's HII resource.
    EFI_GUID hiiList = EFI_HII_PACKAGE_LIST_PROTOCOL_GUID;
    VOID* list = nullptr;
    bool haveList =
        !EFI_ERROR(systemTable->BootServices->HandleProtocol(imageHandle, &hiiList, &list)) && list;
    const CHAR16* line = haveList ? u"fwsetup: HII package list on the image handle\r\n"
                                  : u"fwsetup: no HII package list on the image handle\r\n";
    systemTable->ConOut->OutputString(systemTable->ConOut, const_cast<CHAR16*>(line));
  }
  return EFI_SUCCESS;
}
