// Memory, images, time, the reset paths and the hardware seam.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "base/array.h"
#include "base/guid.h"
#include "base/pool.h"
#include "platform/emu/device_path_text.h"
#include "platform/hw.h"
#include "support/test_machine.h"

namespace {

using ServicesTest = fwtest::MachineTest;

// Calls the UEFI boot and runtime services and the hw:: functions as product code would, then
// compares the results with the emulator's own books: its pool records, log, fault list and clock.
// In these tests m.bs(), m.rt() and m.st() reach the tables the firmware sees, while m-> reaches
// the machine behind them. Calls that end a boot go inside m.Run, which hands back the reason for
// the end. Tests that provoke faults or need another processor build their own TestMachine instead
// of using the fixture.
TEST_F(ServicesTest, PoolTracksEveryLiveBlock) {
  // Serial marks a point in the allocation order, and LiveSince(before) then leaves out the blocks
  // that existed before the test.
  uint64_t before = m->pool().Serial();
  void* a;
  void* b;
  ASSERT_EQ(m.bs()->AllocatePool(EfiBootServicesData, 100, &a), EFI_SUCCESS);
  // A request for 0 bytes still yields a block that counts as live and has to be freed.
  ASSERT_EQ(m.bs()->AllocatePool(EfiBootServicesData, 0, &b), EFI_SUCCESS);
  EXPECT_EQ(m->pool().LiveSince(before).size(), 2u);
  m.bs()->FreePool(a);
  m.bs()->FreePool(b);
  EXPECT_TRUE(m->pool().LiveSince(before).empty());
  EFI_PHYSICAL_ADDRESS pages;
  ASSERT_EQ(m.bs()->AllocatePages(AllocateAnyPages, EfiBootServicesData, 3, &pages), EFI_SUCCESS);
  EXPECT_EQ(pages % EFI_PAGE_SIZE, 0u);
  EXPECT_EQ(m.bs()->FreePages(pages, 3), EFI_SUCCESS);
  // EfiConventionalMemory is the type of free memory, so a caller may not allocate with it.
  EXPECT_EQ(m.bs()->AllocatePool(EfiConventionalMemory, 8, &a), EFI_INVALID_PARAMETER);
}

TEST_F(ServicesTest, PoolCountsLiveAndPeakBytesOfPoolAndPages) {
  // Start-up has already allocated, so the checks below are relative to these two figures.
  size_t live = m->pool().LiveBytes(), peak = m->pool().PeakBytes();
  void* a;
  void* b;
  ASSERT_EQ(m.bs()->AllocatePool(EfiBootServicesData, 1000, &a), EFI_SUCCESS);
  ASSERT_EQ(m.bs()->AllocatePool(EfiBootServicesData, 24, &b), EFI_SUCCESS);
  m.bs()->FreePool(a);
  EFI_PHYSICAL_ADDRESS pages;
  ASSERT_EQ(m.bs()->AllocatePages(AllocateAnyPages, EfiBootServicesData, 1, &pages), EFI_SUCCESS);
  // The 1000-byte block is gone by now, which leaves 24 bytes and one 4096-byte page above the
  // baseline.
  EXPECT_EQ(m->pool().LiveBytes(), live + 24 + EFI_PAGE_SIZE);
  // The test's own high point is live + 4120, reached with the page; it was live + 1024 before the
  // first free. The max is needed because start-up may have peaked higher.
  EXPECT_EQ(m->pool().PeakBytes(), std::max(peak, live + 24 + EFI_PAGE_SIZE));
  m.bs()->FreePages(pages, 1);
  m.bs()->FreePool(b);
  EXPECT_EQ(m->pool().LiveBytes(), live);
  EXPECT_EQ(m->pool().PeakBytes(), std::max(peak, live + 24 + EFI_PAGE_SIZE));  // the peak stays
}

TEST(ServicesFaults, FreeingUnknownMemoryIsAFault) {
  fwtest::TestMachine m;
  int local;
  EXPECT_EQ(m.bs()->FreePool(&local), EFI_INVALID_PARAMETER);
  void* p;
  m.bs()->AllocatePool(EfiBootServicesData, 8, &p);
  m.bs()->FreePool(p);
  m.bs()->FreePool(p);
  // The stack address is one fault and the second free of p the other; the first free of p is
  // valid and adds none.
  EXPECT_EQ(m->Faults().size(), 2u);
}

TEST_F(ServicesTest, BaseContainersUseThePool) {
  uint64_t before = m->pool().Serial();
  {
    // The inner scope makes the array's destructor run before the check that nothing is left live.
    fw::Array<int> a;
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(a.Append(i));
    EXPECT_EQ(a.Size(), 100u);
    a.RemoveAt(0);
    EXPECT_EQ(a[0], 1);
    EXPECT_FALSE(m->pool().LiveSince(before).empty());
  }
  EXPECT_TRUE(m->pool().LiveSince(before).empty());
  struct Obj : fw::PoolObject {
    int v = 7;
  };
  // The base class supplies the pool-backed new and delete, so the plain expressions below reach
  // the emulated pool.
  Obj* o = new Obj;
  EXPECT_TRUE(m->pool().IsLive(o));
  delete o;
  // An int has no class operators, so it takes the placement form and must be released with
  // fw::Delete, not with plain delete.
  int* n = new (fw::kPool) int(5);
  EXPECT_TRUE(m->pool().IsLive(n));
  fw::Delete(n);
  EXPECT_TRUE(m->pool().LiveSince(before).empty());
}

namespace {
int gAppRuns;
EFI_STATUS EFIAPI AppThatExits(EFI_HANDLE image, EFI_SYSTEM_TABLE* st) {
  ++gAppRuns;
  // Exit leaves the application at once and its status becomes the result of StartImage:
  // EFI_ABORTED, not the EFI_SUCCESS below.
  st->BootServices->Exit(image, EFI_ABORTED, 0, nullptr);
  return EFI_SUCCESS;  // never reached
}
}  // namespace

TEST_F(ServicesTest, ImagesLoadStartAndExit) {
  emu::ImageDefinition app{"test-app", "test application", emu::ImageKind::Application, AppThatExits};
  m->images().Register(app);
  // The marker bytes stand for a PE file: they carry the name under which the definition was
  // registered, and LoadImage finds the entry point by it.
  auto bytes = emu::MakeImageMarker("test-app");
  EFI_HANDLE image = nullptr;
  ASSERT_EQ(m.bs()->LoadImage(FALSE, m->images().CoreHandle(), nullptr, bytes.data(), bytes.size(), &image),
            EFI_SUCCESS);
  EFI_LOADED_IMAGE_PROTOCOL* loaded = nullptr;
  ASSERT_EQ(m.bs()->HandleProtocol(image, fw::GuidPtr(kEfiLoadedImageProtocolGuid), reinterpret_cast<void**>(&loaded)),
            EFI_SUCCESS);
  EXPECT_EQ(loaded->ParentHandle, m->images().CoreHandle());
  EXPECT_EQ(loaded->SystemTable, m.st());
  gAppRuns = 0;
  EXPECT_EQ(m.bs()->StartImage(image, nullptr, nullptr), EFI_ABORTED);
  EXPECT_EQ(gAppRuns, 1);
  // An application is unloaded when it returns.
  EXPECT_EQ(m.bs()->HandleProtocol(image, fw::GuidPtr(kEfiLoadedImageProtocolGuid), reinterpret_cast<void**>(&loaded)),
            EFI_INVALID_PARAMETER);
  // Not an image this platform can run.
  const char garbage[] = "MZ not really";
  EXPECT_EQ(
      m.bs()->LoadImage(FALSE, m->images().CoreHandle(), nullptr, const_cast<char*>(garbage), sizeof garbage, &image),
      EFI_LOAD_ERROR);
}

TEST_F(ServicesTest, StartingAnOsLoaderEndsTheBoot) {
  // A loader has no entry point here, because starting it ends the boot instead of calling code.
  m->images().Register({"os", "Demo OS Boot Manager", emu::ImageKind::OsLoader, nullptr});
  auto bytes = emu::MakeImageMarker("os");
  auto path = emu::DevicePathBuilder().FilePath(u"\\EFI\\demo\\boot.efi").Build();
  EFI_HANDLE image = nullptr;
  ASSERT_EQ(m.bs()->LoadImage(TRUE, m->images().CoreHandle(), reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(path.data()),
                              bytes.data(), bytes.size(), &image),
            EFI_SUCCESS);
  EXPECT_EQ(m.Run([&] { m.bs()->StartImage(image, nullptr, nullptr); }), emu::EndReason::OsBooted);
  EXPECT_TRUE(m->log().Contains("image-start \"Demo OS Boot Manager\" \\EFI\\demo\\boot.efi"));
}

TEST_F(ServicesTest, TimeComesFromTheEmulatedClockAndSetTimeValidates) {
  EFI_TIME t;
  ASSERT_EQ(m.rt()->GetTime(&t, nullptr), EFI_SUCCESS);
  EXPECT_EQ(t.Year, 2019);
  EXPECT_EQ(t.Month, 11);
  EXPECT_EQ(t.Day, 14);
  EXPECT_EQ(t.Hour, 8);
  // Stall takes microseconds: 61 s turn 08:00:00 into 08:01:01 without real waiting.
  m.bs()->Stall(61'000'000);
  m.rt()->GetTime(&t, nullptr);
  EXPECT_EQ(t.Minute, 1);
  EXPECT_EQ(t.Second, 1);
  EFI_TIME bad = t;
  // February 30 exists in no year, so the date must be checked against its month and not just
  // against 31.
  bad.Month = 2;
  bad.Day = 30;
  EXPECT_EQ(m.rt()->SetTime(&bad), EFI_INVALID_PARAMETER);
  EFI_TIME leap = t;
  leap.Year = 2024;
  leap.Month = 2;
  // Valid because 2024 is a leap year.
  leap.Day = 29;
  ASSERT_EQ(m.rt()->SetTime(&leap), EFI_SUCCESS);
  m.rt()->GetTime(&t, nullptr);
  EXPECT_EQ(t.Year, 2024);
  EXPECT_EQ(t.Day, 29);
  // The CMOS clock registers read the same time (BCD).
  EXPECT_EQ(hw::CmosRead(0x09), 0x24);
  // 2024 is split over two registers: 0x24 for the year within the century and 0x20 for the
  // century.
  EXPECT_EQ(hw::CmosRead(0x32), 0x20);
}

TEST_F(ServicesTest, HardwareSeamReachesTheEmulatedChipset) {
  // CMOS: both banks keep what is written; register 0x84 is in the upper one.
  hw::CmosWrite(0x40, 0xA5);
  hw::CmosWrite(0x84, 0x02);
  EXPECT_EQ(hw::CmosRead(0x40), 0xA5);
  // Raw access to the upper bank: port 0x72 selects the register and 0x73 carries its data, so
  // this reads what CmosWrite stored.
  hw::Out8(0x72, 0x84);
  EXPECT_EQ(hw::In8(0x73), 0x02);
  // POST codes are recorded.
  hw::Out8(0x80, 0x19);
  EXPECT_TRUE(m->log().Contains("post-code 0x19"));
  // The CPU is the emulated one: family 17h model 71h, AM4 package.
  auto id = hw::Cpuid(1);
  // The base and extended family fields are added: 0xF + 0x8 = 0x17.
  uint32_t family = ((id.eax >> 8) & 0xF) + ((id.eax >> 20) & 0xFF);
  // The extended model forms the high digit and the base model the low one: 0x70 | 0x1 = 0x71.
  uint32_t model = ((id.eax >> 4) & 0xF) | ((id.eax >> 12) & 0xF0);
  EXPECT_EQ(family, 0x17u);
  EXPECT_EQ(model, 0x71u);
  EXPECT_EQ(hw::Cpuid(0x80000001).ebx >> 28, 2u);
  // Three leaves of 16 bytes give 48 characters, and the last byte stays 0 as the terminator.
  char brand[49] = {};
  for (uint32_t i = 0; i < 3; ++i) {
    auto r = hw::Cpuid(0x80000002 + i);
    std::memcpy(brand + 16 * i, &r, 16);
  }
  EXPECT_STREQ(brand, "AMD Ryzen 7 3700X 8-Core Processor");
  EXPECT_EQ(hw::ReadMsr(0xC0010010), 0x00740000u);
  // The counter follows the emulated clock.
  uint64_t t0 = hw::ReadTsc();
  m.bs()->Stall(1000);
  uint64_t t1 = hw::ReadTsc();
  // 1000 microseconds are a thousandth of a second, so the counter must gain at least frequency /
  // 1000 ticks but less than twice that.
  EXPECT_GE(t1 - t0, hw::TscFrequency() / 1000);
  EXPECT_LT(t1 - t0, hw::TscFrequency() / 500);
  // PCI: absent functions read all ones, present ones their identity.
  m->devices().AddPciFunction(0, 0x14, 0, 0x1022, 0x790B, 0x0C0500);
  // The device id sits in the upper half of the first dword and the vendor id in the lower, so
  // offset 2 alone gives 0x790B.
  EXPECT_EQ(hw::PciRead32(0, 0x14, 0, 0), 0x790B1022u);
  EXPECT_EQ(hw::PciRead16(0, 0x14, 0, 2), 0x790Bu);
  EXPECT_EQ(hw::PciRead32(0, 0x15, 0, 0), 0xFFFFFFFFu);
  hw::PciWrite16(0, 0x14, 0, 4, 0xFFFF);
  EXPECT_EQ(hw::PciRead16(0, 0x14, 0, 4), 0x07FFu);  // only writable bits change
}

TEST(ServicesCpu, TestsSwitchTheEmulatedProcessor) {
  fwtest::TestMachine m([](emu::MachineConfig& c) { c.cpuModel = "intel-core"; });
  auto v = hw::Cpuid(0);
  char vendor[13] = {};
  // CPUID returns the vendor text in the order EBX, EDX, ECX; copying by register order would
  // scramble it.
  std::memcpy(vendor, &v.ebx, 4);
  std::memcpy(vendor + 4, &v.edx, 4);
  std::memcpy(vendor + 8, &v.ecx, 4);
  EXPECT_STREQ(vendor, "GenuineIntel");
  // An MSR this processor does not have would fault on hardware.
  hw::ReadMsr(0xC0010010);
  // The read still returns, and the emulator records it as a fault.
  EXPECT_EQ(m->Faults().size(), 1u);
}

TEST_F(ServicesTest, TheResetControlPortAndTheWatchdogResetTheMachine) {
  EXPECT_EQ(m.Run([] { hw::Out8(0xCF9, 0x06); }), emu::EndReason::Reset);
  EXPECT_EQ(m->lastResetType, EfiResetCold);
  EXPECT_TRUE(m->log().Contains("reset cold port 0xCF9"));
  EXPECT_EQ(m.Run([&] {
    // The timeout is in seconds, so the watchdog fires halfway through the 10 s stall and Run sees
    // a reset.
    m.bs()->SetWatchdogTimer(5, 0x10000, 0, nullptr);
    m.bs()->Stall(10'000'000);
  }),
            emu::EndReason::Reset);
  EXPECT_TRUE(m->log().Contains("watchdog expired"));
  EXPECT_EQ(m.Run([&] { m.rt()->ResetSystem(EfiResetShutdown, EFI_SUCCESS, 0, nullptr); }), emu::EndReason::Shutdown);
}

TEST_F(ServicesTest, ConfigurationTablesUpdateTheSystemTable) {
  static const EFI_GUID g = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  int table;
  ASSERT_EQ(m.bs()->InstallConfigurationTable(const_cast<EFI_GUID*>(&g), &table), EFI_SUCCESS);
  ASSERT_EQ(m.st()->NumberOfTableEntries, 1u);
  EXPECT_EQ(m.st()->ConfigurationTable[0].VendorTable, &table);
  // The header CRC covers the updated table.
  uint32_t stored = m.st()->Hdr.CRC32, crc = 0;
  // The CRC is defined with its own field taken as 0, so the field is cleared for the sum and put
  // back afterwards.
  m.st()->Hdr.CRC32 = 0;
  m.bs()->CalculateCrc32(m.st(), sizeof *m.st(), &crc);
  m.st()->Hdr.CRC32 = stored;
  EXPECT_EQ(crc, stored);
  // A null table removes the entry with that GUID; doing it again finds nothing to remove.
  EXPECT_EQ(m.bs()->InstallConfigurationTable(const_cast<EFI_GUID*>(&g), nullptr), EFI_SUCCESS);
  EXPECT_EQ(m.st()->NumberOfTableEntries, 0u);
  EXPECT_EQ(m.bs()->InstallConfigurationTable(const_cast<EFI_GUID*>(&g), nullptr), EFI_NOT_FOUND);
}

}  // namespace
