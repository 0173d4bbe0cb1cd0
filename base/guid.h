// GUIDs handed to the UEFI tables.
//
// Every GUID is a constant defined once in a uefi/ header. The tables take
// `EFI_GUID*` even where they only read the GUID (as the UEFI specification
// writes their prototypes); GuidPtr gives them a constant without a copy.
// The callee never writes through it.
#pragma once

#include "uefi/types.h"

namespace fw {

inline EFI_GUID* GuidPtr(const EFI_GUID& guid) { return const_cast<EFI_GUID*>(&guid); }

}  // namespace fw
