// The launcher (fwlaunch.efi) on the emulated platform: it finds
// fwsetup.fv on its own volume, checks it, and has the DXE services
// dispatch the driver from it; it steps aside when the boot UI is there.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/guid.h"
#include "platform/efi/launcher/launcher.h"
#include "platform/emu/board/board.h"
#include "platform/emu/device_path_text.h"
#include "platform/emu/storage/dxe_core.h"
#include "platform/emu/storage/host_volume.h"
#include "platform/emu/storage/image_loader.h"
#include "platform/standins/standins.h"
#include "support/test_machine.h"
#include "uefi/board/boot_prompt.h"
#include "uefi/fwsetup/boot_ui.h"

// The platform stand-ins are the EFI build's; here a count of the calls.
int gStandInCalls;
// Defined outside the unnamed namespace so that the launcher's call links to it. It reports
// success, which lets the launch go on.
EFI_STATUS InstallPlatformStandIns(EFI_HANDLE, EFI_SYSTEM_TABLE*) {
  ++gStandInCalls;
  return EFI_SUCCESS;
}

namespace {

// Empty means that the setup driver has not run; FolderDriver relies on this to tell the order of
// the two.
std::string gDriverFile;
EFI_HANDLE gDriverDevice;
// Stands for the setup engine. It notes where its image was loaded from and installs no boot UI,
// so a launch that dispatches it ends with EFI_NOT_STARTED.
EFI_STATUS EFIAPI RecordingDriver(EFI_HANDLE image, EFI_SYSTEM_TABLE* st) {
  EFI_LOADED_IMAGE_PROTOCOL* loaded = nullptr;
  st->BootServices->HandleProtocol(image, fw::GuidPtr(kEfiLoadedImageProtocolGuid), reinterpret_cast<void**>(&loaded));
  gDriverFile = emu::DevicePathToText(loaded->FilePath);
  gDriverDevice = loaded->DeviceHandle;
  return EFI_SUCCESS;
}

std::string gConsole;
EFI_STATUS EFIAPI CaptureText(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL*, CHAR16* text) {
  gConsole += emu::Utf16ToUtf8(text);
  return EFI_SUCCESS;
}

// A driver that installs the boot UI, whose boot flow records its call.
int gBootFlowCalls;
// The error is deliberate: the launcher prints the status it gets back, and the last test looks
// for "Not Found" in that line.
EFI_STATUS EFIAPI RecordBootFlow() {
  ++gBootFlowCalls;
  return EFI_NOT_FOUND;
}
// The handle database keeps the pointer to this interface, so it has static storage and outlives
// the driver's entry function.
BootUiProtocol gBootUi = [] {
  BootUiProtocol ui{};
  ui.RunBootFlow = RecordBootFlow;
  return ui;
}();
// Records its origin like the plain driver, then installs the protocol. The null handle asks for a
// new one to be made.
EFI_STATUS EFIAPI BootUiDriver(EFI_HANDLE image, EFI_SYSTEM_TABLE* st) {
  RecordingDriver(image, st);
  EFI_HANDLE h = nullptr;
  return st->BootServices->InstallProtocolInterface(&h, fw::GuidPtr(kBootUiProtocolGuid), EFI_NATIVE_INTERFACE,
                                                    &gBootUi);
}

// A driver of the launcher's drivers folder: what it saw when it started
// (the setup driver not yet dispatched), its file, and its answer.
std::vector<std::string> gFolderDrivers;
EFI_STATUS gFolderDriverAnswer = EFI_SUCCESS;
EFI_STATUS EFIAPI FolderDriver(EFI_HANDLE image, EFI_SYSTEM_TABLE* st) {
  EFI_LOADED_IMAGE_PROTOCOL* loaded = nullptr;
  st->BootServices->HandleProtocol(image, fw::GuidPtr(kEfiLoadedImageProtocolGuid), reinterpret_cast<VOID**>(&loaded));
  gFolderDrivers.push_back(emu::DevicePathToText(loaded->FilePath) + (gDriverFile.empty() ? " first" : " late"));
  return gFolderDriverAnswer;
}

// Each test gets a machine with one disk whose volume is a temporary folder. SetUp puts the
// launcher there as the boot file; the tests add fwsetup.fv, or leave it out, and call Launch.
class LauncherTest : public fwtest::MachineTest {
 protected:
  void SetUp() override {
    // These globals outlive a test, so they are reset before each one.
    gStandInCalls = 0;
    gDriverFile.clear();
    gDriverDevice = nullptr;
    gConsole.clear();
    gFolderDrivers.clear();
    gFolderDriverAnswer = EFI_SUCCESS;
    std::memset(&out, 0, sizeof out);
    out.OutputString = CaptureText;
    m->SetConsoleOut(nullptr, &out);
    // An image is known by its short name. A file holding the marker of that name, as BOOTX64.EFI
    // does below, loads as the image, and starting it calls the function registered here.
    m->images().Register({"fwlaunch", "fwsetup launcher", emu::ImageKind::Application, FwLaunchEntry});
    m->images().Register({"fwsetup", "fwsetup setup engine", emu::ImageKind::Driver, RecordingDriver});
    m->images().Register({"folderdriver", "a driver of the drivers folder", emu::ImageKind::Driver, FolderDriver});
    emu::storage::InstallImageLoader(*m);
    emu::storage::DxeCore::Of(*m);
    auto marker = emu::MakeImageMarker("fwlaunch");
    Put("EFI/BOOT/BOOTX64.EFI", std::string(marker.begin(), marker.end()));
    std::string fv = fwtest::ReadFile(emu::board::DefaultFirmwareVolume());
    // A fatal failure here skips the test body, which cuts pieces out of these bytes.
    ASSERT_FALSE(fv.empty());
    volumeBytes = fv;
    // The path names the disk and no file; the handle database keeps a pointer into this vector,
    // so it must not be changed after Install.
    path = emu::DevicePathBuilder().AcpiPnp(0x0A03, 0).Pci(0x1F, 2).Sata(0, 0xFFFF, 0).Build();
    m->handles().Install(&disk, kEfiDevicePathProtocolGuid, path.data());
    emu::storage::VolumeConfig c;
    c.folder = dir.path();
    m->Add<emu::storage::HostVolume>(*m, disk, c);
  }
  // Missing folders are made and an existing file is replaced. The stream closes at the end of the
  // statement, so the bytes are on disk before a following Launch.
  void Put(const std::string& name, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(dir.File(name)).parent_path());
    std::ofstream(dir.File(name), std::ios::binary) << bytes;
  }
  // Boots the launcher as the removable-media boot file of the volume.
  EFI_STATUS Launch() {
    EFI_HANDLE image = nullptr;
    // TRUE is the boot policy: with a path that names no file, the loader takes
    // \EFI\BOOT\BOOTX64.EFI. Every call loads a new image, so a test may launch repeatedly.
    EFI_STATUS s = m.bs()->LoadImage(TRUE, m->images().CoreHandle(),
                                     reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(path.data()), nullptr, 0, &image);
    // A load error is returned just like the launcher's own status, so tests that expect an error
    // also look at the console text.
    if (EFI_ERROR(s)) return s;
    return m.bs()->StartImage(image, nullptr, nullptr);
  }
  fwtest::TempDir dir;
  std::string volumeBytes;
  std::vector<uint8_t> path;
  EFI_HANDLE disk = nullptr;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL out;
};

