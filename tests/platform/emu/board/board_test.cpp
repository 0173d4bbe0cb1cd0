// The demo board: its identity in SMBIOS, its ACPI tables, the HOB list,
// its disks and volumes, its boot options and its boot manager.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/guid.h"
#include "platform/emu/board/board.h"
#include "platform/emu/board/parts.h"
#include "platform/emu/console/consoles.h"
#include "platform/emu/device_path_text.h"
#include "support/test_machine.h"
#include "uefi/pi/hob.h"
#include "uefi/protocols/acpi.h"
#include "uefi/protocols/block_io.h"
#include "uefi/protocols/disk_info.h"
#include "uefi/protocols/simple_file_system.h"
#include "uefi/protocols/smbios.h"
#include "uefi/system_table.h"

namespace {

// Adds bytes modulo 256. Firmware tables carry a checksum byte chosen to make this 0; 0xF0 and
// 0x10, for instance, add up to 0x100, which wraps to 0.
uint8_t Sum(const void* p, size_t n) {
  uint8_t s = 0;
  for (size_t i = 0; i < n; ++i) s = uint8_t(s + static_cast<const uint8_t*>(p)[i]);
  return s;
}

// A machine with the board set up (its devices and tables; nothing run).
class BoardTest : public ::testing::Test {
 protected:
  // Runs the board's setup functions by hand, in the order the configuration lists them, so
  // devices and tables exist without a boot. The boot mode is a parameter because it must be known
  // before the machine is configured; a derived fixture passes another one.
  explicit BoardTest(uint32_t bootMode = BOOT_WITH_FULL_CONFIGURATION) {
    emu::board::BoardOptions o;
    o.disks = disks.path();
    o.bootMode = bootMode;
    m = std::make_unique<fwtest::TestMachine>([&](emu::MachineConfig& c) { emu::board::Configure(c, o); });
    config = (*m)->config();
    for (auto& setup : config.boardSetup) setup(**m);
  }
  void* Table(EFI_GUID guid) { return (*m)->FindConfigurationTable(guid); }
  // The GUID is taken by value because Locate wants the address of one it may not treat as const.
  std::vector<EFI_HANDLE> With(EFI_GUID guid) {
    std::vector<EFI_HANDLE> out;
    (*m)->handles().Locate(ByProtocol, &guid, nullptr, out);
    return out;
  }
  std::string PathOf(EFI_HANDLE h) {
    return emu::DevicePathToText(
        static_cast<EFI_DEVICE_PATH_PROTOCOL*>((*m)->handles().Get(h, kEfiDevicePathProtocolGuid)));
  }
  // Must stay ahead of the machine: the constructor needs its path to configure the board, and it
  // is destroyed after the machine that uses it.
  fwtest::TempDir disks;
  std::unique_ptr<fwtest::TestMachine> m;
  emu::MachineConfig config;
};

// One decoded SMBIOS structure. The formatted part includes the 4-byte header, so the offsets in
// the tests are those from the start of the structure.
struct SmbiosStructure {
  uint8_t type;
  std::vector<uint8_t> formatted;
  std::vector<std::string> strings;
  // String numbers count from 1, and 0 means that the field has no string. With strings {"TARN",
  // "2006"}, 2 gives "2006", while 0 and 3 give an empty string.
  std::string String(uint8_t index) const { return index && index <= strings.size() ? strings[index - 1] : ""; }
};

// Splits a raw SMBIOS table into structures. Each is a formatted part, whose length byte counts
// the header too, followed by NUL-terminated strings and one more NUL.
std::vector<SmbiosStructure> WalkSmbios(const uint8_t* p, size_t size) {
  std::vector<SmbiosStructure> out;
  size_t off = 0;
  while (off + 4 <= size) {
    SmbiosStructure s;
    s.type = p[off];
    uint8_t length = p[off + 1];
    s.formatted.assign(p + off, p + off + length);
    size_t at = off + length;
    // Stops at an empty string, the NUL that closes the set.
    while (at < size && p[at]) {
      std::string text(reinterpret_cast<const char*>(p + at));
      s.strings.push_back(text);
      at += text.size() + 1;
    }
    // Without strings a structure ends in two NULs; with strings the last one's own NUL has been
    // passed already. A 26-byte part followed by "TARN" and "2006" moves from 26 to 31 to 36, and
    // the next structure starts at 37. With no strings it would start at 28.
    at += s.strings.empty() ? 2 : 1;
    out.push_back(s);
    off = at;
    // The size handed in is an upper limit, not the exact length, so the end structure has to stop
    // the walk.
    if (s.type == SMBIOS_TYPE_END_OF_TABLE) break;
  }
  return out;
}

TEST_F(BoardTest, SmbiosNamesTheBoardItsFirmwareAndItsProcessor) {
  auto* ep3 = static_cast<SMBIOS_TABLE_3_0_ENTRY_POINT*>(Table(kSmbios3TableGuid));
  auto* ep2 = static_cast<SMBIOS_TABLE_ENTRY_POINT*>(Table(kSmbiosTableGuid));
  ASSERT_TRUE(ep3 && ep2);
  EXPECT_EQ(std::memcmp(ep3->AnchorString, "_SM3_", 5), 0);
  // The 3.0 entry point is summed over the length it states.
  EXPECT_EQ(Sum(ep3, ep3->EntryPointLength), 0);
  EXPECT_EQ(std::memcmp(ep2->AnchorString, "_SM_", 4), 0);
  EXPECT_EQ(Sum(ep2, sizeof *ep2), 0);
  // The 15 bytes from the intermediate anchor on carry a checksum of their own, besides the one
  // over the whole 2.x entry point.
  EXPECT_EQ(Sum(ep2->IntermediateAnchorString, 15), 0);
  // Both point at one table, below 4 GiB for the 32-bit one.
  EXPECT_EQ(uint64_t(ep2->TableAddress), ep3->TableAddress);
  auto all = WalkSmbios(reinterpret_cast<const uint8_t*>(uintptr_t(ep3->TableAddress)), ep3->TableMaximumSize);
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.back().type, SMBIOS_TYPE_END_OF_TABLE);
  // The stated count includes the end-of-table structure, which the walk keeps as well.
  EXPECT_EQ(all.size(), ep2->NumberOfSmbiosStructures);
  // Returns the first structure of a type, or null. The pointer leads into the list above, which
  // must not change while it is in use.
  auto find = [&](uint8_t type) -> const SmbiosStructure* {
    for (auto& s : all)
      if (s.type == type) return &s;
    return nullptr;
  };
  const SmbiosStructure* bios = find(SMBIOS_TYPE_BIOS_INFORMATION);
  ASSERT_TRUE(bios);
  // The byte in the formatted part is a string number, not text, so it goes through String.
  EXPECT_EQ(bios->String(bios->formatted[4]), "TARN");
  EXPECT_EQ(bios->String(bios->formatted[5]), "2006");
  EXPECT_EQ(bios->String(bios->formatted[8]), "11/13/2019");
  const SmbiosStructure* board = find(SMBIOS_TYPE_BASEBOARD_INFORMATION);
  ASSERT_TRUE(board);
  EXPECT_EQ(board->String(board->formatted[5]), "K310P-OSPREY");
  const SmbiosStructure* system = find(SMBIOS_TYPE_SYSTEM_INFORMATION);
  EXPECT_EQ(system->String(system->formatted[5]), "K310P-OSPREY");
  const SmbiosStructure* cpu = find(SMBIOS_TYPE_PROCESSOR_INFORMATION);
  ASSERT_TRUE(cpu);
  EXPECT_EQ(cpu->String(cpu->formatted[0x10]), "AMD Ryzen 7 3700X 8-Core Processor");
  EXPECT_EQ(cpu->formatted[0x23], 8);   // cores
  EXPECT_EQ(cpu->formatted[0x25], 16);  // threads
  // The 16-bit size field at 0x0C is zero for an empty socket, so only sockets that hold a module
  // are counted.
  int modules = 0;
  for (auto& s : all)
    if (s.type == SMBIOS_TYPE_MEMORY_DEVICE && (s.formatted[0x0C] | (s.formatted[0x0D] << 8))) ++modules;
  EXPECT_EQ(modules, 2);
}

