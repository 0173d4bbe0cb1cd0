// The health of the device a boot option names, checked before the boot
// is retried: the Driver Health protocol of the driver that manages it,
// with the repair it asks for.
#pragma once

#include "uefi/uefi.h"

namespace engine {

// Success when the controller nearest to the device path is healthy,
// after a repair when its driver asked for one. EFI_UNSUPPORTED when no
// driver with the Driver Health protocol manages it, or when it is not
// healthy after the repair; otherwise the failing status.
EFI_STATUS EnsureBootDeviceHealthy(EFI_DEVICE_PATH_PROTOCOL* devicePath);

}  // namespace engine