TEST_F(LauncherTest, TheDriverRunsFromTheVolumeNextToTheLauncher) {
  Put("EFI/BOOT/fwsetup.fv", volumeBytes);
  EXPECT_EQ(Launch(), EFI_NOT_STARTED);  // the driver installs no boot UI yet
  EXPECT_EQ(gStandInCalls, 1);
  // An FvFile path shows that the driver was loaded out of the firmware volume, not from a file on
  // the disk.
  EXPECT_EQ(gDriverFile, "FvFile(A2E432B8-AB67-4F44-99E9-1ABA14A31156)");
  const auto& volumes = emu::storage::DxeCore::Of(*m).Volumes();
  ASSERT_EQ(volumes.size(), 1u);
  EXPECT_EQ(gDriverDevice, volumes[0]->Handle());
  EXPECT_NE(gConsole.find("fwlaunch: read \\EFI\\BOOT\\fwsetup.fv (" + std::to_string(volumeBytes.size()) + " bytes)"),
            std::string::npos)
      << gConsole;
  // One search string for both lines also proves that the volume was processed directly before the
  // dispatch.
  EXPECT_NE(gConsole.find("fwlaunch: ProcessFirmwareVolume: Success\r\nfwlaunch: Dispatch: Success\r\n"),
            std::string::npos);
  EXPECT_NE(gConsole.find("fwlaunch: running from the firmware volume: "
                          "FvFile(A2E432B8-AB67-4F44-99E9-1ABA14A31156)"),
            std::string::npos)
      << gConsole;
}

