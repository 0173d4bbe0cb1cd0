// The fan control records this driver publishes while the graphical setup
// runs, and the request it makes when the user asks for a new calibration.
//
// FanControlRecordsProtocol: the interface is the active CPU fan record;
// the active chassis fan record follows it in memory. Installed once and
// reinstalled (same interface) whenever the records are rebuilt, so that a
// consumer registered for the GUID hears of every rebuild. The records
// live as long as the driver.
//
// kFanRecalibrationRequestGuid: installed with no interface and removed
// again at once (a signal); what the platform does on it is its own.
#pragma once

#include <stddef.h>

#include "uefi/types.h"

inline constexpr EFI_GUID kFanControlRecordsProtocolGuid = {
    0x668A01C6, 0x3A88, 0x4C0A, {0x91, 0x52, 0xA1, 0xB8, 0x3F, 0xB8, 0x41, 0x96}};
inline constexpr EFI_GUID kFanRecalibrationRequestGuid = {
    0x11E1E16E, 0x6536, 0x45B2, {0xB4, 0xBD, 0x1B, 0xD9, 0x2C, 0x05, 0x16, 0xDC}};

// One fan's curves for one output type: 56 words.
//   0 fan number (14 CPU, 15 chassis)     1 profile in force (4 Full Speed)
//   2 output type (0 PWM, 1 DC, 2 not switchable); 0 also means the
//     presets are programmed as two segments, else as one
//   3 byte 0: the fan may stop; byte 1: the fan-off choice
//   4-13 Standard, 14-23 Silent, 24-33 Turbo: five temperatures, four
//     duties, 255
//   34-43 the full-speed set
//   44 Manual base temperature, 45-47 lower/middle/upper temperature,
//   48 temperature cap (75), 49 minimum duty, 50-52 lower/middle/upper
//   duty, 53 255
//   54 the source of the base temperature   55 the minimum duty
struct FanControlRecord {
  UINT32 Words[56];
};
static_assert(sizeof(FanControlRecord) == 224, "fan control record layout");

inline constexpr UINTN kFanRecordFanNumber = 0;
inline constexpr UINTN kFanRecordProfile = 1;
inline constexpr UINTN kFanRecordOutputType = 2;
inline constexpr UINTN kFanRecordFlags = 3;  // byte 12: may stop, byte 13: fan-off choice
inline constexpr UINTN kFanRecordStandard = 4;
inline constexpr UINTN kFanRecordSilent = 14;
inline constexpr UINTN kFanRecordTurbo = 24;
inline constexpr UINTN kFanRecordFullSpeedSet = 34;
inline constexpr UINTN kFanRecordManual = 44;  // ten words
inline constexpr UINTN kFanRecordBaseSource = 54;
inline constexpr UINTN kFanRecordMinimumDuty = 55;
