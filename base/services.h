// The service tables of the running image, kept by the image entry so that
// base support code (the pool allocator above all) can reach them.
#pragma once

#include "uefi/uefi.h"

namespace fw {

extern EFI_HANDLE gImageHandle;
extern EFI_SYSTEM_TABLE* gSystemTable;
extern EFI_BOOT_SERVICES* gBootServices;
extern EFI_RUNTIME_SERVICES* gRuntimeServices;

// Called first by the image entry.
void BaseInitialize(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE* systemTable);

}  // namespace fw
