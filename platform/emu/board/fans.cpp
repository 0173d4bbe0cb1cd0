// The demo board's fan controller and its two fans (board_services.h).
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/guid.h"
#include "platform/emu/board/board_hardware.h"
#include "platform/emu/board/board_services.h"
#include "platform/emu/event_log.h"
#include "uefi/board/variables.h"
#include "uefi/fwsetup/fan_control.h"

namespace emu::board {

namespace {

// After 0.8 s a fan has covered about 63% of the way to its target, after 3 s about 98%.
constexpr double kSpinTimeConstantSeconds = 0.8;
// Steps are checked only on these ticks, so one can end up to about 100 ms late.
constexpr uint64_t kCalibrationTick = 100 * kUnitsPerMs;
constexpr uint64_t kCalibrationSpinUp = 3 * kUnitsPerSecond;
constexpr uint64_t kCalibrationStep = 3 * kUnitsPerSecond;  // long enough for a stalled fan to stop
constexpr uint8_t kCalibrationStepDuty = 13;                // 5%

// Rounds duty * 100 / 255 to the nearest percent in integers: 60 gives (12000 + 255) / 510 = 24.
// Values over 255 count as 255, which happens when a fan stalls at full duty and a step is added
// back.
uint8_t PercentOf(unsigned duty) { return uint8_t((std::min(duty, 255u) * 200 + 255) / 510); }

}  // namespace

FanControllerService::FanControllerService(Machine& machine) : machine_(machine) {
  // Both channels at full speed: duty 0xFF, no curve.
  registers[0][0x60] = registers[0][0x68] = 0x80;
  // Duty treats a start duty of 0xFF as full speed at any temperature.
  registers[0][0x63] = registers[0][0x6B] = 0xFF;
  protocol_.Read = Read;
  protocol_.Write = Write;
  EFI_HANDLE handle = nullptr;
  if (EFI_ERROR(machine.handles().Install(&handle, kFanControllerIoProtocolGuid, &protocol_)))
    machine.Fault("the fan controller cannot be installed");
  EFI_BOOT_SERVICES* bs = machine.BootServices();
  // Installing a protocol with the request GUID signals this event, and that is how a calibration
  // is asked for.
  if (EFI_ERROR(bs->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnRecalibrationRequest, this, &requestEvent_)) ||
      EFI_ERROR(bs->RegisterProtocolNotify(fw::GuidPtr(kFanRecalibrationRequestGuid), requestEvent_, &registration_)))
    machine.Fault("the fan controller cannot watch for calibration requests");
}

// Both events carry this object as their context, so they must be closed before it goes away.
FanControllerService::~FanControllerService() {
  EFI_BOOT_SERVICES* bs = machine_.BootServices();
  if (!bs) return;
  if (tickEvent_) bs->CloseEvent(tickEvent_);
  if (requestEvent_) bs->CloseEvent(requestEvent_);
}

