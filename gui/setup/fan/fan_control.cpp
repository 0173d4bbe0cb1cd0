/*
 * Builds the fan control records from setup variables and board data, publishes the pair in force
 * as a protocol, and turns records into fan controller register writes. LoadFanControlRecords
 * fills a PWM and a DC record for each fan and copies the one in force into the active pair;
 * SelectFanRecord changes that choice later. ApplyFanSetting updates the records and the live
 * "VFan" bytes together before it programs the controller, so the three stay in step. Everything
 * that programs a curve ends in the ProgramFan functions, where channel 1 is the CPU fan and
 * channel 2 the chassis fan. The records must be loaded before they are selected or applied.
 */
#include "gui/setup/fan/fan_control.h"

#include "base/guid.h"
#include "base/memory.h"
#include "base/pool.h"
#include "base/services.h"
#include "engine/core/util_services.h"
#include "platform/hw.h"
#include "uefi/board/boot_time_services.h"
#include "uefi/board/fan_controller_io.h"
#include "uefi/board/variables.h"
#include "uefi/fwsetup/setup_service.h"

namespace gui {

namespace {

// "VFan" bytes: CPU fan at 0, chassis fan 18 further on.
constexpr UINTN kVFanChassis = 18;
// The upper temperature and percent are shared by both output types; the middle and lower points
// have a byte for each. The highest curve byte is the chassis fan's lower DC percent at 18 + 13 +
// 1 = 32, just below the fan-off choice at 33.
constexpr UINTN kVFanControl = 0, kVFanProfile = 1, kVFanUpperTemperature = 5, kVFanUpperPercent = 6;
constexpr UINTN kVFanMiddleTemperature = 7, kVFanMiddlePercent = 9, kVFanLowerTemperature = 11,
                kVFanLowerPercent = 13;              // PWM; DC one byte further
constexpr UINTN kVFanChassisFanOff = 33;             // the chassis fan-off choice
constexpr UINTN kVFanSize = kVFanChassisFanOff + 1;  // the bytes read
// The curves start at 0 (CPU PWM), 9 (CPU DC), 18 (chassis PWM) and 27 (chassis DC). The offset
// sets follow at 36 and 41 for Silent and at 46 and 51 for Turbo, PWM before DC, and both fans use
// the same sets: 4 x 9 + 4 x 5 = 56.
constexpr UINTN kVFanConfigSize = 56;                // four curves of nine, four offset sets of five
constexpr UINTN kFanCalibrateFlagSize = 8, kSetupHwmFeaturesSize = 7;
// On the 0-255 duty scale these are 20 % (51) and 60 % (153). They stay in force unless a
// calibration of the matching type replaces them.
constexpr UINT32 kDefaultMinimumDutyPwm = 51, kDefaultMinimumDutyDc = 153;

// The chassis fan header's output type: bit 3 of the first register set
// selects DC, and the second register's bit 3 is cleared with it.
constexpr UINT64 kChassisFanTypeRegister = 0xFEC30000;
constexpr UINT64 kChassisFanTypeRegister2 = 0xFEC30008;
constexpr UINT32 kChassisFanTypeBit = 1u << 3;

// Records: [fan][type], the active pair contiguous.
FanControlRecord gRecords[2][2];
// These are copies, not pointers into gRecords, so a change meant for both has to be written
// twice, as ApplyFanSetting does. The array's address is what Publish hands out, so its contents
// can change without publishing again.
FanControlRecord gActive[2];
EFI_HANDLE gRecordsHandle = nullptr;

// An unknown fan number also gives 0, the CPU fan, so callers test KnownFan first.
UINTN FanIndex(UINT32 fan) { return fan == kFanChassis ? 1 : 0; }
bool KnownFan(UINT32 fan) { return fan == kFanCpu || fan == kFanChassis; }

INT64 Clamp(INT64 v, INT64 lo, INT64 hi) { return v < lo ? lo : v > hi ? hi : v; }
UINT32 Temperature(INT64 t) { return UINT32(Clamp(t, 0, 100)); }
UINT32 Duty(INT64 d) { return UINT32(Clamp(d, 0, 255)); }

// The slope before its cap: rise per degree in eighths.
INT64 SlopeUncapped(INT64 rise, INT64 run) {
  // Points that coincide or run backwards count as a vertical step and get the steepest slope,
  // which also avoids a division by zero. A falling or level duty gives slope 0.
  if (run <= 0) return kFanSteepestSlope;
  if (rise <= 0) return 0;
  // The whole part sits above three fraction bits. A rise of 100 over 30 degrees gives whole = 3
  // and thousandths = 3333; 333 / 125 = 2, so the result is 3 << 3 | 2 = 26, or 3.25 duty steps
  // per degree. The fraction is rounded down and cannot exceed 7, so it never spills into the
  // whole part.
  const INT64 whole = rise / run, thousandths = rise * 1000 / run;
  return whole << 3 | (thousandths % 1000) / 125;
}

FanControllerIoProtocol* FanController() {
  FanControllerIoProtocol* io = nullptr;
  // A protocol without both register functions counts as absent, so callers need only the null
  // test.
  if (EFI_ERROR(engine::LocateProtocolAs(kFanControllerIoProtocolGuid, &io)) || !io->Read || !io->Write) return nullptr;
  return io;
}

SetupServiceProtocol* SetupService() {
  SetupServiceProtocol* service = nullptr;
  if (EFI_ERROR(engine::LocateProtocolAs(kSetupServiceProtocolGuid, &service)) || !service->FindVariable)
    return nullptr;
  return service;
}

// The live working copy of a setup variable of at least `size` bytes.
UINT8* FindSetupVariable(SetupServiceProtocol* service, const CHAR16* name, UINTN size) {
  VOID* data = nullptr;
  UINTN have = 0;
  if (!service || EFI_ERROR(service->FindVariable(name, &kSetupVariableGuid, &data, &have)) || !data || have < size)
    return nullptr;
  return static_cast<UINT8*>(data);
}

// A stored variable of exactly the bytes wanted (more is fine, fewer is
// missing).
bool ReadVariable(const CHAR16* name, const EFI_GUID& guid, UINT8* out, UINTN size) {
  if (!fw::gRuntimeServices) return false;
  UINTN got = 0;
  void* data = engine::GetVariableAlloc(name, &guid, nullptr, &got);
  // A variable that is too short leaves `out` untouched, so callers start from zeroed buffers. The
  // allocated copy is released on either path.
  const bool ok = data && got >= size;
  if (ok) fw::MemCopy(out, data, size);
  fw::PoolFree(data);
  return ok;
}

// The board's CPU temperature offset for the presets, 0 without it.
UINT8 CpuTemperatureOffset() {
  BoardRegisterProtocol* board = nullptr;
  if (EFI_ERROR(engine::LocateProtocolAs(kBoardRegisterProtocolGuid, &board))) return 0;
  UINT8 available = 0, offset = 0;
  // Each failure on the way, from a missing protocol to an unreadable register, gives offset 0,
  // which leaves the preset temperatures as the board's curves have them.
  if (!board->RegistersAvailable || EFI_ERROR(board->RegistersAvailable(board, &available)) || !available) return 0;
  if (!board->ReadByte || EFI_ERROR(board->ReadByte(board, kBoardCpuTemperatureOffsetRegister, &offset))) return 0;
  return offset;
}

void InitialRecord(FanControlRecord* r, UINT32 fan, UINT32 type) {
  fw::MemZero(r, sizeof *r);
  r->Words[kFanRecordFanNumber] = fan;
  r->Words[kFanRecordOutputType] = type;
  if (fan == kFanChassis && type == 1) r->Words[kFanRecordFlags] = 1;  // the chassis DC fan may stop
  // The full-speed set has its temperatures at 100 and its duties at 255.
  for (UINTN i = 1; i <= 4; ++i) r->Words[kFanRecordFullSpeedSet + i] = 100;
  for (UINTN i = 5; i <= 9; ++i) r->Words[kFanRecordFullSpeedSet + i] = 255;
  r->Words[kFanRecordMinimumDuty] = type == 1 ? kDefaultMinimumDutyDc : kDefaultMinimumDutyPwm;
}

void SetFanOffChoice(FanControlRecord* r, UINT32 choice) {
  // The choice occupies bits 8-15 and the other flag bits are kept. With flags 1, choice 1 gives
  // 0x101, so the may-stop flag in bit 0 survives.
  r->Words[kFanRecordFlags] = (r->Words[kFanRecordFlags] & ~0xFF00u) | (choice & 0xFF) << 8;
}
UINT32 FanOffChoice(const FanControlRecord& r) { return r.Words[kFanRecordFlags] >> 8 & 0xFF; }

// One preset block: five temperatures moved by `sign` x the offsets (the
// CPU temperature offset g taken off `gMask`'s temperatures), four duties,
// 255.
void Preset(FanControlRecord* r, UINTN block, const UINT8* curve, const UINT8* offsets, INT64 sign, UINT8 g,
            UINT32 gMask) {
  for (UINTN i = 0; i < 5; ++i) {
    // The sum is signed and is clamped only after both adjustments. A curve temperature of 60 with
    // a Silent offset of 5 gives 55, and a CPU offset of 3 then gives 52; a result below zero
    // becomes 0 instead of wrapping.
    INT64 t = INT64(curve[i]) + (offsets ? sign * INT64(offsets[i]) : 0);
    if (gMask & (1u << i)) t -= g;
    r->Words[block + i] = Temperature(t);
  }
  for (UINTN i = 0; i < 4; ++i) r->Words[block + 5 + i] = Duty(curve[5 + i]);
  r->Words[block + 9] = 255;
}

void Presets(FanControlRecord* r, const UINT8* config, UINTN curve, UINTN silent, UINTN turbo, UINT8 g, UINT32 gMask) {
  Preset(r, kFanRecordStandard, config + curve, nullptr, 0, g, gMask);
  Preset(r, kFanRecordSilent, config + curve, config + silent, -1, g, gMask);
  Preset(r, kFanRecordTurbo, config + curve, config + turbo, 1, g, gMask);
}

// The Manual words from "VFan": temperatures and duty percents at the
// given bytes.
void Manual(FanControlRecord* r, const UINT8* vfan, UINTN lowerT, UINTN middleT, UINTN upperT, UINTN lowerP,
            UINTN middleP, UINTN upperP) {
  UINT32* w = r->Words + kFanRecordManual;
  // Words 0-4 are temperatures and words 5-9 the duties that belong to them. The base source and
  // the minimum duty are copied from the record, so both must be final before this runs.
  w[0] = r->Words[kFanRecordBaseSource];
  w[1] = Temperature(vfan[lowerT]);
  w[2] = Temperature(vfan[middleT]);
  w[3] = Temperature(vfan[upperT]);
  w[4] = kFanTemperatureCap;
  w[5] = r->Words[kFanRecordMinimumDuty];
  w[6] = FanDutyOfPercent(vfan[lowerP]);
  w[7] = FanDutyOfPercent(vfan[middleP]);
  w[8] = FanDutyOfPercent(vfan[upperP]);
  w[9] = 255;
}

// DC when the control says DC, or says auto or off and the detected type
// (when it could be read) is DC.
bool IsDc(UINT8 control, bool detectedKnown, UINT8 detected) {
  return control == 2 || ((control == 1 || control == 0) && detectedKnown && detected == 1);
}

void Publish() {
  EFI_BOOT_SERVICES* bs = fw::gBootServices;
  if (!bs) return;
  // Reinstalling the same interface lets protocol notifications fire again after a reload. If
  // there is no handle yet, or the reinstall fails, the records are installed on a new handle,
  // which is remembered only on success.
  if (gRecordsHandle && !EFI_ERROR(bs->ReinstallProtocolInterface(
                            gRecordsHandle, fw::GuidPtr(kFanControlRecordsProtocolGuid), gActive, gActive)))
    return;
  EFI_HANDLE handle = nullptr;
  if (!EFI_ERROR(bs->InstallProtocolInterface(&handle, fw::GuidPtr(kFanControlRecordsProtocolGuid),
                                              EFI_NATIVE_INTERFACE, gActive)))
    gRecordsHandle = handle;
}

// Register access of one channel.
struct Channel {
  FanControllerIoProtocol* io;
  UINT32 n;
  // Register distance between channels: bank 0 repeats every 8 registers and bank 2 every 16. For
  // channel 2, register 0x60 becomes 0x68 and register 0x11 becomes 0x21.
  UINT8 a() const { return UINT8(8 * (n - 1)); }
  UINT8 b() const { return UINT8(16 * (n - 1)); }
  void Write(UINT8 bank, UINT8 reg, INT64 value) const { io->Write(bank, reg, UINT8(value)); }
  void Bit7(UINT8 bank, UINT8 reg, bool set) const {
    UINT8 v = 0;
    // When the register cannot be read nothing is written, because its other seven bits would be
    // lost.
    if (EFI_ERROR(io->Read(bank, reg, &v))) return;
    io->Write(bank, reg, set ? UINT8(v | 0x80) : UINT8(v & 0x7F));
  }
  // Latches the new curve.
  void Commit() const {
    // The channel's own bit is set first (register 0x15 for channel 1, 0x16 for channel 2), then
    // bit 7 of the shared register 0x0A is raised and dropped again. This must come after the
    // curve registers have been written.
    Bit7(0, UINT8(0x14 + n), true);
    Bit7(0, 0x0A, true);
    Bit7(0, 0x0A, false);
  }
};

bool OpenChannel(UINT32 channel, Channel* c) {
  if (channel != 1 && channel != 2) return false;
  c->io = FanController();
  c->n = channel;
  return c->io != nullptr;
}

void ProgramCurve(UINT32 channel, const FanControlRecord& r, UINT32 profile, UINT32 option) {
  const UINT32* w = r.Words;
  switch (profile) {
    case kFanStandard:
    case kFanSilent:
    case kFanTurbo: {
      // The profile number serves as an index, so the Standard, Silent and Turbo blocks must lie
      // ten words apart in the order of the profile values.
      const UINT32* block = w + kFanRecordStandard + 10 * profile;
      // Only output type 0 gets the two-segment curve. The CPU records are loaded with type 2 and
      // so use one segment until ApplyFanSetting is called with the switchable PWM mode, which
      // sets the type to 0.
      if (w[kFanRecordOutputType] == 0)
        ProgramFanTwoSegment(channel, block[0], block[1], block[2], block[5], block[6]);
      else
        ProgramFanOneSegment(channel, block[0], block[1], block[5]);
      break;
    }
    case kFanManual: {
      const UINT32* m = w + kFanRecordManual;
      ProgramFanThreePoint(channel, m[8], m[3], m[7], m[2], m[6], m[1]);
      Channel c;
      if (!OpenChannel(channel, &c)) return;
      // ProgramFanThreePoint leaves register 0x60 (0x68 on channel 2) alone, so it is written
      // here. With option 1 the chassis fan gets the lower point's temperature there; otherwise it
      // gets 0x80, the value the other curves use.
      if (channel == 1)
        c.Write(0, 0x60, 0x80);
      else
        c.Write(0, 0x68, option == 1 ? m[1] : 0x80);
      break;
    }
    case kFanFullSpeed: ProgramFanFullSpeed(channel); break;
    default: break;  // a profile byte this board does not know: the controller keeps its curve
  }
}

// The stored percent of the Manual curve's upper duty: 100 when the duty
// is below the fan's minimum (the fan would stall at the top of its
// curve).
UINT8 UpperPercent(UINT32 duty, UINT32 minimum) {
  UINT32 p = FanPercentOfDuty(duty);
  return UINT8(duty < minimum || p > 100 ? 100 : p);
}

}  // namespace

// Adding 50 rounds to the nearest duty: 30 % gives (7650 + 50) / 100 = 77.
UINT32 FanDutyOfPercent(INT64 percent) { return UINT32((Clamp(percent, 0, 100) * 255 + 50) / 100); }

// Doubling both sides allows rounding by half of 255 in integers. Duty 77 gives (15400 + 255) /
// 510 = 30, so a whole percent survives the trip to a duty and back.
UINT32 FanPercentOfDuty(INT64 duty) { return UINT32((Clamp(duty, 0, 255) * 200 + 255) / 510); }

UINT8 FanSlope(INT64 rise, INT64 run) { return UINT8(Clamp(SlopeUncapped(rise, run), 0, kFanSteepestSlope)); }

FanControlRecord* FanRecord(UINT32 fan, UINT32 type) {
  return KnownFan(fan) && type <= 1 ? &gRecords[FanIndex(fan)][type] : nullptr;
}

FanControlRecord* ActiveFanRecord(UINT32 fan) { return KnownFan(fan) ? &gActive[FanIndex(fan)] : nullptr; }

void NormalizeManualCurve(FanControlRecord* record, UINT32 cap, UINT32 base) {
  if (!record) return;
  UINT32* w = record->Words + kFanRecordManual;
  // Only the low byte of the base source is used as a temperature.
  const UINT32 b = base & 0xFF;
  w[0] = b;
  auto atLeast = [](UINT32& v, UINT32 floor) { v = v < floor ? floor : v; };
  auto atMost = [](UINT32& v, INT64 ceiling) { v = INT64(v) > ceiling ? UINT32(ceiling < 0 ? 0 : ceiling) : v; };
  // Raising goes from the bottom up and lowering from the top down, so where points crowd together
  // the upper one wins. With base 0 and a cap above 44, the temperatures 40, 42 and 44 pass the
  // floors unchanged; then the middle one drops to 39 and the lower one to 34. The ceilings are
  // signed, so a small upper point minus 5 becomes 0 and does not wrap.
  atLeast(w[1], b);
  atLeast(w[2], b + 5);
  atLeast(w[3], b + 10);
  atLeast(w[4], b + 15);
  atMost(w[4], cap);
  atMost(w[3], w[4]);
  atMost(w[2], INT64(w[3]) - 5);
  atMost(w[1], INT64(w[2]) - 5);
}

EFI_STATUS LoadFanControlRecords() {
  SetupServiceProtocol* service = SetupService();
  // Nothing has been changed at this point, so a failed load leaves the earlier records and the
  // published pair as they were.
  if (!service) return EFI_NOT_FOUND;
  UINT8 calibration[2] = {};
  const bool calibrated = ReadVariable(u"FanCalibrateData", kFanCalibrateDataGuid, calibration, sizeof calibration);
  UINT8 flags[kFanCalibrateFlagSize] = {};
  if (!ReadVariable(u"FanCalibrateFlag", kSetupVariableGuid, flags, sizeof flags)) fw::MemZero(flags, sizeof flags);
  // Both pointers lead into the setup service's own working copies; they are read in place and not
  // freed here.
  const UINT8* vfan = FindSetupVariable(service, u"VFan", kVFanSize);
  const UINT8* config = FindSetupVariable(service, u"VFanConfig", kVFanConfigSize);
  const UINT8 g = CpuTemperatureOffset();
  UINT8 detected[kSetupHwmFeaturesSize] = {};
  const bool detectedKnown = ReadVariable(u"SetupHWMFeatures", kSetupVariableGuid, detected, sizeof detected);

  for (UINTN f = 0; f < 2; ++f)
    for (UINT32 type = 0; type < 2; ++type) InitialRecord(&gRecords[f][type], f ? kFanChassis : kFanCpu, type);
  static constexpr UINT8 kNoVariables[kVFanSize] = {};
  // Without the fan settings or the board's curves there is nothing safe
  // to program but full speed: control 0 on both fans.
  const bool usable = vfan && config;
  if (!usable) vfan = kNoVariables;

  const bool dc[2] = {IsDc(vfan[kVFanControl], detectedKnown, detected[0]),
                      IsDc(vfan[kVFanChassis + kVFanControl], detectedKnown, detected[2])};
  for (UINTN f = 0; f < 2; ++f) {
    const UINTN at = f * kVFanChassis;
    // Control 0 means full speed whatever the profile byte says, which lets that byte keep the
    // earlier choice.
    const UINT32 profile = vfan[at + kVFanControl] ? vfan[at + kVFanProfile] : UINT32(kFanFullSpeed);
    for (UINT32 type = 0; type < 2; ++type) gRecords[f][type].Words[kFanRecordProfile] = profile;
  }
  for (UINT32 type = 0; type < 2; ++type) {
    gRecords[0][type].Words[kFanRecordOutputType] = 2;  // the CPU header is not switchable
    SetFanOffChoice(&gRecords[0][type], 0);
  }
  SetFanOffChoice(&gRecords[1][0], 0);
  SetFanOffChoice(&gRecords[1][1], vfan[kVFanChassisFanOff]);

  // The minimum duties: calibrated when the calibration was of the type
  // in force (flag bytes 0 and 4: 1 DC, 2 PWM).
  for (UINTN f = 0; f < 2; ++f) {
    // Only the record of the type in force takes the calibrated percent; the other type keeps its
    // default. A DC calibration is therefore ignored while the fan runs as PWM.
    const UINT8 flag = flags[f * 4];
    if (dc[f] && flag == 1 && calibrated)
      gRecords[f][1].Words[kFanRecordMinimumDuty] = FanDutyOfPercent(calibration[f]);
    if (!dc[f] && flag == 2 && calibrated)
      gRecords[f][0].Words[kFanRecordMinimumDuty] = FanDutyOfPercent(calibration[f]);
  }

  // This follows the minimum duties because Manual copies them into its curve. Without the
  // variables, the preset blocks stay zero, which does no harm as the profile is then full speed.
  if (usable) {
    // The board's curves; the CPU fan's second and third temperatures (the
    // second only, for DC) less the CPU temperature offset.
    Presets(&gRecords[0][0], config, 0, 36, 46, g, 0b00110);
    Presets(&gRecords[0][1], config, 9, 41, 51, g, 0b00010);
    Presets(&gRecords[1][0], config, 18, 36, 46, 0, 0);
    Presets(&gRecords[1][1], config, 27, 41, 51, 0, 0);
    for (UINTN f = 0; f < 2; ++f) {
      const UINTN at = f * kVFanChassis;
      for (UINTN type = 0; type < 2; ++type)
        Manual(&gRecords[f][type], vfan, at + kVFanLowerTemperature + type, at + kVFanMiddleTemperature + type,
               at + kVFanUpperTemperature, at + kVFanLowerPercent + type, at + kVFanMiddlePercent + type,
               at + kVFanUpperPercent);
    }
  }
  for (UINTN f = 0; f < 2; ++f) {
    // The curves are put in order before the active copy is taken, so the published pair never
    // carries an unordered Manual curve.
    for (UINTN type = 0; type < 2; ++type)
      NormalizeManualCurve(&gRecords[f][type], kFanTemperatureCap, gRecords[f][type].Words[kFanRecordBaseSource]);
    gActive[f] = gRecords[f][dc[f] ? 1 : 0];
  }
  Publish();
  return EFI_SUCCESS;
}

void SelectFanRecord(UINT32 fan, UINT32 mode) {
  if (!KnownFan(fan) || mode > 1 || !FanController()) return;
  if (fan == kFanChassis) {
    // Each register is read, changed in one bit and written back, so its other bits survive. PWM
    // clears the bit in the first register only; DC sets it there and clears it in the second.
    UINT32 v = hw::MmioRead32(kChassisFanTypeRegister);
    if (mode == 0) {
      hw::MmioWrite32(kChassisFanTypeRegister, v & ~kChassisFanTypeBit);
    } else {
      hw::MmioWrite32(kChassisFanTypeRegister, v | kChassisFanTypeBit);
      hw::MmioWrite32(kChassisFanTypeRegister2, hw::MmioRead32(kChassisFanTypeRegister2) & ~kChassisFanTypeBit);
    }
  }
  // The whole record is copied, so anything set only in the old active record is lost.
  gActive[FanIndex(fan)] = gRecords[FanIndex(fan)][mode];
}

EFI_STATUS ApplyFanSetting(UINT32 fan, UINT32 profile, const UINT32* points, UINT32 mode, UINT32 option) {
  // Arguments, controller and variable are all checked before the first write, so a refused call
  // changes neither records, saved bytes nor hardware.
  if (!KnownFan(fan) || profile > kFanFullSpeed || mode > kFanModePwmSwitchable) return EFI_INVALID_PARAMETER;
  if (profile == kFanManual && !points) return EFI_INVALID_PARAMETER;
  if (!FanController()) return EFI_NOT_FOUND;
  UINT8* vfan = FindSetupVariable(SetupService(), u"VFan", kVFanSize);
  if (!vfan) return EFI_NOT_FOUND;

  const UINTN f = FanIndex(fan), at = f * kVFanChassis;
  if (fan == kFanCpu && mode == kFanModePwmSwitchable) gRecords[0][0].Words[kFanRecordOutputType] = 0;
  const UINT32 type = mode == kFanModeDc ? 1 : 0;
  FanControlRecord& record = gRecords[f][type];
  FanControlRecord& active = gActive[f];
  // The saved control is 2 for DC and 3 for PWM, which IsDc reads back as the same type at the
  // next load. Full speed stores 0 further down instead.
  if (profile != kFanFullSpeed) vfan[at + kVFanControl] = type == 1 ? 2 : 3;
  active.Words[kFanRecordProfile] = profile;
  record.Words[kFanRecordProfile] = profile;

  if (profile == kFanManual) {
    // The curve as the page drew it, held to the ranges and order the
    // controller and the stored bytes can express, so that what runs is
    // exactly what is saved.
    UINT32 curve[10];
    // `points` must hold ten words. They are gathered in a local array before the record is
    // written, so the caller may pass the record's own Manual block.
    for (UINTN i = 0; i < 10; ++i) curve[i] = points[i];
    curve[0] = record.Words[kFanRecordManual];
    for (UINTN i = 1; i <= 3; ++i) curve[i] = Temperature(INT64(points[i]));
    curve[4] = kFanTemperatureCap;
    curve[5] = record.Words[kFanRecordMinimumDuty];
    for (UINTN i = 6; i <= 8; ++i) curve[i] = Duty(INT64(points[i]));
    curve[9] = 255;
    for (UINTN i = 0; i < 10; ++i) record.Words[kFanRecordManual + i] = curve[i];
    NormalizeManualCurve(&record, kFanTemperatureCap, record.Words[kFanRecordBaseSource]);
    UINT32* m = record.Words + kFanRecordManual;
    // The minimum comes from the active record, so it belongs to the output type selected last.
    const UINT32 minimum = active.Words[kFanRecordMinimumDuty];
    if (m[6] < minimum) m[6] = minimum;  // the floor the stored lower percent has
    for (UINTN i = 0; i < 10; ++i) active.Words[kFanRecordManual + i] = m[i];
    vfan[at + kVFanProfile] = kFanManual;
    // Adding `type` picks the PWM or the DC byte of a point, so the other type's lower and middle
    // points stay saved; the upper point is common to both.
    vfan[at + kVFanLowerTemperature + type] = UINT8(m[1]);
    vfan[at + kVFanMiddleTemperature + type] = UINT8(m[2]);
    vfan[at + kVFanUpperTemperature] = UINT8(m[3]);
    vfan[at + kVFanLowerPercent + type] = UINT8(FanPercentOfDuty(m[6]));
    vfan[at + kVFanMiddlePercent + type] = UINT8(FanPercentOfDuty(m[7]));
    vfan[at + kVFanUpperPercent] = UpperPercent(m[8], minimum);
    if (fan == kFanChassis && type == 1) {
      vfan[kVFanChassisFanOff] = UINT8(option);
      SetFanOffChoice(&active, option);
      SetFanOffChoice(&record, option);
    }
  } else if (profile == kFanFullSpeed) {
    // The profile byte is left alone, so it still names the profile used before full speed.
    vfan[at + kVFanControl] = 0;
  } else {
    vfan[at + kVFanProfile] = UINT8(profile);
  }

  if (fan == kFanCpu)
    ProgramCpuFanCurve(record, profile);
  else
    ProgramChassisFanCurve(record, profile, type == 1 ? option : 0);
  return EFI_SUCCESS;
}

void ProgramCpuFanCurve(const FanControlRecord& record, UINT32 profile) { ProgramCurve(1, record, profile, 0); }

void ProgramChassisFanCurve(const FanControlRecord& record, UINT32 profile, UINT32 option) {
  ProgramCurve(2, record, profile, option);
}

void ProgramFanFullSpeed(UINT32 channel) {
  Channel c;
  if (!OpenChannel(channel, &c)) return;
  // A starting duty of 0xFF with the bank 2 registers at zero keeps the fan at full output. Unlike
  // the curve functions, this one does not call Commit.
  c.Write(0, 0x60 + c.a(), 0x80);
  c.Write(0, 0x63 + c.a(), 0xFF);
  c.Write(2, 0x11 + c.b(), 0);
  c.Write(2, 0x15 + c.b(), 0);
  c.Write(2, 0x19 + c.b(), 0);
}

void ProgramFanTwoSegment(UINT32 channel, INT64 t1, INT64 t2, INT64 t3, INT64 d1, INT64 d2) {
  Channel c;
  if (!OpenChannel(channel, &c)) return;
  t1 = Temperature(t1), t2 = Temperature(t2), t3 = Temperature(t3), d1 = Duty(d1), d2 = Duty(d2);
  // The difference is taken between uncapped slopes. For 40, 60 and 95 degrees with duties 100 and
  // 150, the first slope is 50 / 20 = 2.5, or 20 in eighths, and the second is 105 / 35 = 3, or
  // 24, so the second segment adds 4.
  const INT64 first = SlopeUncapped(d2 - d1, t2 - t1), second = SlopeUncapped(255 - d2, t3 - t2);
  // The second segment is cleared before its turning point moves and is written again with bit 7
  // set once the new points are in.
  c.Write(2, 0x11 + c.b(), 0);
  c.Write(0, 0x60 + c.a(), 0x80);
  c.Write(0, 0x61 + c.a(), t1);
  c.Write(0, 0x62 + c.a(), t3);
  c.Write(0, 0x63 + c.a(), d1);
  c.Write(0, 0x64 + c.a(), FanSlope(d2 - d1, t2 - t1));
  c.Write(0, 0x65 + c.a(), 0);
  c.Write(2, 0x10 + c.b(), t2);
  c.Write(2, 0x13 + c.b(), 0);
  // The second segment adds to the first slope; it cannot take any off.
  c.Write(2, 0x11 + c.b(), Clamp(second - first, 0, kFanSteepestSlope) | 0x80);
  c.Write(2, 0x15 + c.b(), 0);
  c.Write(2, 0x19 + c.b(), 0);
  c.Commit();
}

void ProgramFanOneSegment(UINT32 channel, INT64 t1, INT64 t2, INT64 d1) {
  Channel c;
  if (!OpenChannel(channel, &c)) return;
  t1 = Temperature(t1), t2 = Temperature(t2), d1 = Duty(d1);
  c.Write(0, 0x60 + c.a(), 0x80);
  c.Write(0, 0x61 + c.a(), t1);
  c.Write(0, 0x62 + c.a(), t2);
  c.Write(0, 0x63 + c.a(), d1);
  // The single segment climbs from the starting duty at t1 to 255 at t2.
  c.Write(0, 0x64 + c.a(), FanSlope(255 - d1, t2 - t1));
  c.Write(0, 0x65 + c.a(), 0);
  c.Write(2, 0x11 + c.b(), 0);
  c.Write(2, 0x15 + c.b(), 0);
  c.Write(2, 0x19 + c.b(), 0);
  c.Commit();
}

void ProgramFanThreePoint(UINT32 channel, INT64 dHi, INT64 tHi, INT64 dMid, INT64 tMid, INT64 dLo, INT64 tLo) {
  Channel c;
  if (!OpenChannel(channel, &c)) return;
  dHi = Duty(dHi), dMid = Duty(dMid), dLo = Duty(dLo);
  tHi = Temperature(tHi), tMid = Temperature(tMid), tLo = Temperature(tLo);
  INT64 s1 = tMid > tLo ? FanSlope(dMid - dLo, tMid - tLo) : kFanSteepestSlope;
  const INT64 s2 = tHi > tMid ? FanSlope(dHi - dMid, tHi - tMid) : kFanSteepestSlope;
  INT64 second = s2 - s1;
  // The controller can only add slope at the middle point. For 40, 60 and 80 degrees with duties
  // 100, 160 and 180, the slopes are 24 and 8, so one line of 80 / 40 = 2, or 16 in eighths,
  // replaces them; it still meets both end points but passes the middle at 140 instead of 160.
  if (s1 > s2 && tHi > tLo) {
    // A curve that flattens: one straight segment from the lower point to
    // the upper one.
    s1 = FanSlope(dHi - dLo, tHi - tLo);
    second = 0;
  }
  c.Write(2, 0x11 + c.b(), 0);
  c.Write(0, 0x61 + c.a(), tLo);
  c.Write(0, 0x62 + c.a(), tHi);
  c.Write(0, 0x63 + c.a(), dLo);
  // Bit 7 of the slope register is carried over from its present value.
  UINT8 old = 0;
  c.io->Read(0, UINT8(0x64 + c.a()), &old);
  c.Write(0, 0x64 + c.a(), s1 | (old & 0x80));
  c.Write(2, 0x10 + c.b(), tMid);
  c.Write(2, 0x13 + c.b(), 0);
  c.Write(2, 0x11 + c.b(), Clamp(second, 0, kFanSteepestSlope) | 0x80);
  c.Write(2, 0x15 + c.b(), 0);
  c.Write(2, 0x19 + c.b(), 0);
  c.Commit();
}

void RestoreFanSettings() {
  // Loading comes first because the steps below work from the fresh records. The chassis header is
  // then switched to its output type before that fan's curve is programmed.
  if (!FanController() || EFI_ERROR(LoadFanControlRecords())) return;
  SelectFanRecord(kFanChassis, gActive[1].Words[kFanRecordOutputType] == 1 ? 1 : 0);
  ProgramCpuFanCurve(gActive[0], gActive[0].Words[kFanRecordProfile]);
  ProgramChassisFanCurve(gActive[1], gActive[1].Words[kFanRecordProfile], FanOffChoice(gActive[1]));
}

EFI_STATUS RequestFanRecalibration() { return engine::SignalProtocolEvent(&kFanRecalibrationRequestGuid); }

}  // namespace gui
