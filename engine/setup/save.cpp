#include "engine/setup/save.h"

#include "base/guid.h"
#include "base/memory.h"
#include "base/pool.h"
#include "base/utility.h"
#include "engine/boot/boot_options.h"
#include "engine/core/hooks.h"
#include "engine/core/strings.h"
#include "engine/core/util_devpath.h"
#include "engine/core/util_format.h"
#include "engine/core/util_pool.h"
#include "engine/core/util_services.h"
#include "engine/forms/callbacks.h"
#include "engine/forms/conditions.h"
#include "engine/forms/ifr_access.h"
#include "engine/forms/question_storage.h"
#include "engine/setup/defaults.h"
#include "uefi/fwsetup/boot_ui.h"
#include "uefi/fwsetup/signals.h"
#include "uefi/fwsetup/variables.h"
#include "uefi/status_code.h"

namespace engine {

UINT8 gValuesChanged;
UINT8 gSavePending;

namespace {

SaveReport gReport;

// One write of a save: counted, and its failure remembered.
void Count(EFI_STATUS status) {
  ++gReport.attempted;
  if (!EFI_ERROR(status)) return;
  ++gReport.failed;
  if (!EFI_ERROR(gReport.firstError)) gReport.firstError = status;
}

BootUiProtocol* BootUi() {
  BootUiProtocol* ui = nullptr;
  return EFI_ERROR(LocateProtocolAs(kBootUiProtocolGuid, &ui)) ? nullptr : ui;
}

// A Yes/No box of a record; TRUE for Yes. Without a box to show, the
// command goes on as the caller asked for it.
BOOLEAN Confirm(const MessageBoxRecord& record, const CHAR16* title, const CHAR16* text) {
  BootUiProtocol* ui = BootUi();
  if (!ui || !ui->ShowMessageBox) return TRUE;
  EFI_HII_HANDLE handle = record.HiiHandle ? record.HiiHandle : OwnStrings();
  fw::PoolPtr<CHAR16> t(record.TitleStringId ? GetEngineHiiString(handle, record.TitleStringId) : nullptr);
  fw::PoolPtr<CHAR16> m(record.MessageStringId ? GetEngineHiiString(handle, record.MessageStringId) : nullptr);
  UINT8 selection = 0xFF;
  constexpr UINT8 kYesNo = 3;
  if (EFI_ERROR(
          ui->ShowMessageBox(t && t.Get()[0] ? t.Get() : title, m && m.Get()[0] ? m.Get() : text, kYesNo, &selection)))
    return FALSE;
  return selection == 0 ? TRUE : FALSE;
}

// ---------------------------------------------------------------------------
// The orders

bool Contains(const UINT16* list, UINTN count, UINT16 v) {
  for (UINTN i = 0; i < count; ++i)
    if (list[i] == v) return true;
  return false;
}

// The stored form of an order from its setup copy, and the options'
// active bits from it: the options the copy names (up to its first
// marker or its end) are active, the others not (hidden options keep
// their bit); the markers take the inactive options back in array order;
// options the copy lacks follow at the end, inactive. Exactly `count`
// numbers come back (null when memory runs out).
UINT16* StoredOrder(const UINT8* copy, UINTN copySize, BootOptionInfo* options, UINTN count, UINT16 marker) {
  auto* order = static_cast<UINT16*>(EngineAllocatePool(count ? count * sizeof(UINT16) : 1));
  if (!order) return nullptr;
  const UINTN slots = copySize / sizeof(UINT16);
  for (UINTN i = 0; i < count; ++i)
    if (!(options[i].Attributes & kLoadOptionHidden)) options[i].Attributes &= ~kLoadOptionActive;
  // The named options become active.
  UINTN used = 0;
  for (UINTN s = 0; s < slots && used < count; ++s) {
    UINT16 n = fw::LoadUnaligned<UINT16>(copy + 2 * s);
    if (n == marker) continue;
    for (UINTN i = 0; i < count; ++i)
      if (options[i].OptionNumber == n && !Contains(order, used, n)) {
        if (!(options[i].Attributes & kLoadOptionHidden)) options[i].Attributes |= kLoadOptionActive;
        break;
      }
  }
  // The copy's order, its markers given back the inactive options.
  UINTN nextInactive = 0;
  auto takeInactive = [&]() -> bool {
    for (; nextInactive < count; ++nextInactive) {
      const BootOptionInfo& o = options[nextInactive];
      if (!(o.Attributes & (kLoadOptionActive | kLoadOptionHidden)) && !Contains(order, used, o.OptionNumber)) {
        order[used++] = o.OptionNumber;
        ++nextInactive;
        return true;
      }
    }
    return false;
  };
  for (UINTN s = 0; s < slots && used < count; ++s) {
    UINT16 n = fw::LoadUnaligned<UINT16>(copy + 2 * s);
    if (n == marker) {
      takeInactive();
      continue;
    }
    for (UINTN i = 0; i < count; ++i)
      if (options[i].OptionNumber == n && !Contains(order, used, n)) {
        order[used++] = n;
        break;
      }
  }
  // A copy shorter than the option list: the rest follow in array order.
  for (UINTN i = 0; i < count && used < count; ++i)
    if (!Contains(order, used, options[i].OptionNumber)) order[used++] = options[i].OptionNumber;
  return order;
}

// Writes each option's attributes into the first four bytes of its
// Boot#### (Driver####) variable; a variable that cannot be read is
// skipped, one that holds them already is not written.
void WriteOptionAttributes(const BootOptionInfo* options, UINTN count, const CHAR16* format) {
  for (UINTN i = 0; i < count; ++i) {
    CHAR16 name[16];
    EngineSPrint(name, fw::CountOf(name), format, UINT32(options[i].OptionNumber));
    UINTN size = 0;
    UINT32 attributes = 0;
    UINT8* data = ReadEngineVariable(name, kEfiGlobalVariableGuid, &size, &attributes);
    if (!data || size < sizeof(UINT32)) {
      fw::PoolFree(data);
      continue;
    }
    if (fw::LoadUnaligned<UINT32>(data) != options[i].Attributes) {
      fw::StoreUnaligned<UINT32>(data, options[i].Attributes);
      Count(WriteEngineVariable(name, kEfiGlobalVariableGuid, attributes ? attributes : kVarNvBsRt, size, data));
    }
    fw::PoolFree(data);
  }
}

// Entry 7 or 23: the options' active bits and the stored order. True when
// the order was stored (an option deleted in setup may then go).
bool SaveOrder(UINTN index) {
  const bool boot = index == kVarBootOrder;
  BootOptionInfo* options = boot ? gBootOptions : gDriverOptions;
  UINTN count = boot ? gBootOptionCount : gDriverOptionCount;
  const UINT16 marker = boot ? gDisabledBootOptionNumber : gDisabledDriverOptionNumber;
  const CHAR16* orderName = boot ? u"BootOrder" : u"DriverOrder";
  const VariableCacheEntry& e = gVariableCache.entries[index];
  // Without options (none enumerated yet) the stored order stays: an
  // empty order would delete it.
  if (!options || !count) return true;
  UINT16* order = StoredOrder(e.Data, e.Data ? static_cast<UINTN>(e.Size) : 0, options, count, marker);
  if (!order) {
    Count(EFI_OUT_OF_RESOURCES);
    return false;
  }
  WriteOptionAttributes(options, count, boot ? u"Boot%04X" : u"Driver%04X");
  UINTN storedSize = 0;
  UINT8* stored = ReadEngineVariable(orderName, kEfiGlobalVariableGuid, &storedSize);
  const UINTN size = count * sizeof(UINT16);
  bool differs = !stored || storedSize != size || fw::MemCompare(stored, order, size) != 0;
  fw::PoolFree(stored);
  if (boot && differs) SignalProtocolEvent(&kLegacyOrderChangedGuid);
  EFI_STATUS status = WriteEngineVariable(orderName, kEfiGlobalVariableGuid, kVarNvBsRt, size, order);
  Count(status);
  fw::PoolFree(order);
  return !EFI_ERROR(status);
}

// Appends a device path to a growing list (false when memory runs out).
bool AppendPath(UINT8** list, UINTN* size, const EFI_DEVICE_PATH_PROTOCOL* path) {
  UINTN n = EngineDevicePathSize(path);
  if (!n) return true;
  auto* bigger = static_cast<UINT8*>(EngineReallocatePool(*list, *size, *size + n));
  if (!bigger) return false;
  fw::MemCopy(bigger + *size, path, n);
  *list = bigger;
  *size += n;
  return true;
}

EFI_DEVICE_PATH_PROTOCOL* BbsDevicePath(const BbsInfo& bbs, UINT16 index) {
  if (index >= bbs.BbsCount) return nullptr;
  EFI_HANDLE handle = BbsEntryHandle(bbs.Bbs[index]);
  EFI_DEVICE_PATH_PROTOCOL* path = nullptr;
  if (!handle || EFI_ERROR(fw::gBootServices->HandleProtocol(handle, fw::GuidPtr(kEfiDevicePathProtocolGuid),
                                                             reinterpret_cast<VOID**>(&path))))
    return nullptr;
  return path && DevicePathIsValid(path, kDevicePathMaxSize) ? path : nullptr;
}

// Entry 8: each legacy option's group of the setup copy, in BootOrder
// order, into the stored form (a device the user disabled back as its
// BBS index with the high byte set, its path listed in "DisabledDevs")
// and into a new setup copy.
void SaveLegacyOrder() {
  const VariableCacheEntry& e = gVariableCache.entries[kVarLegacyDevOrder];
  UINTN orderCount = 0;
  UINT16* order = ReadOrderVariable(u"BootOrder", &orderCount);
  if (!order || !orderCount || !e.Data || !e.Size) {
    fw::PoolFree(order);
    return;
  }
  const UINTN size = static_cast<UINTN>(e.Size);
  BbsInfo bbs{};
  bool haveBbs = !EFI_ERROR(GetBbsInfo(&bbs));
  auto* storedForm = static_cast<UINT8*>(EngineAllocateZeroPool(size));
  auto* setupForm = static_cast<UINT8*>(EngineAllocateZeroPool(size));
  UINT8* disabled = nullptr;
  UINTN disabledSize = 0, used = 0;
  bool ok = storedForm && setupForm;
  for (UINTN k = 0; ok && k < orderCount; ++k) {
    BootOptionInfo* option = FindBootOption(order[k]);
    if (!option) break;
    if (!IsLegacyOption(*option)) continue;
    LegacyGroup g;
    if (ReadLegacyGroup(e.Data, size, static_cast<UINTN>(option->LegacyGroupOffset), &g) != GroupRead::Ok) break;
    UINTN bytes = UINTN(g.Length) + 4;
    if (bytes > size - used) break;
    fw::MemCopy(storedForm + used, e.Data + g.Offset, bytes);
    fw::MemCopy(setupForm + used, e.Data + g.Offset, bytes);
    LegacyGroup placed = g;
    placed.Offset = used;
    placed.EntriesOffset = used + 6;
    // The option's devices the group no longer lists take its markers.
    UINTN nextMarker = 0;
    for (UINTN d = 0; d < option->LegacyDeviceCount && option->LegacyDevices; ++d) {
      UINT16 index = option->LegacyDevices[d].BbsIndex;
      bool listed = false;
      for (UINTN i = 0; i < g.DeviceCount && !listed; ++i) listed = LegacyGroupEntry(e.Data, g, i) == index;
      if (listed) continue;
      while (nextMarker < g.DeviceCount && LegacyGroupEntry(e.Data, g, nextMarker) != gDisabledBootOptionNumber)
        ++nextMarker;
      if (nextMarker == g.DeviceCount) break;
      fw::StoreUnaligned<UINT16>(storedForm + placed.EntriesOffset + 2 * nextMarker, UINT16(index | 0xFF00));
      ++nextMarker;
      if (haveBbs)
        if (EFI_DEVICE_PATH_PROTOCOL* path = BbsDevicePath(bbs, index)) ok = AppendPath(&disabled, &disabledSize, path);
    }
    option->LegacyGroupOffset = used;
    used += bytes;
  }
  fw::PoolFree(order);
  if (!ok) {
    Count(EFI_OUT_OF_RESOURCES);
  } else if (used == 0) {
    // No legacy option found its group (none enumerated, or a BootOrder
    // that names none first): the stored order stays rather than going.
  } else {
    UINTN storedSize = 0;
    UINT32 attributes = 0;
    UINT8* stored = ReadEngineVariable(u"LegacyDevOrder", kLegacyDevOrderGuid, &storedSize, &attributes);
    if (stored && (storedSize != used || fw::MemCompare(stored, storedForm, used) != 0))
      SignalProtocolEvent(&kLegacyOrderChangedGuid);
    fw::PoolFree(stored);
    EFI_STATUS status = WriteEngineVariable(u"LegacyDevOrder", kLegacyDevOrderGuid,
                                            attributes ? attributes : kVarNvBsRt, used, storedForm);
    Count(status);
    if (!EFI_ERROR(status)) {
      // The working copy follows the stored groups' new places.
      VariableCacheEntry& w = gVariableCache.entries[kVarLegacyDevOrder];
      fw::MemCopy(w.Data, setupForm, used);
      w.Size = used;
      EFI_STATUS devs = WriteEngineVariable(u"DisabledDevs", kBootManagerGuid,
                                            kVarNvBsRt & ~EFI_VARIABLE_RUNTIME_ACCESS, disabledSize, disabled);
      if (devs != EFI_NOT_FOUND) Count(devs);
    }
  }
  fw::PoolFree(disabled);
  fw::PoolFree(setupForm);
  fw::PoolFree(storedForm);
}

// The box that tells the user how many settings were not saved.
void ReportSaveFailures() {
  EngineReportStatusCode(EFI_ERROR_CODE | EFI_ERROR_MAJOR, kSaveFailedStatusCode, gReport.failed);
  CHAR8 line[96];
  EngineAsciiSPrint(line, sizeof line, "fwsetup: save: %u of %u writes failed, first %r", gReport.failed,
                    gReport.attempted, gReport.firstError);
  EngineReportDebugText(line);
  BootUiProtocol* ui = BootUi();
  if (!ui || !ui->ShowMessageBox) return;
  CHAR16 text[64];
  if (gReport.failed == 1)
    EngineSPrint(text, fw::CountOf(text), u"1 setting could not be saved.");
  else
    EngineSPrint(text, fw::CountOf(text), u"%u settings could not be saved.", gReport.failed);
  UINT8 selection = 0;
  ui->ShowMessageBox(u"Save error", text, 1, &selection);
}

// The save steps. Every variable is attempted.
EFI_STATUS RunSaveSteps() {
  gReport = SaveReport{0, 0, EFI_SUCCESS};
  SignalProtocolEvent(&kPreSaveGuid);
  if (gValuesChanged) {
    UINTN index = 0;
    UINT16 one = 1;
    if (FindValuesChangedVariable(&index)) WriteVariableValue(index, 0, sizeof one, &one);
  }
  bool bootOrderStored = true, driverOrderStored = true;
  UINTN count = gVariableCache.entries ? gVariableCache.count : 0;
  for (UINTN i = 0; i < count; ++i) {
    const VariableInfo* v = VariableAt(i);
    if (!v) break;
    if (i == kVarBootOrder) {
      bootOrderStored = SaveOrder(i);
    } else if (i == kVarDriverOrder) {
      driverOrderStored = SaveOrder(i);
    } else if (i == kVarLegacyDevOrder) {
      SaveLegacyOrder();
    } else {
      const VariableCacheEntry& e = gVariableCache.entries[i];
      if (!e.Data || !e.Size || (v->Flags & (kVariableMemoryOnly | kVariableNeverWritten))) continue;
      // The entry goes as it is: SetVariableByIndex refreshes it from
      // storage only once the write worked.
      Count(SetVariableByIndex(i, e.Data, static_cast<UINTN>(e.Size)));
    }
  }
  // Options deleted in setup go only once no stored order names them.
  if (bootOrderStored && driverOrderStored && gReport.failed == 0) {
    DeleteRemovedOptionVariables();
    EnumerateBootOptions();
  }
  const UINTN orders[] = {kVarBootOrder, kVarDriverOrder, kVarLegacyDevOrder};
  for (UINTN i : orders)
    if (i < count) ReloadOrderSetupCopy(i);
  // What Load Previous Values goes back to is what is stored now.
  RefreshSavedLanguage();
  RunHook(HookId::AfterSaveHook);
  SignalProtocolEvent(&kAfterSaveGuid);
  if (gReport.failed) {
    ReportSaveFailures();
    return gReport.firstError;
  }
  return EFI_SUCCESS;
}

// The selected legacy option, by number, across a rebuild of the cache.
UINT16 RememberSelectedOption(bool* remembered) {
  *remembered = gSelectedBootOption && FindBootOption(gSelectedBootOption->OptionNumber) == gSelectedBootOption;
  return *remembered ? gSelectedBootOption->OptionNumber : 0;
}

void ReselectOption(bool remembered, UINT16 number) {
  if (!remembered) return;
  BootOptionInfo* option = FindBootOption(number);
  if (!option) return;
  gSelectedBootOption = option;
  UINT16 devices = option->LegacyDeviceCount;
  WriteVariableValue(kVarLegacyDeviceCount, 0, sizeof devices, &devices);
}

// A control's value from a defaults cache; false when the cache has none.
bool LoadControlDefault(const ControlInfo& c, const VariableCacheTable& d) {
  UINT32 index = c.VariableIndex;
  if (IsDefaultsLoadExcludedIndex(index) || index >= d.count || index >= gVariableCache.count) return false;
  const VariableCacheEntry& from = d.entries[index];
  if (!from.Data || !from.Size) return false;
  if (index == kVarBootOrder || index == kVarDriverOrder) {
    VariableCacheEntry& to = gVariableCache.entries[index];
    auto* copy = static_cast<UINT8*>(EngineAllocatePool(static_cast<UINTN>(from.Size)));
    if (!copy) return false;
    fw::MemCopy(copy, from.Data, static_cast<UINTN>(from.Size));
    fw::PoolFree(to.Data);
    to.Data = copy;
    to.Size = from.Size;
    return true;
  }
  if (index == kVarLegacyDevOrder) {
    VariableCacheEntry& to = gVariableCache.entries[index];
    UINT8* image = to.Data;
    UINTN size = static_cast<UINTN>(to.Size);
    if (ReorderLegacyGroupsByBootOrder(&image, &size, from.Data, static_cast<UINTN>(from.Size)) == 0) {
      to.Data = image;
      to.Size = size;
    }
    return true;
  }
  UINTN width = QuestionStorageWidth(&c);
  UINTN offset = GetQuestionVarOffset(&c);
  UINTN end = 0;
  if (!width || offset == 0xFFFF || !fw::CheckedAdd(offset, width, &end) || from.Size < end ||
      !RangeInsideVariable(index, offset, width))
    return false;
  // The password fields are never defaults.
  if (index == kVarPasswords && offset < kPasswordFieldsSize) return false;
  return !EFI_ERROR(AccessVariableCache(kCacheWrite, &gVariableCache, index, offset, width, from.Data + offset));
}

}  // namespace

const SaveReport& LastSaveReport() { return gReport; }

void NoteControlChanged(UINT32 controlFlags) {
  if (controlFlags & kControlResetRequired) gValuesChanged = 1;
}

EFI_STATUS SaveChangesNoPrompt() {
  if (CheckNoSubmit()) return EFI_ACCESS_DENIED;
  return RunSaveSteps();
}

BOOLEAN SaveChanges(const MessageBoxRecord* confirmation) {
  if (confirmation && !Confirm(*confirmation, u"Save & reset", u"Save configuration and reset?")) return FALSE;
  if (CheckNoSubmit()) return FALSE;
  return EFI_ERROR(RunSaveSteps()) ? FALSE : TRUE;
}

BOOLEAN SaveAndReset() {
  MessageBoxRecord box{};
  if (!SaveChanges(&box)) return FALSE;
  gSavePending = 1;
  gValuesChanged = 1;
  return TRUE;
}

EFI_STATUS LoadPreviousValues(BOOLEAN ask) {
  MessageBoxRecord box{};
  if (ask && !Confirm(box, u"Load Previous Values", u"Load Previous Values?")) return EFI_ABORTED;
  bool remembered = false;
  UINT16 selected = RememberSelectedOption(&remembered);
  // Options deleted in setup stay: the arrays are read again with them.
  ForgetRemovedOptions();
  if (gBootOptions || gDriverOptions) EnumerateBootOptions();
  FreeVariableSnapshot();
  EFI_STATUS status = LoadVariableCache(&gVariableCache, nullptr);
  if (EFI_ERROR(status)) return status;
  UINTN languageSize = 0;
  const UINT8* language = SavedLanguageValue(&languageSize);
  if (language && languageSize) SetVariableByIndex(kVarLanguage, language, languageSize);
  RunHook(HookId::AfterLoadPreviousHook);
  ReselectOption(remembered, selected);
  if (!gSavePending) gValuesChanged = 0;
  InvokeAllControlCallbacks(kCallbackRetrieve);
  return SignalProtocolEvent(&kPreviousValuesLoadedGuid);
}

EFI_STATUS LoadDefaultValues(const VariableCacheTable* defaults, const MessageBoxRecord* confirmation) {
  if (!defaults || !defaults->entries || !gVariableCache.entries) return EFI_NOT_READY;
  if (confirmation && !Confirm(*confirmation, u"Load Optimized Defaults", u"Load Optimized Defaults?"))
    return EFI_ABORTED;
  const UINT32 kind = defaults == &gMfgDefaultsCache ? kCallbackDefaultManufacturing : kCallbackDefaultStandard;
  bool remembered = false;
  UINT16 selected = RememberSelectedOption(&remembered);
  UINT8 sequence = gCallbackSequenceActive;
  gCallbackSequenceActive = 1;
  SetupTables& t = EngineTables();
  UINT32 pages = t.pageList ? fw::LoadUnaligned<UINT32>(t.pageList) : 0;
  for (UINT32 p = 0; p < pages; ++p) {
    PageInfo* page = nullptr;
    if (EFI_ERROR(GetPageInfo(p, &page)) || !page->HiiHandle || !page->ControlCount) continue;
    const UINT32* offsets = PageControlOffsets(page);
    for (UINT32 k = 0; k < page->ControlCount; ++k) {
      const ControlInfo* c = ControlAt(offsets[k]);
      if (!c || !c->Question) continue;
      if (c->Flags & kControlInteractive) {
        EFI_STATUS answer = InvokeControlCallback(c, c->QuestionId, kind);
        if (answer != EFI_UNSUPPORTED) continue;
      }
      if (c->Flags & kControlExpressionDefault) {
        // A computed default is computed again from the values loaded so far.
        UINTN width = QuestionStorageWidth(c);
        auto* value = width ? static_cast<UINT8*>(EngineAllocateZeroPool(width)) : nullptr;
        if (value && EvaluateControlDefault(c, value, width) && !IsDefaultsLoadExcludedIndex(c->VariableIndex))
          StoreQuestionBytes(c, value, width);
        fw::PoolFreeSecure(value, width);  // it may be a password's default
        continue;
      }
      LoadControlDefault(*c, *defaults);
    }
  }
  SignalProtocolEvent(&kDefaultValuesLoadedGuid);
  gCallbackSequenceActive = sequence;
  ReselectOption(remembered, selected);
  gValuesChanged = 1;
  RunHook(HookId::AfterLoadDefaultsHook);
  return EFI_SUCCESS;
}

BOOLEAN ExitWithoutSaving(BOOLEAN ask) {
  MessageBoxRecord box{};
  if (ask && !Confirm(box, u"Exit Without Saving", u"Quit without saving?")) return FALSE;
  if (!gSavePending) gValuesChanged = 0;
  LoadPreviousValues(FALSE);
  gSavePending = 0;
  return TRUE;
}

}  // namespace engine
