// Small services of the boot path: the BGRT marked as no longer shown and
// removed (through a small ACPI Table protocol of the test), raw sections
// of firmware files, and the driver-health check before a boot is retried.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <numeric>
#include <vector>

#include "engine/core/strings.h"
#include "engine/core/util_pool.h"
#include "engine_test_support.h"
#include "uefi/protocols/acpi_table.h"
#include "uefi/protocols/driver_health.h"
#include "uefi/pi/firmware_volume2.h"
#include "base/guid.h"
#include "uefi/fwsetup/firmware_files.h"
#include "uefi/protocols/form_browser2.h"

namespace {

using Bytes = std::vector<uint8_t>;
using enginetest::PathBuilder;
using enginetest::PoolWatch;

// The bytes are added as unsigned int and only the low byte is returned. An ACPI table is valid
// when this is 0: 0xF0 and 0x10 add up to 0x100, which gives 0.
uint8_t Sum(const uint8_t* p, size_t n) { return static_cast<uint8_t>(std::accumulate(p, p + n, 0u)); }

// The platform's ACPI tables as the ACPI Table protocol keeps them.
class FakeAcpiTables {
 public:
  // handle_ starts null, so the protocol gets a new handle. The protocol database then holds a
  // pointer into this object, so the object must keep its address for as long as code may locate
  // the protocol.
  explicit FakeAcpiTables(EFI_BOOT_SERVICES* bs) {
    wrapper_.p = {&Install, &Uninstall};
    wrapper_.self = this;
    EXPECT_EQ(bs->InstallProtocolInterface(&handle_, fw::GuidPtr(kEfiAcpiTableProtocolGuid), EFI_NATIVE_INTERFACE, &wrapper_.p), EFI_SUCCESS);
  }
  std::map<UINTN, Bytes> tables;
  // Makes Uninstall fail with EFI_NOT_FOUND and leave the table in the map, as if the firmware
  // would not let it go.
  bool failUninstall = false;
  // installs counts accepted tables only, while uninstalls counts every call, including those that
  // fail.
  int installs = 0, uninstalls = 0;

