// The board's members of the engine's POST hooks: a reset that another
// firmware module asked for is carried out right after the logo, and the
// large-screen setup prompt picture is blanked again when the board
// disables the prompt.
//
// The board's other members (retrying a legacy boot group, clearing a CMOS
// flag before the graphical setup resets) belong to the legacy boot and
// the graphical setup and are attached when those are built.
#pragma once

#include "uefi/uefi.h"

namespace engine {

// {6CECD5BB-28B5-479A-9532-699B9A0912DE}: outside; its interface is the
// byte record {request, reset type}.
inline constexpr EFI_GUID kPendingResetProtocolGuid = {
    0x6CECD5BB, 0x28B5, 0x479A, {0x95, 0x32, 0x69, 0x9B, 0x9A, 0x09, 0x12, 0xDE}};
struct PendingResetRequest {
  UINT8 Request;    // nonzero: reset
  UINT8 ResetType;  // EFI_RESET_TYPE; 0 cold
};

// PostLogoHook, second member: when a pending reset is requested, the
// request byte is cleared (the request is taken once) and the system
// reset with the requested type (cold for 0, or for a value that is no
// reset type). Does not return after the reset request.
void RunPendingResetRequest();

// PostLogoHook, fifth member: on a screen at least 3840 wide or at least
// 2160 high whose board setting disables the setup prompt
// ("SIBoardItemControl" byte 7 is 0), the large-screen prompt picture is
// drawn again in black (its pixel data zeroed), exactly where the prompt
// member drew it. A picture that is no BMP, or whose pixel-data offset
// lies outside it, is left alone.
void BlankLargeScreenPrompt();

// Attaches the members above to their hook-table names.
void AttachBoardHookMembers();
void ResetBoardHookState();

}  // namespace engine
