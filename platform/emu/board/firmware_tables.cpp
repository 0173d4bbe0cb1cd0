// The tables the board's firmware hands to what it boots: the HOB list,
// SMBIOS and ACPI, all in the system table's configuration table.
#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/emu/board/board.h"
#include "platform/emu/board/parts.h"
#include "uefi/pi/hob.h"
#include "uefi/protocols/acpi.h"
#include "uefi/protocols/smbios.h"

namespace emu::board {

// ---------------------------------------------------------------------------
// Low memory

LowMemory::LowMemory(size_t size) : size_(size) {
  // MAP_32BIT asks for an address that fits the tables' 32-bit pointer fields. If that fails any
  // address is taken, and those fields then get 0 from Low32.
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
  if (p == MAP_FAILED) p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  base_ = p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
}

// The only place memory is given back; tables built here stay valid until the component goes.
LowMemory::~LowMemory() {
  if (base_) munmap(base_, size_);
}

LowMemory& LowMemory::Of(Machine& machine) {
  if (LowMemory* low = machine.Get<LowMemory>()) return *low;
  return *machine.Add<LowMemory>();
}

// Hands out memory front to back and never reuses it, so each block is still zero from mmap. The
// offset is rounded up to the alignment, which must not be 0: with 37 bytes used and alignment 16
// the block starts at 48.
void* LowMemory::Allocate(size_t size, size_t alignment) {
  if (!base_) return nullptr;
  size_t start = (used_ + alignment - 1) / alignment * alignment;
  // Testing the start first keeps the subtraction from wrapping.
  if (start > size_ || size > size_ - start) return nullptr;
  used_ = start + size;
  return base_ + start;
}

namespace {

template <class T>
void Append(std::vector<uint8_t>& out, const T& value) {
  // Copies the raw bytes of the value, so only plain structures whose memory layout is the table's
  // layout may be passed.
  const uint8_t* p = reinterpret_cast<const uint8_t*>(&value);
  out.insert(out.end(), p, p + sizeof value);
}

uint32_t Low32(const void* p) {
  uint64_t a = uint64_t(uintptr_t(p));
  return a <= 0xFFFFFFFFull ? uint32_t(a) : 0;
}

// Returns the byte that brings the sum to 0: a sum of 0x1F0 gives 0x10. The checksum field itself
// must be 0 beforehand; over a finished table the result is 0 if the table is valid.
uint8_t Checksum(const void* data, size_t size) {
  uint8_t sum = 0;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) sum = uint8_t(sum + p[i]);
  return uint8_t(-sum);
}

// Memory of the emulated board (16 GiB: two 8 GiB modules).
constexpr uint64_t kMemoryBelow4G = 0xC0000000ull;
// Together with the 3 GiB below it makes 16 GiB, which must agree with the two modules of
// kModuleMiB in the SMBIOS tables.
constexpr uint64_t kMemoryAbove4G = 0x340000000ull;  // 13 GiB from 4 GiB
constexpr uint32_t kModuleMiB = 8192;

}  // namespace

// ---------------------------------------------------------------------------
// HOB list