 private:
  // p has to stay the first member: Self casts the protocol pointer the engine passes back to a
  // Wrapper, which works only while both have the same address.
  struct Wrapper {
    EFI_ACPI_TABLE_PROTOCOL p;
    FakeAcpiTables* self;
  };
  static FakeAcpiTables& Self(EFI_ACPI_TABLE_PROTOCOL* p) { return *reinterpret_cast<Wrapper*>(p)->self; }
  static EFI_STATUS EFIAPI Install(EFI_ACPI_TABLE_PROTOCOL* p, VOID* table, UINTN size, UINTN* key) {
    FakeAcpiTables& f = Self(p);
    // 36 bytes is the length of the header that ACPI description tables begin with, so nothing
    // shorter can be a table.
    if (!table || size < 36 || !key) return EFI_INVALID_PARAMETER;
    auto* bytes = static_cast<uint8_t*>(table);
    if (Sum(bytes, size) != 0) return EFI_INVALID_PARAMETER;  // the firmware checks the checksum
    ++f.installs;
    *key = f.nextKey_++;
    // The bytes are copied, so a later change to the caller's buffer shows up here only after
    // another install. Keys count up from 100 and are not reused, which lets a test tell a
    // reinstalled table from the old one.
    f.tables[*key] = Bytes(bytes, bytes + size);
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI Uninstall(EFI_ACPI_TABLE_PROTOCOL* p, UINTN key) {
    FakeAcpiTables& f = Self(p);
    ++f.uninstalls;
    // erase returns the number of entries removed, so an unknown key also ends in EFI_NOT_FOUND.
    // With failUninstall set, the erase is not reached and the table stays.
    if (f.failUninstall || !f.tables.erase(key)) return EFI_NOT_FOUND;
    return EFI_SUCCESS;
  }
  Wrapper wrapper_{};
  EFI_HANDLE handle_ = nullptr;
  UINTN nextKey_ = 100;
};

// Ties the fake protocol to the engine's own record of the installed BGRT. That record outlives a
// single test, so TearDown has to clear it.
class BgrtTest : public fwtest::MachineTest {
 protected:
  void SetUp() override { acpi = std::make_unique<FakeAcpiTables>(m.bs()); }
  void TearDown() override {
    // The buffers are freed here only while the engine still records the table. After a successful
    // RemoveBgrt they are gone already, and freeing them again would be a double free. This comes
    // before the machine's own teardown because the memory is from its pool.
    if (engine::InstalledBgrt()) {
      engine::FreePoolAndNull(&table);
      engine::FreePoolAndNull(&image);
    }
    engine::RecordInstalledBgrt(nullptr, 0, nullptr);
    MachineTest::TearDown();
  }
  // Installs a BGRT with the given status, as the kSmallPostLogoFile code does.
  void InstallBgrt(uint8_t status) {
    // Zeroed memory matters: the fields not written below stay 0, and the checksum byte must be 0
    // when the sum is taken.
    table = static_cast<uint8_t*>(engine::EngineAllocateZeroPool(engine::kBgrtSize));
    image = engine::EngineAllocateZeroPool(64);
    ASSERT_TRUE(table && image);
    std::memcpy(table, "BGRT", 4);
    // The low byte of the 32-bit little-endian table length at offset 4; the upper three bytes
    // stay 0.
    table[4] = 56;
    table[8] = 1;                 // revision
    table[36] = 1;                // version
    table[38] = status;
    table[39] = 0;                // BMP
    uint64_t address = reinterpret_cast<uintptr_t>(image);
    std::memcpy(table + 40, &address, 8);
    // Brings the sum of the whole table to 0 modulo 256. If the other bytes add up to 0x30, the
    // checksum becomes 0xD0; if they add up to 0, 0x100 is cut to 0.
    table[engine::kBgrtChecksumOffset] = static_cast<uint8_t>(0x100 - Sum(table, engine::kBgrtSize));
    UINTN key = 0;
    EFI_ACPI_TABLE_PROTOCOL* p = nullptr;
    ASSERT_EQ(m.bs()->LocateProtocol(fw::GuidPtr(kEfiAcpiTableProtocolGuid), nullptr, reinterpret_cast<VOID**>(&p)), EFI_SUCCESS);
    ASSERT_EQ(p->InstallAcpiTable(p, table, engine::kBgrtSize, &key), EFI_SUCCESS);
    // Tells the engine which buffer, key and image MarkBgrtNotDisplayed and RemoveBgrt have to
    // work on. Without this record both calls would find no table.
    engine::RecordInstalledBgrt(table, key, image);
  }
  std::unique_ptr<FakeAcpiTables> acpi;
  // These point to the same pool buffers that the engine records, kept so that a test can compare
  // the bytes and ask whether they are still live.
  uint8_t* table = nullptr;
  void* image = nullptr;
};

// Follows one table through the change: the status goes from 1 to 0, the checksum makes up for it,
// the copy under the first key is removed and the changed bytes are installed under a new one.
TEST_F(BgrtTest, MarkingTheLogoNotShownKeepsTheTableValid) {
  InstallBgrt(1);
  UINTN firstKey = engine::InstalledBgrtKey();
  engine::MarkBgrtNotDisplayed();
  EXPECT_EQ(table[engine::kBgrtStatusOffset], 0);
  // Lowering the status by 1 lowers the sum by 1, so the checksum has to rise by 1, for example
  // from 0x40 to 0x41. Otherwise the fake's Install would refuse the table.
  EXPECT_EQ(Sum(table, engine::kBgrtSize), 0) << "the checksum rose by what the status dropped";
  ASSERT_EQ(acpi->tables.size(), 1u);
  EXPECT_EQ(acpi->tables.count(firstKey), 0u) << "the old copy is gone";
  UINTN key = engine::InstalledBgrtKey();
  ASSERT_EQ(acpi->tables.count(key), 1u);
  // The firmware's copy must equal the engine's buffer, which shows that the install came after
  // both bytes were changed.
  EXPECT_EQ(acpi->tables[key], Bytes(table, table + engine::kBgrtSize));

  // A second call changes nothing in the table's bytes.
  Bytes before(table, table + engine::kBgrtSize);
  engine::MarkBgrtNotDisplayed();
  EXPECT_EQ(Bytes(table, table + engine::kBgrtSize), before);
  EXPECT_EQ(acpi->tables.size(), 1u);

  // When the installed copy cannot be removed, nothing is installed again.
  acpi->failUninstall = true;
  // Installing after a failed uninstall would leave two BGRTs with the firmware, so the count must
  // stay where it was before the call.
  int installs = acpi->installs;
  engine::MarkBgrtNotDisplayed();
  EXPECT_EQ(acpi->installs, installs);
}

// Goes through the three states RemoveBgrt can meet: no table recorded, a table the firmware will
// not release, and one it releases.
TEST_F(BgrtTest, RemovingTheTableFreesItOnlyWhenUninstalled) {
  engine::MarkBgrtNotDisplayed();  // no table: nothing happens
  engine::RemoveBgrt();
  EXPECT_EQ(acpi->uninstalls, 0);

  InstallBgrt(1);
  acpi->failUninstall = true;
  engine::RemoveBgrt();
  EXPECT_EQ(engine::InstalledBgrt(), table) << "kept while the firmware still has it";
  // While the uninstall fails, the memory must stay allocated along with the record, so that a
  // later call can try again.
  EXPECT_TRUE(m->pool().IsLive(table));

  acpi->failUninstall = false;
  // The retry needs no new setup: the table, key and image kept from the failed attempt are enough
  // to finish the removal and free both buffers.
  engine::RemoveBgrt();
  EXPECT_EQ(engine::InstalledBgrt(), nullptr);
  EXPECT_TRUE(acpi->tables.empty());
  EXPECT_FALSE(m->pool().IsLive(table));
  EXPECT_FALSE(m->pool().IsLive(image));
  // Both buffers were freed by RemoveBgrt, so the fixture drops its pointers to them.
  table = nullptr;
  image = nullptr;
}

// ---------------------------------------------------------------------------
// Firmware-volume files

class FakeVolume {
 public:
  // missing is the status ReadSection gives for a section this volume does not have, so a test can
  // build a volume that reports a plain absence or one that reports another error.
  FakeVolume(EFI_BOOT_SERVICES* bs, EFI_STATUS missing) : missing_(missing) {
    wrapper_.p.ReadSection = &ReadSection;
    wrapper_.self = this;
    EXPECT_EQ(bs->InstallProtocolInterface(&handle, fw::GuidPtr(kEfiFirmwareVolume2ProtocolGuid), EFI_NATIVE_INTERFACE, &wrapper_.p), EFI_SUCCESS);
  }
  // The 16 raw bytes serve as the key because a vector of bytes already has an order, which
  // std::map needs.
  std::map<std::vector<uint8_t>, Bytes> raw;  // by file GUID bytes
  EFI_HANDLE handle = nullptr;

