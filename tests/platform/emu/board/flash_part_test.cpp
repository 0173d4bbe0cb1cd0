// The board's flash part: a firmware update written through the flash
// driver goes to the flash file, and the next boot runs the drivers of the
// new volume from it.
#include "platform/emu/board/flash_part.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "base/guid.h"
#include "platform/emu/host_file.h"
#include "support/test_machine.h"
#include "uefi/board/flash.h"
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

}  // namespace