TEST_F(LauncherTest, TheDriversOfItsDriversFolderStartBeforeTheVolumeIsHandedOn) {
  Put("EFI/BOOT/fwsetup.fv", volumeBytes);
  auto marker = emu::MakeImageMarker("folderdriver");
  Put("EFI/BOOT/drivers/extra.EFI", std::string(marker.begin(), marker.end()));
  // This name contains ".efi" but does not end in it.
  Put("EFI/BOOT/drivers/extra.efi.txt", "not a driver");
  gFolderDriverAnswer = EFI_ABORTED;  // a driver that fails does not stop the launch
  EXPECT_EQ(Launch(), EFI_NOT_STARTED);
  ASSERT_EQ(gFolderDrivers.size(), 1u) << gConsole;
  // "first" is added when the setup driver had not run yet.
  EXPECT_NE(gFolderDrivers[0].find("\\EFI\\BOOT\\drivers\\extra.EFI first"), std::string::npos) << gFolderDrivers[0];
  EXPECT_NE(gConsole.find("fwlaunch: started the driver \\EFI\\BOOT\\drivers\\extra.EFI: failed"), std::string::npos)
      << gConsole;
  EXPECT_EQ(gDriverFile, "FvFile(A2E432B8-AB67-4F44-99E9-1ABA14A31156)");
}

TEST_F(LauncherTest, TheVolumeAtTheRootIsTheFallback) {
  Put("fwsetup.fv", volumeBytes);
  EXPECT_EQ(Launch(), EFI_NOT_STARTED);
  EXPECT_EQ(gDriverFile, "FvFile(A2E432B8-AB67-4F44-99E9-1ABA14A31156)");
  // "read" stands directly before the root path, so a volume read from \EFI\BOOT would not match.
  EXPECT_NE(gConsole.find("fwlaunch: read \\fwsetup.fv"), std::string::npos) << gConsole;
}

TEST_F(LauncherTest, AMissingOrDamagedVolumeIsReportedAndNotHandedOn) {
  // Nothing but the launcher is on the disk at this point.
  EXPECT_EQ(Launch(), EFI_NOT_FOUND);
  EXPECT_NE(gConsole.find("fwlaunch: cannot read fwsetup.fv: Not Found"), std::string::npos) << gConsole;
  // Each case spoils one thing in the real volume. The first 40 bytes end right before the
  // signature at offset 40; the cut file keeps its header, whose length no longer fits; the
  // changed first byte alters the header's sum but neither signature nor length. The empty file is
  // reported by a status text.
  struct Case {
    const char* what;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"too short", volumeBytes.substr(0, 40), "shorter than a volume header"},
      {"cut short", volumeBytes.substr(0, volumeBytes.size() - 4096), "its length differs"},
      {"no signature", std::string(volumeBytes).replace(40, 4, "XXXX"), "no _FVH signature"},
      {"bad checksum", std::string(volumeBytes).replace(0, 1, "\x01"), "bad header checksum"},
      {"empty", "", "Bad Buffer Size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this, a message from the case before could satisfy the search.
    gConsole.clear();
    Put("EFI/BOOT/fwsetup.fv", c.bytes);
    EXPECT_TRUE(EFI_ERROR(Launch()));
    EXPECT_NE(gConsole.find(c.message), std::string::npos) << gConsole;
    EXPECT_TRUE(gDriverFile.empty());
  }
  // Checked after all the cases: none of the damaged volumes reached the DXE services.
  EXPECT_TRUE(emu::storage::DxeCore::Of(*m).Volumes().empty());
  EXPECT_FALSE(m->log().Contains("firmware-volume"));
}

TEST_F(LauncherTest, ItStepsAsideWhenTheBootUiIsInstalled) {
  Put("EFI/BOOT/fwsetup.fv", volumeBytes);
  int iface = 0;
  EFI_HANDLE h = nullptr;
  ASSERT_EQ(m.bs()->InstallProtocolInterface(&h, fw::GuidPtr(kBootUiProtocolGuid), EFI_NATIVE_INTERFACE, &iface),
            EFI_SUCCESS);
  EXPECT_EQ(Launch(), EFI_SUCCESS);
  EXPECT_EQ(gStandInCalls, 0);
  EXPECT_TRUE(gDriverFile.empty());
  EXPECT_NE(gConsole.find("fwlaunch: the boot UI is installed already"), std::string::npos);
}

TEST_F(LauncherTest, OnceTheDriverInstalledTheBootUiItRunsTheBootFlow) {
  // Takes the place of the driver SetUp registered under the same name.
  m->images().Register({"fwsetup", "fwsetup setup engine", emu::ImageKind::Driver, BootUiDriver});
  Put("EFI/BOOT/fwsetup.fv", volumeBytes);
  // SetUp does not reset this count.
  gBootFlowCalls = 0;
  // A boot flow that returns still ends the launch with EFI_NOT_STARTED, so the count and the
  // console text show that it ran.
  EXPECT_EQ(Launch(), EFI_NOT_STARTED);
  EXPECT_EQ(gBootFlowCalls, 1);
  EXPECT_NE(gConsole.find("fwlaunch: the boot UI is installed\r\nfwlaunch: running the boot flow\r\n"
                          "fwlaunch: the boot flow returned: Not Found\r\n"),
            std::string::npos)
      << gConsole;
}

}  // namespace
