// The board's own members of the engine's hooks: a reset that another
// firmware module asked for is carried out right after the logo, the
// large-screen setup prompt picture is blanked again when the board
// disables the prompt, a legacy boot that returns is retried on the other
// devices of its group, and a CMOS flag is cleared before setup resets the
// system.
#pragma once

#include "uefi/uefi.h"

namespace engine {

// PostLogoHook, second member: when a pending reset is requested, the
// request byte is cleared (the request is taken once) and the system
// reset with the requested type (cold for 0, or for a value that is no
// reset type). Does not return after the reset request.
void RunPendingResetRequest();

// PostLogoHook, fifth member: on a large screen (post_screen.h) whose
// board setting disables the setup prompt ("SIBoardItemControl" byte 7 is
// 0, or the variable is missing or short, as for the prompt text), the
// large-screen prompt picture is drawn again in black (its palette and
// pixel data zeroed), exactly where the prompt member drew it. A picture
// that is no BMP, is no longer than its 54 bytes of headers, or whose
// pixel-data offset (bfOffBits) lies inside them or at or past its end, is
// left alone.
void DrawLargeScreenLogo();

// AfterLegacyBootHook, second member: when BootCurrent names a legacy
// (BBS) boot option whose group holds n >= 2 devices, LegacyBoot is called
// again n - 1 times with the option's path, so that the group's other
// devices get their turn. Quiet when the legacy BIOS, its BBS table,
// BootCurrent or the option is missing.
void RetryLegacyBootGroup();

// BeforeSetupResetHook, first member: clears bit 1 of extended CMOS
// register 0x84 (index port 0x72, data port 0x73); nothing else changes.
void ClearCmosFlagBeforeReset();

// Attaches the members above to their hook-table names.
void AttachBoardHookMembers();

}  // namespace engine