TEST_F(BoardTest, AcpiTablesAreSealedAndDriversCanAddAndRemoveTheirOwn) {
  auto* rsdp = static_cast<EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER*>(Table(kEfiAcpi20TableGuid));
  ASSERT_TRUE(rsdp);
  // The ACPI 1.0 and 2.0 GUIDs must lead to the same root pointer.
  EXPECT_EQ(rsdp, Table(kAcpiTableGuid));
  EXPECT_EQ(rsdp->Signature, EFI_ACPI_RSDP_SIGNATURE);
  // The first 20 bytes are the ACPI 1.0 part with its own checksum; the extended checksum on the
  // next line covers the whole structure.
  EXPECT_EQ(Sum(rsdp, 20), 0);
  EXPECT_EQ(Sum(rsdp, sizeof *rsdp), 0);
  // Checks both root tables and the tables they list, then returns the signatures in XSDT order.
  // The root addresses are read again on every call, so a list that moved after an install or
  // uninstall is still found.
  auto signatures = [&] {
    auto* xsdt = reinterpret_cast<const uint8_t*>(uintptr_t(rsdp->XsdtAddress));
    auto* rsdt = reinterpret_cast<const uint8_t*>(uintptr_t(rsdp->RsdtAddress));
    EFI_ACPI_DESCRIPTION_HEADER x, r;
    std::memcpy(&x, xsdt, sizeof x);
    std::memcpy(&r, rsdt, sizeof r);
    EXPECT_EQ(Sum(xsdt, x.Length), 0);
    EXPECT_EQ(Sum(rsdt, r.Length), 0);
    // The XSDT has 8-byte entries and the RSDT 4-byte ones after the same 36-byte header. With
    // three tables the lengths are 60 and 48, and both give 3.
    EXPECT_EQ((x.Length - 36) / 8, (r.Length - 36) / 4);
    std::vector<std::string> out;
    for (size_t i = 0; i < (x.Length - 36) / 8; ++i) {
      uint64_t a;
      // Entries start at offset 36, which is not a multiple of 8, so they are copied out and not
      // read through a 64-bit pointer.
      std::memcpy(&a, xsdt + 36 + 8 * i, 8);
      auto* table = reinterpret_cast<const EFI_ACPI_DESCRIPTION_HEADER*>(uintptr_t(a));
      EXPECT_EQ(Sum(table, table->Length), 0);
      out.push_back(std::string(reinterpret_cast<const char*>(&table->Signature), 4));
    }
    return out;
  };
  EXPECT_EQ(signatures(), (std::vector<std::string>{"FACP", "APIC", "MCFG"}));
  // The FADT resets through the reset-control port and leads to the DSDT.
  uint64_t fadtAddress;
  // Takes the first XSDT entry, which the list just checked shows to be the FADT ("FACP").
  std::memcpy(&fadtAddress, reinterpret_cast<const uint8_t*>(uintptr_t(rsdp->XsdtAddress)) + 36, 8);
  auto* fadt = reinterpret_cast<const EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE*>(uintptr_t(fadtAddress));
  EXPECT_EQ(fadt->ResetReg.Address, 0xCF9u);
  EXPECT_EQ(fadt->ResetValue, 0x06);
  EXPECT_EQ(reinterpret_cast<const EFI_ACPI_DESCRIPTION_HEADER*>(uintptr_t(fadt->XDsdt))->Signature,
            EFI_ACPI_DSDT_SIGNATURE);
  // The ACPI Table protocol: a logo table comes and goes.
  EFI_ACPI_TABLE_PROTOCOL* acpi = nullptr;
  ASSERT_EQ(m->bs()->LocateProtocol(fw::GuidPtr(kEfiAcpiTableProtocolGuid), nullptr, reinterpret_cast<void**>(&acpi)),
            EFI_SUCCESS);
  EFI_ACPI_BOOT_GRAPHICS_RESOURCE_TABLE bgrt{};
  bgrt.Header.Signature = EFI_ACPI_BGRT_SIGNATURE;
  bgrt.Header.Length = sizeof bgrt;
  bgrt.Header.Revision = 1;
  bgrt.Version = 1;
  // The protocol checks the table and its picture (a 1 x 1 BMP here).
  uint8_t* bmp = nullptr;
  // 54 header bytes plus one row: 3 bytes of pixel padded to 4, so 58 in all.
  ASSERT_EQ(m->bs()->AllocatePool(EfiBootServicesData, 58, reinterpret_cast<void**>(&bmp)), EFI_SUCCESS);
  std::memset(bmp, 0, 58);
  const uint32_t fileSize = 58, pixelOffset = 54, infoSize = 40, one = 1;
  bmp[0] = 'B';
  bmp[1] = 'M';
  std::memcpy(bmp + 2, &fileSize, 4);
  std::memcpy(bmp + 10, &pixelOffset, 4);
  std::memcpy(bmp + 14, &infoSize, 4);
  std::memcpy(bmp + 18, &one, 4);
  std::memcpy(bmp + 22, &one, 4);
  bmp[26] = 1;
  bmp[28] = 24;
  bgrt.ImageAddress = uint64_t(uintptr_t(bmp));
  // The checksum field is still zero from the initialisation, so the sum can be taken without
  // clearing it first.
  uint8_t sum = 0;
  for (size_t i = 0; i < sizeof bgrt; ++i) sum = uint8_t(sum + reinterpret_cast<const uint8_t*>(&bgrt)[i]);
  bgrt.Header.Checksum = uint8_t(0 - sum);
  UINTN key = 0;
  ASSERT_EQ(acpi->InstallAcpiTable(acpi, &bgrt, sizeof bgrt, &key), EFI_SUCCESS);
  // The new table joins at the end, and the board's own keep their places.
  EXPECT_EQ(signatures(), (std::vector<std::string>{"FACP", "APIC", "MCFG", "BGRT"}));
  EXPECT_EQ(acpi->UninstallAcpiTable(acpi, key), EFI_SUCCESS);
  EXPECT_EQ(signatures().size(), 3u);
  // A key is good for one uninstall.
  EXPECT_EQ(acpi->UninstallAcpiTable(acpi, key), EFI_NOT_FOUND);
  // A table's address is not accepted as a key, so a driver cannot remove the board's tables that
  // way.
  EXPECT_EQ(acpi->UninstallAcpiTable(acpi, UINTN(fadtAddress)), EFI_NOT_FOUND);  // the board's own
  // The size passed is 55 while the header says 56; the two must agree.
  EXPECT_EQ(acpi->InstallAcpiTable(acpi, &bgrt, sizeof bgrt - 1, &key), EFI_INVALID_PARAMETER);
}

