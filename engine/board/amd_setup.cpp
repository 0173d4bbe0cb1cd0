/*
 * Gates work on the AMD setup variable by processor model, which is checked through CPUID on each
 * call. The three load members share LoadForModel, which refreshes the variable's cache entry and
 * sets that model's flag in gLoaded; the flags are never cleared here. The read before reset
 * bypasses those flags and records only a status. AttachAmdSetupMembers must run before the hook
 * table can reach any of these members.
 */
#include "engine/board/amd_setup.h"

#include "base/pool.h"
#include "engine/core/hooks.h"
#include "engine/core/setup_data.h"
#include "engine/core/util_services.h"
#include "engine/core/variable_cache.h"
#include "platform/hw.h"
#include "uefi/board/variables.h"

namespace engine {

namespace {

bool gLoaded[3];  // extended models 0, 1, 7
EFI_STATUS gLastRead = EFI_NOT_STARTED;

int Slot(UINT8 extendedModel) {
  switch (extendedModel) {
    case 0: return 0;
    case 1: return 1;
    case 7: return 2;
    default: return -1;
  }
}

void LoadForModel(UINT8 extendedModel) {
  if (!IsAmdFamily17hModel(extendedModel)) return;
  UINTN index = 0;
  if (!FindVariableInfo(kAmdSetupGuid, nullptr, &index)) return;
  RefreshVariableCacheEntry(index);
  // The refresh gives no status here, so the entry is looked at again afterwards: only one that
  // holds data counts as loaded. Slot cannot give -1, since the callers pass 0, 1 or 7.
  if (index < gVariableCache.count && gVariableCache.entries && gVariableCache.entries[index].Data)
    gLoaded[Slot(extendedModel)] = true;
}

}  // namespace

bool IsAmdFamily17hModel(UINT8 extendedModel) {
  hw::CpuidResult vendor = hw::Cpuid(0);
  // "AuthenticAMD" in EBX, EDX, ECX.
  if (vendor.ebx != 0x68747541 || vendor.edx != 0x69746E65 || vendor.ecx != 0x444D4163 || vendor.eax < 1) return false;
  UINT32 signature = hw::Cpuid(1).eax;
  UINT32 baseFamily = (signature >> 8) & 0xF;
  // The extended family counts only when the base family is 0xF. Signature 0x00870F10 gives 0xF +
  // 0x08 = 0x17, with extended model 7.
  UINT32 family = baseFamily == 0xF ? baseFamily + ((signature >> 20) & 0xFF) : baseFamily;
  if (family != 0x17 || ((signature >> 16) & 0xF) != extendedModel) return false;
  // The highest extended leaf is checked first, because a leaf beyond it returns no meaningful
  // package type.
  if (hw::Cpuid(0x80000000).eax < 0x80000001) return false;
  return (hw::Cpuid(0x80000001).ebx >> 28) == 2;
}

void LoadAmdSetupForModel0() { LoadForModel(0); }
void LoadAmdSetupForModel1() { LoadForModel(1); }
void LoadAmdSetupForModel7() { LoadForModel(7); }

bool AmdSetupLoadedForModel(UINT8 extendedModel) {
  int slot = Slot(extendedModel);
  return slot >= 0 && gLoaded[slot];
}

void ReadAmdSetupBeforeReset() {
  if (!IsAmdFamily17hModel(7)) return;
  UINTN size = 0;
  void* data = nullptr;
  gLastRead = EngineGetVariableGrow(u"AmdSetup", &kAmdSetupGuid, nullptr, &size, &data);
  fw::PoolFree(data);
}

EFI_STATUS LastAmdSetupReadStatus() { return gLastRead; }

EFI_STATUS AttachAmdSetupMembers() {
  using F = HookFunction;
  const struct {
    F name;
    HookPlainFn fn;
  } members[] = {
      {F::LoadAmdSetupForModel0, &LoadAmdSetupForModel0},
      {F::LoadAmdSetupForModel1, &LoadAmdSetupForModel1},
      {F::LoadAmdSetupForModel7, &LoadAmdSetupForModel7},
      {F::ReadAmdSetupBeforeReset, &ReadAmdSetupBeforeReset},
  };
  for (const auto& m : members) {
    EFI_STATUS status = AttachHookFunction(m.name, m.fn);
    // Members attached before a failure stay attached.
    if (EFI_ERROR(status)) return status;
  }
  return EFI_SUCCESS;
}

}  // namespace engine
