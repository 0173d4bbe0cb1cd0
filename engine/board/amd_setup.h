// The front end's hook members for AMD family 17h boards: at setup start
// the AMD setup variable (the variable-list entry of kAmdSetupGuid) is
// loaded into the working cache on the processor models whose setup pages
// it serves, and read once more before setup resets the system.
//
// A member acts on an AMD family 17h processor (CPUID vendor
// "AuthenticAMD", family 0Fh + extended family 8) in package type 2 (CPUID
// 80000001h EBX bits 31-28) whose extended model (CPUID 1 EAX bits 19-16)
// is the member's: 0 (Zen, e.g. 2700X), 1 (Raven Ridge, e.g. 3400G), 7
// (Zen 2, e.g. 3700X). On any other processor it does nothing.
#pragma once

#include "uefi/board/variables.h"
#include "uefi/uefi.h"

namespace engine {

// True on an AMD family 17h processor in package type 2 with that
// extended model.
bool IsAmdFamily17hModel(UINT8 extendedModel);

// Members of SetupStartHook: on their model, refresh the variable-list
// entry of kAmdSetupGuid in the working cache; when that entry exists and
// reads, the model's flag is set.
void LoadAmdSetupForModel0();
void LoadAmdSetupForModel1();
void LoadAmdSetupForModel7();
// The flag a member sets for its extended model (0, 1 or 7); false for
// any other.
bool AmdSetupLoadedForModel(UINT8 extendedModel);

// Member of BeforeSetupResetHook: on extended model 7, reads the variable
// "AmdSetup"; only its status is kept (LastAmdSetupReadStatus, which is
// EFI_NOT_STARTED until a read ran).
void ReadAmdSetupBeforeReset();
EFI_STATUS LastAmdSetupReadStatus();

// Attaches the four members to their hook-table names; the first failure
// is returned.
EFI_STATUS AttachAmdSetupMembers();

}  // namespace engine
