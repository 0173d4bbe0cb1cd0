// The engine's hook members around the POST screen and the boot launches:
// the console-ready group, the ACPI root pointer and the other tables
// copied into the legacy region before a UEFI boot, the legacy-region
// clear before a legacy boot, the boot notifications, the redirection to
// an OS boot manager on a fixed disk, and the reset when a boot-menu item
// is chosen during a flash-update boot.
//
// Each member that reaches an outside service does nothing when the board
// lacks it. Model-specific registers are touched only on a processor that
// has them (CPUID vendor and family checked first) and only through the
// hardware seam.
#pragma once

#include "uefi/board/boot_time_services.h"
#include "uefi/uefi.h"

namespace engine {

// PostLogoHook, PostScreenRedrawHook: signals the console-ready group
// once console input exists; until then it waits for the Simple Text
// Input protocol to arrive (SignalConsoleInReady, registered once).
void SignalConsoleReadyGroup();
VOID EFIAPI SignalConsoleInReady(EFI_EVENT event, VOID* context);

// EnterSetupHook: tells the OS loader redirection that setup was entered.
void NotifyOsBootProtocolOnSetup();

// BeforeUefiBootHook: copies the ACPI root pointer (20 bytes for an ACPI
// 1.0 pointer, revision 0; else its Length field, at least 20 and at most
// 36 - a longer claim is cut there), the 5 bytes "IFE$" and a NUL, and the
// 31-byte SMBIOS entry point into the legacy region through the
// legacy-table service, unless "Exitflag" (that service's vendor GUID)
// says the tables are placed already. The root pointer's copy address is
// kept for ClearLegacyMemoryRange. EFI_NOT_FOUND without a root pointer or
// the service; else the status of the last copy.
EFI_STATUS PrepareBootTablesBeforeBoot();
void PrepareBootTablesBeforeBootMember();
// Where the root pointer's copy went (0 none yet).
UINT64 LegacyRootPointerCopy();

// BeforeUefiBootHook / AfterUefiBootHook: the boot notification's first
// and second members; the locate failure without the service.
EFI_STATUS NotifyBeforeUefiBoot();
EFI_STATUS NotifyAfterUefiBoot();

// BeforeUefiBootHook: when the OS loader redirection asks for it (record
// state 1 and its second member true), loads and starts
// \EFI\<directory>\Boot\bootmgfw.efi from every fixed (non-removable)
// file system that has it, through LoadImage with the file's device path
// and the boot policy (so the platform's image verification applies).
// The directory name from the record is outside input: at most 100
// characters are taken, and a name that is empty or holds '\', '/', ':',
// "..", or a control character is refused (EFI_SECURITY_VIOLATION).
// EFI_NOT_STARTED when the redirection is not wanted, EFI_NOT_FOUND when no
// volume has the file, else the status of the last image started.
EFI_STATUS LaunchOsBootManagerFromDisk();
// The directory check and the path: *path receives a new pool string
// "\EFI\<directory>\Boot\bootmgfw.efi".
EFI_STATUS BuildOsBootManagerPath(const OsLoaderRedirectRecord& record, CHAR16** path);

// BeforeLegacyBootHook: when a root-pointer copy was recorded and "Setup"
// byte 439 is 1, zero-fills the recorded legacy block with the legacy
// region open for writing. The block's length is one no part of the
// system sets (0): nothing is written and no register is touched.
void ClearLegacyMemoryRange();
// The clear itself: nothing at all for length 0; otherwise EFI_UNSUPPORTED
// (nothing written) on a processor without the AMD system configuration
// register, else the block is zeroed between opening and closing.
EFI_STATUS ClearLegacyBlock(UINT64 address, UINT64 length);
// Opens (TRUE) or closes the legacy region for writing through the AMD
// system configuration register (MSR 0xC0010010, bits 18 and 19 set while
// it works, its value restored after) and the fixed-range MTRRs 0x26C to
// 0x26F (set to write-through-to-DRAM on open, restored on close).
// EFI_UNSUPPORTED, with no register touched, unless CPUID reports an
// "AuthenticAMD" processor of family 0Fh or later with MTRRs; closing
// without an open is EFI_NOT_READY.
EFI_STATUS SetLegacyRegionWritable(BOOLEAN open);

// BootMenuSelectHook: a cold reset when the boot mode of the HOB list's
// hand-off block is BOOT_ON_FLASH_UPDATE.
void ResetIfFlashUpdateBootMode();

// The board service: the board kind (low nibble) and flag (bit 7) of the
// board register 0x83B0; both 0 and the locate status without the
// service.
EFI_STATUS GetBoardKind(UINT8* kind, UINT8* flag);

}  // namespace engine