void InstallHobList(Machine& machine, uint32_t bootMode, const void* fv, size_t fvSize) {
  // The list is put together in a vector, since its size is not known until the end. The handoff
  // block must come first, and each block's length leads a reader to the next.
  std::vector<uint8_t> hobs;
  EFI_HOB_HANDOFF_INFO_TABLE phit{};
  phit.Header = {EFI_HOB_TYPE_HANDOFF, sizeof phit, 0};
  phit.Version = EFI_HOB_HANDOFF_TABLE_VERSION;
  phit.BootMode = bootMode;
  phit.EfiMemoryTop = 0x80000000;
  phit.EfiMemoryBottom = 0x7C000000;
  phit.EfiFreeMemoryTop = 0x7F000000;
  phit.EfiFreeMemoryBottom = 0x7C100000;
  Append(hobs, phit);
  EFI_HOB_CPU cpu{};
  cpu.Header = {EFI_HOB_TYPE_CPU, sizeof cpu, 0};
  cpu.SizeOfMemorySpace = 48;
  cpu.SizeOfIoSpace = 16;
  Append(hobs, cpu);
  auto resource = [&](uint32_t type, uint32_t attributes, uint64_t start, uint64_t length) {
    EFI_HOB_RESOURCE_DESCRIPTOR r{};
    r.Header = {EFI_HOB_TYPE_RESOURCE_DESCRIPTOR, sizeof r, 0};
    r.ResourceType = type;
    r.ResourceAttribute = attributes;
    r.PhysicalStart = start;
    r.ResourceLength = length;
    Append(hobs, r);
  };
  const uint32_t ram = EFI_RESOURCE_ATTRIBUTE_PRESENT | EFI_RESOURCE_ATTRIBUTE_INITIALIZED |
                       EFI_RESOURCE_ATTRIBUTE_TESTED | EFI_RESOURCE_ATTRIBUTE_UNCACHEABLE |
                       EFI_RESOURCE_ATTRIBUTE_WRITE_COMBINEABLE | EFI_RESOURCE_ATTRIBUTE_WRITE_THROUGH_CACHEABLE |
                       EFI_RESOURCE_ATTRIBUTE_WRITE_BACK_CACHEABLE;
  const uint32_t io =
      EFI_RESOURCE_ATTRIBUTE_PRESENT | EFI_RESOURCE_ATTRIBUTE_INITIALIZED | EFI_RESOURCE_ATTRIBUTE_UNCACHEABLE;
  resource(EFI_RESOURCE_SYSTEM_MEMORY, ram, 0, 0xA0000);
  // The range from 0xA0000 to 1 MiB is left out of system memory, so the length is reduced by the
  // start to end at 3 GiB.
  resource(EFI_RESOURCE_SYSTEM_MEMORY, ram, 0x100000, kMemoryBelow4G - 0x100000);
  resource(EFI_RESOURCE_SYSTEM_MEMORY, ram, 0x100000000ull, kMemoryAbove4G);
  // 64 MiB, which is 1 MiB for each of the 64 buses that the MCFG table announces for the same
  // base.
  resource(EFI_RESOURCE_MEMORY_MAPPED_IO, io, 0xF8000000ull, 0x4000000);  // PCI Express configuration
  // The 16 MiB end exactly at 4 GiB and match the BIOS size given in SMBIOS.
  resource(EFI_RESOURCE_FIRMWARE_DEVICE, io, 0xFF000000ull, 0x1000000);   // the flash part
  if (fv && fvSize) {
    EFI_HOB_FIRMWARE_VOLUME f{};
    f.Header = {EFI_HOB_TYPE_FV, sizeof f, 0};
    // Only the address is recorded, so the caller's volume must outlive the list.
    f.BaseAddress = uint64_t(uintptr_t(fv));
    f.Length = fvSize;
    Append(hobs, f);
  }
  EFI_HOB_GENERIC_HEADER end{EFI_HOB_TYPE_END_OF_HOB_LIST, sizeof(EFI_HOB_GENERIC_HEADER), 0};
  Append(hobs, end);
  auto* list = static_cast<uint8_t*>(LowMemory::Of(machine).Allocate(hobs.size(), 8));
  // With no room left, no HOB list is published.
  if (!list) return;
  std::memcpy(list, hobs.data(), hobs.size());
  // The handoff block points at the end block, whose address is known only after the list has its
  // final place, so the copy is patched. The handoff block lies at offset 0, which makes the
  // field's offset usable directly.
  uint64_t endAddress = uint64_t(uintptr_t(list + hobs.size() - sizeof end));
  std::memcpy(list + offsetof(EFI_HOB_HANDOFF_INFO_TABLE, EfiEndOfHobList), &endAddress, 8);
  machine.InstallConfigurationTable(kEfiHobListGuid, list);
}

// ---------------------------------------------------------------------------
// SMBIOS

namespace {

// Collects structures one after another and numbers them from 0. It also tracks the count and the
// largest structure, which the older entry point needs. End comes last, and the totals are read
// only after it.
class SmbiosWriter {
 public:
  // One structure: the formatted area (its header's Length and Handle
  // filled in here) and its strings.
  template <class T>
  void Add(T formatted, uint8_t type, const std::vector<std::string>& strings) {
    // T must begin with the header field. Its string fields hold 1-based positions in the list of
    // strings, so the order of that list matters.
    formatted.Hdr.Type = type;
    formatted.Hdr.Length = sizeof(T);
    formatted.Hdr.Handle = nextHandle_++;
    size_t start = table_.size();
    Append(table_, formatted);
    for (const std::string& s : strings) {
      table_.insert(table_.end(), s.begin(), s.end());
      // Each string ends in a zero and the set in one more: "AB" and "C" become 41 42 00 43 00 00.
      // An empty string would look like the end of the set.
      table_.push_back(0);
    }
    // Without strings the structure still needs two zeros, one here and one below.
    if (strings.empty()) table_.push_back(0);
    table_.push_back(0);
    // The largest size counts the strings too, unlike the header's length.
    largest_ = std::max(largest_, table_.size() - start);
    ++count_;
  }
  void End() {
    SMBIOS_STRUCTURE end{SMBIOS_TYPE_END_OF_TABLE, sizeof(SMBIOS_STRUCTURE), nextHandle_++};
    size_t start = table_.size();
    Append(table_, end);
    table_.push_back(0);
    table_.push_back(0);
    largest_ = std::max(largest_, table_.size() - start);
    ++count_;
  }
  // The handle the next Add will use, read beforehand by structures that refer to it.
  uint16_t NextHandle() const { return nextHandle_; }
  const std::vector<uint8_t>& Table() const { return table_; }
  size_t Largest() const { return largest_; }
  uint16_t Count() const { return count_; }

 private:
  std::vector<uint8_t> table_;
  uint16_t nextHandle_ = 0;
  size_t largest_ = 0;
  uint16_t count_ = 0;
};

}  // namespace