// The members take no interface pointer: they reach the board's one
// controller.
EFI_STATUS EFIAPI FanControllerService::Read(UINT8 bank, UINT8 reg, UINT8* value) {
  auto* self = Machine::Current().Get<FanControllerService>();
  if (!self || !value || bank > 2) return EFI_INVALID_PARAMETER;
  *value = self->registers[bank][reg];
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FanControllerService::Write(UINT8 bank, UINT8 reg, UINT8 value) {
  auto* self = Machine::Current().Get<FanControllerService>();
  if (!self || bank > 2) return EFI_INVALID_PARAMETER;
  // The fans ran on the old curve until now.
  self->Advance(1);
  // Both fans are brought up to date before the register changes; otherwise the time already past
  // would be computed with the new curve.
  self->Advance(2);
  self->registers[bank][reg] = value;
  char line[48];
  std::snprintf(line, sizeof line, "fan-register %u 0x%02X 0x%02X", unsigned(bank), unsigned(reg), unsigned(value));
  self->machine_.log().Write(line);
  // The speed a fan now heads for, when the write changed it (the fans'
  // speeds follow the curve the setup programs).
  for (int channel = 1; channel <= 2; ++channel) {
    // Compared in whole rpm, so a write that leaves the speed alone logs nothing. The target also
    // depends on temperature and header mode, so a change in those shows up at the next write.
    const long target = std::lround(self->TargetRpm(channel));
    if (target == self->loggedTarget_[channel - 1]) continue;
    self->loggedTarget_[channel - 1] = target;
    std::snprintf(line, sizeof line, "fan-speed %d target %ld rpm duty %u", channel, target,
                  unsigned(self->Duty(channel)));
    self->machine_.log().Write(line);
  }
  return EFI_SUCCESS;
}

// Channel 2 uses the same layout 8 registers further in bank 0 and 16 further in bank 2. With
// start 40, start duty 64 and slope 16, 50 degrees gives 64 + 16 * 10 / 8 = 84. A calibration
// override, when not negative, wins over the curve.
uint8_t FanControllerService::Duty(int channel) const {
  if (channel != 1 && channel != 2) return 0;
  if (overrideDuty_[channel - 1] >= 0) return uint8_t(overrideDuty_[channel - 1]);
  const unsigned a = 8 * unsigned(channel - 1), b = 16 * unsigned(channel - 1);
  const uint8_t mode = registers[0][0x60 + a], start = registers[0][0x61 + a], full = registers[0][0x62 + a];
  const uint8_t startDuty = registers[0][0x63 + a], slope = registers[0][0x64 + a] & 0x7F;
  const uint8_t second = registers[2][0x11 + b], secondFrom = registers[2][0x10 + b];
  // Used when there is no hardware monitor or it has no processor reading.
  double celsius = 45;
  if (auto* hwm = machine_.Get<HardwareMonitorService>()) {
    bool present = false;
    int64_t tenths = hwm->Read(kHwmCpuTemperature, &present);
    if (present) celsius = double(tenths) / 10;
  }
  if (startDuty == 0xFF) return 0xFF;
  // Below the start temperature, bit 7 of the mode keeps the fan at its start duty; without it the
  // fan stops.
  if (celsius < start) return (mode & 0x80) ? startDuty : 0;
  // A full-speed temperature at or below the start one switches this limit off.
  if (full > start && celsius >= full) return 0xFF;
  double duty = startDuty + slope * (celsius - start) / 8;
  if ((second & 0x80) && celsius > secondFrom) duty += (second & 0x7F) * (celsius - secondFrom) / 8;
  return uint8_t(std::clamp(duty, 0.0, 255.0));
}

double FanControllerService::TargetRpm(int channel) const {
  const Fan& fan = fans[channel - 1];
  unsigned duty = Duty(channel);
  // A 3-pin fan on a PWM header gets the full voltage whatever the duty.
  if (fan.threePin && !(channel == 2 && ChassisFanHeaderIsDc(machine_))) duty = 255;
  if (duty < fan.stallDuty) return 0;
  // A turning fan runs between 25% and 100% of its maximum: duty 128 of a 2000 rpm fan gives about
  // 1253. The channel must be 1 or 2, as it indexes the fans directly.
  return fan.maxRpm * (0.25 + 0.75 * duty / 255.0);
}

void FanControllerService::Advance(int channel) {
  Fan& fan = fans[channel - 1];
  const uint64_t now = machine_.clock().Now();
  const double target = TargetRpm(channel);
  // A negative speed marks a fan not yet simulated; it begins at its target without spinning up.
  if (fan.rpm < 0) {
    fan.rpm = target;
  } else if (now > fan.at) {
    const double dt = double(now - fan.at) / double(kUnitsPerSecond);
    // Exponential approach, exact for any interval as long as the target held throughout it. From
    // 2000 towards 1000 rpm, 0.8 s gives about 1368.
    fan.rpm = target + (fan.rpm - target) * std::exp(-dt / kSpinTimeConstantSeconds);
    // The exponential alone never reaches 0, and calibration needs a clear stop.
    if (target == 0 && fan.rpm < 50) fan.rpm = 0;  // a stalled fan stops
  }
  fan.at = now;
}

uint32_t FanControllerService::Rpm(int channel) {
  if (channel != 1 && channel != 2) return 0;
  Advance(channel);
  return uint32_t(std::lround(fans[channel - 1].rpm));
}

VOID EFIAPI FanControllerService::OnRecalibrationRequest(EFI_EVENT, VOID* context) {
  auto* self = static_cast<FanControllerService*>(context);
  if (self->Calibrating()) return;
  EFI_BOOT_SERVICES* bs = self->machine_.BootServices();
  if (!self->tickEvent_ && EFI_ERROR(bs->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnCalibrationTick,
                                                     self, &self->tickEvent_)))
    return;
  self->machine_.log().Write("fan-calibration start");
  self->Advance(1);
  self->Advance(2);
  auto& c = self->calibration_;
  c.channel = 1;
  c.duty = 255;
  c.stepEnd = self->machine_.clock().Now() + kCalibrationSpinUp;
  // The chassis fan is a DC fan: it is calibrated on a DC header.
  c.headerWasDc = ChassisFanHeaderIsDc(self->machine_);
  // Only the DC bit is set. With the header in PWM mode a 3-pin fan gets full duty in TargetRpm,
  // so lowering the duty would never stall it.
  self->machine_.devices().MmioWrite(kFanHeaderRegisters, 4,
                                     self->machine_.devices().MmioRead(kFanHeaderRegisters, 4) | kFanHeaderDcBit);
  self->overrideDuty_[0] = 255;
  bs->SetTimer(self->tickEvent_, TimerPeriodic, kCalibrationTick);
}

