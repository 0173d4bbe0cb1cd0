/*
 * Answers port, memory-mapped, PCI configuration, CPUID, MSR and time-stamp accesses from state
 * held in memory. In and Out decode the port; the index/data pairs (0x70/0x71, 0x72/0x73,
 * 0xCF8/0xCFC) remember the last index written, so software has to select before it transfers. The
 * time of day is not stored but computed from the machine clock, the run's base epoch and an
 * offset kept in NVRAM. PCI or memory reads that nothing claims return all ones and such writes
 * are dropped, while an unmapped fill or an unknown MSR raises a fault.
 */
#include "platform/emu/devices.h"

#include <cstring>

#include "platform/emu/machine.h"

namespace emu {

namespace {
// Holds two decimal digits only (59 becomes 0x59), which is why a year is split over two
// registers: 2024 reads as 0x24 from 0x09 and 0x20 from 0x32.
uint8_t ToBcd(int v) { return uint8_t(((v / 10) << 4) | (v % 10)); }

// Counts days from 1970-01-01 with years that begin in March, so the leap day falls at the end of
// a year. An era is 400 years or 146097 days. For 1970-01-01, y becomes 1969, era 4, yoe 369, doy
// 306 and doe 135080; 4 * 146097 + 135080 - 719468 = 0.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + int64_t(doe) - 719468;
}

bool LeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
}  // namespace

// Time zone, daylight flags and nanoseconds do not enter the result.
int64_t EpochFromTime(const EFI_TIME& t) {
  return DaysFromCivil(t.Year, t.Month, t.Day) * 86400 + t.Hour * 3600 + t.Minute * 60 + t.Second;
}

EFI_TIME TimeFromEpoch(int64_t s) {
  // Rounds down rather than toward zero, so times before 1970 keep a non-negative remainder: s =
  // -1 gives day -1 and rem 86399, which is 1969-12-31 23:59:59.
  int64_t days = s >= 0 ? s / 86400 : (s - 86399) / 86400;
  int64_t rem = s - days * 86400;
  int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  // Takes out the leap days before dividing by 365. On the last day of an era, doe = 146096, this
  // is (146096 - 100 + 4 - 1) / 365 = 399; a plain division would give 400, a year too many.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = int64_t(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  // mp counts from March = 0, so 10 and 11 are January and February. They belong to the next
  // calendar year, hence the extra year added below.
  const unsigned m = mp + (mp < 10 ? 3 : -9);
  EFI_TIME t{};
  t.Year = uint16_t(y + (m <= 2));
  t.Month = uint8_t(m);
  t.Day = uint8_t(d);
  t.Hour = uint8_t(rem / 3600);
  t.Minute = uint8_t(rem / 60 % 60);
  t.Second = uint8_t(rem % 60);
  t.TimeZone = EFI_UNSPECIFIED_TIMEZONE;
  return t;
}

bool ValidTime(const EFI_TIME& t) {
  static const uint8_t days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (t.Year < 1900 || t.Year > 9999 || t.Month < 1 || t.Month > 12 || t.Day < 1) return false;
  // February gets its 29th day by the Gregorian rule: 2000 has one, 1900 does not.
  unsigned limit = days[t.Month - 1] + (t.Month == 2 && LeapYear(t.Year) ? 1 : 0);
  if (t.Day > limit || t.Hour > 23 || t.Minute > 59 || t.Second > 59) return false;
  if (t.Nanosecond > 999999999) return false;
  if (t.TimeZone != EFI_UNSPECIFIED_TIMEZONE && (t.TimeZone < -1440 || t.TimeZone > 1440)) return false;
  if (t.Daylight & ~(EFI_TIME_ADJUST_DAYLIGHT | EFI_TIME_IN_DAYLIGHT)) return false;
  return true;
}

uint64_t RamRegion::Read(uint64_t offset, unsigned width) {
  uint64_t v = 0;
  // An access that runs past the end reads as 0, and the matching write is dropped whole, never in
  // part.
  if (offset + width <= bytes.size()) std::memcpy(&v, bytes.data() + offset, width);
  return v;
}
void RamRegion::Write(uint64_t offset, unsigned width, uint64_t value) {
  if (offset + width <= bytes.size()) std::memcpy(bytes.data() + offset, &value, width);
}

