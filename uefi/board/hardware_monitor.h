// HardwareMonitorProtocol: the board's hardware-monitor chip. Three
// members, each taking the interface and a sensor id: temperatures in
// tenths of a degree Celsius (signed), voltages in millivolts and fan
// speeds in RPM. A sensor the board does not have answers
// EFI_NOT_FOUND; fan id 0 names "the next further fan header" and the
// board answers it as it sees fit (0 when it has none).
#pragma once

#include <stddef.h>

#include "uefi/status.h"
#include "uefi/types.h"

inline constexpr EFI_GUID kHardwareMonitorProtocolGuid = {
    0xFEB55042, 0x4EEC, 0x4A00, {0xB7, 0xEF, 0x58, 0x85, 0x76, 0xB2, 0x45, 0xFF}};

// Sensor ids.
inline constexpr UINT32 kHwmCpuTemperature = 2538;
inline constexpr UINT32 kHwmBoardTemperature = 2540;
inline constexpr UINT32 kHwmCpuFan = 2542;
inline constexpr UINT32 kHwmChassisFan1 = 2544;
inline constexpr UINT32 kHwmCpuCoreVoltage = 2546;
inline constexpr UINT32 kHwm3V3 = 2548;
inline constexpr UINT32 kHwm5V = 2550;
inline constexpr UINT32 kHwm12V = 2552;
inline constexpr UINT32 kHwmFurtherFan = 0;

struct HardwareMonitorProtocol;
typedef EFI_STATUS(EFIAPI* HWM_GET_TEMPERATURE)(HardwareMonitorProtocol* This, UINT32 Sensor, INT32* Tenths);
typedef EFI_STATUS(EFIAPI* HWM_GET_VOLTAGE)(HardwareMonitorProtocol* This, UINT32 Sensor, UINT32* Millivolts);
typedef EFI_STATUS(EFIAPI* HWM_GET_FAN_SPEED)(HardwareMonitorProtocol* This, UINT32 Fan, UINT32* Rpm);

struct HardwareMonitorProtocol {
  HWM_GET_TEMPERATURE GetTemperature;  // member 0
  HWM_GET_VOLTAGE GetVoltage;          // member 1
  HWM_GET_FAN_SPEED GetFanSpeed;       // member 2
};
static_assert(offsetof(HardwareMonitorProtocol, GetFanSpeed) == 16, "hardware monitor layout");
