#include "engine/core/image_entry.h"

#include "base/services.h"
#include "engine/core/amd_setup.h"
#include "engine/core/setup_data.h"
#include "engine/core/util_format.h"
#include "engine/core/variable_cache.h"
#include "engine/core/version.h"
#include "uefi/protocols/hii_database.h"

namespace {

// The compiled setup data from the driver's own firmware file, and the
// working variable cache built from it. A failure fails the driver entry.
EFI_STATUS LoadEngineSetupData(EFI_HANDLE imageHandle) {
  EFI_STATUS status = engine::LoadSetupData(imageHandle);
  if (EFI_ERROR(status)) return status;
  engine::ParseSetupDataHeader();
  engine::ForceSetupStringIds();
  return engine::LoadVariableCache(&engine::gVariableCache, nullptr);
}

}  // namespace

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
  engine::AttachAmdSetupMembers();
  EFI_STATUS status = LoadEngineSetupData(imageHandle);
  if (systemTable->ConOut) {
    CHAR16 line[80];
    if (EFI_ERROR(status))
      engine::EngineSPrint(line, 80, u"fwsetup: setup data not loaded: %r\r\n", status);
    else
      engine::EngineSPrint(line, 80, u"fwsetup: setup data: %d variables\r\n", engine::VariableCount());
    systemTable->ConOut->OutputString(systemTable->ConOut, line);
  }
  return status;
}
