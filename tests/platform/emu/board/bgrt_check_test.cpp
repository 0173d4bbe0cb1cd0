// The board's ACPI Table protocol checks a boot graphics resource table as
// an operating system would read it: its length and checksum, its fields,
// the BMP it points at, and that there is only one. A bad table is refused
// and recorded as a fault.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/guid.h"
#include "platform/emu/board/parts.h"
#include "support/test_machine.h"
#include "uefi/protocols/acpi.h"

namespace {

// The fixture puts the ACPI part on a fresh test machine and keeps its ACPI Table protocol. A test
// makes a picture with Bmp, wraps it in a sealed table with Table, and hands that to Install. Seal
// has to be the last step after any change to a field, or the table is refused for its checksum
// and not for the field under test.
class BgrtCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    emu::board::InstallAcpi(*m);
    ASSERT_EQ(m.bs()->LocateProtocol(fw::GuidPtr(kEfiAcpiTableProtocolGuid), nullptr, reinterpret_cast<void**>(&acpi)),
              EFI_SUCCESS);
  }
  // A 2 x 2 BMP in pool memory.
  uint8_t* Bmp(uint32_t fileSize = 70) {
    uint8_t* b = nullptr;
    // The picture must come from pool memory, since the protocol refuses an image address outside
    // a pool block. 54 header bytes plus two rows of 8 (2 pixels x 3 bytes, padded to a multiple
    // of 4) make 70. fileSize changes only what the header claims, never the size of the block.
    EXPECT_EQ(m.bs()->AllocatePool(EfiBootServicesData, 70, reinterpret_cast<void**>(&b)), EFI_SUCCESS);
    std::memset(b, 0, 70);
    const uint32_t offset = 54, info = 40, side = 2;
    b[0] = 'B';
    b[1] = 'M';
    std::memcpy(b + 2, &fileSize, 4);
    std::memcpy(b + 10, &offset, 4);
    std::memcpy(b + 14, &info, 4);
    std::memcpy(b + 18, &side, 4);
    std::memcpy(b + 22, &side, 4);
    b[26] = 1;
    b[28] = 24;
    return b;
  }
  EFI_ACPI_BOOT_GRAPHICS_RESOURCE_TABLE Table(const void* image) {
    EFI_ACPI_BOOT_GRAPHICS_RESOURCE_TABLE t{};
    t.Header.Signature = EFI_ACPI_BGRT_SIGNATURE;
    t.Header.Length = sizeof t;
    t.Header.Revision = 1;
    t.Version = 1;
    t.Status = 1;
    t.ImageAddress = uint64_t(uintptr_t(image));
    Seal(t);
    return t;
  }
  // The checksum is cleared first so that an old value does not enter the sum. If the other bytes
  // add up to 0x3A modulo 256, the checksum becomes 0xC6 and the whole table sums to 0.
  static void Seal(EFI_ACPI_BOOT_GRAPHICS_RESOURCE_TABLE& t) {
    t.Header.Checksum = 0;
    uint8_t sum = 0;
    for (size_t i = 0; i < sizeof t; ++i) sum = uint8_t(sum + reinterpret_cast<const uint8_t*>(&t)[i]);
    t.Header.Checksum = uint8_t(0 - sum);
  }
  EFI_STATUS Install(EFI_ACPI_BOOT_GRAPHICS_RESOURCE_TABLE& t, UINTN* key, UINTN size = 56) {
    return acpi->InstallAcpiTable(acpi, &t, size, key);
  }

  fwtest::TestMachine m;
  EFI_ACPI_TABLE_PROTOCOL* acpi = nullptr;
};

TEST_F(BgrtCheck, ASoundTableIsInstalledOnceAtATime) {
  uint8_t* bmp = Bmp();
  auto t = Table(bmp);
  UINTN key = 0, second = 0;
  ASSERT_EQ(Install(t, &key), EFI_SUCCESS);
  EXPECT_TRUE(m->Faults().empty());
  // The refused install gets a key of its own, so the first table's key is still good for the
  // uninstall below.
  EXPECT_EQ(Install(t, &second), EFI_INVALID_PARAMETER) << "a second BGRT";
  ASSERT_EQ(m->Faults().size(), 1u);
  EXPECT_NE(m->Faults()[0].find("a second BGRT"), std::string::npos);
  EXPECT_EQ(acpi->UninstallAcpiTable(acpi, key), EFI_SUCCESS);
  EXPECT_EQ(Install(t, &key), EFI_SUCCESS) << "after the first went";
}

TEST_F(BgrtCheck, BadTablesAreRefusedAsFaults) {
  uint8_t* bmp = Bmp();
  uint8_t* tooShort = Bmp(40);
  uint8_t* tooLarge = Bmp(4000);
  uint8_t notPool[70] = {'B', 'M'};
  struct Case {
    const char* name;
    std::function<void(EFI_ACPI_BOOT_GRAPHICS_RESOURCE_TABLE&)> spoil;
    // Cases that change a field are sealed again, so the checksum cannot be the reason for the
    // refusal. The checksum case is left unsealed: flipping one bit moves the sum away from 0.
    bool reseal;
    const char* fault;
  } cases[] = {
      {"checksum", [](auto& t) { t.Header.Checksum ^= 1; }, false, "sum to 0"},
      {"version", [](auto& t) { t.Version = 2; }, true, "version"},
      {"image type", [](auto& t) { t.ImageType = 1; }, true, "image type"},
      {"status", [](auto& t) { t.Status = 0x80; }, true, "status"},
      {"no image", [](auto& t) { t.ImageAddress = 0; }, true, "pool block"},
      {"not pool memory", [&](auto& t) { t.ImageAddress = uint64_t(uintptr_t(notPool)); }, true, "pool block"},
      {"not a BMP",
       [&](auto& t) {
         // This spoils the shared picture for good. The cases after it point at other pictures, so
         // the order of the list matters.
         bmp[0] = 'X';
         t.ImageAddress = uint64_t(uintptr_t(bmp));
       },
       true, "not a BMP"},
      {"rows past the file", [&](auto& t) { t.ImageAddress = uint64_t(uintptr_t(tooShort)); }, true, "rows"},
      {"file past the buffer", [&](auto& t) { t.ImageAddress = uint64_t(uintptr_t(tooLarge)); }, true, "larger"},
  };
  size_t faults = 0;
  for (const Case& c : cases) {
    auto t = Table(bmp);
    c.spoil(t);
    if (c.reseal) Seal(t);
    UINTN key = 0;
    EXPECT_EQ(Install(t, &key), EFI_INVALID_PARAMETER) << c.name;
    // Faults pile up on the machine, so the count must grow by exactly one per case. The check is
    // fatal because back() below needs a fault to be there.
    ASSERT_EQ(m->Faults().size(), ++faults) << c.name;
    EXPECT_NE(m->Faults().back().find(c.fault), std::string::npos) << c.name << ": " << m->Faults().back();
  }
  // A table shorter than 56 bytes (its length field saying so).
  auto t = Table(Bmp());
  t.Header.Length = 52;
  // Seal sums all 56 bytes although the length says 52. The last four are a zero offset field, so
  // the first 52 sum to 0 as well and only the length is wrong.
  Seal(t);
  UINTN key = 0;
  EXPECT_EQ(Install(t, &key, 52), EFI_INVALID_PARAMETER);
  EXPECT_NE(m->Faults().back().find("length 52"), std::string::npos);
}

}  // namespace