// The same board, started in flash update mode. The mode goes through the base constructor because
// the HOB list is already built when the test body runs.
class FlashUpdateBoardTest : public BoardTest {
 protected:
  FlashUpdateBoardTest() : BoardTest(BOOT_ON_FLASH_UPDATE) {}
};

TEST_F(FlashUpdateBoardTest, TheHobListHandsOverTheBootModeAndTheFirmwareVolume) {
  auto* list = static_cast<const uint8_t*>(Table(kEfiHobListGuid));
  ASSERT_TRUE(list);
  EFI_HOB_HANDOFF_INFO_TABLE phit;
  std::memcpy(&phit, list, sizeof phit);
  EXPECT_EQ(phit.Header.HobType, EFI_HOB_TYPE_HANDOFF);
  uint32_t mode;
  // The boot mode follows the 8-byte generic header and the 4-byte version, hence offset 12.
  std::memcpy(&mode, list + 12, 4);  // where the setup program reads it
  EXPECT_EQ(mode, uint32_t(BOOT_ON_FLASH_UPDATE));
  size_t fvHobs = 0;
  uint64_t fvLength = 0;
  const uint8_t* p = list;
  // The bound keeps a damaged list, such as one with a zero length, from looping forever.
  for (int n = 0; n < 100; ++n) {
    EFI_HOB_GENERIC_HEADER h;
    std::memcpy(&h, p, sizeof h);
    // HOBs are padded to 8 bytes, so stepping by the length keeps each header aligned.
    EXPECT_EQ(h.HobLength % 8, 0u);
    if (h.HobType == EFI_HOB_TYPE_END_OF_HOB_LIST) {
      // The handoff block's end address must be that of the end marker itself.
      EXPECT_EQ(uint64_t(uintptr_t(p)), phit.EfiEndOfHobList);
      break;
    }
    if (h.HobType == EFI_HOB_TYPE_FV) {
      ++fvHobs;
      // In a firmware volume HOB the base address is at offset 8 and the length at 16. The
      // volume's header has its "_FVH" signature 40 bytes in.
      std::memcpy(&fvLength, p + 16, 8);
      EXPECT_EQ(std::memcmp(reinterpret_cast<const uint8_t*>(uintptr_t(*reinterpret_cast<const uint64_t*>(p + 8))) + 40,
                            "_FVH", 4),
                0);
    }
    p += h.HobLength;
  }
  EXPECT_EQ(fvHobs, 1u);
  EXPECT_EQ(fvLength, std::filesystem::file_size(emu::board::DefaultFirmwareVolume()));
}