 private:
  // As with the ACPI fake, p must come first so that the protocol pointer can be cast back to the
  // Wrapper.
  struct Wrapper {
    EFI_FIRMWARE_VOLUME2_PROTOCOL p;
    FakeVolume* self;
  };
  // Serves the first raw section of a file and nothing else. The result is a new pool buffer that
  // the caller must free; a pointer already in *buffer is overwritten.
  static EFI_STATUS EFIAPI ReadSection(const EFI_FIRMWARE_VOLUME2_PROTOCOL* p, const EFI_GUID* name,
                                       EFI_SECTION_TYPE type, UINTN instance, VOID** buffer, UINTN* size,
                                       UINT32* authentication) {
    FakeVolume& v = *reinterpret_cast<const Wrapper*>(p)->self;
    auto* g = reinterpret_cast<const uint8_t*>(name);
    auto it = v.raw.find(std::vector<uint8_t>(g, g + 16));
    // On this return the output arguments are left untouched.
    if (type != EFI_SECTION_RAW || instance != 0 || it == v.raw.end()) return v.missing_;
    *buffer = engine::EngineAllocatePool(it->second.size());
    std::memcpy(*buffer, it->second.data(), it->second.size());
    *size = it->second.size();
    *authentication = 0;
    return EFI_SUCCESS;
  }
  Wrapper wrapper_{};
  EFI_STATUS missing_;
};

// Volumes are asked in the order of the handle list. EFI_NOT_FOUND moves the search to the next
// one, while another error such as EFI_BUFFER_TOO_SMALL ends it.
TEST(FirmwareVolumeFiles, RawSectionsFromTheFirstVolumeThatHasThem) {
  fwtest::TestMachine m;
  const EFI_GUID other = {0x11111111, 0x2222, 0x3333, {4, 4, 4, 4, 4, 4, 4, 4}};
  auto key = [](const EFI_GUID& g) {
    auto* b = reinterpret_cast<const uint8_t*>(&g);
    return std::vector<uint8_t>(b, b + 16);
  };
  // small holds no file either, but answers each request with EFI_BUFFER_TOO_SMALL instead of
  // EFI_NOT_FOUND.
  FakeVolume empty(m.bs(), EFI_NOT_FOUND), full(m.bs(), EFI_NOT_FOUND), small(m.bs(), EFI_BUFFER_TOO_SMALL);
  full.raw[key(kSmallPostLogoFile)] = {'B', 'M', 1, 2, 3};
  EFI_HANDLE notAVolume = m.bs();  // any pointer that names no handle

  // ReadFvRawSection takes over the handle list and frees it, so each call needs a fresh list from
  // the pool; the vector's own memory could not be handed over.
  auto handles = [&](std::vector<EFI_HANDLE> list) {
    auto* buffer = static_cast<EFI_HANDLE*>(engine::EngineAllocatePool(list.size() * sizeof(EFI_HANDLE)));
    std::memcpy(buffer, list.data(), list.size() * sizeof(EFI_HANDLE));
    return buffer;
  };
  PoolWatch watch(*m);
  VOID* data = nullptr;
  UINTN size = 0;
  // The search has to step over a pointer without the volume protocol and a volume without the
  // file before the third entry delivers the five bytes.
  EXPECT_EQ(engine::ReadFvRawSection(&kSmallPostLogoFile, &data, &size, 3, handles({notAVolume, empty.handle, full.handle})),
            EFI_SUCCESS);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(Bytes(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size), (Bytes{'B', 'M', 1, 2, 3}));
  // The section data belongs to the caller, unlike the handle list, and would count as leaked
  // below if it were not freed.
  engine::FreePoolAndNull(&data);

  EXPECT_EQ(engine::ReadFvRawSection(&other, &data, &size, 2, handles({empty.handle, full.handle})), EFI_NOT_FOUND);
  // full has the file, but it stands behind small and must not be reached.
  EXPECT_EQ(engine::ReadFvRawSection(&kSmallPostLogoFile, &data, &size, 2, handles({small.handle, full.handle})),
            EFI_BUFFER_TOO_SMALL)
      << "returned at once";
  // The missing name is refused, yet the list was already handed over and must still be freed; the
  // leak check below covers this.
  EXPECT_EQ(engine::ReadFvRawSection(nullptr, &data, &size, 1, handles({full.handle})), EFI_INVALID_PARAMETER);
  EXPECT_EQ(engine::ReadFvRawSection(&kSmallPostLogoFile, &data, &size, 0, nullptr), EFI_NOT_FOUND);
  EXPECT_EQ(watch.Leaked(), 0u) << "the handle buffer is freed in every case";
  for (auto& f : m->Faults()) ADD_FAILURE() << "machine fault: " << f;
}

// ---------------------------------------------------------------------------
// Driver health

class FakeDriverHealth {
 public:
  // Only fills in the function table; the fixture installs the protocol on the driver's handle.
  FakeDriverHealth() {
    wrapper_.p = {&GetHealthStatus, &Repair};
    wrapper_.self = this;
  }
  EFI_DRIVER_HEALTH_PROTOCOL* protocol() { return &wrapper_.p; }
  std::vector<EFI_HANDLE> controllers;  // the ones this driver answers for
  EFI_DRIVER_HEALTH_STATUS status = EfiDriverHealthStatusHealthy;
  // The status this driver reports once a repair has succeeded.
  EFI_DRIVER_HEALTH_STATUS afterRepair = EfiDriverHealthStatusHealthy;
  EFI_STATUS repairResult = EFI_SUCCESS;
  int repairs = 0;

