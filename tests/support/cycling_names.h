// A firmware store whose variable names come round again, as one holding a
// stale and a fresh copy of a variable can: after the last name the first
// follows, for ever. Put over a runtime services table (the machine's CRC
// kept right); a walk that has not ended after a million names ends the
// boot, so that a caller that loops fails at once.
#pragma once

#include <cstdint>

#include "platform/emu/machine.h"
#include "uefi/system_table.h"

namespace fwtest {

inline EFI_GET_NEXT_VARIABLE_NAME gStoreGetNextVariableName;
inline uint64_t gVariableNameCalls;

inline EFI_STATUS EFIAPI NamesComeRoundAgain(UINTN* size, CHAR16* name, EFI_GUID* guid) {
  if (++gVariableNameCalls > 1'000'000)
    emu::Machine::Current().EndBoot(emu::EndReason::Error, "a walk over the variable names never ended");
  const UINTN capacity = *size;
  EFI_STATUS status = gStoreGetNextVariableName(size, name, guid);
  if (status != EFI_NOT_FOUND || capacity < sizeof(CHAR16)) return status;
  name[0] = 0;
  *size = capacity;
  return gStoreGetNextVariableName(size, name, guid);
}

inline void MakeNamesComeRoundAgain(EFI_RUNTIME_SERVICES* rt) {
  gVariableNameCalls = 0;
  gStoreGetNextVariableName = rt->GetNextVariableName;
  rt->GetNextVariableName = NamesComeRoundAgain;
  emu::Machine::Current().UpdateSystemTableCrc();
}

inline void MakeNamesEnd(EFI_RUNTIME_SERVICES* rt) {
  rt->GetNextVariableName = gStoreGetNextVariableName;
  emu::Machine::Current().UpdateSystemTableCrc();
}

}  // namespace fwtest
