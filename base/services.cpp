/*
 * Records the image handle and system table in globals and takes both service-table pointers from
 * that table, or null when it is null.
 */
#include "base/services.h"

namespace fw {

EFI_HANDLE gImageHandle;
EFI_SYSTEM_TABLE* gSystemTable;
EFI_BOOT_SERVICES* gBootServices;
EFI_RUNTIME_SERVICES* gRuntimeServices;

void BaseInitialize(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE* systemTable) {
  gImageHandle = imageHandle;
  gSystemTable = systemTable;
  gBootServices = systemTable ? systemTable->BootServices : nullptr;
  gRuntimeServices = systemTable ? systemTable->RuntimeServices : nullptr;
}

}  // namespace fw