TEST_F(BoardTest, TheDisksHaveTheirControllersPartitionsAndVolumes) {
  auto volumes = With(kEfiSimpleFileSystemProtocolGuid);
  std::vector<std::string> paths;
  for (EFI_HANDLE h : volumes) paths.push_back(PathOf(h));
  // The order counts as well as the content: the media and label checks below index the volumes by
  // position, with the USB stick at 2 and the DVD at 3.
  EXPECT_EQ(paths, (std::vector<std::string>{
                       "PciRoot(0x0)/Pci(0x1,0x3)/Pci(0x0,0x1)/Sata(0x0,0xFFFF,0x0)/"
                       "HD(1,GPT,2B10C00F-EAE3-4668-A0D5-518E79F81087,0x800,0x100000)",
                       "PciRoot(0x0)/Pci(0x1,0x1)/Pci(0x0,0x0)/NVMe(0x1,001B448B44A1C1AB)/"
                       "HD(1,GPT,39DF08BB-89F2-459E-8DEA-FCD0BF73F29B,0x800,0x100000)",
                       "PciRoot(0x0)/Pci(0x1,0x3)/Pci(0x0,0x0)/USB(0x5,0x0)/HD(1,MBR,0x4F9A61C2,0x800,0x1CA3800)",
                       "PciRoot(0x0)/Pci(0x1,0x3)/Pci(0x0,0x1)/Sata(0x2,0xFFFF,0x0)/CDROM(0x0,0x98A,0x2800)"}));
  // Whole disks and partitions each have a block device, while disk info is on the whole disks
  // alone, as the next line checks.
  EXPECT_EQ(With(kEfiBlockIoProtocolGuid).size(), 4u + 6u);  // four disks, six partitions
  EXPECT_EQ(With(kEfiDiskInfoProtocolGuid).size(), 4u);
  // The USB stick is removable; the DVD read-only with 2 KiB blocks.
  auto media = [&](EFI_HANDLE h) {
    return static_cast<EFI_BLOCK_IO_PROTOCOL*>((*m)->handles().Get(h, kEfiBlockIoProtocolGuid))->Media;
  };
  EXPECT_TRUE(media(volumes[2])->RemovableMedia);
  EXPECT_TRUE(media(volumes[2])->LogicalPartition);
  EXPECT_TRUE(media(volumes[3])->ReadOnly);
  EXPECT_EQ(media(volumes[3])->BlockSize, 2048u);
  // The controllers on the paths are in PCI configuration space.
  auto pci = [&](uint8_t bus, uint8_t dev, uint8_t fn) {
    emu::PciFunction* f = (*m)->devices().FindPci(bus, dev, fn);
    // Builds the 24-bit class code from base class, subclass and programming interface: 0x01, 0x06
    // and 0x01 give 0x010601. An absent function gives 0, which none of the expected codes is.
    return f ? uint32_t(f->config[0x0B] << 16 | f->config[0x0A] << 8 | f->config[0x09]) : 0u;
  };
  EXPECT_EQ(pci(3, 0, 1), 0x010601u);                            // the chipset's AHCI controller
  EXPECT_EQ(pci(1, 0, 0), 0x010802u);                            // the M.2 socket's NVMe controller
  EXPECT_EQ((*m)->devices().FindPci(0, 1, 3)->config[0x19], 3);  // the bridge to the chipset
  // A new disk folder starts with its boot loaders.
  std::string loader = fwtest::ReadFile(disks.File("sata0-esp/EFI/Microsoft/Boot/bootmgfw.efi"));
  // The boot loader file holds a marker naming the image, and this reads the name back.
  EXPECT_EQ(emu::ParseImageMarker(loader.data(), loader.size()), "windows-boot-manager");
  EXPECT_TRUE(std::filesystem::exists(disks.File("usb0/EFI/BOOT/BOOTX64.EFI")));
  // Each volume has its label.
  std::vector<std::u16string> labels;
  for (EFI_HANDLE h : volumes) {
    auto* sfs = static_cast<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL*>((*m)->handles().Get(h, kEfiSimpleFileSystemProtocolGuid));
    EFI_FILE_PROTOCOL* root = nullptr;
    ASSERT_EQ(sfs->OpenVolume(sfs, &root), EFI_SUCCESS);
    // GetInfo takes a pointer to a non-const GUID, so it gets a local copy.
    EFI_GUID label = EFI_FILE_SYSTEM_VOLUME_LABEL_ID;
    char16_t text[32] = {};
    // Counted in bytes, 64 here. GetInfo may change it, so it is set anew for each volume.
    UINTN size = sizeof text;
    EXPECT_EQ(root->GetInfo(root, &label, &size, text), EFI_SUCCESS);
    labels.push_back(text);
    root->Close(root);
  }
  EXPECT_EQ(labels, (std::vector<std::u16string>{u"SYSTEM", u"ESP", u"SANDISK", u"UBUNTU"}));
}

