/*
 * Provides the firmware services that the setup's board pages call, each a machine component that
 * publishes a protocol from its constructor. InstallBoardServices adds those the run has not
 * excluded. A caller reaches a service through a static member function, which finds the component
 * through the owner pointer stored behind the protocol, or through the current machine where the
 * call carries no interface. Since published interfaces point into the components, these must keep
 * their address while the machine runs. Some services look others up at call time: the monitor
 * asks the fan controller, and the keyboard types into the consoles.
 */
#include "platform/emu/board/board_services.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/emu/board/boot_time_services.h"
#include "platform/emu/board/flash_part.h"
#include "platform/emu/board/setup_board.h"
#include "platform/emu/console/console_font.h"
#include "platform/emu/console/consoles.h"
#include "platform/emu/device_path_text.h"
#include "platform/emu/event_log.h"

namespace emu::board {

namespace {

// The position in this table is the template index of RailMillivolts and the index into
// protocols_, so the three stay in step.
const EFI_GUID* const kRails[] = {&kRailVddcrCpuGuid, &kRailVddcrSocGuid, &kRailDramGuid,
                                  &kRailVppGuid,      &kRailVttGuid,      &kRailChipsetGuid,
                                  &kRailCldoVddpGuid, &kRailCldoVddgGuid, &kRail1V8Guid};
constexpr size_t kRailCount = sizeof kRails / sizeof kRails[0];

// A rail's member takes no interface pointer: one function per rail.
template <size_t I>
EFI_STATUS EFIAPI RailMillivolts(UINT64* mv) {
  // Reports 0 with success when the machine has no rail service or the rail is not in its map; the
  // one error is a null result pointer.
  if (!mv) return EFI_INVALID_PARAMETER;
  auto* rails = Machine::Current().Get<RailVoltageService>();
  // The default-made iterator merely gives both branches one type; it is never compared, as the
  // next line tests rails first.
  auto it = rails ? rails->millivolts.find(kRails[I]) : decltype(rails->millivolts.end()){};
  *mv = rails && it != rails->millivolts.end() ? it->second : 0;
  return EFI_SUCCESS;
}
template <size_t... I>
constexpr std::array<RAIL_VOLTAGE_GET, sizeof...(I)> RailFunctions(std::index_sequence<I...>) {
  // Expands to one function per index, RailMillivolts<0> up to the last rail.
  return {RailMillivolts<I>...};
}

void Install(Machine& machine, const EFI_GUID& guid, void* iface) {
  // Starting from a null handle asks for a new one, so each service installed here gets a handle
  // of its own.
  EFI_HANDLE handle = nullptr;
  if (EFI_ERROR(machine.handles().Install(&handle, guid, iface))) machine.Fault("a board service cannot be installed");
}

}  // namespace

// ---------------------------------------------------------------------------

const std::vector<std::string>& BoardServiceNames() {
  // These strings must match the ones InstallBoardServices tests. A name missing here would be
  // refused as unknown, and one missing there would leave nothing out.
  static const std::vector<std::string> names = {
      "board-clock",     "hardware-monitor", "rail-voltages",   "dimm-info",      "cpu-name",
      "memory-profiles", "board-pci-info",   "pci-root-bridge", "fan-controller", "on-screen-keyboard",
      "security-policy", "board-registers",  "firmware-info"};
  return names;
}

// Stops at the first unknown name and reports that one; unknown may be null if the caller needs
// just the result. An empty list passes.
bool CheckBoardServiceNames(const std::vector<std::string>& names, std::string* unknown) {
  for (const std::string& n : names)
    if (std::find(BoardServiceNames().begin(), BoardServiceNames().end(), n) == BoardServiceNames().end()) {
      if (unknown) *unknown = n;
      return false;
    }
  return true;
}

// An unknown name in without is ignored here, so CheckBoardServiceNames is the place that catches
// a misspelt one.
void InstallBoardServices(Machine& machine, const std::vector<std::string>& without,
                          const std::vector<std::string>& deniedImages) {
  auto want = [&](const char* name) { return std::find(without.begin(), without.end(), name) == without.end(); };
  if (want("board-clock")) InstallBoardClock(machine);
  if (want("hardware-monitor")) InstallHardwareMonitor(machine);
  if (want("rail-voltages")) InstallRailVoltages(machine);
  if (want("dimm-info")) InstallDimmInfo(machine);
  if (want("cpu-name")) InstallCpuName(machine);
  if (want("memory-profiles")) InstallMemoryProfiles(machine);
  if (want("board-pci-info")) InstallBoardPciInfo(machine);
  if (want("pci-root-bridge")) InstallPciRootBridge(machine);
  if (want("fan-controller")) InstallFanController(machine);
  if (want("on-screen-keyboard")) InstallOnScreenKeyboard(machine);
  if (want("security-policy")) InstallSecurityPolicy(machine, deniedImages);
  // Family 17h, the first channel order (memory channel A at SMN 0x50000).
  if (want("board-registers")) InstallBoardRegister(machine, kDemoBoardKind);
  if (want("firmware-info")) InstallFirmwareInfo(machine);
}

// ---------------------------------------------------------------------------

BoardClockService::BoardClockService(Machine& machine) { Install(machine, kBoardClockProtocolGuid, &record); }

BoardClockService* InstallBoardClock(Machine& machine) { return machine.Add<BoardClockService>(machine); }

// ---------------------------------------------------------------------------

HardwareMonitorService::HardwareMonitorService(Machine& machine) : machine_(machine) {
  // Each entry is base, swing and period in seconds. Temperatures are in tenths of a degree: {452,
  // 60, 40} moves between 39.2 and 51.2 over 40 seconds. The period is a divisor, so it must not
  // be 0 even for a sensor that stands still, which is why the last entry has 1.
  sensors = {
      {kHwmCpuTemperature, {452, 60, 40}},
      {kHwmBoardTemperature, {325, 15, 90}},
      {kHwmCpuFan, {1150, 120, 40}},
      {kHwmChassisFan1, {850, 40, 70}},
      {kHwmCpuCoreVoltage, {1100, 25, 13}},
      {kHwm3V3, {3312, 8, 29}},
      {kHwm5V, {5010, 12, 31}},
      {kHwm12V, {12096, 40, 37}},
      {kHwmFurtherFan, {0, 0, 1}},
  };
  iface_.protocol = {GetTemperature, GetVoltage, GetFanSpeed};
  iface_.owner = this;
  Install(machine, kHardwareMonitorProtocolGuid, &iface_.protocol);
}

// Looks in a fixed order: a pinned value wins, even for a sensor the table lacks, then the fan
// controller for its two fans, then the simulated curve. When no fan controller is installed, the
// two fans follow the curve as well.
int64_t HardwareMonitorService::Read(uint32_t sensor, bool* present) const {
  *present = true;
  if (auto p = pinned.find(sensor); p != pinned.end()) return p->second;
  // The fans the controller drives turn as their duty says.
  if (auto* fans = machine_.Get<FanControllerService>(); fans && (sensor == kHwmCpuFan || sensor == kHwmChassisFan1))
    return fans->Rpm(sensor == kHwmCpuFan ? 1 : 2);
  auto s = sensors.find(sensor);
  if (s == sensors.end()) {
    *present = false;
    return 0;
  }
  const double t = double(machine_.clock().Now()) / double(kUnitsPerSecond);
  const double phase = double(sensor % 7);  // sensors do not move in step
  // A sine around the base. For base 452, swing 60, period 40 and phase 0, the value is 512 at 10
  // seconds and 392 at 30. It depends on the machine's clock alone, so equal times give equal
  // readings.
  return int64_t(
      std::lround(s->second.base + s->second.swing * std::sin(2 * M_PI * t / s->second.periodSeconds + phase)));
}

EFI_STATUS EFIAPI HardwareMonitorService::GetTemperature(HardwareMonitorProtocol* This, UINT32 sensor, INT32* tenths) {
  if (!This || !tenths) return EFI_INVALID_PARAMETER;
  bool present;
  int64_t v = reinterpret_cast<Interface*>(This)->owner->Read(sensor, &present);
  // The caller's variable is left untouched when the sensor is absent. Unlike voltages and fan
  // speeds, a temperature keeps its sign.
  if (!present) return EFI_NOT_FOUND;
  *tenths = INT32(v);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HardwareMonitorService::GetVoltage(HardwareMonitorProtocol* This, UINT32 sensor, UINT32* mv) {
  if (!This || !mv) return EFI_INVALID_PARAMETER;
  bool present;
  // A pinned value can be negative. The result is unsigned, so such a reading is raised to 0 below
  // instead of wrapping to a huge voltage.
  int64_t v = reinterpret_cast<Interface*>(This)->owner->Read(sensor, &present);
  if (!present) return EFI_NOT_FOUND;
  *mv = UINT32(std::max<int64_t>(v, 0));
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HardwareMonitorService::GetFanSpeed(HardwareMonitorProtocol* This, UINT32 fan, UINT32* rpm) {
  if (!This || !rpm) return EFI_INVALID_PARAMETER;
  bool present;
  // Same clamp as for voltages: a speed below 0 is reported as 0.
  int64_t v = reinterpret_cast<Interface*>(This)->owner->Read(fan, &present);
  if (!present) return EFI_NOT_FOUND;
  *rpm = UINT32(std::max<int64_t>(v, 0));
  return EFI_SUCCESS;
}

HardwareMonitorService* InstallHardwareMonitor(Machine& machine) {
  return machine.Add<HardwareMonitorService>(machine);
}

// ---------------------------------------------------------------------------

RailVoltageService::RailVoltageService(Machine& machine) {
  // The keys are the addresses of the GUIDs, the same pointers that kRails holds, and the values
  // are in millivolts.
  millivolts = {{&kRailVddcrCpuGuid, 1100}, {&kRailVddcrSocGuid, 1000}, {&kRailDramGuid, 1350},
                {&kRailVppGuid, 2500},      {&kRailVttGuid, 675},       {&kRailChipsetGuid, 1050},
                {&kRailCldoVddpGuid, 900},  {&kRailCldoVddgGuid, 950},  {&kRail1V8Guid, 1800}};
  static constexpr auto kFunctions = RailFunctions(std::make_index_sequence<kRailCount>());
  // The vector gets its full size before the loop, because Install is given the address of each
  // element and a later growth would move them.
  protocols_.resize(kRailCount);
  for (size_t i = 0; i < kRailCount; ++i) {
    protocols_[i].GetMillivolts = kFunctions[i];
    Install(machine, *kRails[i], &protocols_[i]);
  }
}

RailVoltageService* InstallRailVoltages(Machine& machine) { return machine.Add<RailVoltageService>(machine); }

// ---------------------------------------------------------------------------

DimmInfoService::DimmInfoService(Machine& machine) {
  slots = {{u"G.Skill F4-3200C16-8GVKB", 8192, 3200}, {u"G.Skill F4-3200C16-8GVKB", 8192, 3200}};
  iface_.protocol.GetDimm = GetDimm;
  iface_.owner = this;
  Install(machine, kDimmInfoProtocolGuid, &iface_.protocol);
}

EFI_STATUS EFIAPI DimmInfoService::GetDimm(DimmInfoProtocol* This, UINT8 slot, DimmInfoRecord* record) {
  if (!This || !record) return EFI_INVALID_PARAMETER;
  auto* self = reinterpret_cast<Interface*>(This)->owner;
  // A slot with an empty part text counts as unpopulated and gives the same answer as a slot past
  // the end.
  if (slot >= self->slots.size() || self->slots[slot].part.empty()) return EFI_NOT_FOUND;
  const Dimm& d = self->slots[slot];
  // Clearing first zeroes what the copy does not reach, so a text shorter than the field ends in
  // zeros. The 24 characters of the default part name are copied whole only if the field has room
  // for them.
  std::memset(record, 0, sizeof *record);
  // The board's record: its text fills the field, terminated or not.
  std::memcpy(record->PartText, d.part.data(), std::min(d.part.size(), kDimmPartTextChars) * sizeof(CHAR16));
  record->SizeMb = d.sizeMb;
  record->SpeedMhz = d.speedMhz;
  return EFI_SUCCESS;
}

DimmInfoService* InstallDimmInfo(Machine& machine) { return machine.Add<DimmInfoService>(machine); }

// ---------------------------------------------------------------------------

CpuNameService::CpuNameService(Machine& machine, std::string text)
    : name(text.empty() ? machine.devices().Cpu().brand : std::move(text)) {
  // Points into the name member's own buffer. Code that changes name later has to set this pointer
  // again.
  protocol.Name = reinterpret_cast<const CHAR8*>(name.c_str());
  Install(machine, kCpuNameProtocolGuid, &protocol);
}

CpuNameService* InstallCpuName(Machine& machine, const std::string& name) {
  return machine.Add<CpuNameService>(machine, name);
}

// ---------------------------------------------------------------------------

MemoryProfileService::MemoryProfileService(Machine& machine) : machine_(machine) {
  iface_.protocol = {Available, Select, Selected, Description};
  iface_.owner = this;
  Install(machine, kMemoryProfileProtocolGuid, &iface_.protocol);
}

UINT8 EFIAPI MemoryProfileService::Available(MemoryProfileProtocol* This) { return This ? Of(This)->available : 0; }

// The choice lives in "Setup" byte 455 (the index plus one; 0 for none),
// as a setup question would: while the graphical setup runs it goes into
// the setup's working values (saved with them, dropped by a discard),
// and a boot reads it back from NVRAM.
uint8_t* MemoryProfileService::WorkingChoice() {
  // Returns the address of the live byte inside the setup's buffer, or null if the setup service
  // is absent or its variable is too short to hold the byte. Callers use the pointer at once and
  // do not keep it, since the buffer belongs to the setup.
  SetupServiceProtocol* service = nullptr;
  if (EFI_ERROR(
          machine_.handles().LocateProtocol(kSetupServiceProtocolGuid, nullptr, reinterpret_cast<void**>(&service))) ||
      !service || !service->FindVariable)
    return nullptr;
  VOID* data = nullptr;
  UINTN size = 0;
  if (EFI_ERROR(service->FindVariable(u"Setup", &kSetupVariableGuid, &data, &size)) || !data || size <= kChoiceByte)
    return nullptr;
  return static_cast<uint8_t*>(data) + kChoiceByte;
}

// The index counts entries of the option list, not profiles, so its meaning depends on available.
// With one profile, index 1 is "Disabled" and is stored as 2. Without a running setup the choice
// stays in selected; this method does not write NVRAM.
EFI_STATUS EFIAPI MemoryProfileService::Select(MemoryProfileProtocol* This, UINT8 index) {
  if (!This) return EFI_INVALID_PARAMETER;
  auto* self = Of(This);
  // The option list: the available profiles, then "Disabled".
  const uint8_t options = self->available == 3 ? 3 : self->available ? 2 : 1;
  // Value 3 means both profiles, giving three options; 1 or 2 means a single profile and two
  // options; 0 leaves "Disabled" alone.
  if (index >= options) return EFI_INVALID_PARAMETER;
  self->selected = index;
  if (uint8_t* choice = self->WorkingChoice()) *choice = uint8_t(index + 1);
  self->machine_.log().Write("memory-profile " + std::to_string(index));
  return EFI_SUCCESS;
}

// Asks the setup's working byte first, then NVRAM, then the last Select. A working byte of 0
// answers 255 at once and does not fall back to NVRAM, so an unsaved "no choice" is respected.
UINT8 EFIAPI MemoryProfileService::Selected(MemoryProfileProtocol* This) {
  if (!This) return 255;
  auto* self = Of(This);
  if (const uint8_t* choice = self->WorkingChoice()) return *choice ? uint8_t(*choice - 1) : 255;
  std::vector<uint8_t> setup(setup::kSetupSize);
  UINTN size = setup.size();
  // The read updates size to the variable's real length; the test against kChoiceByte stops a
  // shorter variable from passing off the buffer's initial zero as data.
  if (!EFI_ERROR(self->machine_.nvram().Get(u"Setup", &kSetupVariableGuid, nullptr, &size, setup.data())) &&
      size > kChoiceByte && setup[kChoiceByte])
    return uint8_t(setup[kChoiceByte] - 1);
  return self->selected;
}

const CHAR16* EFIAPI MemoryProfileService::Description(MemoryProfileProtocol* This) {
  if (!This) return nullptr;
  auto* self = Of(This);
  // Index into the option list: profile 1 and/or 2, then "Disabled".
  int profile = -1;
  // Translates the list index back to a profile. With both available, 0 and 1 are the profiles and
  // 2 is "Disabled". With available 2, index 0 is the second profile. No choice (255) matches
  // neither test and also ends as "Disabled".
  const uint8_t selected = Selected(This);
  if (self->available == 3 && selected < 2) profile = selected;
  if ((self->available == 1 || self->available == 2) && selected == 0) profile = self->available - 1;
  if (profile < 0 || size_t(profile) >= self->descriptions.size()) return self->disabled_.c_str();
  return self->descriptions[size_t(profile)].c_str();
}

MemoryProfileService* InstallMemoryProfiles(Machine& machine) { return machine.Add<MemoryProfileService>(machine); }

// ---------------------------------------------------------------------------

BoardPciInfoService::BoardPciInfoService(Machine& machine, uint8_t chipsetBridge) {
  record[kBoardPciChipsetBridgeByte] = chipsetBridge;
  // The protocol shows the component's own record array, so a later change to record is seen by
  // callers without another install.
  protocol.Record = record;
  Install(machine, kBoardPciInfoProtocolGuid, &protocol);
}

BoardPciInfoService* InstallBoardPciInfo(Machine& machine, uint8_t chipsetBridge) {
  return machine.Add<BoardPciInfoService>(machine, chipsetBridge);
}

// ---------------------------------------------------------------------------

PciRootBridgeService::PciRootBridgeService(Machine& machine) : machine_(machine) {
  // Captureless lambdas convert to the plain function pointers the protocol wants. Each one fixes
  // the space and the direction and leaves the work to Access.
  auto& p = iface_.protocol;
  p.Mem.Read = [](EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL* t, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH w, UINT64 a, UINTN n,
                  VOID* b) EFIAPI { return Access(t, Space::Memory, false, w, a, n, b); };
  p.Mem.Write = [](EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL* t, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH w, UINT64 a, UINTN n,
                   VOID* b) EFIAPI { return Access(t, Space::Memory, true, w, a, n, b); };
  p.Io.Read = [](EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL* t, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH w, UINT64 a, UINTN n,
                 VOID* b) EFIAPI { return Access(t, Space::Io, false, w, a, n, b); };
  p.Io.Write = [](EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL* t, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH w, UINT64 a, UINTN n,
                  VOID* b) EFIAPI { return Access(t, Space::Io, true, w, a, n, b); };
  p.Pci.Read = [](EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL* t, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH w, UINT64 a, UINTN n,
                  VOID* b) EFIAPI { return Access(t, Space::Pci, false, w, a, n, b); };
  p.Pci.Write = [](EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL* t, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH w, UINT64 a, UINTN n,
                   VOID* b) EFIAPI { return Access(t, Space::Pci, true, w, a, n, b); };
  iface_.owner = this;
  // The shared Install helper keeps the handle to itself, but here it is needed for ParentHandle,
  // so the protocol is installed directly.
  EFI_HANDLE handle = nullptr;
  machine.handles().Install(&handle, kEfiPciRootBridgeIoProtocolGuid, &p);
  p.ParentHandle = handle;
}

// Reads one item of 1, 2, 4 or 8 bytes; the device model takes widths in bits, hence the factor 8.
uint64_t PciRootBridgeService::Read(Space space, uint64_t address, unsigned bytes) {
  if (space == Space::Memory) return machine_.devices().MmioRead(address, bytes * 8);
  if (space == Space::Io) return machine_.devices().In(uint16_t(address), bytes * 8);
  ++configReads;
  // A configuration address holds bus, device, function and register in its four bytes from the
  // top: 0x02030144 is bus 2, device 3, function 1, register 0x44. A nonzero upper half replaces
  // the register, which is how one above 255 is named.
  const uint8_t bus = uint8_t(address >> 24), device = uint8_t(address >> 16), function = uint8_t(address >> 8);
  const unsigned reg = (address >> 32) ? unsigned(address >> 32) : unsigned(address & 0xFF);
  PciFunction* f = machine_.devices().FindPci(bus, device, function);
  uint64_t v = 0;
  // Builds the value from the low byte up. A missing function or a register past 255 supplies
  // 0xFF, so a 2-byte read of an absent device gives 0xFFFF.
  for (unsigned i = 0; i < bytes; ++i) v |= uint64_t(f && reg + i < 256 ? f->config[reg + i] : 0xFF) << (8 * i);
  return v;
}

void PciRootBridgeService::Write(Space space, uint64_t address, unsigned bytes, uint64_t value) {
  if (space == Space::Memory) return machine_.devices().MmioWrite(address, bytes * 8, value);
  if (space == Space::Io) return machine_.devices().Out(uint16_t(address), bytes * 8, uint32_t(value));
  const uint8_t bus = uint8_t(address >> 24), device = uint8_t(address >> 16), function = uint8_t(address >> 8);
  const unsigned reg = (address >> 32) ? unsigned(address >> 32) : unsigned(address & 0xFF);
  PciFunction* f = machine_.devices().FindPci(bus, device, function);
  // Writes to an absent function are dropped without an error.
  if (!f) return;
  // Bytes past register 255 are skipped, and within a byte only the bits set in the writable mask
  // change: old 0xF0, mask 0x0F and new 0x35 give 0xF5.
  for (unsigned i = 0; i < bytes && reg + i < 256; ++i) {
    const uint8_t mask = f->writableMask[reg + i];
    f->config[reg + i] = uint8_t((f->config[reg + i] & ~mask) | (uint8_t(value >> (8 * i)) & mask));
  }
}

EFI_STATUS PciRootBridgeService::Access(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL* This, Space space, bool write,
                                        EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH width, UINT64 address, UINTN count,
                                        VOID* buffer) {
  // The width test comes before the arithmetic below, which relies on a valid enumerator. A count
  // of 0 succeeds without touching anything.
  if (!This || !buffer || width >= EfiPciWidthMaximum) return EFI_INVALID_PARAMETER;
  auto* self = reinterpret_cast<Interface*>(This)->owner;
  // The enumerators come in groups of four sizes, so the two low bits are the power of two:
  // EfiPciWidthFifoUint32 is 6, and 6 & 3 = 2 gives 4 bytes.
  const unsigned bytes = 1u << (width & 3);
  // Plain widths step both the address and the buffer, FIFO widths only
  // the buffer, fill widths only the address.
  const bool fifo = width >= EfiPciWidthFifoUint8 && width <= EfiPciWidthFifoUint64;
  const bool fill = width >= EfiPciWidthFillUint8;
  auto* b = static_cast<uint8_t*>(buffer);
  for (UINTN i = 0; i < count; ++i) {
    // Three plain 32-bit items from 0x100 go to 0x100, 0x104 and 0x108. A FIFO access stays at
    // 0x100 for all three, and a fill access repeats the buffer's first item at each address.
    const uint64_t at = fifo ? address : address + i * bytes;
    uint8_t* item = fill ? b : b + i * bytes;
    if (write) {
      // Zeroed first, because the copy fills only the low bytes for narrow widths.
      uint64_t v = 0;
      std::memcpy(&v, item, bytes);
      self->Write(space, at, bytes, v);
    } else {
      uint64_t v = self->Read(space, at, bytes);
      std::memcpy(item, &v, bytes);
    }
  }
  return EFI_SUCCESS;
}

PciRootBridgeService* InstallPciRootBridge(Machine& machine) { return machine.Add<PciRootBridgeService>(machine); }

// ---------------------------------------------------------------------------

// ---------------------------------------------------------------------------

namespace {
// Sizes in pixels. The gap lies between neighbouring keys, the margin around the whole block of
// keys.
constexpr uint32_t kKeyWidth = 40, kKeyHeight = 40, kKeyGap = 4, kMargin = 10;
// Pixels are 32-bit values with blue in the low byte, the memory order of a graphics output pixel,
// so Redraw can pass the buffer on with a cast.
constexpr uint32_t kFrame = 0xFF1CECFE, kBody = 0xFF2C2D2F, kCap = 0xFF4A4B4E, kLegend = 0xFFFFFFFF;
}  // namespace

OnScreenKeyboardService::OnScreenKeyboardService(Machine& machine) : machine_(machine) {
  auto& p = iface_.protocol;
  p.Start = Start;
  p.Redraw = Redraw;
  p.Stop = Stop;
  p.SetLayout = SetLayout;
  p.GetSize = GetSize;
  p.Move = Move;
  p.GetPosition = GetPosition;
  p.SetPointer = SetPointer;
  p.CleanUp = CleanUp;
  p.RegisterDisplay = RegisterDisplay;
  p.FillPixels = FillPixels;
  iface_.owner = this;
  Install(machine, kOnScreenKeyboardProtocolGuid, &p);
}

// The timer's callback gets this object as its context, so the event has to be closed before the
// object goes away.
OnScreenKeyboardService::~OnScreenKeyboardService() { Watch(false); }

// Every layout except the keypad, kKeyboardLayoutNone included, uses the full rows. Both tables
// are built once and are the single source for size, drawing and hit testing, so a key added here
// shows up in all three.
const std::vector<std::vector<OnScreenKeyboardService::Key>>& OnScreenKeyboardService::Rows() const {
  // Backspace and Enter are two keys wide, the space bar three.
  static const std::vector<std::vector<Key>> full = [] {
    std::vector<std::vector<Key>> rows;
    for (std::u16string r : {u"1234567890", u"qwertyuiop", u"asdfghjkl", u"zxcvbnm"}) {
      rows.emplace_back();
      for (char16_t c : r) rows.back().push_back({c, 1, nullptr});
    }
    rows[0].push_back({u'\b', 2, "Bksp"});
    rows[2].push_back({u'\r', 2, "Enter"});
    rows[3].push_back({u' ', 3, "Space"});
    return rows;
  }();
  static const std::vector<std::vector<Key>> numeric = {
      {{u'7', 1, nullptr}, {u'8', 1, nullptr}, {u'9', 1, nullptr}, {u'\b', 2, "Bksp"}},
      {{u'4', 1, nullptr}, {u'5', 1, nullptr}, {u'6', 1, nullptr}},
      {{u'1', 1, nullptr}, {u'2', 1, nullptr}, {u'3', 1, nullptr}, {u'\r', 2, "Enter"}},
      {{u'0', 1, nullptr}}};
  return layout == kKeyboardLayoutKeypad ? numeric : full;
}

namespace {
// A key of `units` key widths (and the gaps between them).
uint32_t KeySpan(uint32_t units) { return units * (kKeyWidth + kKeyGap) - kKeyGap; }
}  // namespace

// The widest row decides. On the full layout that is the first, 10 keys and a two-unit Backspace:
// 12 units, or 20 + 12 * 44 - 4 = 544 pixels. The keypad's 5 units give 236.
uint32_t OnScreenKeyboardService::Width() const {
  uint32_t widest = 0;
  for (auto& r : Rows()) {
    uint32_t units = 0;
    for (const Key& k : r) units += k.units;
    widest = std::max(widest, units);
  }
  return 2 * kMargin + KeySpan(widest);
}

uint32_t OnScreenKeyboardService::Height() const {
  // Four rows give 20 + 4 * 44 - 4 = 192; the gap after the last row is taken off.
  return 2 * kMargin + uint32_t(Rows().size()) * (kKeyHeight + kKeyGap) - kKeyGap;
}

const OnScreenKeyboardService::Key* OnScreenKeyboardService::KeyAtPoint(uint32_t px, uint32_t py) const {
  // Tested first, as the unsigned subtractions below would wrap for a point inside the margin.
  if (px < kMargin || py < kMargin) return nullptr;
  const uint32_t row = (py - kMargin) / (kKeyHeight + kKeyGap);
  // Both the strip between two rows and anything below the last row miss. The row test must
  // precede the indexing of Rows().
  if ((py - kMargin) % (kKeyHeight + kKeyGap) >= kKeyHeight || row >= Rows().size()) return nullptr;
  uint32_t x0 = kMargin;
  // Walks the row from the left. On the full layout x = 60 in the first row lies in 54-93 and
  // finds '2', while x = 52 falls into the gap and finds nothing.
  for (const Key& k : Rows()[row]) {
    if (px >= x0 && px < x0 + KeySpan(k.units)) return &k;
    x0 += k.units * (kKeyWidth + kKeyGap);
  }
  return nullptr;
}

char16_t OnScreenKeyboardService::KeyAt(uint32_t px, uint32_t py) const {
  const Key* k = KeyAtPoint(px, py);
  return k ? k->code : 0;
}

// The keyboard's picture: a framed body and a cap per key with its
// legend in the text console's font: a character drawn twice the font's
// size, a name (Bksp, Enter, Space) at the font's size.
std::vector<uint32_t> OnScreenKeyboardService::Pixels() const {
  const uint32_t w = Width(), h = Height();
  std::vector<uint32_t> px(size_t(w) * h, kBody);
  for (uint32_t i = 0; i < w; ++i) px[i] = px[size_t(h - 1) * w + i] = kFrame;
  for (uint32_t j = 0; j < h; ++j) px[size_t(j) * w] = px[size_t(j) * w + w - 1] = kFrame;
  // Draws the set bits of a glyph, leftmost bit 0x80, each as a square of scale pixels. A
  // character the font lacks leaves its cap blank. There is no bounds check, so the caller must
  // place the glyph inside the picture.
  auto glyph = [&](char16_t c, uint32_t gx, uint32_t gy, int scale) {
    const ConsoleGlyph* g = FindConsoleGlyph(c);
    if (!g) return;
    for (int row = 0; row < kCellHeight; ++row)
      for (int bit = 0; bit < kCellWidth; ++bit) {
        if (!(g->rows[row] & (0x80 >> bit))) continue;
        for (int dy = 0; dy < scale; ++dy)
          for (int dx = 0; dx < scale; ++dx) px[size_t(gy + scale * row + dy) * w + gx + scale * bit + dx] = kLegend;
      }
  };
  // Steps through rows and keys with the same origins as KeyAtPoint; if the two differed, a click
  // would type another key than the one shown.
  for (size_t r = 0; r < Rows().size(); ++r) {
    uint32_t x0 = kMargin;
    const uint32_t y0 = kMargin + uint32_t(r) * (kKeyHeight + kKeyGap);
    for (const Key& k : Rows()[r]) {
      const uint32_t span = KeySpan(k.units);
      for (uint32_t j = 0; j < kKeyHeight; ++j)
        for (uint32_t i = 0; i < span; ++i) px[size_t(y0 + j) * w + x0 + i] = kCap;
      if (k.legend) {
        // One cell a character, centred on the cap (rows 10-28).
        const uint32_t n = uint32_t(std::strlen(k.legend));
        // With 8-pixel cells, "Enter" is 40 wide on an 84-wide cap and starts 22 pixels in. A
        // legend must fit its cap, since the subtraction is unsigned.
        const uint32_t gx = x0 + (span - n * kCellWidth) / 2, gy = y0 + (kKeyHeight - kCellHeight) / 2;
        for (uint32_t i = 0; i < n; ++i) glyph(char16_t(k.legend[i]), gx + i * kCellWidth, gy, 1);
      } else {
        // 16 x 38 pixels, centred on the 40 x 40 cap (rows 1-38).
        glyph(k.code, x0 + (kKeyWidth - 2 * kCellWidth) / 2, y0 + 1, 2);
      }
      x0 += k.units * (kKeyWidth + kKeyGap);
    }
  }
  return px;
}

// Can be called repeatedly in either direction: a running timer is not created twice, and
// switching off without one does nothing.
void OnScreenKeyboardService::Watch(bool on) {
  EFI_BOOT_SERVICES* bs = machine_.BootServices();
  if (!on) {
    if (timer_) bs->CloseEvent(timer_);
    timer_ = nullptr;
    return;
  }
  if (timer_) return;
  // Polls every 20 ms. The callback runs at TPL_CALLBACK, so code at that level or above holds it
  // off.
  if (EFI_ERROR(bs->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnTick, this, &timer_)) ||
      EFI_ERROR(bs->SetTimer(timer_, TimerPeriodic, 20 * kUnitsPerMs)))
    machine_.Fault("the on-screen keyboard cannot watch the pointer");
}

// Types a key on the change from released to held, so keeping the button down gives one character
// and no repeat.
VOID EFIAPI OnScreenKeyboardService::OnTick(EFI_EVENT, VOID* context) {
  auto* self = static_cast<OnScreenKeyboardService*>(context);
  if (!self->pointer || !self->iface_.protocol.Visible) return;
  INT32 x = 0, y = 0, z = 0;
  UINT32 state = 0;
  if (EFI_ERROR(self->pointer->GetPosition(self->pointer, &x, &y, &z)) ||
      EFI_ERROR(self->pointer->GetState(self->pointer, &state)))
    return;
  // Exact comparison: the left button together with another one counts as not held.
  const bool held = state == GUI_POINTER_STATE_LEFT;
  // Points left of or above the keyboard are ruled out before the differences are turned into
  // unsigned values.
  if (held && !self->held_ && x >= INT32(self->x) && y >= INT32(self->y)) {
    if (const Key* key = self->KeyAtPoint(uint32_t(x - self->x), uint32_t(y - self->y))) {
      self->machine_.log().Write(
          "osk key " + Quote(key->legend ? std::string(key->legend) : Utf16ToUtf8(std::u16string(1, key->code))));
      if (auto* consoles = self->machine_.Get<ConsoleSystem>()) consoles->TypeCharacter(key->code);
    }
  }
  // Recorded for presses outside the keys too, so dragging a held button onto a key does not type
  // it.
  self->held_ = held;
}

EFI_STATUS EFIAPI OnScreenKeyboardService::Start(OnScreenKeyboardProtocol* This) {
  if (!This) return EFI_INVALID_PARAMETER;
  auto* self = Of(This);
  self->started = true;
  self->machine_.log().Write("osk start");
  return EFI_SUCCESS;
}

// The window the setup shows the keyboard in has a title strip of a fifth
// of the keyboard's height above it and a border of 2 around it; the gap
// keeps it off the box the pointer is on (half a box and a margin, at the
// largest scale the setup draws at).
void OnScreenKeyboardService::PlaceByPointer() {
  // Each failure on the way returns with x and y unchanged, so the keyboard appears where it was
  // last placed.
  void* found = nullptr;
  if (EFI_ERROR(
          machine_.BootServices()->LocateProtocol(const_cast<EFI_GUID*>(&kGuiPointerProtocolGuid), nullptr, &found)))
    return;
  auto* gui = static_cast<GuiPointerProtocol*>(found);
  INT32 px = 0, py = 0, pz = 0, x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  if (!gui->GetPosition || !gui->GetBounds || EFI_ERROR(gui->GetPosition(gui, &px, &py, &pz)) ||
      EFI_ERROR(gui->GetBounds(gui, &x0, &y0, &x1, &y1)))
    return;
  constexpr int32_t kBorder = 2, kGap = 40;
  const int32_t w = int32_t(Width()), h = int32_t(Height()), title = h / 5;
  // Gives up if the window cannot fit. This also guarantees that the lower limit of both clamps
  // below does not exceed the upper one, which std::clamp requires.
  if (x1 - x0 < w + 2 * kBorder || y1 - y0 < h + title + kBorder) return;
  // Centres on the pointer, then shifts inwards at the edges. For the full layout (544 x 192,
  // title 38) in bounds 0,0-1920,1080, pointer 960,700 gives x = 688 and y = 466, above it. At
  // pointer height 100 there is no room above, so y becomes 100 + 40 + 38 = 178.
  x = std::clamp(px - w / 2, x0 + kBorder, x1 - kBorder - w);
  const int32_t above = py - kGap - kBorder - h;  // the window's bottom above the point
  const int32_t below = py + kGap + title;        // its top below the point
  if (above - title >= y0)
    y = above;
  else if (below + h + kBorder <= y1)
    y = below;
  else
    y = std::clamp(above, y0 + title, y1 - kBorder - h);
  machine_.log().Write("osk place " + std::to_string(x) + "," + std::to_string(y));
}

EFI_STATUS EFIAPI OnScreenKeyboardService::Redraw(OnScreenKeyboardProtocol* This) {
  if (!This) return EFI_INVALID_PARAMETER;
  auto* self = Of(This);
  // Needs both Start and a registered display before it can draw; their order does not matter.
  if (!self->started || !self->display) return EFI_NOT_READY;
  // Must run while Visible is still 0: the keyboard is placed when it appears, and redrawing a
  // visible one leaves it in place. After Move, the caller's position is kept.
  if (!This->Visible && !self->moved) self->PlaceByPointer();
  std::vector<uint32_t> px = self->Pixels();
  if (!This->Visible) self->machine_.log().Write("osk show");
  This->Visible = 1;
  // A negative position is drawn at 0, as the cast to unsigned would otherwise put it far off the
  // screen. The final 0 says that the buffer's rows are exactly as wide as the picture.
  self->display->Blt(self->display, reinterpret_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL*>(px.data()), EfiBltBufferToVideo, 0,
                     0, UINTN(std::max(self->x, 0)), UINTN(std::max(self->y, 0)), self->Width(), self->Height(), 0);
  self->Watch(true);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OnScreenKeyboardService::Stop(OnScreenKeyboardProtocol* This) {
  if (!This) return EFI_INVALID_PARAMETER;
  auto* self = Of(This);
  // Stops the polling before anything else. The button state is cleared so that the next showing
  // starts fresh, while started stays set, so Redraw can show the keyboard again without another
  // Start.
  self->Watch(false);
  self->held_ = false;
  if (This->Visible) {
    self->machine_.log().Write("osk hide");
    if (self->display)
      self->display->Blt(self->display, nullptr, EfiBltBufferToVideo, 0, 0, UINTN(std::max(self->x, 0)),
                         UINTN(std::max(self->y, 0)), self->Width(), self->Height(), 0);
  }
  This->Visible = 0;
  return EFI_SUCCESS;
}

// An unknown layout is refused and the old one kept. A new one changes the size and the hit areas
// at once, but the screen changes only with the next Redraw.
EFI_STATUS EFIAPI OnScreenKeyboardService::SetLayout(OnScreenKeyboardProtocol* This, UINT32 layout) {
  if (!This) return EFI_INVALID_PARAMETER;
  if (layout != kKeyboardLayoutNone && layout != kKeyboardLayoutKeypad && layout != kKeyboardLayoutFull)
    return EFI_UNSUPPORTED;
  Of(This)->layout = layout;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OnScreenKeyboardService::GetSize(OnScreenKeyboardProtocol* This, UINT32* w, UINT32* h) {
  if (!This || !w || !h) return EFI_INVALID_PARAMETER;
  *w = Of(This)->Width();
  *h = Of(This)->Height();
  return EFI_SUCCESS;
}

// Takes y before x, as GetPosition does. Setting moved turns off the placement by the pointer, and
// none of these methods turns it on again.
EFI_STATUS EFIAPI OnScreenKeyboardService::Move(OnScreenKeyboardProtocol* This, UINT32, INT32 y, INT32 x) {
  if (!This) return EFI_INVALID_PARAMETER;
  Of(This)->x = x;
  Of(This)->y = y;
  Of(This)->moved = true;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OnScreenKeyboardService::GetPosition(OnScreenKeyboardProtocol* This, UINT32, INT32* y, INT32* x) {
  if (!This || !x || !y) return EFI_INVALID_PARAMETER;
  *x = Of(This)->x;
  *y = Of(This)->y;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OnScreenKeyboardService::SetPointer(OnScreenKeyboardProtocol* This, VOID* pointer) {
  if (!This) return EFI_INVALID_PARAMETER;
  Of(This)->pointer = static_cast<GuiPointerProtocol*>(pointer);
  // OnTick returns early without a pointer and cannot notice a release, so a stale held state
  // would swallow the first press after a new pointer is set.
  if (!pointer) Of(This)->held_ = false;
  return EFI_SUCCESS;
}

// Undoes Start and forgets the pointer, but keeps display, layout and position. The stop is logged
// only after a Start, so a second call leaves no second entry.
EFI_STATUS EFIAPI OnScreenKeyboardService::CleanUp(OnScreenKeyboardProtocol* This) {
  if (!This) return EFI_INVALID_PARAMETER;
  auto* self = Of(This);
  self->Watch(false);
  if (self->started) self->machine_.log().Write("osk stop");
  self->started = false;
  self->pointer = nullptr;
  This->Visible = 0;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OnScreenKeyboardService::RegisterDisplay(OnScreenKeyboardProtocol* This, VOID* display,
                                                           UINT8 enable) {
  if (!This) return EFI_INVALID_PARAMETER;
  // A zero enable drops the display whichever one is passed, and Redraw then answers
  // EFI_NOT_READY.
  Of(This)->display = enable ? static_cast<EFI_GRAPHICS_OUTPUT_PROTOCOL*>(display) : nullptr;
  return EFI_SUCCESS;
}

// The caller supplies the buffer through *pixels and must size it from GetSize, as no length is
// passed: 544 x 192 pixels of 4 bytes are 417,792 bytes for the full layout.
EFI_STATUS EFIAPI OnScreenKeyboardService::FillPixels(OnScreenKeyboardProtocol* This, UINT32** pixels) {
  if (!This || !pixels || !*pixels) return EFI_INVALID_PARAMETER;
  std::vector<uint32_t> px = Of(This)->Pixels();
  std::memcpy(*pixels, px.data(), px.size() * sizeof(uint32_t));
  return EFI_SUCCESS;
}

OnScreenKeyboardService* InstallOnScreenKeyboard(Machine& machine) {
  return machine.Add<OnScreenKeyboardService>(machine);
}

// ---------------------------------------------------------------------------

SecurityPolicyService::SecurityPolicyService(Machine& machine, std::vector<std::string> list)
    : denied(std::move(list)), machine_(machine) {
  iface_.protocol.FileAuthentication = FileAuthentication;
  iface_.owner = this;
  Install(machine, kEfiSecurity2ArchProtocolGuid, &iface_.protocol);
}

// Decides by the marker name found in the image's bytes; the device path and the last argument are
// not used. An image without a name is allowed, even though it cannot be matched against the list.
EFI_STATUS EFIAPI SecurityPolicyService::FileAuthentication(const EFI_SECURITY2_ARCH_PROTOCOL* This,
                                                            const EFI_DEVICE_PATH_PROTOCOL*, VOID* buffer, UINTN size,
                                                            BOOLEAN) {
  if (!This) return EFI_INVALID_PARAMETER;
  auto* self = reinterpret_cast<const Interface*>(This)->owner;
  // Counts each request with a valid interface, whether the image is then allowed or refused.
  ++self->checks;
  std::string name = ParseImageMarker(buffer, size);
  if (name.empty() || std::find(self->denied.begin(), self->denied.end(), name) == self->denied.end())
    return EFI_SUCCESS;
  self->machine_.log().Write("image-denied " + Quote(name));
  return EFI_SECURITY_VIOLATION;
}

SecurityPolicyService* InstallSecurityPolicy(Machine& machine, std::vector<std::string> denied) {
  return machine.Add<SecurityPolicyService>(machine, std::move(denied));
}

}  // namespace emu::board
