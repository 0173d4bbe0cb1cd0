// The legacy BIOS protocol of the board's compatibility support module,
// when it has one.
#pragma once

#include "uefi/board/legacy_bios.h"

namespace engine {

// Located on the first call that finds it and remembered for the rest of
// the boot; null (and looked for again next time) while it is absent.
EFI_LEGACY_BIOS_PROTOCOL* LocateLegacyBios();

}  // namespace engine