void InstallSmbios(Machine& machine) {
  const CpuModel& cpu = machine.devices().Cpu();
  const CpuidLeaf leaf1 = machine.devices().Cpuid(1, 0);
  // Bits 16 to 23 of EBX hold the number of logical processors; 0 is taken as 1.
  const unsigned threads = (leaf1.ebx >> 16) & 0xFF ? (leaf1.ebx >> 16) & 0xFF : 1;
  // Assumes two threads to a core: 12 threads give 6 cores, 1 thread gives 1.
  const unsigned cores = threads >= 2 ? threads / 2 : 1;
  const uint16_t mhz = uint16_t(cpu.tscHz / 1000000);
  const bool amd = cpu.brand.rfind("AMD", 0) == 0;
  SmbiosWriter w;

  SMBIOS_TABLE_TYPE0 bios{};
  bios.Vendor = 1;
  bios.BiosVersion = 2;
  bios.BiosSegment = 0xF000;
  bios.BiosReleaseDate = 3;
  bios.BiosSize = 0xFF;  // see the extended size
  bios.BiosCharacteristics =
      0x000000017F99E880ull;  // PCI, upgradeable, shadowing, boot from CD, selectable boot, EDD ...
  bios.BiosCharacteristicsExtensionBytes[0] = 0x03;  // ACPI, USB legacy
  bios.BiosCharacteristicsExtensionBytes[1] = 0x0D;  // BIOS boot specification, targeted content distribution, UEFI
  bios.SystemBiosMajorRelease = 5;
  bios.SystemBiosMinorRelease = 14;
  bios.EmbeddedControllerFirmwareMajorRelease = 0xFF;
  bios.EmbeddedControllerFirmwareMinorRelease = 0xFF;
  bios.ExtendedBiosSize = 16;  // 16 MiB
  // The order follows the numbers set above: vendor 1, version 2, date 3.
  w.Add(bios, SMBIOS_TYPE_BIOS_INFORMATION, {kFirmwareVendor, kFirmwareVersion, kFirmwareDate});

  SMBIOS_TABLE_TYPE1 system{};
  system.Manufacturer = 1;
  system.ProductName = 2;
  system.Version = 3;
  system.SerialNumber = 4;
  system.Uuid = {0x3C5A91E2, 0x7B4D, 0x4E1F, {0x9A, 0x66, 0x0C, 0x9D, 0x92, 0x14, 0x53, 0x07}};
  system.WakeUpType = 0x06;  // power switch
  system.SKUNumber = 5;
  system.Family = 6;
  w.Add(system, SMBIOS_TYPE_SYSTEM_INFORMATION,
        {kManufacturer, kModel, "1.0", "System Serial Number", "SKU", "Desktop"});

  // The board names its chassis before the chassis exists. The board takes the next handle and the
  // chassis the one after it, here 2 and 3, so nothing may be added between them.
  const uint16_t chassisHandle = uint16_t(w.NextHandle() + 1);
  SMBIOS_TABLE_TYPE2 board{};
  board.Manufacturer = 1;
  board.ProductName = 2;
  board.Version = 3;
  board.SerialNumber = 4;
  board.AssetTag = 5;
  board.FeatureFlag = 0x09;  // hosting board, replaceable
  board.LocationInChassis = 6;
  board.ChassisHandle = chassisHandle;
  board.BoardType = 0x0A;  // motherboard
  w.Add(board, SMBIOS_TYPE_BASEBOARD_INFORMATION,
        {kManufacturer, kModel, kBoardVersion, "191142355300123", "Default string", "Default string"});

  SMBIOS_TABLE_TYPE3 chassis{};
  chassis.Manufacturer = 1;
  chassis.Type = 0x03;  // desktop
  chassis.Version = 2;
  chassis.SerialNumber = 3;
  chassis.AssetTag = 4;
  chassis.BootupState = chassis.PowerSupplyState = chassis.ThermalState = 0x03;  // safe
  chassis.SecurityStatus = 0x03;                                                 // none
  chassis.SKUNumber = 5;
  w.Add(chassis, SMBIOS_TYPE_SYSTEM_ENCLOSURE,
        {"Default string", "Default string", "Default string", "Default string", "Default string"});

  SMBIOS_TABLE_TYPE4 processor{};
  processor.Socket = 1;
  processor.ProcessorType = 0x03;                 // central processor
  processor.ProcessorFamily = amd ? 0x6B : 0xCD;  // Zen, Core i7
  processor.ProcessorManufacturer = 2;
  processor.ProcessorIdEax = leaf1.eax;
  processor.ProcessorIdEdx = leaf1.edx;
  processor.ProcessorVersion = 3;
  // Bit 7 says that the low bits are tenths of a volt.
  processor.Voltage = 0x80 | 11;  // 1.1 V
  processor.ExternalClock = 100;
  processor.MaxSpeed = mhz;
  processor.CurrentSpeed = mhz;
  processor.Status = 0x41;                         // populated, enabled
  processor.ProcessorUpgrade = amd ? 0x31 : 0x01;  // socket AM4, other
  // 0xFFFF says that no cache structures are provided.
  processor.L1CacheHandle = processor.L2CacheHandle = processor.L3CacheHandle = 0xFFFF;
  processor.SerialNumber = 4;
  processor.AssetTag = 5;
  processor.PartNumber = 6;
  processor.CoreCount = processor.EnabledCoreCount = uint8_t(cores);
  processor.ThreadCount = uint8_t(threads);
  processor.ProcessorCharacteristics = 0x00FC;  // 64-bit, multi-core, hardware threads, NX, virtualisation
  processor.ProcessorFamily2 = processor.ProcessorFamily;
  processor.CoreCount2 = processor.EnabledCoreCount2 = uint16_t(cores);
  processor.ThreadCount2 = uint16_t(threads);
  w.Add(processor, SMBIOS_TYPE_PROCESSOR_INFORMATION,
        {amd ? "AM4" : "LGA1151", amd ? "Advanced Micro Devices, Inc." : "Intel(R) Corporation", cpu.brand, "Unknown",
         "Unknown", "Unknown"});

  // Taken before the array is added, so that the modules and the address map below can refer to
  // it.
  const uint16_t arrayHandle = w.NextHandle();
  SMBIOS_TABLE_TYPE16 array{};
  array.Location = 0x03;               // system board
  array.Use = 0x03;                    // system memory
  array.MemoryErrorCorrection = 0x03;  // none
  array.MaximumCapacity = 0x80000000;  // see the extended value
  array.MemoryErrorInformationHandle = 0xFFFE;
  // Must equal the number of device structures the loop below adds; empty slots count as well.
  array.NumberOfMemoryDevices = 4;
  // In bytes, here 128 GiB.
  array.ExtendedMaximumCapacity = 128ull << 30;
  w.Add(array, SMBIOS_TYPE_PHYSICAL_MEMORY_ARRAY, {});

  static const char* const slots[4] = {"DIMM_A1", "DIMM_A2", "DIMM_B1", "DIMM_B2"};
  for (int i = 0; i < 4; ++i) {
    const bool fitted = i == 1 || i == 3;  // the slots a two-module kit goes in
    SMBIOS_TABLE_TYPE17 dimm{};
    dimm.MemoryArrayHandle = arrayHandle;
    dimm.MemoryErrorInformationHandle = 0xFFFE;
    dimm.TotalWidth = dimm.DataWidth = fitted ? 64 : 0xFFFF;
    // In MiB while bit 15 is clear, so 8192 needs no extended size; 0 marks an empty slot.
    dimm.Size = fitted ? kModuleMiB : 0;
    dimm.FormFactor = 0x09;  // DIMM
    dimm.DeviceLocator = 1;
    dimm.BankLocator = 2;
    dimm.MemoryType = fitted ? 0x1A : 0x02;      // DDR4, unknown
    dimm.TypeDetail = fitted ? 0x4080 : 0x0004;  // synchronous, unbuffered; unknown
    dimm.Speed = fitted ? 3200 : 0;
    dimm.Manufacturer = 3;
    dimm.SerialNumber = 4;
    dimm.AssetTag = 5;
    dimm.PartNumber = 6;
    dimm.Attributes = fitted ? 1 : 0;
    dimm.ConfiguredMemoryClockSpeed = fitted ? 3200 : 0;
    // In millivolts.
    dimm.MinimumVoltage = dimm.MaximumVoltage = dimm.ConfiguredVoltage = fitted ? 1200 : 0;
    std::string bank = std::string("P0 CHANNEL ") + (i < 2 ? "A" : "B");
    if (fitted)
      w.Add(dimm, SMBIOS_TYPE_MEMORY_DEVICE,
            {slots[i], bank, "Kingston", "4A1B2C3D", "Not Specified", "KHX3200C16D4/8GX"});
    else
      w.Add(dimm, SMBIOS_TYPE_MEMORY_DEVICE, {slots[i], bank, "Unknown", "Unknown", "Not Specified", "Unknown"});
  }

  SMBIOS_TABLE_TYPE19 mapped{};
  mapped.StartingAddress = 0xFFFFFFFF;  // see the extended addresses
  mapped.EndingAddress = 0xFFFFFFFF;
  mapped.MemoryArrayHandle = arrayHandle;
  mapped.PartitionWidth = 2;
  mapped.ExtendedStartingAddress = 0;
  // The last byte, not the size: 16384 MiB shifted by 20 is 0x400000000, so the end is
  // 0x3FFFFFFFF. The widening to 64 bits comes before the shift, which would overflow 32 bits.
  mapped.ExtendedEndingAddress = (uint64_t(2 * kModuleMiB) << 20) - 1;
  w.Add(mapped, SMBIOS_TYPE_MEMORY_ARRAY_MAPPED_ADDRESS, {});

  SMBIOS_TABLE_TYPE32 boot{};
  w.Add(boot, SMBIOS_TYPE_SYSTEM_BOOT_INFORMATION, {});
  w.End();

  LowMemory& low = LowMemory::Of(machine);
  auto* table = static_cast<uint8_t*>(low.Allocate(w.Table().size(), 16));
  auto* ep21 = static_cast<SMBIOS_TABLE_ENTRY_POINT*>(low.Allocate(sizeof(SMBIOS_TABLE_ENTRY_POINT), 16));
  auto* ep30 = static_cast<SMBIOS_TABLE_3_0_ENTRY_POINT*>(low.Allocate(sizeof(SMBIOS_TABLE_3_0_ENTRY_POINT), 16));
  // Nothing is installed unless the table and both entry points have memory.
  if (!table || !ep21 || !ep30) return;
  std::memcpy(table, w.Table().data(), w.Table().size());

  std::memcpy(ep21->AnchorString, "_SM_", 4);
  ep21->EntryPointLength = sizeof *ep21;
  ep21->MajorVersion = 3;
  ep21->MinorVersion = 2;
  ep21->MaxStructureSize = uint16_t(w.Largest());
  ep21->EntryPointRevision = 0;
  std::memcpy(ep21->IntermediateAnchorString, "_DMI_", 5);
  ep21->TableLength = uint16_t(w.Table().size());
  // This field has 32 bits and gets 0 when the table lies above 4 GiB; the 3.0 entry point below
  // carries the full address.
  ep21->TableAddress = Low32(table);
  ep21->NumberOfSmbiosStructures = w.Count();
  ep21->SmbiosBcdRevision = 0x32;
  // The inner checksum, over the last 15 bytes, comes first because the outer one covers it as
  // well. Both fields are still 0 here, since LowMemory hands out zeroed memory.
  ep21->IntermediateChecksum = Checksum(ep21->IntermediateAnchorString, 15);
  ep21->EntryPointStructureChecksum = Checksum(ep21, sizeof *ep21);

  std::memcpy(ep30->AnchorString, "_SM3_", 5);
  ep30->EntryPointLength = sizeof *ep30;
  ep30->MajorVersion = 3;
  ep30->MinorVersion = 2;
  ep30->DocRev = 0;
  ep30->EntryPointRevision = 1;
  ep30->TableMaximumSize = uint32_t(w.Table().size());
  ep30->TableAddress = uint64_t(uintptr_t(table));
  ep30->EntryPointStructureChecksum = Checksum(ep30, sizeof *ep30);

  // Both entry points describe the same structures, so a reader may use either.
  machine.InstallConfigurationTable(kSmbiosTableGuid, ep21);
  machine.InstallConfigurationTable(kSmbios3TableGuid, ep30);
}

