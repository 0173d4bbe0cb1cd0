// The board's firmware services that the graphical setup's board pages
// locate (uefi/board/): the board clock, the hardware monitor with
// readings that move over the emulated clock, the voltage rails, the DIMM
// records, the processor name, the memory profiles, the board's PCI
// layout record, PCI root bridge I/O, the fan controller's registers, the
// on-screen keyboard, and the security policy that LoadImage asks before
// an image may run.
//
// The demo board installs all of them (InstallBoardServices) except those
// a run leaves out by name (BoardOptions::withoutServices, --without),
// so that a page's path without a service can be seen; tests install one
// alone with its Install function and set what it reports.
//
// Events: the memory-profile service logs `memory-profile N`, the fan
// controller `fan-register BANK REG VALUE` for each write, the
// on-screen keyboard `osk start|show|hide|stop|key "C"`, the security
// policy `image-denied "NAME"`.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/emu/machine.h"
#include "uefi/board/board_clock.h"
#include "uefi/board/board_pci_info.h"
#include "uefi/board/cpu_name.h"
#include "uefi/board/dimm_info.h"
#include "uefi/board/fan_controller_io.h"
#include "uefi/board/gui_pointer.h"
#include "uefi/board/hardware_monitor.h"
#include "uefi/board/memory_profile.h"
#include "uefi/board/on_screen_keyboard.h"
#include "uefi/board/rail_voltage.h"
#include "uefi/board/variables.h"
#include "uefi/fwsetup/setup_service.h"
#include "uefi/pi/security2.h"
#include "uefi/protocols/graphics_output.h"
#include "uefi/protocols/pci_root_bridge_io.h"

namespace emu::board {

// The board kind register's value on the demo board (family 17h memory
// controllers, channel A first).
inline constexpr uint8_t kDemoBoardKind = 3;

// The names --without takes, in the order InstallBoardServices installs
// them.
const std::vector<std::string>& BoardServiceNames();
// Installs every service whose name `without` does not hold; false (with
// the name) for a name that is no service.
bool CheckBoardServiceNames(const std::vector<std::string>& names, std::string* unknown);
void InstallBoardServices(Machine& machine, const std::vector<std::string>& without,
                          const std::vector<std::string>& deniedImages);

// ---------------------------------------------------------------------------
// The board clock: the record the setup reads (tests change it).

class BoardClockService : public Component {
 public:
  explicit BoardClockService(Machine& machine);
  BoardClockProtocol record{3600, 0, 36000, 1600, 16384};
};
BoardClockService* InstallBoardClock(Machine& machine);

// ---------------------------------------------------------------------------
// The hardware monitor. Each sensor has a base reading and a swing: the
// reading moves around the base with the emulated time (a slow wave per
// sensor, the fans following the CPU temperature), so that live pages
// show it moving. A pinned reading stays as set; a sensor that is not in
// the table answers EFI_NOT_FOUND.

class HardwareMonitorService : public Component {
 public:
  explicit HardwareMonitorService(Machine& machine);
  struct Sensor {
    double base, swing, periodSeconds;
  };
  // Temperatures in tenths of a degree, voltages in mV, fans in RPM.
  std::map<uint32_t, Sensor> sensors;
  std::map<uint32_t, int64_t> pinned;
  // The reading now.
  int64_t Read(uint32_t sensor, bool* present) const;

 private:
  struct Interface {
    HardwareMonitorProtocol protocol;
    HardwareMonitorService* owner;
  };
  static EFI_STATUS EFIAPI GetTemperature(HardwareMonitorProtocol* This, UINT32 sensor, INT32* tenths);
  static EFI_STATUS EFIAPI GetVoltage(HardwareMonitorProtocol* This, UINT32 sensor, UINT32* mv);
  static EFI_STATUS EFIAPI GetFanSpeed(HardwareMonitorProtocol* This, UINT32 fan, UINT32* rpm);
  Machine& machine_;
  Interface iface_{};
};
HardwareMonitorService* InstallHardwareMonitor(Machine& machine);

// ---------------------------------------------------------------------------
// The voltage rails, one protocol per rail GUID (uefi/board/rail_voltage.h);
// 0 mV for a rail the table leaves out.

class RailVoltageService : public Component {
 public:
  explicit RailVoltageService(Machine& machine);
  std::map<const EFI_GUID*, uint64_t> millivolts;

