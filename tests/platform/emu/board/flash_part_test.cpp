// The board's flash part: a firmware update written through the flash
// driver goes to the flash file, and the next boot runs the drivers of the
// new volume from it; the board's firmware information is the version
// record of the volume it booted.
#include "platform/emu/board/flash_part.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include <fstream>
#include <string>

#include "base/guid.h"
#include "platform/emu/board/board.h"
#include "platform/emu/host_file.h"
#include "support/fv_support.h"
#include "support/test_machine.h"
#include "uefi/board/flash.h"
#include "uefi/board/post_services.h"
#include "update/flash/flash_driver.h"

namespace {

std::string Emu() {
  const char* p = std::getenv("FWSETUP_EMU");
  return p ? p : "./fwsetup-emu";
}

std::string Boot(const std::string& flash, const std::string& events) {
  fwtest::RunProcess(Emu() + " --headless --max-boots 1 --timeout 30 --flash " + flash + " --events " + events +
                     " 2>&1");
  return fwtest::ReadFile(events);
}

TEST(FlashPartTest, TheNextBootRunsFromTheVolumeTheUpdateWrote) {
  fwtest::TempDir dir;
  std::string flash = dir.File("flash.bin");
  // The first boot starts as the built volume, with this release's driver.
  std::string first = Boot(flash, dir.File("events1"));
  EXPECT_NE(first.find("flash-driver release 2006 started"), std::string::npos) << first;
  EXPECT_EQ(emu::KindOf(flash), emu::PathKind::Missing);

  // The demo's signed update, flashed by its own driver.
  std::string file = fwtest::ReadFile(FWSETUP_DEMO_UPDATE);
  ASSERT_FALSE(file.empty());
  {
    fwtest::TestMachine m;
    emu::board::RegisterFlashDriver(*m);
    m->Add<emu::board::FlashPart>(flash);
    update::FlashDriverSwap swap;
    update::UpdateImage image;
    update::UpdateFileVerdict verdict;
    auto* bytes = reinterpret_cast<const UINT8*>(file.data());
    ASSERT_EQ(update::PrepareFlashDriver(bytes, file.size(), &swap, &image, &verdict), EFI_SUCCESS);
    EXPECT_EQ(std::string(swap.flash->Data->VersionMinor), "07");
    ASSERT_EQ(update::VerifyWithDriver(swap.flash, bytes), EFI_SUCCESS);
    ASSERT_EQ(update::FlashWithDriver(swap.flash, bytes, nullptr), EFI_SUCCESS);
    EXPECT_TRUE(m->log().Contains("flash-write "));
  }
  std::string written = fwtest::ReadFile(flash);
  uint16_t offset;
  std::memcpy(&offset, file.data() + 28, 2);
  EXPECT_EQ(written, file.substr(offset));

  // The next boot dispatches the new volume's drivers: its flash driver
  // and the setup engine.
  std::string second = Boot(flash, dir.File("events2"));
  EXPECT_NE(second.find("flash-driver release 2007 started"), std::string::npos) << second;
  EXPECT_NE(second.find("image-start \"fwsetup setup engine\""), std::string::npos) << second;
}

// The record comes from the volume in flash at boot: the built volume's
// before any update, the update's after it, none from a volume without it.
TEST(FlashPartTest, TheFirmwareVersionRecordIsTheBootedVolumes) {
  std::string update = fwtest::ReadFile(FWSETUP_DEMO_UPDATE);
  ASSERT_GT(update.size(), 32u);
  size_t offset = uint8_t(update[28]) | (uint8_t(update[29]) << 8);
  std::vector<uint8_t> bare = fvtest::Pack(
      "volume\n  name 83E7AD17-3188-4CBD-92BD-DD9A8729E9FF\nfile DRIVER "
      "A2E432B8-AB67-4F44-99E9-1ABA14A31156\n  section PE32 " +
      fvtest::MarkerHex("fwsetup") + "\n");
  ASSERT_FALSE(bare.empty());
  const struct {
    const char* name;
    std::string flash;  // the flash file's contents; empty: no file yet
    const char* record;
  } cases[] = {
      {"the built volume", "", "1.05.0300.2019"},
      {"the update's volume", update.substr(offset), "1.05.0301.2020"},
      {"a volume without the record", std::string(bare.begin(), bare.end()), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fwtest::TempDir dir;
    emu::board::BoardOptions o;
    o.disks = dir.path();
    o.flashFile = dir.File("flash.bin");
    if (!c.flash.empty()) std::ofstream(o.flashFile, std::ios::binary) << c.flash;
    fwtest::TestMachine m([&](emu::MachineConfig& config) { emu::board::Configure(config, o); });
    for (auto& setup : m->config().boardSetup) setup(*m);
    VOID* found = nullptr;
    ASSERT_EQ(m.bs()->LocateProtocol(fw::GuidPtr(kFirmwareInfoProtocolGuid), nullptr, &found), EFI_SUCCESS);
    auto* info = static_cast<FirmwareInfoProtocol*>(found);
    VOID* data = nullptr;
    UINTN size = 0;
    EFI_STATUS status = info->GetRecord(kFirmwareVersionRecord, &data, &size);
    if (!c.record) {
      EXPECT_EQ(status, EFI_NOT_FOUND);
      continue;
    }
    ASSERT_EQ(status, EFI_SUCCESS);
    EXPECT_EQ(std::string(static_cast<const char*>(data), size), c.record);
    EXPECT_EQ(info->GetRecord(kFirmwareVersionRecord + 1, &data, &size), EFI_NOT_FOUND) << "no other record";
    for (const auto& f : m->Faults()) ADD_FAILURE() << f;
  }
}

}  // namespace
