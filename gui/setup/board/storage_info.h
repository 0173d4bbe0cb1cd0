// The texts of the board's five drive connectors for the simple-mode page
// (SATA6G_1 to SATA6G_4 and the M.2 socket): which disk sits on which
// connector, with its model and capacity, or "N/A".
//
// Disks are found through Disk Info; the disk's device path, the
// processor (CPUID) and the board's PCI layout record decide whether it
// hangs on the processor's SATA controller or the chipset's, and the
// controller port gives the connector. Everything read from outside (the
// device path, the layout record's bridge index, the IDENTIFY data) is
// checked before use: a malformed path or record skips the disk, a short
// IDENTIFY buffer is never read past, a capacity that does not fit 64 bits
// is capped.
//
// The texts are built once per boot of the image and stay valid (and
// owned here) until it unloads.
#pragma once

#include "uefi/uefi.h"

namespace gui {

inline constexpr UINTN kStorageSlotCount = 5;  // 0-3 SATA6G_1-4, 4 M.2
inline constexpr UINTN kStorageSlotChars = 128;
inline constexpr UINT8 kStorageSlotM2 = 4;

// Builds the five texts (a second call keeps the first texts).
void BuildStorageInfoTexts();
// The slot's text, null before BuildStorageInfoTexts or when memory ran
// out. EFI_INVALID_PARAMETER for another slot or a null `text`.
EFI_STATUS GetStorageInfoText(UINT8 slot, CHAR16** text);

// True when the PCI function that owns the path is a SATA AHCI or NVM
// Express controller other than the chipset's own SATA controller (an
// add-on card behind the chipset). False when no PCI function owns it.
bool IsAddOnStorageController(const EFI_DEVICE_PATH_PROTOCOL* path);

// The IDENTIFY text of a disk: "MODEL (G.TGB)" or "MODEL ATAPI", in
// `text` of `capacity` characters. `bytes` of IDENTIFY data are given;
// words past them read as 0.
void FormatIdentifyText(const UINT8* identify, UINTN bytes, CHAR16* text, UINTN capacity);

}  // namespace gui