 private:
  struct Wrapper {
    EFI_DRIVER_HEALTH_PROTOCOL p;
    FakeDriverHealth* self;
  };
  static FakeDriverHealth& Self(EFI_DRIVER_HEALTH_PROTOCOL* p) { return *reinterpret_cast<Wrapper*>(p)->self; }
  static EFI_STATUS EFIAPI GetHealthStatus(EFI_DRIVER_HEALTH_PROTOCOL* p, EFI_HANDLE controller, EFI_HANDLE child,
                                           EFI_DRIVER_HEALTH_STATUS* status, EFI_DRIVER_HEALTH_HII_MESSAGE**,
                                           EFI_HII_HANDLE*) {
    FakeDriverHealth& f = Self(p);
    // A controller that is not listed, or a call that names a child, gets EFI_UNSUPPORTED, and
    // *status is not written.
    if (child || std::find(f.controllers.begin(), f.controllers.end(), controller) == f.controllers.end())
      return EFI_UNSUPPORTED;
    *status = f.status;
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI Repair(EFI_DRIVER_HEALTH_PROTOCOL* p, EFI_HANDLE, EFI_HANDLE,
                                  EFI_DRIVER_HEALTH_REPAIR_NOTIFY) {
    FakeDriverHealth& f = Self(p);
    ++f.repairs;
    // A failed repair leaves the status as it was, so a driver that needed repair still reports
    // that afterwards.
    if (!EFI_ERROR(f.repairResult)) f.status = f.afterRepair;
    return f.repairResult;
  }
  Wrapper wrapper_{};
};

class DriverHealthCheck : public fwtest::MachineTest {
 protected:
  void SetUp() override {
    // A controller with a device path, and a driver with Driver Health
    // that manages it (it opened the controller's I/O protocol by driver).
    controller = Handle(PathBuilder().Pci(1, 0).End());
    // A null handle makes Install create a new one, which becomes the driver's handle for the open
    // calls below.
    driver = Install(nullptr, kEfiDriverHealthProtocolGuid, health.protocol());
    Install(driver, kDriverOwn, &dummy);
    Install(controller, kIo, &dummy);
    VOID* iface = nullptr;
    // This open record, with driver as the agent and controller as the controller, is the link by
    // which the driver counts as managing the device.
    ASSERT_EQ(m.bs()->OpenProtocol(controller, const_cast<EFI_GUID*>(&kIo), &iface, driver, controller,
                                   EFI_OPEN_PROTOCOL_BY_DRIVER),
              EFI_SUCCESS);
    // The health check requires a form browser to be present. Here it has only a placeholder
    // interface, so it can be found but not used.
    Install(nullptr, kEfiFormBrowser2ProtocolGuid, &dummy);
    health.controllers = {controller};
  }
  // h is a copy: null creates a handle, another value adds the protocol to that handle, and the
  // resulting handle is returned. The GUID is copied because the boot service takes a non-const
  // pointer.
  EFI_HANDLE Install(EFI_HANDLE h, const EFI_GUID& guid, void* iface) {
    EFI_GUID g = guid;
    EXPECT_EQ(m.bs()->InstallProtocolInterface(&h, &g, EFI_NATIVE_INTERFACE, iface), EFI_SUCCESS);
    return h;
  }
  // The database keeps a pointer to the path inside the stored builder. A std::list leaves its
  // elements in place as it grows, where a vector could move them.
  EFI_HANDLE Handle(PathBuilder path) {
    paths.push_back(path);
    return Install(nullptr, kEfiDevicePathProtocolGuid, paths.back().Path());
  }
  static constexpr EFI_GUID kIo = {0x7A1C0DE5, 0x1111, 0x4000, {1, 2, 3, 4, 5, 6, 7, 8}};
  static constexpr EFI_GUID kDriverOwn = {0x7A1C0DE5, 0x2222, 0x4000, {1, 2, 3, 4, 5, 6, 7, 8}};
  std::list<PathBuilder> paths;
  FakeDriverHealth health;
  int dummy = 0;
  EFI_HANDLE controller = nullptr, driver = nullptr;
};

// The result depends on the status after at most one repair. In "repair fails" the status remains
// RepairRequired, so the device is refused with EFI_UNSUPPORTED after one attempt.
TEST_F(DriverHealthCheck, HealthAfterAnOptionalRepair) {
  struct {
    const char* what;
    EFI_DRIVER_HEALTH_STATUS status, afterRepair;
    EFI_STATUS repairResult;
    EFI_STATUS expected;
    int repairs;
  } cases[] = {
      {"healthy", EfiDriverHealthStatusHealthy, EfiDriverHealthStatusHealthy, EFI_SUCCESS, EFI_SUCCESS, 0},
      {"repaired", EfiDriverHealthStatusRepairRequired, EfiDriverHealthStatusHealthy, EFI_SUCCESS, EFI_SUCCESS, 1},
      {"repair fails", EfiDriverHealthStatusRepairRequired, EfiDriverHealthStatusHealthy, EFI_DEVICE_ERROR,
       EFI_UNSUPPORTED, 1},
      {"still failed after the repair", EfiDriverHealthStatusRepairRequired, EfiDriverHealthStatusFailed,
       EFI_SUCCESS, EFI_UNSUPPORTED, 1},
      {"configuration required", EfiDriverHealthStatusConfigurationRequired, EfiDriverHealthStatusHealthy,
       EFI_SUCCESS, EFI_UNSUPPORTED, 0},
      {"failed", EfiDriverHealthStatusFailed, EfiDriverHealthStatusHealthy, EFI_SUCCESS, EFI_UNSUPPORTED, 0},
  };
  for (auto& c : cases) {
    // The fake is shared by all rows and Repair changes its status, so each row sets every field
    // again.
    health.status = c.status;
    health.afterRepair = c.afterRepair;
    health.repairResult = c.repairResult;
    health.repairs = 0;
    // The boot file's path below the device: the nearest handle is the controller.
    EXPECT_EQ(engine::EnsureBootDeviceHealthy(PathBuilder().Pci(1, 0).File(u"\\EFI\\BOOT\\BOOTX64.EFI").End().Path()),
              c.expected)
        << c.what;
    // The count tells apart cases with the same result: a failed driver or one that wants
    // configuration is refused without a repair attempt.
    EXPECT_EQ(health.repairs, c.repairs) << c.what;
  }
}

// Covers the ways a driver can be linked to a controller through open records, then paths with no
// link or no handle.
TEST_F(DriverHealthCheck, OnlyADriverThatManagesTheControllerCounts) {
  // A controller no Driver Health driver manages.
  Handle(PathBuilder().Pci(2, 0).End());
  // The handle exists but has no driver to vouch for it, which gives EFI_UNSUPPORTED rather than
  // EFI_NOT_FOUND.
  EXPECT_EQ(engine::EnsureBootDeviceHealthy(PathBuilder().Pci(2, 0).End().Path()), EFI_UNSUPPORTED);

  // A bus driver's child: the driver opened the parent's protocol for it.
  EFI_HANDLE child = Handle(PathBuilder().Pci(1, 0).Usb(3, 0).End());
  VOID* iface = nullptr;
  // The protocol opened is the parent's, but the open record names the child as controller, which
  // is how a bus driver shows that it produced the child.
  ASSERT_EQ(m.bs()->OpenProtocol(controller, const_cast<EFI_GUID*>(&kIo), &iface, driver, child,
                                 EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER),
            EFI_SUCCESS);
  health.controllers = {controller, child};
  EXPECT_EQ(engine::EnsureBootDeviceHealthy(PathBuilder().Pci(1, 0).Usb(3, 0).End().Path()), EFI_SUCCESS);

  // A protocol on the driver's own handle opened for the controller.
  EFI_HANDLE third = Handle(PathBuilder().Pci(4, 0).End());
  EFI_HANDLE agent = Install(nullptr, kIo, &dummy);
  // Here the roles are turned round: the protocol sits on the driver's handle, a different agent
  // opens it, and third is the controller in the record.
  ASSERT_EQ(m.bs()->OpenProtocol(driver, const_cast<EFI_GUID*>(&kDriverOwn), &iface, agent, third,
                                 EFI_OPEN_PROTOCOL_BY_DRIVER),
            EFI_SUCCESS);
  health.controllers = {third};
  EXPECT_EQ(engine::EnsureBootDeviceHealthy(PathBuilder().Pci(4, 0).End().Path()), EFI_SUCCESS);

  // A path that leads to no handle at all.
  EXPECT_EQ(engine::EnsureBootDeviceHealthy(PathBuilder().Acpi(0x0A0341D0, 7).End().Path()), EFI_NOT_FOUND);
  EXPECT_EQ(engine::EnsureBootDeviceHealthy(nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(DriverHealthCheck, TheFormBrowserMustExist) {
  EFI_HANDLE browser = nullptr;
  UINTN count = 0;
  EFI_HANDLE* handles = nullptr;
  EFI_GUID guid = kEfiFormBrowser2ProtocolGuid;
  // SetUp did not keep the browser's handle, so it is looked up; the buffer returned belongs to
  // the caller and is freed right after.
  ASSERT_EQ(m.bs()->LocateHandleBuffer(ByProtocol, &guid, nullptr, &count, &handles), EFI_SUCCESS);
  browser = handles[0];
  m.bs()->FreePool(handles);
  // Uninstalling needs the same interface pointer that was installed, here the address of dummy.
  ASSERT_EQ(m.bs()->UninstallProtocolInterface(browser, &guid, &dummy), EFI_SUCCESS);
  // The controller and its driver are healthy and unchanged, so this error can come only from the
  // missing browser.
  EXPECT_EQ(engine::EnsureBootDeviceHealthy(PathBuilder().Pci(1, 0).End().Path()), EFI_NOT_FOUND);
}

}  // namespace
