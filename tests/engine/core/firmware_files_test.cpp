// Raw sections of firmware files from the volumes the platform has.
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

using Bytes = std::vector<uint8_t>;
using enginetest::PathBuilder;
using enginetest::PoolWatch;

// Stands in for one firmware volume. Files are put into raw, and ReadSection answers from there or
// with the status given as missing.
class FakeVolume {
 public:
  FakeVolume(EFI_BOOT_SERVICES* bs, EFI_STATUS missing) : missing_(missing) {
    wrapper_.p.ReadSection = &ReadSection;
    wrapper_.self = this;
    EXPECT_EQ(bs->InstallProtocolInterface(&handle, fw::GuidPtr(kEfiFirmwareVolume2ProtocolGuid), EFI_NATIVE_INTERFACE,
                                           &wrapper_.p),
              EFI_SUCCESS);
  }
  std::map<std::vector<uint8_t>, Bytes> raw;  // by file GUID bytes
  EFI_HANDLE handle = nullptr;

 private:
  // p must be the first member, because ReadSection casts the protocol pointer back to the Wrapper
  // to find its volume.
  struct Wrapper {
    EFI_FIRMWARE_VOLUME2_PROTOCOL p;
    FakeVolume* self;
  };
  // Only raw section 0 of a stored file is served. The data is copied into a new pool buffer,
  // which the caller has to free.
  static EFI_STATUS EFIAPI ReadSection(const EFI_FIRMWARE_VOLUME2_PROTOCOL* p, const EFI_GUID* name,
                                       EFI_SECTION_TYPE type, UINTN instance, VOID** buffer, UINTN* size,
                                       UINT32* authentication) {
    FakeVolume& v = *reinterpret_cast<const Wrapper*>(p)->self;
    auto* g = reinterpret_cast<const uint8_t*>(name);
    auto it = v.raw.find(std::vector<uint8_t>(g, g + 16));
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

// Shows which answers continue the search and which end it: EFI_NOT_FOUND leads on to the next
// volume, EFI_BUFFER_TOO_SMALL is returned as it is.
TEST(FirmwareVolumeFiles, RawSectionsFromTheFirstVolumeThatHasThem) {
  fwtest::TestMachine m;
  const EFI_GUID other = {0x11111111, 0x2222, 0x3333, {4, 4, 4, 4, 4, 4, 4, 4}};
  auto key = [](const EFI_GUID& g) {
    auto* b = reinterpret_cast<const uint8_t*>(&g);
    return std::vector<uint8_t>(b, b + 16);
  };
  // All three install the same protocol, each on a handle of its own. Only full receives a file,
  // so small answers every read with EFI_BUFFER_TOO_SMALL.
  FakeVolume empty(m.bs(), EFI_NOT_FOUND), full(m.bs(), EFI_NOT_FOUND), small(m.bs(), EFI_BUFFER_TOO_SMALL);
  full.raw[key(kSmallPostLogoFile)] = {'B', 'M', 1, 2, 3};
  EFI_HANDLE notAVolume = m.bs();  // any pointer that names no handle

  // Builds a new pool buffer for each call because ReadFvRawSection frees the list it is given.
  // Reusing one list would free it twice.
  auto handles = [&](std::vector<EFI_HANDLE> list) {
    auto* buffer = static_cast<EFI_HANDLE*>(engine::EngineAllocatePool(list.size() * sizeof(EFI_HANDLE)));
    std::memcpy(buffer, list.data(), list.size() * sizeof(EFI_HANDLE));
    return buffer;
  };
  PoolWatch watch(*m);
  VOID* data = nullptr;
  UINTN size = 0;
  // Two entries that cannot deliver the file come first, so success shows that neither of them
  // stops the search.
  EXPECT_EQ(
      engine::ReadFvRawSection(&kSmallPostLogoFile, &data, &size, 3, handles({notAVolume, empty.handle, full.handle})),
      EFI_SUCCESS);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(Bytes(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size), (Bytes{'B', 'M', 1, 2, 3}));
  // The returned section is the caller's to free, and the leak count at the end includes it.
  engine::FreePoolAndNull(&data);

  EXPECT_EQ(engine::ReadFvRawSection(&other, &data, &size, 2, handles({empty.handle, full.handle})), EFI_NOT_FOUND);
  // The order of the list decides: with full in front, the same call would find the file.
  EXPECT_EQ(engine::ReadFvRawSection(&kSmallPostLogoFile, &data, &size, 2, handles({small.handle, full.handle})),
            EFI_BUFFER_TOO_SMALL)
      << "returned at once";
  EXPECT_EQ(engine::ReadFvRawSection(nullptr, &data, &size, 1, handles({full.handle})), EFI_INVALID_PARAMETER);
  // No volumes at all is the same as a file that none of them has.
  EXPECT_EQ(engine::ReadFvRawSection(&kSmallPostLogoFile, &data, &size, 0, nullptr), EFI_NOT_FOUND);
  EXPECT_EQ(watch.Leaked(), 0u) << "the handle buffer is freed in every case";
  for (auto& f : m->Faults()) ADD_FAILURE() << "machine fault: " << f;
}

}  // namespace
