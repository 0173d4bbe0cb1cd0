// Small services of the boot path in the legacy BIOS (BBS) world and on the
// graphics output: naming a legacy device from its device path, setting
// the BBS boot priorities before a legacy boot, a legacy boot option's
// name, moving between legacy devices, choosing the display mode before an
// operating system starts, and scaling a picture.
#pragma once

#include "engine/boot/boot_options.h"
#include "uefi/uefi.h"

namespace engine {

// A name for a legacy device (a new pool string of at most 50 characters)
// from the messaging nodes of its handle's device path (the last one that
// names something wins), or null. ATAPI devices are told apart as SATA
// drives by their IDENTIFY data in the HDD information (BBS index i is
// the master (odd i) or slave of channel pair (i - 1) / 2; index 0 and
// pairs past hddCount have none). Every field is read only when its node
// is long enough; MAC addresses are printed in hex.
CHAR16* DescribeDeviceByPath(EFI_HANDLE device, UINTN bbsIndex, const HDD_INFO* hdd, UINTN hddCount);

// The BBS priorities before a legacy boot of `option`: every entry not
// marked do-not-boot, lowest or ignore becomes unprioritised; then without
// an order the option's own devices get priorities from 0; with one, the
// legacy options of its first `orderCount` numbers (at most the stored
// BootOrder's length) get the next priorities in turn. EFI_NOT_FOUND
// without a legacy BIOS.
EFI_STATUS PrioritizeBbsOptions(const BootOptionInfo& option, const UINT16* order, UINTN orderCount);

// The device at `position` of a legacy option's group boots first
// (priority 0), the others follow from 1 (AssignBbsPriorities).
// EFI_INVALID_PARAMETER for a position past the option's devices or a BBS
// index past the table, EFI_NOT_FOUND without a legacy BIOS.
EFI_STATUS BootBbsDeviceFirst(const BootOptionInfo& option, UINTN position);

// The name of a legacy option (a new pool string): the device standing
// first in its group of the LegacyDevOrder setup copy, "Disabled in BBS
// Order" when that entry is disabled, or the option's description when the
// group is unusable or the device is not one of the option's.
CHAR16* GetLegacyOptionName(const BootOptionInfo& option);

// In a group of entries, the device next to `position` (up: the previous
// one, the first at the top; down: the next one unless that is the marker
// or past the group); a marker position gives the marker.
UINT16 GetAdjacentLegacyDevice(const UINT16* entries, UINTN count, UINTN position, bool up, UINT16 marker);

// Before an operating system starts (a member of the before-boot hooks):
// the display's native mode (from EDID Active, when quiet boot asks for
// it), else a mode of the same aspect ratio, else 1024 x 768.
void SelectPreferredDisplayMode();

}  // namespace engine