 private:
  std::vector<RailVoltageProtocol> protocols_;
};
RailVoltageService* InstallRailVoltages(Machine& machine);

// ---------------------------------------------------------------------------
// DIMM records: slot 0 (DIMM_A1) and 1 (DIMM_B1); an empty part text is
// an empty slot (EFI_NOT_FOUND).

class DimmInfoService : public Component {
 public:
  explicit DimmInfoService(Machine& machine);
  struct Dimm {
    std::u16string part;
    uint64_t sizeMb, speedMhz;
  };
  std::vector<Dimm> slots;

 private:
  struct Interface {
    DimmInfoProtocol protocol;
    DimmInfoService* owner;
  };
  static EFI_STATUS EFIAPI GetDimm(DimmInfoProtocol* This, UINT8 slot, DimmInfoRecord* record);
  Interface iface_{};
};
DimmInfoService* InstallDimmInfo(Machine& machine);

// ---------------------------------------------------------------------------
// The processor name: the emulated processor's brand string (or `name`).

class CpuNameService : public Component {
 public:
  CpuNameService(Machine& machine, std::string name);
  std::string name;
  CpuNameProtocol protocol{};
};
CpuNameService* InstallCpuName(Machine& machine, const std::string& name = {});

// ---------------------------------------------------------------------------
// Memory profiles: both profiles on the DIMMs, none chosen. The choice is
// kept in "Setup" byte 455 (the index plus one): in the setup's working
// values while it runs, else as stored; `selected` is the last one chosen
// when neither holds one.

class MemoryProfileService : public Component {
 public:
  explicit MemoryProfileService(Machine& machine);
  static constexpr size_t kChoiceByte = 455;
  uint8_t available = 3;
  uint8_t selected = 255;
  std::vector<std::u16string> descriptions{u"DDR4-3200 16-18-18-38", u"DDR4-3000 15-17-17-35"};

 private:
  struct Interface {
    MemoryProfileProtocol protocol;
    MemoryProfileService* owner;
  };
  static MemoryProfileService* Of(MemoryProfileProtocol* p) { return reinterpret_cast<Interface*>(p)->owner; }
  uint8_t* WorkingChoice();
  static UINT8 EFIAPI Available(MemoryProfileProtocol* This);
  static EFI_STATUS EFIAPI Select(MemoryProfileProtocol* This, UINT8 index);
  static UINT8 EFIAPI Selected(MemoryProfileProtocol* This);
  static const CHAR16* EFIAPI Description(MemoryProfileProtocol* This);
  Machine& machine_;
  Interface iface_{};
  std::u16string disabled_ = u"Disabled";
};
MemoryProfileService* InstallMemoryProfiles(Machine& machine);

// ---------------------------------------------------------------------------
// The board's PCI layout record: the chipset sits behind the processor's
// bridge 1.3, index 7 of the board's bridge table.

class BoardPciInfoService : public Component {
 public:
  explicit BoardPciInfoService(Machine& machine, uint8_t chipsetBridge = 7);
  uint8_t record[64] = {};
  BoardPciInfoProtocol protocol{};
};
BoardPciInfoService* InstallBoardPciInfo(Machine& machine, uint8_t chipsetBridge = 7);

// ---------------------------------------------------------------------------
// PCI root bridge I/O over the emulated chipset: configuration space of
// the PCI model (absent functions read as all ones), memory through the
// memory-mapped regions, I/O through the ports.

class PciRootBridgeService : public Component {
 public:
  explicit PciRootBridgeService(Machine& machine);
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL* Protocol() { return &iface_.protocol; }
  uint64_t configReads = 0;

