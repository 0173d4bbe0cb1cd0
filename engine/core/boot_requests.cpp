/*
 * Gives the boot requests their start values; all ones marks no option, as 0 can be a real one.
 */
#include "engine/core/boot_requests.h"

namespace engine {

UINT32 gBootFlowRequest;
UINT8 gEnterSetupRequest;
UINT64 gHotKeyBootOption = ~0ull;

}  // namespace engine