// ---------------------------------------------------------------------------
// ACPI

namespace {

// Sets the room reserved for the root tables: 36 + 8 * 32 = 292 bytes for the XSDT and 164 for the
// RSDT. They are never moved or enlarged.
constexpr size_t kMaxAcpiTables = 32;
constexpr uint8_t kOemId[6] = {'T', 'A', 'R', 'N', ' ', ' '};

uint64_t OemTableId() {
  uint64_t id;
  std::memcpy(&id, "K310P   ", 8);
  return id;
}

// Leaves the checksum 0; the table needs Seal once its contents are final.
EFI_ACPI_DESCRIPTION_HEADER Header(uint32_t signature, uint32_t length, uint8_t revision) {
  EFI_ACPI_DESCRIPTION_HEADER h{};
  h.Signature = signature;
  h.Length = length;
  h.Revision = revision;
  std::memcpy(h.OemId, kOemId, 6);
  h.OemTableId = OemTableId();
  h.OemRevision = 0x01072009;
  h.CreatorId = EFI_ACPI_SIGNATURE('T', 'A', 'R', 'N');
  h.CreatorRevision = 0x00010013;
  return h;
}

void Seal(void* table) {
  auto* h = static_cast<EFI_ACPI_DESCRIPTION_HEADER*>(table);
  // Cleared first, as an old checksum would be summed into the new one. The header's length must
  // be right before this, since it decides how many bytes are read.
  h->Checksum = 0;
  h->Checksum = Checksum(table, h->Length);
}

// The root tables and the ACPI Table protocol over them.
class AcpiTables : public Component {
 public:
  explicit AcpiTables(Machine& machine) : machine_(machine) {
    LowMemory& low = LowMemory::Of(machine);
    rsdp_ = static_cast<EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER*>(low.Allocate(sizeof *rsdp_, 16));
    // Reserved at full size once, so that later changes rewrite the roots in place and the
    // addresses in the root pointer stay valid.
    xsdt_ = static_cast<uint8_t*>(low.Allocate(36 + 8 * kMaxAcpiTables, 16));
    rsdt_ = static_cast<uint8_t*>(low.Allocate(36 + 4 * kMaxAcpiTables, 16));
    protocol_.self = this;
    protocol_.protocol.InstallAcpiTable = InstallService;
    protocol_.protocol.UninstallAcpiTable = UninstallService;
  }

