// The fan control services of the graphical setup: the fan control
// records (one per fan and output type, PWM and DC, and the two active
// ones), built from the fan NVRAM variables and the board's preset curves,
// and the programming of a curve into the board's fan controller the
// moment the user applies it, so that the fan reacts before the settings
// are saved. The user's choices go into the working copy of "VFan" and are
// saved with the other setup values.
//
// Fan numbers: 14 the CPU fan (controller channel 1), 15 the chassis fan
// (channel 2). Profiles: 0 Standard, 1 Silent, 2 Turbo, 3 Manual, 4 Full
// Speed (stored as fan control 0, "off").
//
// The arithmetic is signed and clamped: temperatures to 0-100 degrees,
// duties to 0-255, slopes to 0x7F, and a temperature step of zero or less
// has the steepest slope (0x7F) rather than a division. Variables shorter
// than the bytes read count as missing; without "VFan" or "VFanConfig"
// both fans are kept at full speed.
//
// The records live as long as the driver (no caller frees them). The
// controller is reached only through the board's fan-controller service:
// without it nothing is programmed and no register is touched.
#pragma once

#include "uefi/fwsetup/fan_control.h"
#include "uefi/uefi.h"

namespace gui {

inline constexpr UINT32 kFanCpu = 14;
inline constexpr UINT32 kFanChassis = 15;

enum FanProfile : UINT32 { kFanStandard = 0, kFanSilent = 1, kFanTurbo = 2, kFanManual = 3, kFanFullSpeed = 4 };
// ApplyFanSetting's modes: 0 PWM, 1 DC, 2 PWM after making the CPU PWM
// record switchable (its output type 0).
enum FanMode : UINT32 { kFanModePwm = 0, kFanModeDc = 1, kFanModePwmSwitchable = 2 };

inline constexpr UINT32 kFanTemperatureCap = 75;  // the Manual curve's upper temperature at most
inline constexpr UINT8 kFanSteepestSlope = 0x7F;

// Percent (0-100) and duty (0-255), rounded half up; out-of-range inputs
// are clamped first.
UINT32 FanDutyOfPercent(INT64 percent);
UINT32 FanPercentOfDuty(INT64 duty);
// The slope register value for a rise of `rise` duty steps over `run`
// degrees, in eighths of a step per degree: 0x7F for a run of 0 or less,
// 0 for a fall, at most 0x7F.
UINT8 FanSlope(INT64 rise, INT64 run);

// The records: PWM (type 0) or DC (type 1) of a fan, and the active one
// (the active chassis record follows the active CPU record in memory).
// Null for another fan number or type.
FanControlRecord* FanRecord(UINT32 fan, UINT32 type);
FanControlRecord* ActiveFanRecord(UINT32 fan);

// Rebuilds all six records from the variables and publishes the active
// pair (FanControlRecordsProtocol: installed the first time, reinstalled
// after). EFI_NOT_FOUND without the setup service (records unchanged).
EFI_STATUS LoadFanControlRecords();

// Applies a fan page choice: `points` is the page's Manual curve (ten
// words: 1-3 lower, middle, upper temperature, 6-8 lower, middle, upper
// duty), read for profile 3 only; `option` the chassis fan-off choice.
// Writes "VFan", updates the records and programs the fan's channel.
// EFI_NOT_FOUND, with nothing changed, without the setup service, the
// fan controller or "VFan"; EFI_INVALID_PARAMETER for an unknown fan,
// profile or mode, or profile 3 without points.
EFI_STATUS ApplyFanSetting(UINT32 fan, UINT32 profile, const UINT32* points, UINT32 mode, UINT32 option);

// Copies the PWM (mode 0) or DC (mode 1) record of a fan into its active
// record; for the chassis fan it first switches the fan header's output
// type. Nothing without the fan controller.
void SelectFanRecord(UINT32 fan, UINT32 mode);

// Keeps the Manual curve ordered above a base temperature and below the
// cap: lower >= base, middle >= base + 5, upper >= base + 10, cap >=
// base + 15, then cap <= `cap`, upper <= cap, middle <= upper - 5,
// lower <= middle - 5 (each never below 0).
void NormalizeManualCurve(FanControlRecord* record, UINT32 cap, UINT32 base);

// Programs a channel (1 CPU, 2 chassis) from a record and a profile; the
// chassis option 1 lets the fan stop below the curve.
void ProgramCpuFanCurve(const FanControlRecord& record, UINT32 profile);
void ProgramChassisFanCurve(const FanControlRecord& record, UINT32 profile, UINT32 option);
void ProgramFanFullSpeed(UINT32 channel);
void ProgramFanTwoSegment(UINT32 channel, INT64 t1, INT64 t2, INT64 t3, INT64 d1, INT64 d2);
void ProgramFanOneSegment(UINT32 channel, INT64 t1, INT64 t2, INT64 d1);
void ProgramFanThreePoint(UINT32 channel, INT64 dHi, INT64 tHi, INT64 dMid, INT64 tMid, INT64 dLo, INT64 tLo);

// After the working values were reloaded (discard, exit without saving,
// previous values): the records are rebuilt from them and both channels
// programmed again, so that no unsaved curve stays in force.
void RestoreFanSettings();

// Asks the platform to calibrate the fans again (the request GUID
// installed and removed at once).
EFI_STATUS RequestFanRecalibration();

}  // namespace gui