TEST_F(BoardTest, TheDefaultBootOptionsAreProperLoadOptions) {
  // The first two options use short-form paths that start at the partition and name a loader file.
  // The last two give the full path of a partition and no file.
  struct Want {
    const char16_t* name;
    const char* description;
    const char* path;
  } want[] = {
      {u"Boot0000", "Windows Boot Manager",
       "HD(1,GPT,2B10C00F-EAE3-4668-A0D5-518E79F81087,0x800,0x100000)/\\EFI\\Microsoft\\Boot\\bootmgfw.efi"},
      {u"Boot0001", "ubuntu",
       "HD(1,GPT,39DF08BB-89F2-459E-8DEA-FCD0BF73F29B,0x800,0x100000)/\\EFI\\ubuntu\\shimx64.efi"},
      {u"Boot0002", "UEFI: SanDisk Ultra, Partition 1",
       "PciRoot(0x0)/Pci(0x1,0x3)/Pci(0x0,0x0)/USB(0x5,0x0)/HD(1,MBR,0x4F9A61C2,0x800,0x1CA3800)"},
      {u"Boot0003", "UEFI: HL-DT-ST DVDRAM GH24NSD1",
       "PciRoot(0x0)/Pci(0x1,0x3)/Pci(0x0,0x1)/Sata(0x2,0xFFFF,0x0)/CDROM(0x0,0x98A,0x2800)"},
  };
  for (const Want& w : want) {
    SCOPED_TRACE(w.description);
    const emu::Variable* v = (*m)->nvram().Find(w.name, kEfiGlobalVariableGuid);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->attributes, EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS);
    uint32_t attributes;
    uint16_t pathLength;
    // A load option is 4 bytes of attributes, 2 bytes of path length, a NUL-terminated UTF-16
    // description and then the device path.
    std::memcpy(&attributes, v->data.data(), 4);
    std::memcpy(&pathLength, v->data.data() + 4, 2);
    EXPECT_EQ(attributes, 1u);  // active
    std::u16string description(reinterpret_cast<const char16_t*>(v->data.data() + 6));
    EXPECT_EQ(emu::Utf16ToUtf8(description), w.description);
    // The description's NUL counts too: "ubuntu" takes 7 x 2 = 14 bytes, so its path starts at 6 +
    // 14 = 20.
    size_t pathAt = 6 + (description.size() + 1) * 2;
    EXPECT_EQ(pathAt + pathLength, v->data.size());  // no optional data
    auto* path = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(v->data.data() + pathAt);
    // The path's nodes, end node included, must fill exactly the stated length; a longer or
    // shorter path would give another size.
    EXPECT_EQ(emu::DevicePathBytes(path, pathLength).size(), pathLength);
    EXPECT_EQ(emu::DevicePathToText(path), w.path);
  }
  const emu::Variable* order = (*m)->nvram().Find(u"BootOrder", kEfiGlobalVariableGuid);
  ASSERT_TRUE(order);
  // Option numbers are 16-bit little-endian, so these bytes read 0000, 0001, 0002, 0003.
  EXPECT_EQ(order->data, (std::vector<uint8_t>{0, 0, 1, 0, 2, 0, 3, 0}));
}