  // Must hold before Add or Publish is called, as Rebuild writes to all three without a test.
  bool Ready() const { return rsdp_ && xsdt_ && rsdt_; }

  // Fills in the root pointer, then rebuilds, because clearing it also wiped the checksums any
  // earlier Add had left. The configuration table entries and the protocol come last, when the
  // roots are complete.
  void Publish() {
    std::memset(rsdp_, 0, sizeof *rsdp_);
    rsdp_->Signature = EFI_ACPI_RSDP_SIGNATURE;
    std::memcpy(rsdp_->OemId, kOemId, 6);
    rsdp_->Revision = 2;
    rsdp_->RsdtAddress = Low32(rsdt_);
    rsdp_->Length = sizeof *rsdp_;
    rsdp_->XsdtAddress = uint64_t(uintptr_t(xsdt_));
    Rebuild();
    machine_.InstallConfigurationTable(kEfiAcpi20TableGuid, rsdp_);
    machine_.InstallConfigurationTable(kAcpiTableGuid, rsdp_);
    EFI_HANDLE handle = nullptr;
    machine_.handles().Install(&handle, kEfiAcpiTableProtocolGuid, &protocol_.protocol);
  }

  // Copies a table into low memory, seals it and lists it in the roots.
  EFI_STATUS Add(const void* table, size_t size, uintptr_t* key) {
    if (!table || size < sizeof(EFI_ACPI_DESCRIPTION_HEADER)) return EFI_INVALID_PARAMETER;
    EFI_ACPI_DESCRIPTION_HEADER h;
    // Copied out, since the caller's buffer may have any alignment.
    std::memcpy(&h, table, sizeof h);
    // The header's own length must equal the size passed, because Seal later trusts it to sum the
    // copy.
    if (h.Length != size) return EFI_INVALID_PARAMETER;
    if (h.Signature == EFI_ACPI_BGRT_SIGNATURE) {
      std::string fault = BgrtFault(table, size);
      if (!fault.empty()) {
        machine_.Fault("ACPI table protocol: a bad BGRT: " + fault);
        return EFI_INVALID_PARAMETER;
      }
    }
    // Keeps Rebuild within the room reserved for the roots.
    if (tables_.size() >= kMaxAcpiTables) return EFI_OUT_OF_RESOURCES;
    void* copy = LowMemory::Of(machine_).Allocate(size, 16);
    if (!copy) return EFI_OUT_OF_RESOURCES;
    std::memcpy(copy, table, size);
    // The checksum is computed anew on the copy; the caller's buffer is left as it was.
    Seal(copy);
    tables_.push_back(copy);
    Rebuild();
    *key = uintptr_t(copy);
    return EFI_SUCCESS;
  }