// Starts with a default CPU model, which SetCpu can replace; if the lookup fails, cpu_ stays
// default-constructed.
Devices::Devices(Machine& machine) : machine_(machine) {
  const CpuModel* m = FindCpuModel("amd-zen2");
  if (m) cpu_ = *m;
}

EFI_TIME Devices::RtcNow() const {
  uint64_t units = machine_.clock().Now();
  // The clock counts 100 ns units, 10,000,000 to the second. 15,000,000 units add 1 second here
  // and leave 5,000,000 * 100 = 500,000,000 ns below.
  int64_t secs = rtcBaseEpoch + int64_t(units / 10'000'000) + machine_.nvram().rtcOffsetSeconds;
  EFI_TIME t = TimeFromEpoch(secs);
  t.Nanosecond = uint32_t(units % 10'000'000) * 100;
  return t;
}

// Stores the distance from the unadjusted clock rather than the time itself, so the RTC keeps
// running after it is set: a time one hour ahead stores 3600.
bool Devices::RtcSet(const EFI_TIME& t) {
  uint64_t units = machine_.clock().Now();
  int64_t now = rtcBaseEpoch + int64_t(units / 10'000'000);
  // A reference into the store, so a failed flush has to put the previous value back.
  int64_t& offset = machine_.nvram().rtcOffsetSeconds;
  const int64_t previous = offset;
  offset = EpochFromTime(t) - now;
  if (machine_.nvram().Flush()) return true;
  offset = previous;
  return false;
}

uint8_t Devices::CmosRead(uint8_t reg) {
  EFI_TIME t = RtcNow();
  switch (reg) {
    case 0x00: return ToBcd(t.Second);
    case 0x02: return ToBcd(t.Minute);
    case 0x04: return ToBcd(t.Hour);
    case 0x06: {
      int64_t days = EpochFromTime(t) / 86400;
      return uint8_t((days + 4) % 7 + 1);  // 1970-01-01 was a Thursday; Sunday = 1
    }
    case 0x07: return ToBcd(t.Day);
    case 0x08: return ToBcd(t.Month);
    case 0x09: return ToBcd(t.Year % 100);
    case 0x0A: return 0x26;  // divider on, 1024 Hz, update not in progress
    case 0x0B: return 0x02;  // 24-hour, BCD
    case 0x0C: return 0x00;
    case 0x0D: return 0x80;  // battery good
    case 0x32: return ToBcd(t.Year / 100);
    // Registers outside the clock come from the stored bytes; reg reaches 0x7F through port 0x71
    // and 0xFF through port 0x73.
    default: return machine_.nvram().Cmos()[reg];
  }
}

void Devices::CmosWrite(uint8_t reg, uint8_t value) {
  if (reg <= 0x0D || reg == 0x32) return;  // the clock is set through SetTime
  auto& cmos = machine_.nvram().Cmos();
  // Each changed byte is flushed at once, so an unchanged one is skipped to spare the store a
  // write.
  if (cmos[reg] == value) return;
  cmos[reg] = value;
  machine_.nvram().Flush();
}

uint32_t Devices::PciConfigRead(uint32_t address, unsigned width, unsigned byteOffset) {
  if (!(address & 0x80000000u)) return 0xFFFFFFFFu;
  // Bit 31 enables the access; bus, device, function and dword register follow. Address 0x8000FA04
  // with byteOffset 2 is bus 0, device 31, function 2, register 0x06.
  uint8_t bus = uint8_t(address >> 16), dev = (address >> 11) & 0x1F, fn = (address >> 8) & 7;
  unsigned off = (address & 0xFC) + byteOffset;
  PciFunction* f = FindPci(bus, dev, fn);
  // Enumeration takes a vendor ID of 0xFFFF as an empty slot, so an absent function must read as
  // all ones. Width 4 is handled apart because shifting a 32-bit value by 32 is undefined.
  if (!f || off + width > 256) return width == 4 ? 0xFFFFFFFFu : (1u << (width * 8)) - 1;
  uint32_t v = 0;
  std::memcpy(&v, f->config + off, width);
  return v;
}

