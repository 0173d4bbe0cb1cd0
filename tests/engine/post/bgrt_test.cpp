// The BGRT marked as no longer shown and removed, through a small ACPI
// Table protocol of the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <numeric>
#include <vector>

#include "base/guid.h"
#include "engine/boot/device_health.h"
#include "engine/core/firmware_files.h"
#include "engine/core/strings.h"
#include "engine/core/util_pool.h"
#include "engine/post/bgrt.h"
#include "support/engine_support.h"
#include "uefi/fwsetup/firmware_files.h"
#include "uefi/pi/firmware_volume2.h"
#include "uefi/protocols/acpi_table.h"
#include "uefi/protocols/driver_health.h"
#include "uefi/protocols/form_browser2.h"

namespace {

// The table and key the engine keeps (where it hands them to an outside
// UI override).
UINT8* InstalledBgrt() {
  // The engine hands out the address of its own pointer, so the value read here is the current one
  // and not a copy made earlier. An output that is not wanted is passed as null.
  UINT8** table = nullptr;
  engine::BgrtAddresses(&table, nullptr);
  return *table;
}
[[maybe_unused]] UINTN InstalledBgrtKey() {
  UINTN* key = nullptr;
  engine::BgrtAddresses(nullptr, &key);
  return *key;
}

using Bytes = std::vector<uint8_t>;
using enginetest::PathBuilder;
using enginetest::PoolWatch;

// An ACPI table is valid when all its bytes, the checksum included, add up to 0 modulo 256.
uint8_t Sum(const uint8_t* p, size_t n) { return static_cast<uint8_t>(std::accumulate(p, p + n, 0u)); }

// The platform's ACPI tables as the ACPI Table protocol keeps them.
class FakeAcpiTables {
 public:
  explicit FakeAcpiTables(EFI_BOOT_SERVICES* bs) {
    // The protocol is the first member of the wrapper, so the pointer the engine passes back is
    // the wrapper's address too, and Self can cast it to reach the object.
    wrapper_.p = {&Install, &Uninstall};
    wrapper_.self = this;
    EXPECT_EQ(bs->InstallProtocolInterface(&handle_, fw::GuidPtr(kEfiAcpiTableProtocolGuid), EFI_NATIVE_INTERFACE,
                                           &wrapper_.p),
              EFI_SUCCESS);
  }
  std::map<UINTN, Bytes> tables;
  bool failUninstall = false;
  int failInstalls = 0;  // the next n installs fail
  int installs = 0, uninstalls = 0;

