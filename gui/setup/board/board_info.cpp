/*
 * Turns readings from the board's firmware services into numbers and display texts, and ties the
 * tuning mode to two overclocking bytes. Small readers locate a service on each call and fall back
 * to 0; ReadBoardValue picks one by number, and GetBoardInfoText formats its result with the Print
 * helpers. The tuning functions work directly on the live buffers FindSetupVariable returns and
 * share gTuningSnapshot, the last known agreement between mode and bytes. InitBoardInformation
 * resets that snapshot, so it has to run before the snapshot is taken or checked.
 */
#include "gui/setup/board/board_info.h"

#include "base/guid.h"
#include "base/pool.h"
#include "base/services.h"
#include "engine/core/hooks.h"
#include "engine/core/util_format.h"
#include "engine/core/util_services.h"
#include "engine/setup/save.h"
#include "gui/setup/board/live_values.h"
#include "gui/setup/board/storage_info.h"
#include "gui/setup/fan/fan_control.h"
#include "platform/hw.h"
#include "uefi/board/board_clock.h"
#include "uefi/board/cpu_name.h"
#include "uefi/board/dimm_info.h"
#include "uefi/board/hardware_monitor.h"
#include "uefi/board/rail_voltage.h"
#include "uefi/board/variables.h"
#include "uefi/fwsetup/setup_service.h"
#include "uefi/fwsetup/variables.h"