  // Lists a table made in place (the FADT's DSDT and FACS are not listed).
  void List(void* table) {
    // The table is used where it lies, so it must stay there. The roots are not rebuilt here; the
    // entry appears with the next Add or Publish.
    Seal(table);
    tables_.push_back(table);
  }

 private:
  // The protocol must stay the first member: From casts the pointer a caller holds back to this
  // structure.
  struct Interface {
    EFI_ACPI_TABLE_PROTOCOL protocol;
    AcpiTables* self;
  };

  // Writes both roots from the table list, in the same order. With three tables the XSDT is 36 +
  // 24 = 60 bytes and the RSDT 36 + 12 = 48. It must run after every change to the list.
  void Rebuild() {
    auto xsdt = Header(EFI_ACPI_XSDT_SIGNATURE, uint32_t(36 + 8 * tables_.size()), 1);
    auto rsdt = Header(EFI_ACPI_RSDT_SIGNATURE, uint32_t(36 + 4 * tables_.size()), 1);
    std::memcpy(xsdt_, &xsdt, 36);
    std::memcpy(rsdt_, &rsdt, 36);
    for (size_t i = 0; i < tables_.size(); ++i) {
      uint64_t a64 = uint64_t(uintptr_t(tables_[i]));
      uint32_t a32 = Low32(tables_[i]);
      // Entries start at offset 36, which is not a multiple of 8, hence the copies.
      std::memcpy(xsdt_ + 36 + 8 * i, &a64, 8);
      std::memcpy(rsdt_ + 36 + 4 * i, &a32, 4);
    }
    Seal(xsdt_);
    Seal(rsdt_);
    rsdp_->Checksum = 0;
    // The first checksum covers the 20 bytes of the old, shorter form. The extended one covers the
    // whole structure including the first, so it must come second.
    rsdp_->Checksum = Checksum(rsdp_, 20);
    rsdp_->ExtendedChecksum = 0;
    rsdp_->ExtendedChecksum = Checksum(rsdp_, sizeof *rsdp_);
  }

  // What an operating system would trip over in a boot graphics resource
  // table: its length, its checksum (the firmware's own ACPI Table
  // protocol recomputes it, but a table that does not sum to 0 was built
  // wrong), its fields, the picture it points at, and a second BGRT while
  // one is installed. Empty when the table is sound.
  std::string BgrtFault(const void* table, size_t size) const {
    if (size != sizeof(EFI_ACPI_BOOT_GRAPHICS_RESOURCE_TABLE)) return "length " + std::to_string(size) + ", not 56";
    if (Checksum(table, size) != 0) return "its bytes do not sum to 0";
    EFI_ACPI_BOOT_GRAPHICS_RESOURCE_TABLE t;
    std::memcpy(&t, table, sizeof t);
    if (t.Header.Revision != 1 || t.Version != 1) return "revision or version not 1";
    if (t.ImageType != 0) return "image type not 0 (bitmap)";
    // Only bit 0, which says whether the image is displayed, may be set.
    if (t.Status & ~1u) return "reserved status bits set";
    // Only tables now listed count, so a new BGRT is accepted once the earlier one has been
    // uninstalled.
    for (void* installed : tables_) {
      uint32_t signature;
      std::memcpy(&signature, installed, 4);
      if (signature == EFI_ACPI_BGRT_SIGNATURE) return "a second BGRT while one is installed";
    }
    const auto* image = reinterpret_cast<const uint8_t*>(uintptr_t(t.ImageAddress));
    // The address is looked up in the pool before the image is read, so a stale or made-up address
    // gives a message and not a crash.
    const Pool::Block* block = image ? machine_.pool().Find(image) : nullptr;
    if (!block) return "the image address is not a live pool block";
    // 54 bytes are the 14-byte file header and the 40-byte information header, which hold the
    // fields read below.
    if (block->size < 54 || image[0] != 'B' || image[1] != 'M') return "the image is not a BMP";
    uint32_t fileSize, width, bits;
    int32_t height;
    std::memcpy(&fileSize, image + 2, 4);
    std::memcpy(&width, image + 18, 4);
    std::memcpy(&height, image + 22, 4);
    std::memcpy(&bits, image + 28, 2);
    // Only two of the four bytes were copied; the mask drops the upper half, which was never set.
    bits &= 0xFFFF;
    if (fileSize > block->size) return "the BMP is larger than its buffer";
    // Rows are padded to 4 bytes: 101 pixels of 24 bits take 303 bytes, stored as 304.
    uint64_t row = (uint64_t(width) * bits / 8 + 3) & ~uint64_t(3);
    // A negative height means the rows are stored top down. It is widened before the sign changes,
    // since the lowest 32-bit value has no positive counterpart.
    uint64_t rows = height < 0 ? uint64_t(-int64_t(height)) : uint64_t(height);
    if (54 + row * rows > fileSize) return "the BMP's rows do not fit its file size";
    return {};
  }

