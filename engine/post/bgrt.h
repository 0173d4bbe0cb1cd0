// The boot graphics resource table (BGRT): the 56-byte ACPI table that
// tells the operating system where the firmware's logo is and whether it
// is still on screen. The POST screen builds and installs it through the
// ACPI Table protocol; the engine keeps the installed table and its image.
#pragma once

#include "uefi/uefi.h"

namespace engine {

inline constexpr UINTN kBgrtSize = 56;
inline constexpr UINTN kBgrtChecksumOffset = 9;
inline constexpr UINTN kBgrtStatusOffset = 38;  // bit 0: the logo is displayed

// Records the installed table (a pool block of kBgrtSize bytes), the key
// InstallAcpiTable gave and the logo image the table points at (pool,
// may be null). The engine owns both blocks from then on.
void RecordInstalledBgrt(UINT8* table, UINTN tableKey, VOID* image);
// Where the table pointer and its key are kept (handed to an outside UI
// override).
void BgrtAddresses(UINT8*** table, UINTN** key);

// When a BGRT exists: its status byte becomes 0, its checksum byte rises
// by what the status dropped (the bytes still sum to 0), and the installed
// copy is replaced: uninstalled and, when that worked, installed again
// under a new key.
void MarkBgrtNotDisplayed();
// When a BGRT exists and uninstalling it works: the table and its image
// are freed and forgotten (before a legacy boot).
void RemoveBgrt();

// The 56-byte BGRT for an image at (x, y), its status bit 0 (displayed)
// from `displayed`, checksummed; a pool block. Null when memory runs out.
UINT8* BuildBgrtTable(UINT64 imageAddress, UINT32 x, UINT32 y, BOOLEAN displayed);
// Builds the BGRT and installs it through the ACPI Table protocol; the
// table and the image (a pool block the engine then owns) replace the
// previous ones, which are uninstalled and freed. Without the protocol,
// or when installing fails, the image is freed and the status returned;
// the previous table is then still installed (a previous table that
// cannot be uninstalled keeps its place and the new one is refused).
EFI_STATUS InstallBgrtTable(VOID* image, UINT32 x, UINT32 y, BOOLEAN displayed);

// The BMP of the logo bounding box: 24-bit rows bottom-up, each padded to
// 4 bytes, in a zeroed pool buffer of at least 4 MiB. Null without a
// graphics output, for an empty box or when memory runs out.
VOID* CaptureLogoAreaAsBmp(UINTN* size);

// BootUiProtocol member 18 and BootLogoInvalidateProtocol: the logo is no
// longer on screen as the BGRT says (MarkBgrtNotDisplayed).
EFI_STATUS EFIAPI InvalidateBootLogo();

}  // namespace engine