void Devices::PciConfigWrite(uint32_t address, unsigned width, unsigned byteOffset, uint32_t value) {
  if (!(address & 0x80000000u)) return;
  uint8_t bus = uint8_t(address >> 16), dev = (address >> 11) & 0x1F, fn = (address >> 8) & 7;
  unsigned off = (address & 0xFC) + byteOffset;
  PciFunction* f = FindPci(bus, dev, fn);
  if (!f || off + width > 256) return;
  for (unsigned i = 0; i < width; ++i) {
    // Bits outside the mask keep their value: writing 0xFF to register 0x05, whose mask is 0x07,
    // changes only the low three bits.
    uint8_t b = uint8_t(value >> (8 * i)), m = f->writableMask[off + i];
    f->config[off + i] = uint8_t((f->config[off + i] & ~m) | (b & m));
  }
}

uint32_t Devices::In(uint16_t port, unsigned width) {
  const uint32_t ones = width == 4 ? 0xFFFFFFFFu : (1u << (width * 8)) - 1;
  switch (port) {
    // Bit 7 of port 0x70 is the NMI mask on PC hardware, not part of the index, so it is stripped
    // here but still reads back from 0x70.
    case 0x71: return CmosRead(cmosIndex_ & 0x7F);
    case 0x73: return CmosRead(cmosExtIndex_);
    case 0x70: return cmosIndex_;
    case 0x72: return cmosExtIndex_;
    case 0x64: {
      uint8_t status = 0x14;  // system flag, keyboard not inhibited
      if (keyboardByteWaiting && keyboardByteWaiting()) status |= 0x01;
      return status;
    }
    case 0xCF9: return resetControl_;
    default: break;
  }
  // Only a dword access reaches the PCI address register, because the reset-control port 0xCF9
  // lies inside its four bytes.
  if (port == 0xCF8 && width == 4) return pciAddress_;
  if (port >= 0xCFC && port <= 0xCFF) return PciConfigRead(pciAddress_, width, port - 0xCFC);
  return ones;
}

void Devices::Out(uint16_t port, unsigned width, uint32_t value) {
  switch (port) {
    case 0x70: cmosIndex_ = uint8_t(value); return;
    case 0x71: CmosWrite(cmosIndex_ & 0x7F, uint8_t(value)); return;
    case 0x72: cmosExtIndex_ = uint8_t(value); return;
    case 0x73: CmosWrite(cmosExtIndex_, uint8_t(value)); return;
    case 0x80:
      postCodes.push_back(uint8_t(value));
      machine_.log().Write("post-code " + HexByte(uint8_t(value)));
      return;
    case 0xCF9: {
      uint8_t v = uint8_t(value);
      // Bit 2 starts the reset; bit 3 (full reset) or bit 1 (hard) make it
      // a cold one.
      if ((v & 0x04) && !(resetControl_ & 0x04)) {
        resetControl_ = v;
        machine_.Reset((v & 0x0A) ? EfiResetCold : EfiResetWarm, "port 0xCF9");
      }
      // Bit 2 is never kept here, so the next write that sets it counts as a new request.
      resetControl_ = v & ~0x04;
      return;
    }
    default: break;
  }
  if (port == 0xCF8 && width == 4) {
    pciAddress_ = value;
    return;
  }
  if (port >= 0xCFC && port <= 0xCFF) PciConfigWrite(pciAddress_, width, port - 0xCFC, value);
}

// The first mapping that holds the whole access wins; one that straddles two regions matches
// neither and reads as all ones.
uint64_t Devices::MmioRead(uint64_t address, unsigned width) {
  for (auto& m : regions_)
    if (address >= m.base && address + width <= m.base + m.size) return m.region->Read(address - m.base, width);
  return width == 8 ? ~0ULL : (1ULL << (width * 8)) - 1;
}

void Devices::MmioWrite(uint64_t address, unsigned width, uint64_t value) {
  for (auto& m : regions_)
    if (address >= m.base && address + width <= m.base + m.size) {
      m.region->Write(address - m.base, width, value);
      return;
    }
}

