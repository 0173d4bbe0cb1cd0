// The service tables of the running image, kept by the image entry so that
// base support code (the pool allocator above all) can reach them.
#pragma once

#include "uefi/uefi.h"

namespace fw {

extern EFI_HANDLE gImageHandle;
extern EFI_SYSTEM_TABLE* gSystemTable;
extern EFI_BOOT_SERVICES* gBootServices;
extern EFI_RUNTIME_SERVICES* gRuntimeServices;

// Called first by the image entry. Safe to call again (the emulator starts
// a fresh set of tables for every boot and every test machine).
void BaseInitialize(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE* systemTable);

// Forgets the tables (tests that tear a machine down call this).
void BaseShutdown();

// Changes with every BaseInitialize and BaseShutdown. Code that keeps an
// interface it located (a protocol found once and kept) records the
// generation with it and locates again when the generation moved on, so
// no pointer outlives the tables it came from.
UINT64 BaseGeneration();

}  // namespace fw
