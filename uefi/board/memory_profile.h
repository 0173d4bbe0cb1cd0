// MemoryProfileProtocol: the memory overclocking profiles (XMP-style
// "R.M.X.P.") the board's memory initialisation found on the DIMMs.
//   member 0: which profiles exist: 0 none, 1 profile 1, 2 profile 2,
//             3 both;
//   member 1: selects a profile by the index of the setup's option list
//             (the "Disabled" entry included) for the next boot;
//   member 2: the selected index (255: none chosen yet);
//   member 3: a description of the selected profile ("DDR4-3200 16-18-18"
//             or "Disabled"), a terminated UTF-16 text the interface owns.
#pragma once

#include <stddef.h>

#include "uefi/status.h"
#include "uefi/types.h"

inline constexpr EFI_GUID kMemoryProfileProtocolGuid = {
    0x7047190A, 0xA57F, 0x4EF5, {0x9C, 0xAC, 0x7D, 0xA3, 0xF3, 0x85, 0xB2, 0x2B}};

struct MemoryProfileProtocol;
typedef UINT8(EFIAPI* MEMORY_PROFILE_AVAILABLE)(MemoryProfileProtocol* This);
typedef EFI_STATUS(EFIAPI* MEMORY_PROFILE_SELECT)(MemoryProfileProtocol* This, UINT8 Index);
typedef UINT8(EFIAPI* MEMORY_PROFILE_SELECTED)(MemoryProfileProtocol* This);
typedef const CHAR16*(EFIAPI* MEMORY_PROFILE_DESCRIPTION)(MemoryProfileProtocol* This);

struct MemoryProfileProtocol {
  MEMORY_PROFILE_AVAILABLE Available;      // member 0
  MEMORY_PROFILE_SELECT Select;            // member 1
  MEMORY_PROFILE_SELECTED Selected;        // member 2
  MEMORY_PROFILE_DESCRIPTION Description;  // member 3
};
static_assert(offsetof(MemoryProfileProtocol, Description) == 24, "memory profile layout");
