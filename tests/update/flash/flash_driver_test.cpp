// The flash driver swap: the new image's driver runs before the old one
// goes, its interface comes from its own image handle, and the old driver
// is back whenever the new one fails. The board's emulated flash part and
// driver (platform/emu/board/flash_part.h) stand in for a board's.
#include "update/flash/flash_driver.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/guid.h"
#include "platform/emu/board/flash_part.h"
#include "platform/emu/host_file.h"
#include "update_fixture.h"

namespace {

using flashtest::Bytes;

// Runs the flash driver swap on an emulated machine where a release 2006 driver is already active.
// SetUp starts that driver and remembers its interface; a test then hands a signed file to
// Prepare, which fills the fixture's swap and image, and goes on to verify, flash or restore
// through swap. Installed and Instances look at the protocol database from outside, so a test sees
// which driver other code would get and that a single one is installed. The progress counter is
// global because the callback takes no argument that could carry it.
int gProgressCalls;
VOID EFIAPI CountProgress() { ++gProgressCalls; }

class FlashDriverTest : public fwtest::MachineTest {
 protected:
  void SetUp() override {
    // The emulated driver is registered before the marker image is loaded and started, since
    // StartImage is what has to bring up the old flash interface.
    emu::board::RegisterFlashDriver(*m);
    part = m->Add<emu::board::FlashPart>(dir.File("flash.bin"));
    // The running firmware's driver, as the board's dispatcher starts it.
    Bytes marker = flashtest::FlashDriverMarker(2006);
    ASSERT_EQ(m.bs()->LoadImage(FALSE, m->images().CoreHandle(), nullptr, marker.data(), marker.size(), &oldImage),
              EFI_SUCCESS);
    ASSERT_EQ(m.bs()->StartImage(oldImage, nullptr, nullptr), EFI_SUCCESS);
    oldFlash = Installed();
    ASSERT_EQ(Instances(), 1u);
  }

  // Gives the first instance found, or null when there is none, because p starts as null and the
  // status is dropped. It cannot show a second instance, which is why tests pair it with
  // Instances.
  FlashProtocol* Installed() {
    VOID* p = nullptr;
    m.bs()->LocateProtocol(fw::GuidPtr(kFlashProtocolGuid), nullptr, &p);
    return static_cast<FlashProtocol*>(p);
  }
  // Counts the handles that carry the flash protocol. LocateHandleBuffer reports an error when no
  // handle has it, which becomes 0 here; on success the buffer belongs to the caller and is freed.
  size_t Instances() {
    UINTN count = 0;
    EFI_HANDLE* handles = nullptr;
    if (EFI_ERROR(m.bs()->LocateHandleBuffer(ByProtocol, fw::GuidPtr(kFlashProtocolGuid), nullptr, &count, &handles)))
      return 0;
    m.bs()->FreePool(handles);
    return count;
  }
  static std::string Release(FlashProtocol* f) {
    return f ? std::string(f->Data->VersionMajor) + f->Data->VersionMinor : "none";
  }
  // Each call writes into the same swap and image members, so a test that prepares several files
  // sees only the latest result. Without a verdict pointer the verdict goes to a local and is
  // dropped.
  EFI_STATUS Prepare(const Bytes& file, update::UpdateFileVerdict* verdict = nullptr) {
    update::UpdateFileVerdict v;
    return update::PrepareFlashDriver(file.data(), file.size(), &swap, &image, verdict ? verdict : &v);
  }

