// Shared between the boot-option files: the setup copies of the orders in
// the variable cache, and the BBS marking both priority walks use.
#pragma once

#include "engine/boot/boot_options.h"

namespace engine {

// A new pool copy of a setup copy (the working cache's entry, else the
// stored variable); null with *size 0 when there is none.
UINT8* BootOrderCopy(UINTN* size);
UINT8* LegacyDevOrderCopy(UINTN* size);
// Re-reads the setup copies from storage after the orders were written.
void RefreshBootOrderCopies();
void RefreshDriverOrderCopy();
// Tells the variable cache where the option arrays are (for its setup
// forms of the orders).
void RegisterLoadOptionSources();

// The devices of a legacy option that its group does not list (as enabled
// entries) are not to be booted from: their BBS priority becomes 0xFFFC.
void MarkDevicesNotInGroup(const BbsInfo& bbs, const BootOptionInfo& option, const UINT8* image,
                           const LegacyGroup& group);

}  // namespace engine