 private:
  struct Interface {
    EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL protocol;
    PciRootBridgeService* owner;
  };
  enum class Space { Memory, Io, Pci };
  static EFI_STATUS Access(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL* This, Space space, bool write,
                           EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH width, UINT64 address, UINTN count, VOID* buffer);
  uint64_t Read(Space space, uint64_t address, unsigned bytes);
  void Write(Space space, uint64_t address, unsigned bytes, uint64_t value);
  Machine& machine_;
  Interface iface_{};
};
PciRootBridgeService* InstallPciRootBridge(Machine& machine);

// ---------------------------------------------------------------------------
// The fan controller: three banks of 256 byte registers, all writable,
// starting as the board's firmware left them (full speed on both fans).
// Each write is logged; the registers are kept for tests to read.

//
// The fans (fans.cpp): channel 1 drives the CPU fan (4-pin, PWM),
// channel 2 the chassis fan (3-pin: it follows the duty on a DC header
// and runs at full speed on a PWM one; the header's type is the register
// of board_hardware.h). A channel's duty follows its curve registers and
// the CPU temperature: below the start temperature the start duty (or
// nothing when bit 7 of the mode register is clear), from the full-speed
// temperature 255, between them the start duty plus the slopes (eighths
// of a step per degree, the second one from its own temperature). A fan
// below its stall duty stops; otherwise its speed moves toward its
// duty's speed with a time constant of 0.8 s of the emulated clock. The
// hardware monitor reads the fans' speeds here.
//
// Calibration: when the recalibration request GUID is installed, the
// board runs each fan at full speed, then 5% lower every 3 s until it
// stalls, and stores the lowest duty that kept it turning in
// "FanCalibrateData" (percent, CPU then chassis) with the types it
// calibrated in "FanCalibrateFlag" (bytes 0 and 4: 2 PWM, 1 DC). Events:
// `fan-calibration start`, `fan-calibration done CPU CHASSIS`.

class FanControllerService : public Component {
 public:
  explicit FanControllerService(Machine& machine);
  ~FanControllerService() override;
  uint8_t registers[3][256] = {};

  struct Fan {
    double maxRpm;
    uint8_t stallDuty;  // the fan stops below this duty
    bool threePin;
    double rpm = -1;  // -1: not yet sampled
    uint64_t at = 0;
  };
  Fan fans[2] = {{2200, 38, false}, {1500, 97, true}};
  // The duty a channel (1 or 2) drives now, and its fan's speed now.
  uint8_t Duty(int channel) const;
  uint32_t Rpm(int channel);
  bool Calibrating() const { return calibration_.channel != 0; }

 private:
  static EFI_STATUS EFIAPI Read(UINT8 bank, UINT8 reg, UINT8* value);
  static EFI_STATUS EFIAPI Write(UINT8 bank, UINT8 reg, UINT8 value);
  static VOID EFIAPI OnRecalibrationRequest(EFI_EVENT event, VOID* context);
  static VOID EFIAPI OnCalibrationTick(EFI_EVENT event, VOID* context);
  double TargetRpm(int channel) const;
  void Advance(int channel);
  void StepCalibration();
  Machine& machine_;
  FanControllerIoProtocol protocol_{};
  EFI_EVENT requestEvent_ = nullptr, tickEvent_ = nullptr;
  VOID* registration_ = nullptr;
  struct {
    int channel = 0;  // being calibrated (0: none)
    uint8_t duty = 0;
    uint64_t stepEnd = 0;
    bool headerWasDc = false;
    uint8_t percent[2] = {};
  } calibration_;
  int overrideDuty_[2] = {-1, -1};
  // The speed each fan is heading for, as last written to the events log.
  long loggedTarget_[2] = {-1, -1};
};
FanControllerService* InstallFanController(Machine& machine);

// ---------------------------------------------------------------------------
// The on-screen keyboard. It shows itself (Redraw) by a Blt of its picture
// to the display it was given, at its position, and hides (Stop) by a Blt
// of no buffer. While it has a pointer interface and is shown it watches
// the pointer every 20 ms: a left press on a key types that key's
// character into the console input (Bksp a backspace, Enter a carriage
// return). Its keys: digits and lower-case letters with Bksp, Enter and
// Space (layout 3), or a keypad of digits with Bksp and Enter (layout 1).
//
// It chooses where it opens: by the point the pointer is at (where the box
// that opened it was clicked), its window's bottom edge a little above
// that point, or, where there is no room above, its top edge a little
// below it; centred on the point across and kept inside the screen. So it
// covers neither the box being typed into nor the buttons under it (a
// panel's OK). Once the GUI has moved it (its window dropped elsewhere) it
// opens where it was put.

class OnScreenKeyboardService : public Component {
 public:
  explicit OnScreenKeyboardService(Machine& machine);
  ~OnScreenKeyboardService() override;
  OnScreenKeyboardProtocol* Protocol() { return &iface_.protocol; }