  fwtest::TempDir dir;
  emu::board::FlashPart* part = nullptr;
  EFI_HANDLE oldImage = nullptr;
  FlashProtocol* oldFlash = nullptr;
  update::FlashDriverSwap swap{};
  update::UpdateImage image{};
};

TEST_F(FlashDriverTest, TheNewDriverReplacesTheOldOneAndWritesTheImage) {
  Bytes volume = flashtest::DriverVolume(flashtest::FlashDriverMarker(2007));
  Bytes file = flashtest::Sign(volume);
  ASSERT_EQ(Prepare(file), EFI_SUCCESS);
  // The new driver's interface, taken from its image handle, is the only one.
  ASSERT_NE(swap.flash, nullptr);
  EXPECT_NE(swap.flash, oldFlash);
  EXPECT_EQ(Instances(), 1u);
  EXPECT_EQ(Installed(), swap.flash);
  EXPECT_EQ(Release(swap.flash), "2007");
  VOID* onHandle = nullptr;
  // Asking the image handle itself proves where the interface is installed; Installed would also
  // be satisfied by one on some other handle.
  EXPECT_EQ(m.bs()->HandleProtocol(swap.newImage, fw::GuidPtr(kFlashProtocolGuid), &onHandle), EFI_SUCCESS);
  EXPECT_EQ(onHandle, swap.flash);

  EXPECT_EQ(update::VerifyWithDriver(swap.flash, file.data()), EFI_SUCCESS);
  EXPECT_EQ(*swap.flash->Data->Options, kFlashOptionWord);
  // The counter outlives a test, so it is cleared just before the call it measures.
  gProgressCalls = 0;
  ASSERT_EQ(update::FlashWithDriver(swap.flash, file.data(), CountProgress), EFI_SUCCESS);
  EXPECT_GT(gProgressCalls, 0);
  EXPECT_EQ(*swap.flash->Data->Remaining, 0u);
  // The board's flash now holds the new volume.
  EXPECT_EQ(flashtest::ToBytes(fwtest::ReadFile(dir.File("flash.bin"))), volume);
}

TEST_F(FlashDriverTest, ARefusedFileLoadsNothingAndKeepsTheOldDriver) {
  Bytes volume = flashtest::DriverVolume(flashtest::FlashDriverMarker(2007));
  flashtest::SignOptions other;
  other.key = FWSETUP_OTHER_KEY;
  flashtest::SignOptions none;
  none.unsigned_ = true;
  Bytes damaged = flashtest::Sign(volume);
  // Flips a single bit 100 bytes before the end, in the image that follows the signature.
  damaged[damaged.size() - 100] ^= 0x20;
  // The status shows how far a file got: the first three stop at authentication, while the last is
  // properly signed and fails only because its volume holds no flash driver.
  const struct {
    const char* what;
    Bytes file;
    EFI_STATUS status;
  } cases[] = {
      {"unsigned", flashtest::Sign(volume, none), EFI_SECURITY_VIOLATION},
      {"another key", flashtest::Sign(volume, other), EFI_SECURITY_VIOLATION},
      {"one byte changed", damaged, EFI_SECURITY_VIOLATION},
      {"no flash driver",
       flashtest::Sign(fvtest::Pack("volume\n  name 3C1A7D1E-8F58-4E8B-A1E2-1D2C0B9E7F10\n"
                                    "file FREEFORM 6E9B2A30-0C4D-4A6F-9B1D-77A2C3E4F501\n  section RAW hex:00\n")),
       EFI_NOT_FOUND},
  };
  for (auto& c : cases) {
    // The log already covers SetUp, which started the old driver, so only lines added by this case
    // are searched.
    size_t before = m->log().Lines().size();
    EXPECT_EQ(Prepare(c.file), c.status) << c.what;
    EXPECT_EQ(Instances(), 1u) << c.what;
    EXPECT_EQ(Installed(), oldFlash) << c.what;
    // No image was started.
    for (size_t i = before; i < m->log().Lines().size(); ++i)
      EXPECT_EQ(m->log().Lines()[i].find("image-start"), std::string::npos) << c.what;
  }
}

TEST_F(FlashDriverTest, ANewDriverThatFailsLeavesTheOldOneInstalled) {
  // Each round must end with the 2006 driver back in place, because the next round starts from
  // that state on the same machine.
  for (const char* fail : {"start", "verify", "flash"}) {
    Bytes file = flashtest::Sign(
        flashtest::DriverVolume(flashtest::FlashDriverMarker(2007, std::string("fail=") + fail + "\n")));
    EFI_STATUS status = Prepare(file);
    // A driver that fails to start makes Prepare itself fail, and the old driver must be back
    // without a call to RestoreFlashDriver.
    if (std::string(fail) == "start") {
      EXPECT_EQ(status, EFI_DEVICE_ERROR);
    } else {
      ASSERT_EQ(status, EFI_SUCCESS) << fail;
      EXPECT_EQ(Installed(), swap.flash) << fail;
      EFI_STATUS result = update::VerifyWithDriver(swap.flash, file.data());
      // Flashing is tried only when verification passed, so "fail=verify" stops at the first call
      // and "fail=flash" at the second; both must end in EFI_UNSUPPORTED.
      if (!EFI_ERROR(result)) result = update::FlashWithDriver(swap.flash, file.data(), nullptr);
      EXPECT_EQ(result, EFI_UNSUPPORTED) << fail;
      // The error text belongs to the new driver's data, so it is read before the swap is undone.
      EXPECT_NE(std::string(swap.flash->Data->ErrorText), "") << fail;
      update::RestoreFlashDriver(&swap);
    }
    EXPECT_EQ(Instances(), 1u) << fail;
    EXPECT_EQ(Installed(), oldFlash) << fail;
    EXPECT_EQ(Release(Installed()), "2006") << fail;
  }
  // Nothing reached the board's flash.
  EXPECT_EQ(emu::KindOf(dir.File("flash.bin")), emu::PathKind::Missing);
}

}  // namespace
