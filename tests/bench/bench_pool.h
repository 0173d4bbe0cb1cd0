// A pool for benchmarks: the boot services' AllocatePool and FreePool over
// the host's allocator, so that the figures measure the code, not the
// emulator's bookkeeping of every block.
#pragma once

#include <cstdlib>

#include "base/services.h"
#include "uefi/uefi.h"

namespace bench {

class HostPool {
 public:
  HostPool() {
    bs_.AllocatePool = [](EFI_MEMORY_TYPE, UINTN size, VOID** p) -> EFI_STATUS EFIAPI {
      *p = std::malloc(size ? size : 1);
      return *p ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
    };
    bs_.FreePool = [](VOID* p) -> EFI_STATUS EFIAPI {
      std::free(p);
      return EFI_SUCCESS;
    };
    st_.BootServices = &bs_;
    fw::BaseInitialize(nullptr, &st_);
  }

 private:
  EFI_BOOT_SERVICES bs_{};
  EFI_SYSTEM_TABLE st_{};
};

}  // namespace bench