VOID EFIAPI FanControllerService::OnCalibrationTick(EFI_EVENT, VOID* context) {
  static_cast<FanControllerService*>(context)->StepCalibration();
}

// Lowers one fan's duty step by step until it stalls, then does the other. A fan that stalls below
// 50 goes 255, 242 and so on to 60, stops at 47, and is recorded as 60, or 24%.
void FanControllerService::StepCalibration() {
  auto& c = calibration_;
  if (!c.channel) return;
  Advance(1);
  Advance(2);
  const uint64_t now = machine_.clock().Now();
  if (now < c.stepEnd) return;
  const int index = c.channel - 1;
  const bool stalled = fans[index].rpm < 1;
  // The duty test keeps the subtraction from wrapping: a fan that never stalls ends at duty 8.
  if (!stalled && c.duty > kCalibrationStepDuty) {
    c.duty = uint8_t(c.duty - kCalibrationStepDuty);
    overrideDuty_[index] = c.duty;
    c.stepEnd = now + kCalibrationStep;
    return;
  }
  // The lowest duty that kept the fan turning.
  c.percent[index] = PercentOf(stalled ? c.duty + kCalibrationStepDuty : c.duty);
  // Hands the fan back to its temperature curve.
  overrideDuty_[index] = -1;
  if (c.channel == 1) {
    c.channel = 2;
    c.duty = 255;
    overrideDuty_[1] = 255;
    c.stepEnd = now + kCalibrationSpinUp;
    return;
  }
  // Channel 0 means idle, so late ticks do nothing.
  c.channel = 0;
  machine_.BootServices()->SetTimer(tickEvent_, TimerCancel, 0);
  if (!c.headerWasDc)
    machine_.devices().MmioWrite(kFanHeaderRegisters, 4,
                                 machine_.devices().MmioRead(kFanHeaderRegisters, 4) & ~kFanHeaderDcBit);
  const uint32_t attributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
  const uint8_t data[2] = {c.percent[0], c.percent[1]};
  const uint8_t flags[8] = {2, 0, 0, 0, 1, 0, 0, 0};  // the CPU fan as PWM, the chassis fan as DC
  machine_.nvram().Set(u"FanCalibrateData", fw::GuidPtr(kFanCalibrateDataGuid), attributes, sizeof data, data);
  machine_.nvram().Set(u"FanCalibrateFlag", fw::GuidPtr(kSetupVariableGuid), attributes, sizeof flags, flags);
  machine_.log().Write("fan-calibration done " + std::to_string(c.percent[0]) + " " + std::to_string(c.percent[1]));
}

FanControllerService* InstallFanController(Machine& machine) { return machine.Add<FanControllerService>(machine); }

}  // namespace emu::board
