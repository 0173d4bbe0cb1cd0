// The EFI_RUNTIME_SERVICES table of the emulated platform.
#include <cstring>

#include "platform/emu/machine.h"

namespace emu {

namespace {

// Runtime service calls carry no context argument, so the functions here look up the running
// machine on each call.
Machine& M() { return Machine::Current(); }

EFI_STATUS EFIAPI GetTime(EFI_TIME* time, EFI_TIME_CAPABILITIES* caps) {
  if (!time) return EFI_INVALID_PARAMETER;
  *time = M().devices().RtcNow();
  if (caps) {
    // Resolution is in counts per second. Accuracy is in millionths of a part per million, so
    // 50,000,000 means 50 ppm.
    caps->Resolution = 1;
    caps->Accuracy = 50'000'000;  // 50 ppm
    caps->SetsToZero = FALSE;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SetTime(EFI_TIME* time) {
  if (!time || !ValidTime(*time)) return EFI_INVALID_PARAMETER;
  if (!M().devices().RtcSet(*time)) return EFI_DEVICE_ERROR;
  // Reached only when the clock took the new time, so a refused call leaves no event.
  M().log().Write("rtc-set");
  return EFI_SUCCESS;
}

// Lives in process memory only. With each boot in its own child process, a new boot starts with
// the alarm disabled again.
struct Wakeup {
  bool enabled = false;
  bool pending = false;
  EFI_TIME time{};
};
Wakeup& WakeupState() {
  static Wakeup w;
  return w;
}

EFI_STATUS EFIAPI GetWakeupTime(BOOLEAN* enabled, BOOLEAN* pending, EFI_TIME* time) {
  if (!enabled || !pending || !time) return EFI_INVALID_PARAMETER;
  Wakeup& w = WakeupState();
  *enabled = w.enabled;
  *pending = w.pending;
  *time = w.time;
  return EFI_SUCCESS;
}

// The time is checked before anything is stored, so a refused call leaves the earlier alarm as it
// was. Disabling ignores the time argument and keeps the stored one, which GetWakeupTime goes on
// returning.
EFI_STATUS EFIAPI SetWakeupTime(BOOLEAN enable, EFI_TIME* time) {
  Wakeup& w = WakeupState();
  if (enable) {
    if (!time || !ValidTime(*time)) return EFI_INVALID_PARAMETER;
    w.time = *time;
  }
  w.enabled = enable;
  w.pending = false;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SetVirtualAddressMap(UINTN, UINTN, UINT32, EFI_MEMORY_DESCRIPTOR*) { return EFI_UNSUPPORTED; }

EFI_STATUS EFIAPI ConvertPointer(UINTN, VOID**) { return EFI_UNSUPPORTED; }

// The variable services pass their arguments to the store unchecked and return its status
// unchanged, so the rules for sizes, attributes and null pointers belong there.
EFI_STATUS EFIAPI GetVariable(CHAR16* name, EFI_GUID* guid, UINT32* attributes, UINTN* size, VOID* data) {
  return M().nvram().Get(name, guid, attributes, size, data);
}

EFI_STATUS EFIAPI GetNextVariableName(UINTN* nameSize, CHAR16* name, EFI_GUID* guid) {
  return M().nvram().GetNextName(nameSize, name, guid);
}

EFI_STATUS EFIAPI SetVariable(CHAR16* name, EFI_GUID* guid, UINT32 attributes, UINTN size, VOID* data) {
  return M().nvram().Set(name, guid, attributes, size, data);
}

EFI_STATUS EFIAPI GetNextHighMonotonicCount(UINT32* high) {
  // Checked before the count moves, so a bad call uses up no value.
  if (!high) return EFI_INVALID_PARAMETER;
  Machine& m = M();
  // Raises the upper half by one and keeps the lower: 0x0000000100000005 becomes
  // 0x0000000200000005, and the caller gets 2.
  m.monotonicCount += uint64_t(1) << 32;
  *high = uint32_t(m.monotonicCount >> 32);
  return EFI_SUCCESS;
}

VOID EFIAPI ResetSystem(EFI_RESET_TYPE type, EFI_STATUS status, UINTN dataSize, VOID* data) {
  (void)status;
  (void)dataSize;
  (void)data;
  // A type past the last defined one is turned into a cold reset, so Reset does not have to deal
  // with values above the enumeration.
  M().Reset(type > EfiResetPlatformSpecific ? EfiResetCold : type, "ResetSystem");
}

EFI_STATUS EFIAPI UpdateCapsule(EFI_CAPSULE_HEADER**, UINTN, EFI_PHYSICAL_ADDRESS) { return EFI_UNSUPPORTED; }

EFI_STATUS EFIAPI QueryCapsuleCapabilities(EFI_CAPSULE_HEADER**, UINTN, UINT64*, EFI_RESET_TYPE*) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI QueryVariableInfo(UINT32 attributes, UINT64* maxStorage, UINT64* remaining, UINT64* maxSize) {
  return M().nvram().Query(attributes, maxStorage, remaining, maxSize);
}

}  // namespace

void FillRuntimeServices(EFI_RUNTIME_SERVICES* rt) {
  // Clearing first makes any field not set below zero or null. Hdr.CRC32 is among them: a checksum
  // covers the pointers as well, so it can be computed only after this function has filled them
  // in.
  std::memset(rt, 0, sizeof *rt);
  rt->Hdr.Signature = EFI_RUNTIME_SERVICES_SIGNATURE;
  rt->Hdr.Revision = EFI_RUNTIME_SERVICES_REVISION;
  // Covers the whole table, not just the header, as UEFI defines this field.
  rt->Hdr.HeaderSize = sizeof *rt;
  rt->GetTime = GetTime;
  rt->SetTime = SetTime;
  rt->GetWakeupTime = GetWakeupTime;
  rt->SetWakeupTime = SetWakeupTime;
  rt->SetVirtualAddressMap = SetVirtualAddressMap;
  rt->ConvertPointer = ConvertPointer;
  rt->GetVariable = GetVariable;
  rt->GetNextVariableName = GetNextVariableName;
  rt->SetVariable = SetVariable;
  rt->GetNextHighMonotonicCount = GetNextHighMonotonicCount;
  rt->ResetSystem = ResetSystem;
  rt->UpdateCapsule = UpdateCapsule;
  rt->QueryCapsuleCapabilities = QueryCapsuleCapabilities;
  rt->QueryVariableInfo = QueryVariableInfo;
}

}  // namespace emu