namespace gui {

namespace {

// The board's identity on the first text line.
constexpr CHAR8 kBoardName[] = "K310P-OSPREY";
constexpr CHAR8 kVersionMajor[] = "20";
constexpr CHAR8 kVersionMinor[] = "06";

// Bytes of the setup variables read here.
constexpr UINTN kSetupTuningByte = 453;
constexpr UINTN kSetupByte454 = 454;
constexpr UINTN kVFanCpuLimitByte = 4;
constexpr UINTN kVFanChassisLimitByte = 22;
constexpr UINTN kOcByte20 = 20;
constexpr UINTN kOcByte15 = 15;

// A processor name this long or longer is broken at a space.
constexpr UINTN kCpuNameLineChars = 38;

constexpr const CHAR16* kDimmSlotNames[] = {u"DIMM_A1", u"DIMM_B1"};

template <class T>
T* Locate(const EFI_GUID& guid) {
  T* p = nullptr;
  engine::LocateProtocolAs(guid, &p);
  return p;
}

// The live working buffer of a setup variable holding at least `minSize`
// bytes; null when the service, the variable or those bytes are missing.
UINT8* FindSetupVariable(const CHAR16* name, const EFI_GUID& guid, UINTN minSize, EFI_STATUS* why = nullptr) {
  // Callers pass the highest byte index they use plus one as minSize, which keeps their later
  // indexing inside the buffer.
  SetupServiceProtocol* service = nullptr;
  EFI_STATUS status = engine::LocateProtocolAs(kSetupServiceProtocolGuid, &service);
  VOID* data = nullptr;
  UINTN size = 0;
  if (!EFI_ERROR(status)) status = service->FindVariable(name, &guid, &data, &size);
  // A variable that is found but has no data or is too short becomes EFI_NOT_FOUND, so a null
  // return comes with an error in *why.
  if (!EFI_ERROR(status) && (!data || size < minSize)) status = EFI_NOT_FOUND;
  if (why) *why = status;
  return EFI_ERROR(status) ? nullptr : static_cast<UINT8*>(data);
}

// The tuning snapshot: the mode and the two overclocking bytes; 255 until
// taken.
struct TuningSnapshot {
  UINT8 mode, byte20, byte15;
};
TuningSnapshot gTuningSnapshot = {255, 255, 255};
MemoryProfileProtocol* gMemoryProfile = nullptr;

// The offset selects a field and is not a byte position; 4 and anything above it give the
// installed memory.
UINT64 ClockValue(UINTN offset) {
  auto* clock = Locate<BoardClockProtocol>(kBoardClockProtocolGuid);
  if (!clock) return 0;
  switch (offset) {
    case 0: return clock->CpuMhz;
    case 1: return clock->ApuTenthsMhz;
    case 2: return clock->CpuRatioMilli;
    case 3: return clock->DramMhz;
    default: return clock->InstalledMemoryMb;
  }
}

UINT64 Voltage(UINT32 sensor) {
  auto* hwm = Locate<HardwareMonitorProtocol>(kHardwareMonitorProtocolGuid);
  UINT32 mv = 0;
  if (!hwm || !hwm->GetVoltage || EFI_ERROR(hwm->GetVoltage(hwm, sensor, &mv))) return 0;
  return mv;
}

UINT64 Temperature(UINT32 sensor) {
  auto* hwm = Locate<HardwareMonitorProtocol>(kHardwareMonitorProtocolGuid);
  INT32 tenths = 0;
  if (!hwm || !hwm->GetTemperature || EFI_ERROR(hwm->GetTemperature(hwm, sensor, &tenths))) return 0;
  // Tenths become whole degrees, cut towards zero: 457 gives 45 and -57 gives -5. Going through
  // INT64 extends the sign, so a reader that casts back to a signed type gets the negative value
  // again.
  return static_cast<UINT64>(static_cast<INT64>(tenths / 10));
}

UINT64 FanSpeed(UINT32 fan) {
  auto* hwm = Locate<HardwareMonitorProtocol>(kHardwareMonitorProtocolGuid);
  UINT32 rpm = 0;
  if (!hwm || !hwm->GetFanSpeed || EFI_ERROR(hwm->GetFanSpeed(hwm, fan, &rpm))) return 0;
  return rpm;
}

UINT64 DramMillivolts() {
  auto* rail = Locate<RailVoltageProtocol>(kRailDramGuid);
  UINT64 mv = 0;
  if (!rail || !rail->GetMillivolts || EFI_ERROR(rail->GetMillivolts(&mv))) return 0;
  return mv;
}

UINT64 Value(UINT32 number) {
  UINT64 v = 0;
  ReadBoardValue(number, &v);
  return v;
}

// The buffer starts zeroed, so it already holds a valid empty text before anything is printed.
// Null when the pool is exhausted; the callers test for that.
CHAR16* NewText() { return static_cast<CHAR16*>(fw::PoolAllocZero(kBoardTextChars * sizeof(CHAR16))); }

template <class... A>
void Print(CHAR16* text, const CHAR16* format, const A&... args) {
  engine::EngineSPrint(text, kBoardTextChars, format, args...);
}

const CHAR16* WarningIf(bool warn) { return warn ? kColourWarning : u""; }

// The three-digit fraction keeps its leading zeros: 12050 mV gives "12.050 V", where a plain %d
// would show "12.50 V".
void PrintVolts(CHAR16* text, UINT64 mv, bool warn) {
  Print(text, u"%s%d.%03d V", WarningIf(warn), UINT32(mv / 1000), UINT32(mv % 1000));
}

// "36x", "36.25x", "36.05x", "36.125x": the thousandths less their
// trailing zeros.
void PrintRatio(CHAR16* text, UINT64 milli) {
  UINT32 whole = UINT32(milli / 1000), fraction = UINT32(milli % 1000);
  if (!fraction) {
    Print(text, u"%dx", whole);
    return;
  }
  // For 36050 the fraction is 50 and the digits are 0, 5, 0. The loop below clears the last one,
  // giving "36.05x". It never has to clear the first digit, because a fraction of 0 has already
  // returned.
  CHAR16 digits[4] = {CHAR16(u'0' + fraction / 100), CHAR16(u'0' + fraction / 10 % 10), CHAR16(u'0' + fraction % 10),
                      0};
  for (int i = 2; i > 0 && digits[i] == u'0'; --i) digits[i] = 0;
  Print(text, u"%d.%sx", whole, digits);
}

void PrintCpuName(CHAR16* text) {
  auto* cpu = Locate<CpuNameProtocol>(kCpuNameProtocolGuid);
  if (!cpu || !cpu->Name) {
    Print(text, u" ");
    return;
  }
  Print(text, u"%a", cpu->Name);
  UINTN length = 0;
  while (text[length]) ++length;
  if (length < kCpuNameLineChars) return;
  // Searches backwards from index 38, so the break falls on the last space that keeps the first
  // line within 38 characters. The name has at least 38 characters here, so index 38 is at worst
  // the terminator. A name without a space up to there stays on one line.
  for (UINTN i = kCpuNameLineChars + 1; i-- > 0;)
    if (text[i] == u' ') {
      text[i] = u'\n';
      return;
    }
}

// A speed of 0 stands for a stopped fan as well as for a missing service or failed reading, and
// shows "N/A" in both cases. Otherwise the limit byte counts in steps of 100 RPM from 100: a byte
// of 5 warns at 600 RPM and below.
void PrintFan(CHAR16* text, UINT64 rpm, UINT8 limitByte) {
  if (!rpm) {
    Print(text, u"%sN/A", kColourLabel);
    return;
  }
  // A limit byte of 0 (100 RPM) is "no limit".
  const bool warn = limitByte != 0 && rpm <= (UINT64(limitByte) + 1) * 100;
  Print(text, u"%s%d RPM", WarningIf(warn), UINT32(rpm));
}

}  // namespace

// Filled by position, so the order must follow the members of BoardInfoHooks. The DIMM and storage
// providers have the same signature, and swapping those two would compile without complaint.
BoardInfoHooks gBoardInfoHooks = {
    ReadBoardValue, GetDimmInfoText,    GetBoardInfoText, GetTuningMode,
    SetTuningMode,  GetStorageInfoText, GetLiveValueKind, GetLiveValueText,
};

EFI_STATUS ReadBoardValue(UINT32 number, UINT64* out) {
  if (!out) return EFI_INVALID_PARAMETER;
  UINT64 v = 0;
  switch (number) {
    case kValueCpuMhz: v = ClockValue(0); break;
    case kValueApuTenthsMhz: v = ClockValue(1); break;
    case kValueCpuRatioMilli: v = ClockValue(2); break;
    case kValueDramMhz: v = ClockValue(3); break;
    case kValueMemoryMb: v = ClockValue(4); break;
    case kValueCpuCoreMv: v = Voltage(kHwmCpuCoreVoltage); break;
    case kValue12VMv: v = Voltage(kHwm12V); break;
    case kValue5VMv: v = Voltage(kHwm5V); break;
    case kValue3V3Mv: v = Voltage(kHwm3V3); break;
    case kValueCpuTemperature: v = Temperature(kHwmCpuTemperature); break;
    case kValueBoardTemperature: v = Temperature(kHwmBoardTemperature); break;
    case kValueDramMv: v = DramMillivolts(); break;
    case kValueCpuFanRpm: v = FanSpeed(kHwmCpuFan); break;
    case kValueChassisFan1Rpm: v = FanSpeed(kHwmChassisFan1); break;
    // The numbers 16 to 19 all read the same sensor, kHwmFurtherFan.
    case 16:
    case 17:
    case 18:
    case kValueLastFanRpm: v = FanSpeed(kHwmFurtherFan); break;
    // Numbers without a source, such as 6 and 9, give 0 and still succeed.
    default: break;
  }
  *out = v;
  return EFI_SUCCESS;
}

EFI_STATUS GetBoardInfoText(UINT32 number, CHAR16** text, UINT64* raw) {
  if (!text) return EFI_INVALID_PARAMETER;
  // Both variables are looked up before the caller's text is touched: a
  // failed lookup leaves it as it was, still the caller's to use.
  if (!FindSetupVariable(u"Setup", kSetupVariableGuid, 1)) return EFI_SUCCESS;
  // Asking for the chassis byte, the higher of the two indexes, covers the CPU byte as well.
  const UINT8* vfan = FindSetupVariable(u"VFan", kSetupVariableGuid, kVFanChassisLimitByte + 1);
  if (!vfan) return EFI_SUCCESS;
  // From here on the old text is gone: a number without a text or a failed allocation leaves the
  // caller with null.
  fw::PoolFreeAndNull(*text);
  const bool hasText = number <= kTextChassisFan1 || number == kTextLastFan;
  if (!hasText) return EFI_SUCCESS;
  CHAR16* t = NewText();
  if (!t) return EFI_OUT_OF_RESOURCES;
  switch (number) {
    case kTextBoardAndVersion: Print(t, u"%a    BIOS Ver. %a%a", kBoardName, kVersionMajor, kVersionMinor); break;
    case kTextCpuName: PrintCpuName(t); break;
    case kTextCpuMhz: Print(t, u"%d MHz", UINT32(Value(kValueCpuMhz))); break;
    case kTextApuMhz: {
      UINT64 tenths = Value(kValueApuTenthsMhz);
      Print(t, u"%d.%d MHz", UINT32(tenths / 10), UINT32(tenths % 10));
      break;
    }
    case kTextCpuRatio: PrintRatio(t, Value(kValueCpuRatioMilli)); break;
    case kTextCpuCoreVoltage: {
      UINT64 mv = Value(kValueCpuCoreMv);
      PrintVolts(t, mv, mv > 1630);
      break;
    }
    case kTextCpuTemperature:
    case kTextBoardTemperature: {
      const bool cpu = number == kTextCpuTemperature;
      // The value arrives as unsigned 64 bits. Without the cast back to signed, a temperature
      // below zero would compare as a huge number and show the warning colour.
      INT64 c = static_cast<INT64>(Value(cpu ? kValueCpuTemperature : kValueBoardTemperature));
      Print(t, u"%s%d\u00B0C", WarningIf(c >= (cpu ? 85 : 60)), INT32(c));
      break;
    }
    case kTextMemory:
      Print(t, u"%d MB (DDR4 %dMHz)", UINT32(Value(kValueMemoryMb)), UINT32(Value(kValueDramMhz)));
      break;
    case kTextDramMhz: Print(t, u"%d MHz", UINT32(Value(kValueDramMhz))); break;
    case kTextDramVoltage: {
      UINT64 mv = Value(kValueDramMv);
      PrintVolts(t, mv, mv > 2000);
      break;
    }
    case kTextZeroVoltage: PrintVolts(t, 0, false); break;
    case kTextMemorySize: Print(t, u"%d MB", UINT32(Value(kValueMemoryMb))); break;
    case kText3V3: {
      UINT64 mv = Value(kValue3V3Mv);
      // The supply rails are accepted within 10 percent of nominal, limits included: 3300 mV
      // allows 2970 to 3630, and the 5 V and 12 V cases below follow the same rule.
      PrintVolts(t, mv, mv < 2970 || mv > 3630);
      break;
    }
    case kText5V: {
      UINT64 mv = Value(kValue5VMv);
      PrintVolts(t, mv, mv < 4500 || mv > 5500);
      break;
    }
    case kText12V: {
      UINT64 mv = Value(kValue12VMv);
      PrintVolts(t, mv, mv < 10800 || mv > 13200);
      break;
    }
    default: {  // the fans
      // Only numbers 16, 17 and 21 get here, since hasText has turned away the others without a
      // case.
      const UINT32 value = number == kTextCpuFan        ? kValueCpuFanRpm
                           : number == kTextChassisFan1 ? kValueChassisFan1Rpm
                                                        : kValueLastFanRpm;
      UINT64 rpm = Value(value);
      // The raw output is written for the fans alone; for other texts the caller's variable keeps
      // its old content.
      if (raw) *raw = rpm;
      PrintFan(t, rpm, vfan[number == kTextChassisFan1 ? kVFanChassisLimitByte : kVFanCpuLimitByte]);
      break;
    }
  }
  *text = t;
  return EFI_SUCCESS;
}

EFI_STATUS GetDimmInfoText(UINT8 slot, CHAR16** text) {
  if (!text) return EFI_INVALID_PARAMETER;
  // Tested before the slot, so a variable that already holds a text succeeds even with a bad slot
  // number. To refresh a text, the caller has to free it and set the variable to null first. A
  // variable that was never initialised would be taken for a text.
  if (*text) return EFI_SUCCESS;
  if (slot >= sizeof kDimmSlotNames / sizeof kDimmSlotNames[0]) return EFI_INVALID_PARAMETER;
  CHAR16* t = NewText();
  if (!t) return EFI_OUT_OF_RESOURCES;
  auto* dimms = Locate<DimmInfoProtocol>(kDimmInfoProtocolGuid);
  DimmInfoRecord record{};
  if (dimms && dimms->GetDimm && !EFI_ERROR(dimms->GetDimm(dimms, slot, &record))) {
    record.PartText[kDimmPartTextChars - 1] = 0;  // the board's text, terminated whatever it wrote
    Print(t, u"%s%s: %s%s %ldMB %ldMHz", kColourLabel, kDimmSlotNames[slot], kColourValue, record.PartText,
          record.SizeMb, record.SpeedMhz);
  } else {
    Print(t, u"%s%s: %sN/A", kColourLabel, kDimmSlotNames[slot], kColourValue);
  }
  *text = t;
  return EFI_SUCCESS;
}

EFI_STATUS GetTuningMode(UINT8* mode, UINT8* count) {
  if (!mode || !count) return EFI_INVALID_PARAMETER;
  EFI_STATUS status;
  const UINT8* setup = FindSetupVariable(u"Setup", kSetupVariableGuid, kSetupTuningByte + 1, &status);
  if (!setup) return status;
  *mode = setup[kSetupTuningByte];
  *count = kTuningModeCount;
  return EFI_SUCCESS;
}

void SetTuningMode(UINT8 mode) {
  UINT8* setup = FindSetupVariable(u"Setup", kSetupVariableGuid, kSetupTuningByte + 1);
  // Returning on an equal mode also avoids rewriting the overclocking bytes and raising the
  // changed flag.
  if (!setup || setup[kSetupTuningByte] == mode) return;
  // Must come before the call below, which takes no argument and reads the mode back from this
  // same buffer.
  setup[kSetupTuningByte] = mode;
  ApplyTuningModeToOcSettings();
  engine::gValuesChanged = 1;
}

void SnapshotTuningSettings() {
  const UINT8* setup = FindSetupVariable(u"Setup", kSetupVariableGuid, kSetupTuningByte + 1);
  const UINT8* oc = FindSetupVariable(u"VARSTORE_OCMR_SETTINGS_NAME", kOcSettingsVariableGuid, kOcByte20 + 1);
  // Both variables are needed; with either one missing the earlier snapshot stays as it is.
  if (!setup || !oc) return;
  gTuningSnapshot = {setup[kSetupTuningByte], oc[kOcByte20], oc[kOcByte15]};
}

void CheckTuningModeCustomized() {
  UINT8* setup = FindSetupVariable(u"Setup", kSetupVariableGuid, kSetupTuningByte + 1);
  const UINT8* oc = FindSetupVariable(u"VARSTORE_OCMR_SETTINGS_NAME", kOcSettingsVariableGuid, kOcByte20 + 1);
  if (!setup || !oc) return;
  // Both bytes at 255 mean no snapshot was taken yet. The current bytes then become the reference,
  // so this first check finds no difference.
  if (gTuningSnapshot.byte20 == 255 && gTuningSnapshot.byte15 == 255) {
    gTuningSnapshot.byte20 = oc[kOcByte20];
    gTuningSnapshot.byte15 = oc[kOcByte15];
  }
  // With a snapshot of {1, 0, 0}, changing byte 15 to 1 turns the mode to Customized. The
  // reference bytes are not updated, so setting byte 15 back to 0 ends the difference but does not
  // bring the earlier mode back.
  if (oc[kOcByte20] != gTuningSnapshot.byte20 || oc[kOcByte15] != gTuningSnapshot.byte15) {
    setup[kSetupTuningByte] = kTuningCustomized;
    gTuningSnapshot.mode = kTuningCustomized;
  }
}

void ApplyTuningModeToOcSettings() {
  const UINT8* setup = FindSetupVariable(u"Setup", kSetupVariableGuid, kSetupTuningByte + 1);
  UINT8* oc = FindSetupVariable(u"VARSTORE_OCMR_SETTINGS_NAME", kOcSettingsVariableGuid, kOcByte20 + 1);
  if (!setup || !oc) return;
  // Mode: {byte 20, byte 15}; Customized (and anything else) writes nothing.
  static constexpr UINT8 kOcBytes[3][2] = {{1, 0}, {0, 0}, {0, 1}};
  const UINT8 mode = setup[kSetupTuningByte];
  // Guards the table index too, as it has rows for modes 0 to 2 only. Mode 2, for example, writes
  // 0 to byte 20 and 1 to byte 15.
  if (mode >= 3) return;
  oc[kOcByte20] = kOcBytes[mode][0];
  oc[kOcByte15] = kOcBytes[mode][1];
  // Records the bytes just written, so that CheckTuningModeCustomized does not take them for a
  // change made by the user.
  gTuningSnapshot = {mode, oc[kOcByte20], oc[kOcByte15]};
}

void InitBoardInformation() {
  gTuningSnapshot = {255, 255, 255};
  SetupServiceProtocol* service = nullptr;
  // Without the setup service nothing below runs: no fan records, no drive texts and no hook.
  if (EFI_ERROR(engine::LocateProtocolAs(kSetupServiceProtocolGuid, &service))) return;
  gMemoryProfile = Locate<MemoryProfileProtocol>(kMemoryProfileProtocolGuid);
  LoadFanControlRecords();
  // The fan records are loaded before RestoreFanSettings is attached, so the hook cannot run ahead
  // of them.
  BuildStorageInfoTexts();
  // Values reloaded without saving take the fans back to the stored
  // curves.
  engine::AttachHookFunction(engine::HookFunction::RestoreFanSettings, &RestoreFanSettings);
}

MemoryProfileProtocol* BoardMemoryProfile() { return gMemoryProfile; }

bool SetupByte454IsZero() {
  const UINT8* setup = FindSetupVariable(u"Setup", kSetupVariableGuid, kSetupByte454 + 1);
  return setup && setup[kSetupByte454] == 0;
}

UINT8 BoardItemControl(UINTN byte) {
  UINT8 data[35] = {};
  // Passes the buffer's capacity in and receives the variable's real size. A variable longer than
  // 35 bytes makes GetVariable fail with EFI_BUFFER_TOO_SMALL, so it reads as 0 like a missing
  // one.
  UINTN size = sizeof data;
  if (!fw::gRuntimeServices ||
      EFI_ERROR(fw::gRuntimeServices->GetVariable(const_cast<CHAR16*>(u"SIBoardItemControl"),
                                                  fw::GuidPtr(kBoardItemControlGuid), nullptr, &size, data)))
    return 0;
  // The test against size keeps a shorter variable from answering for bytes it does not have.
  return byte < size && byte < sizeof data ? data[byte] : 0;
}

// The mask drops the stepping and keeps the family and model fields. In 0x800F80 the base family F
// plus the extended family 8 make 17h, and the extended model 0 with base model 8 makes 08h; an
// EAX of 0x800F82 therefore matches.
bool IsFamily17hModel08h() { return (hw::Cpuid(0x80000001).eax & 0xFF0FF0) == 0x800F80; }

}  // namespace gui