  static AcpiTables* From(EFI_ACPI_TABLE_PROTOCOL* This) {
    return This ? reinterpret_cast<Interface*>(This)->self : nullptr;
  }
  static EFI_STATUS EFIAPI InstallService(EFI_ACPI_TABLE_PROTOCOL* This, VOID* buffer, UINTN size, UINTN* key) {
    AcpiTables* self = From(This);
    if (!self || !buffer || !key) return EFI_INVALID_PARAMETER;
    uintptr_t k = 0;
    // The key goes through a local, so the caller's variable changes only on success.
    EFI_STATUS s = self->Add(buffer, size, &k);
    if (!EFI_ERROR(s)) *key = k;
    return s;
  }
  // The key is the address of the table's copy. Removing a table only takes it off the roots; its
  // memory is not reused. A key of one of the board's own tables gets the same answer as an
  // unknown key.
  static EFI_STATUS EFIAPI UninstallService(EFI_ACPI_TABLE_PROTOCOL* This, UINTN key) {
    AcpiTables* self = From(This);
    if (!self) return EFI_INVALID_PARAMETER;
    for (size_t i = 0; i < self->tables_.size(); ++i)
      if (uintptr_t(self->tables_[i]) == key && i >= self->builtIn_) {
        self->tables_.erase(self->tables_.begin() + long(i));
        self->Rebuild();
        return EFI_SUCCESS;
      }
    return EFI_NOT_FOUND;
  }

 public:
  // Compared with positions in the list, so the board's tables must be the first ones there.
  size_t builtIn_ = 0;  // the board's own tables, which drivers cannot remove

 private:
  Machine& machine_;
  EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER* rsdp_ = nullptr;
  uint8_t* xsdt_ = nullptr;
  uint8_t* rsdt_ = nullptr;
  std::vector<void*> tables_;
  Interface protocol_{};
};

}  // namespace