// The board's boot manager, run boot by boot.
struct BootRun {
  emu::EndReason reason;
  std::string log;
};

// Builds a new machine, boots it to its end and returns the reason and the log. The disk folder
// belongs to the caller, so changes made to it carry over from one boot to the next.
BootRun Boot(const std::string& disks, const std::function<void(emu::Nvram&)>& nvram = {}, const std::string& usb = "",
             bool guiPointer = true) {
  emu::board::BoardOptions o;
  o.disks = disks;
  o.usb = usb;
  fwtest::TestMachine m([&](emu::MachineConfig& c) {
    // The pointer is turned off before Configure runs, so the board is configured with that choice
    // already in place.
    if (!guiPointer) {
      auto consoles = std::make_shared<emu::ConsoleOptions>();
      consoles->guiPointer = false;
      c.consoles = consoles;
    }
    emu::board::Configure(c, o);
  });
  // Variables are changed after the machine is built and before it boots, the point at which the
  // boot manager can still see them.
  if (nvram) nvram(m->nvram());
  // The log is copied out because the machine is destroyed when this function returns.
  BootRun r{m->Boot(), ""};
  for (auto& line : m->log().Lines()) r.log += line + "\n";
  EXPECT_TRUE(m->Faults().empty()) << r.log;
  return r;
}