void Devices::PhysicalFill(uint64_t address, uint64_t length, uint8_t value) {
  // Only emulated memory can be filled; a fill outside it would corrupt
  // the host, so it is a fault.
  for (auto& m : regions_)
    if (address >= m.base && address + length <= m.base + m.size) {
      // Goes through the region's Write one byte at a time, so device registers see the fill as
      // single-byte writes. The range must fit in one region, even where two adjoin.
      for (uint64_t i = 0; i < length; ++i) m.region->Write(address - m.base + i, 1, value);
      return;
    }
  machine_.Fault("physical fill outside emulated memory at " + HexValue(address));
}

void Devices::MapRegion(uint64_t base, uint64_t size, std::shared_ptr<MmioRegion> region) {
  // Mappings are searched in the order they were added, so where two overlap the earlier one
  // answers.
  regions_.push_back(Mapping{base, size, std::move(region)});
}

// Everything starts read-only except the registers opened below; more can be opened through the
// returned reference, which stays valid as functions are added because std::map does not move its
// elements. Adding the same address again wipes the existing function.
PciFunction& Devices::AddPciFunction(uint8_t bus, uint8_t device, uint8_t function, uint16_t vendor, uint16_t deviceId,
                                     uint32_t classCode) {
  PciFunction& f = pci_[{bus, device, function}];
  std::memset(f.config, 0, sizeof f.config);
  std::memset(f.writableMask, 0, sizeof f.writableMask);
  std::memcpy(f.config + 0, &vendor, 2);
  std::memcpy(f.config + 2, &deviceId, 2);
  // The class code is stored low byte first: 0x010802 puts 0x02 in 0x09, 0x08 in 0x0A and 0x01 in
  // 0x0B.
  f.config[0x09] = uint8_t(classCode);
  f.config[0x0A] = uint8_t(classCode >> 8);
  f.config[0x0B] = uint8_t(classCode >> 16);
  f.writableMask[0x04] = 0xFF;  // command register
  f.writableMask[0x05] = 0x07;
  f.writableMask[0x0C] = 0xFF;  // cache line size
  f.writableMask[0x0D] = 0xFF;  // latency timer
  f.writableMask[0x3C] = 0xFF;  // interrupt line
  return f;
}

PciFunction* Devices::FindPci(uint8_t bus, uint8_t device, uint8_t function) {
  auto it = pci_.find({bus, device, function});
  return it == pci_.end() ? nullptr : &it->second;
}

CpuidLeaf Devices::Cpuid(uint32_t leaf, uint32_t subleaf) const {
  auto it = cpu_.leaves.find({leaf, subleaf});
  // A subleaf without its own entry falls back to subleaf 0, so a leaf that ignores the subleaf
  // needs one entry. An unknown leaf reads as zeros.
  if (it == cpu_.leaves.end()) it = cpu_.leaves.find({leaf, 0});
  if (it != cpu_.leaves.end()) return it->second;
  return {0, 0, 0, 0};
}

uint64_t Devices::ReadMsr(uint32_t index) {
  auto it = cpu_.msrs.find(index);
  if (it == cpu_.msrs.end()) {
    // On hardware this is a general-protection fault.
    machine_.Fault("rdmsr of an MSR this CPU does not have: " + HexValue(index));
    return 0;
  }
  return it->second;
}

void Devices::WriteMsr(uint32_t index, uint64_t value) {
  auto it = cpu_.msrs.find(index);
  if (it == cpu_.msrs.end()) {
    machine_.Fault("wrmsr of an MSR this CPU does not have: " + HexValue(index));
    return;
  }
  // Changes this machine's copy of the CPU model only; a later SetCpu discards it.
  it->second = value;
}

uint64_t Devices::Tsc() const {
  uint64_t units = machine_.clock().Now();
  // 100 ns units to ticks without overflow for centuries of run time.
  return units / 10'000'000 * cpu_.tscHz + units % 10'000'000 * cpu_.tscHz / 10'000'000;
}

}  // namespace emu