 private:
  struct Wrapper {
    EFI_ACPI_TABLE_PROTOCOL p;
    FakeAcpiTables* self;
  };
  static FakeAcpiTables& Self(EFI_ACPI_TABLE_PROTOCOL* p) { return *reinterpret_cast<Wrapper*>(p)->self; }
  static EFI_STATUS EFIAPI Install(EFI_ACPI_TABLE_PROTOCOL* p, VOID* table, UINTN size, UINTN* key) {
    FakeAcpiTables& f = Self(p);
    // 36 bytes is the size of the common ACPI table header, the least a table can have.
    if (!table || size < 36 || !key) return EFI_INVALID_PARAMETER;
    auto* bytes = static_cast<uint8_t*>(table);
    if (Sum(bytes, size) != 0) return EFI_INVALID_PARAMETER;  // the firmware checks the checksum
    if (f.failInstalls > 0) {
      --f.failInstalls;
      return EFI_OUT_OF_RESOURCES;
    }
    ++f.installs;
    *key = f.nextKey_++;
    // The protocol keeps a copy, so a change to the caller's table reaches the installed one only
    // by taking it out and installing it again.
    f.tables[*key] = Bytes(bytes, bytes + size);
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI Uninstall(EFI_ACPI_TABLE_PROTOCOL* p, UINTN key) {
    FakeAcpiTables& f = Self(p);
    // Attempts are counted here, failed ones too, while installs counts only the tables that went
    // in.
    ++f.uninstalls;
    if (f.failUninstall || !f.tables.erase(key)) return EFI_NOT_FOUND;
    return EFI_SUCCESS;
  }
  Wrapper wrapper_{};
  EFI_HANDLE handle_ = nullptr;
  UINTN nextKey_ = 100;
};

class BgrtTest : public fwtest::MachineTest {
 protected:
  void SetUp() override { acpi = std::make_unique<FakeAcpiTables>(m.bs()); }
  void TearDown() override {
    // The blocks are freed here only while the engine still has a table on record; after a
    // successful RemoveBgrt it has freed them itself. The record outlives a test and so is cleared
    // in either case.
    if (InstalledBgrt()) {
      engine::FreePoolAndNull(&table);
      engine::FreePoolAndNull(&image);
    }
    engine::RecordInstalledBgrt(nullptr, 0, nullptr);
    MachineTest::TearDown();
  }
  // Installs a BGRT with the given status, as the kSmallPostLogoFile code does.
  void InstallBgrt(uint8_t status) {
    table = static_cast<uint8_t*>(engine::EngineAllocateZeroPool(engine::kBgrtSize));
    image = engine::EngineAllocateZeroPool(64);
    ASSERT_TRUE(table && image);
    std::memcpy(table, "BGRT", 4);
    table[4] = 56;
    table[8] = 1;   // revision
    table[36] = 1;  // version
    table[38] = status;
    table[39] = 0;  // BMP
    uint64_t address = reinterpret_cast<uintptr_t>(image);
    std::memcpy(table + 40, &address, 8);
    // The checksum goes in last, over the finished table with its own byte still zero. If the
    // other bytes add up to 0x3C, it is 0xC4 and the total 0x100, which is 0 in a byte.
    table[engine::kBgrtChecksumOffset] = static_cast<uint8_t>(0x100 - Sum(table, engine::kBgrtSize));
    UINTN key = 0;
    EFI_ACPI_TABLE_PROTOCOL* p = nullptr;
    ASSERT_EQ(m.bs()->LocateProtocol(fw::GuidPtr(kEfiAcpiTableProtocolGuid), nullptr, reinterpret_cast<VOID**>(&p)),
              EFI_SUCCESS);
    ASSERT_EQ(p->InstallAcpiTable(p, table, engine::kBgrtSize, &key), EFI_SUCCESS);
    // The test installed the table by itself, so the engine has to be told of the table, the key
    // and the image before its own calls can find them.
    engine::RecordInstalledBgrt(table, key, image);
  }
  std::unique_ptr<FakeAcpiTables> acpi;
  uint8_t* table = nullptr;
  void* image = nullptr;
};

TEST_F(BgrtTest, MarkingTheLogoNotShownKeepsTheTableValid) {
  InstallBgrt(1);
  UINTN firstKey = InstalledBgrtKey();
  engine::MarkBgrtNotDisplayed();
  EXPECT_EQ(table[engine::kBgrtStatusOffset], 0);
  EXPECT_EQ(Sum(table, engine::kBgrtSize), 0) << "the checksum rose by what the status dropped";
  ASSERT_EQ(acpi->tables.size(), 1u);
  EXPECT_EQ(acpi->tables.count(firstKey), 0u) << "the old copy is gone";
  UINTN key = InstalledBgrtKey();
  ASSERT_EQ(acpi->tables.count(key), 1u);
  EXPECT_EQ(acpi->tables[key], Bytes(table, table + engine::kBgrtSize));

  // A second call changes nothing in the table's bytes.
  Bytes before(table, table + engine::kBgrtSize);
  engine::MarkBgrtNotDisplayed();
  EXPECT_EQ(Bytes(table, table + engine::kBgrtSize), before);
  EXPECT_EQ(acpi->tables.size(), 1u);

  // When the installed copy cannot be removed, nothing is installed again.
  acpi->failUninstall = true;
  // Installing again after a failed removal would leave two BGRTs with the firmware.
  int installs = acpi->installs;
  engine::MarkBgrtNotDisplayed();
  EXPECT_EQ(acpi->installs, installs);
}

TEST_F(BgrtTest, RemovingTheTableFreesItOnlyWhenUninstalled) {
  engine::MarkBgrtNotDisplayed();  // no table: nothing happens
  engine::RemoveBgrt();
  EXPECT_EQ(acpi->uninstalls, 0);

  InstallBgrt(1);
  acpi->failUninstall = true;
  engine::RemoveBgrt();
  EXPECT_EQ(InstalledBgrt(), table) << "kept while the firmware still has it";
  EXPECT_TRUE(m->pool().IsLive(table));

  acpi->failUninstall = false;
  engine::RemoveBgrt();
  EXPECT_EQ(InstalledBgrt(), nullptr);
  EXPECT_TRUE(acpi->tables.empty());
  EXPECT_FALSE(m->pool().IsLive(table));
  EXPECT_FALSE(m->pool().IsLive(image));
  // The engine freed both blocks, so the test's pointers are stale and are dropped.
  table = nullptr;
  image = nullptr;
}

// A new logo's table replaces the installed one; a table that cannot be
// installed leaves the one before it installed and recorded, and the
// picture given is freed.
TEST_F(BgrtTest, ANewTableReplacesTheOldOneOnlyOnceItIsIn) {
  struct Case {
    const char* what;
    int failInstalls;
    bool failUninstall;
    EFI_STATUS status;
    bool replaced;
  } cases[] = {
      {"installed", 0, false, EFI_SUCCESS, true},
      {"refused by the firmware", 1, false, EFI_OUT_OF_RESOURCES, false},
      {"the old one cannot be taken out", 0, true, EFI_NOT_FOUND, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    acpi->tables.clear();
    InstallBgrt(1);
    // A copy is needed, because the block itself is freed when the table is replaced.
    const Bytes old(table, table + engine::kBgrtSize);
    // The faults are set only now, since InstallBgrt above installs a table itself and would use
    // up the one failure.
    acpi->failInstalls = c.failInstalls;
    acpi->failUninstall = c.failUninstall;
    void* picture = engine::EngineAllocateZeroPool(64);
    EXPECT_EQ(engine::InstallBgrtTable(picture, 10, 20, TRUE), c.status);
    acpi->failUninstall = false;
    // In the third case no table can be taken out, so one table left means that the new one did
    // not go in before the old one was out. In the second the old table may come back under a new
    // key, which is why the recorded key is compared with the one the firmware holds.
    ASSERT_EQ(acpi->tables.size(), 1u) << "one BGRT at a time";
    const Bytes& installed = acpi->tables.begin()->second;
    EXPECT_EQ(InstalledBgrtKey(), acpi->tables.begin()->first);
    if (c.replaced) {
      ASSERT_NE(InstalledBgrt(), nullptr);
      EXPECT_EQ(installed, Bytes(InstalledBgrt(), InstalledBgrt() + engine::kBgrtSize));
      uint64_t address = 0;
      std::memcpy(&address, installed.data() + 40, 8);
      EXPECT_EQ(address, reinterpret_cast<uintptr_t>(picture));
      EXPECT_FALSE(m->pool().IsLive(table)) << "the old table is freed";
      EXPECT_FALSE(m->pool().IsLive(image));
      // The test takes over the new pair, so the cleanup below frees whichever table and image the
      // engine has on record.
      table = InstalledBgrt();
      image = picture;
    } else {
      EXPECT_EQ(installed, old) << "the old table is still installed";
      EXPECT_EQ(InstalledBgrt(), table);
      EXPECT_TRUE(m->pool().IsLive(table));
      EXPECT_FALSE(m->pool().IsLive(picture)) << "the new picture is freed";
    }
    engine::FreePoolAndNull(&table);
    engine::FreePoolAndNull(&image);
    engine::RecordInstalledBgrt(nullptr, 0, nullptr);
  }
}

}  // namespace