TEST(BoardBoot, BootOrderBootsTheFirstLoaderThatStartsAndBootNextGoesFirst) {
  fwtest::TempDir disks;
  BootRun first = Boot(disks.path());
  EXPECT_EQ(first.reason, emu::EndReason::OsBooted);
  // The short-form path was completed with the disk that has the partition.
  EXPECT_NE(first.log.find("image-start \"Windows Boot Manager\" PciRoot(0x0)/Pci(0x1,0x3)/Pci(0x0,0x1)/"
                           "Sata(0x0,0xFFFF,0x0)/HD(1,GPT,2B10C00F-EAE3-4668-A0D5-518E79F81087,0x800,0x100000)/"
                           "\\EFI\\Microsoft\\Boot\\bootmgfw.efi"),
            std::string::npos)
      << first.log;
  // BootNext is tried first, once.
  BootRun next = Boot(disks.path(), [](emu::Nvram& n) {
    // {2, 0} is little-endian for 0002, so this boot should start Boot0002, the USB stick, ahead
    // of the first entry in BootOrder.
    n.Put(u"BootNext", kEfiGlobalVariableGuid,
          EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS, {2, 0});
  });
  EXPECT_NE(next.log.find("os-loader \"USB installer\" boot-current 0002"), std::string::npos) << next.log;
  // The option's path ends at the partition; the boot manager adds the default loader path for
  // removable media.
  EXPECT_NE(next.log.find("image-start \"USB installer\" PciRoot(0x0)/Pci(0x1,0x3)/Pci(0x0,0x0)/USB(0x5,0x0)/"
                          "HD(1,MBR,0x4F9A61C2,0x800,0x1CA3800)/\\EFI\\BOOT\\BOOTX64.EFI"),
            std::string::npos)
      << next.log;
  // Without Windows' loader on its disk, the next option boots (the load
  // failure reported as a status code).
  std::filesystem::remove(disks.File("sata0-esp/EFI/Microsoft/Boot/bootmgfw.efi"));
  // The folder is the one used by the earlier boots, and the board does not put the removed loader
  // back.
  BootRun fallback = Boot(disks.path());
  EXPECT_NE(fallback.log.find("status-code error 0x3051002"), std::string::npos) << fallback.log;
  EXPECT_NE(fallback.log.find("image-start \"ubuntu\""), std::string::npos) << fallback.log;
}

TEST(BoardBoot, AnEmptyUsbFolderAndNoLoadersLeaveNothingToBoot) {
  fwtest::TempDir disks, usb;
  // The folders are filled first and three of them then emptied, so the board finds existing
  // folders without a loader. The USB stick uses the separate empty folder passed to Boot.
  emu::board::SeedDiskFolders(disks.path());
  for (const char* f : {"sata0-esp", "nvme0-esp", "dvd0-boot"}) {
    std::filesystem::remove_all(disks.File(f));
    std::filesystem::create_directories(disks.File(f));
  }
  // Without the pointer device the graphical setup cannot be shown.
  BootRun r = Boot(disks.path(), {}, usb.path(), false);
  // The board hands the boot to the setup engine's boot flow, which tries
  // every option (each failure a status code), says that nothing boots
  // and waits for a key that no one presses.
  EXPECT_EQ(r.reason, emu::EndReason::Hang) << r.log;
  EXPECT_NE(r.log.find("boot-ui-run"), std::string::npos) << r.log;
  EXPECT_NE(r.log.find("status-code error 0x3051002"), std::string::npos) << r.log;
  // The empty folder still appears as a volume with its label; it just holds nothing to boot.
  EXPECT_NE(r.log.find("volume \"SANDISK\""), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(usb.File("EFI")));  // a folder of the user's is left alone
}

}  // namespace