  // What the keyboard was told, for tests.
  bool started = false;
  uint32_t layout = kKeyboardLayoutNone;
  int32_t x = 192, y = 500;  // without a pointer to place it by
  bool moved = false;        // the GUI told it a place
  EFI_GRAPHICS_OUTPUT_PROTOCOL* display = nullptr;
  GuiPointerProtocol* pointer = nullptr;
  uint32_t Width() const;
  uint32_t Height() const;
  // A key: its character, its width in keys, the name on its cap (null:
  // the character is shown).
  struct Key {
    char16_t code;
    uint32_t units;
    const char* legend;
  };
  // The key at a point inside the keyboard (0 / null for none).
  char16_t KeyAt(uint32_t px, uint32_t py) const;
  const Key* KeyAtPoint(uint32_t px, uint32_t py) const;
  std::vector<uint32_t> Pixels() const;

 private:
  struct Interface {
    OnScreenKeyboardProtocol protocol;
    OnScreenKeyboardService* owner;
  };
  static OnScreenKeyboardService* Of(OnScreenKeyboardProtocol* p) { return reinterpret_cast<Interface*>(p)->owner; }
  static EFI_STATUS EFIAPI Start(OnScreenKeyboardProtocol* This);
  static EFI_STATUS EFIAPI Redraw(OnScreenKeyboardProtocol* This);
  static EFI_STATUS EFIAPI Stop(OnScreenKeyboardProtocol* This);
  static EFI_STATUS EFIAPI SetLayout(OnScreenKeyboardProtocol* This, UINT32 layout);
  static EFI_STATUS EFIAPI GetSize(OnScreenKeyboardProtocol* This, UINT32* w, UINT32* h);
  static EFI_STATUS EFIAPI Move(OnScreenKeyboardProtocol* This, UINT32 reserved, INT32 y, INT32 x);
  static EFI_STATUS EFIAPI GetPosition(OnScreenKeyboardProtocol* This, UINT32 reserved, INT32* y, INT32* x);
  static EFI_STATUS EFIAPI SetPointer(OnScreenKeyboardProtocol* This, VOID* pointer);
  static EFI_STATUS EFIAPI CleanUp(OnScreenKeyboardProtocol* This);
  static EFI_STATUS EFIAPI RegisterDisplay(OnScreenKeyboardProtocol* This, VOID* display, UINT8 enable);
  static EFI_STATUS EFIAPI FillPixels(OnScreenKeyboardProtocol* This, UINT32** pixels);
  static VOID EFIAPI OnTick(EFI_EVENT event, VOID* context);
  const std::vector<std::vector<Key>>& Rows() const;
  void Watch(bool on);
  void PlaceByPointer();

  Machine& machine_;
  Interface iface_{};
  EFI_EVENT timer_ = nullptr;
  bool held_ = false;
};
OnScreenKeyboardService* InstallOnScreenKeyboard(Machine& machine);

// ---------------------------------------------------------------------------
// The security policy: the Security2 architectural protocol. An image
// whose marker name is in `denied` is refused with EFI_SECURITY_VIOLATION
// (LoadImage hands back its handle; StartImage refuses it).

class SecurityPolicyService : public Component {
 public:
  SecurityPolicyService(Machine& machine, std::vector<std::string> denied);
  std::vector<std::string> denied;
  int checks = 0;

 private:
  struct Interface {
    EFI_SECURITY2_ARCH_PROTOCOL protocol;
    SecurityPolicyService* owner;
  };
  static EFI_STATUS EFIAPI FileAuthentication(const EFI_SECURITY2_ARCH_PROTOCOL* This,
                                              const EFI_DEVICE_PATH_PROTOCOL* file, VOID* buffer, UINTN size,
                                              BOOLEAN bootPolicy);
  Machine& machine_;
  Interface iface_{};
};
SecurityPolicyService* InstallSecurityPolicy(Machine& machine, std::vector<std::string> denied = {});

}  // namespace emu::board