// Makes the FADT with its FACS and DSDT in place, adds the MADT and MCFG as copies, and publishes
// last. If memory runs out for the first three, nothing is published.
void InstallAcpi(Machine& machine) {
  auto* acpi = machine.Add<AcpiTables>(machine);
  if (!acpi->Ready()) return;
  LowMemory& low = LowMemory::Of(machine);

  // ACPI requires the FACS on a 64-byte boundary. It has no checksum field, so it must not go
  // through Seal, which would overwrite part of its hardware signature.
  auto* facs = static_cast<EFI_ACPI_FIRMWARE_ACPI_CONTROL_STRUCTURE*>(
      low.Allocate(sizeof(EFI_ACPI_FIRMWARE_ACPI_CONTROL_STRUCTURE), 64));
  auto* dsdt = static_cast<EFI_ACPI_DESCRIPTION_HEADER*>(low.Allocate(sizeof(EFI_ACPI_DESCRIPTION_HEADER), 16));
  auto* fadt = static_cast<EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE*>(
      low.Allocate(sizeof(EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE), 16));
  if (!facs || !dsdt || !fadt) return;
  facs->Signature = EFI_ACPI_FACS_SIGNATURE;
  facs->Length = sizeof *facs;
  facs->Version = 2;
  *dsdt = Header(EFI_ACPI_DSDT_SIGNATURE, sizeof *dsdt, 2);  // an empty definition block
  // Sealed here because it is reached through the FADT and never passes through Add or List.
  Seal(dsdt);

  // Revision 6 here and minor version 3 below together declare ACPI 6.3. Fields not set stay 0, as
  // the memory comes zeroed.
  fadt->Header = Header(EFI_ACPI_FADT_SIGNATURE, sizeof *fadt, 6);
  fadt->FirmwareCtrl = Low32(facs);
  fadt->Dsdt = Low32(dsdt);
  fadt->PreferredPmProfile = 1;  // desktop
  fadt->SciInt = 9;
  fadt->SmiCmd = 0xB0;
  fadt->AcpiEnable = 0xA0;
  fadt->AcpiDisable = 0xA1;
  fadt->Pm1aEvtBlk = 0x800;
  fadt->Pm1aCntBlk = 0x804;
  fadt->PmTmrBlk = 0x808;
  fadt->Gpe0Blk = 0x820;
  fadt->Pm1EvtLen = 4;
  fadt->Pm1CntLen = 2;
  fadt->PmTmrLen = 4;
  fadt->Gpe0BlkLen = 8;
  fadt->PLvl2Lat = 101;   // no C2
  fadt->PLvl3Lat = 1001;  // no C3
  fadt->DayAlrm = 0x0D;
  fadt->MonAlrm = 0;
  fadt->Century = 0x32;
  fadt->IaPcBootArch = EFI_ACPI_FADT_IA_PC_LEGACY_DEVICES | EFI_ACPI_FADT_IA_PC_8042;
  fadt->Flags = EFI_ACPI_FADT_WBINVD | EFI_ACPI_FADT_PWR_BUTTON | EFI_ACPI_FADT_RTC_S4 | EFI_ACPI_FADT_RESET_REG_SUP;
  // Reset through the chipset's reset-control port.
  fadt->ResetReg = {EFI_ACPI_ADDRESS_SPACE_IO, 8, 0, 1, 0xCF9};
  // The value written to the port above to reset; the reset flag in Flags is what makes an
  // operating system use the pair.
  fadt->ResetValue = 0x06;
  fadt->MinorVersion = 3;
  fadt->XFirmwareCtrl = 0;  // the 32-bit pointer holds it
  fadt->XDsdt = uint64_t(uintptr_t(dsdt));
  // The extended blocks repeat the ports given above, with widths in bits: lengths 4, 2, 4 and 8
  // become 32, 16, 32 and 64. Each pair must be changed together.
  fadt->XPm1aEvtBlk = {EFI_ACPI_ADDRESS_SPACE_IO, 32, 0, 2, 0x800};
  fadt->XPm1aCntBlk = {EFI_ACPI_ADDRESS_SPACE_IO, 16, 0, 2, 0x804};
  fadt->XPmTmrBlk = {EFI_ACPI_ADDRESS_SPACE_IO, 32, 0, 3, 0x808};
  fadt->XGpe0Blk = {EFI_ACPI_ADDRESS_SPACE_IO, 64, 0, 1, 0x820};
  acpi->List(fadt);

  // One local APIC per hardware thread, the I/O APIC, the timer's override.
  const CpuidLeaf leaf1 = machine.devices().Cpuid(1, 0);
  // Counted as in InstallSmbios, so both tables report the same number of threads.
  const unsigned threads = (leaf1.ebx >> 16) & 0xFF ? (leaf1.ebx >> 16) & 0xFF : 1;
  std::vector<uint8_t> madt;
  EFI_ACPI_MULTIPLE_APIC_DESCRIPTION_TABLE_HEADER mh{};
  mh.LocalApicAddress = 0xFEE00000;
  mh.Flags = 1;
  Append(madt, mh);
  for (unsigned i = 0; i < threads; ++i) {
    // Processor and APIC ids both run from 0 to threads - 1, and the final 1 marks the processor
    // enabled.
    EFI_ACPI_MADT_PROCESSOR_LOCAL_APIC_STRUCTURE lapic{EFI_ACPI_MADT_PROCESSOR_LOCAL_APIC, 8, uint8_t(i), uint8_t(i),
                                                       1};
    Append(madt, lapic);
  }
  // Takes the first id after the processors: with 12 threads they have 0 to 11 and the I/O APIC
  // gets 12.
  EFI_ACPI_MADT_IO_APIC_STRUCTURE ioapic{EFI_ACPI_MADT_IO_APIC, 12, uint8_t(threads), 0, 0xFEC00000, 0};
  Append(madt, ioapic);
  // The timer's ISA interrupt 0 arrives at input 2 of the I/O APIC.
  EFI_ACPI_MADT_INTERRUPT_SOURCE_OVERRIDE_STRUCTURE timer{EFI_ACPI_MADT_INTERRUPT_SOURCE_OVERRIDE, 10, 0, 0, 2, 0};
  // Interrupt 9 keeps its number but is level-triggered and active low, which is what 0x000F says.
  // It must match SciInt in the FADT.
  EFI_ACPI_MADT_INTERRUPT_SOURCE_OVERRIDE_STRUCTURE sci{EFI_ACPI_MADT_INTERRUPT_SOURCE_OVERRIDE, 10, 0, 9, 9, 0x000F};
  Append(madt, timer);
  Append(madt, sci);
  // Written over the empty header only now that the length is known: with 12 threads, 44 + 96 + 12
  // + 20 = 172 bytes. Add refuses a table whose header length differs from its size.
  auto madtHeader = Header(EFI_ACPI_MADT_SIGNATURE, uint32_t(madt.size()), 4);
  std::memcpy(madt.data(), &madtHeader, sizeof madtHeader);
  uintptr_t key = 0;
  acpi->Add(madt.data(), madt.size(), &key);

  std::vector<uint8_t> mcfg;
  EFI_ACPI_MCFG_HEADER cfg{};
  // The length counts the one allocation that follows, 44 + 16 = 60 bytes.
  cfg.Header = Header(EFI_ACPI_MCFG_SIGNATURE, sizeof cfg + sizeof(EFI_ACPI_MCFG_ALLOCATION), 1);
  Append(mcfg, cfg);
  // Segment 0, buses 0 to 63; the same 64 MiB that the HOB list reports as memory-mapped I/O.
  EFI_ACPI_MCFG_ALLOCATION range{0xF8000000ull, 0, 0, 63, 0};
  Append(mcfg, range);
  acpi->Add(mcfg.data(), mcfg.size(), &key);

  // The FADT, MADT and MCFG. A table added above must raise this number, and it is set before
  // Publish makes the uninstall service reachable.
  acpi->builtIn_ = 3;
  acpi->Publish();
}

}  // namespace emu::board
