// fwsetup-emu as a user runs it: the driver dispatched from fwsetup.fv,
// the board's disks and boot options, and the storage options.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/emu/board/board.h"
#include "platform/emu/images.h"
#include "support/test_machine.h"

namespace {

// The environment variable wins. Without it the path is relative, so the test has to run from the
// directory that holds the emulator.
std::string Emu() {
  const char* p = std::getenv("FWSETUP_EMU");
  return p ? p : "./fwsetup-emu";
}

// output mixes stdout and stderr, since the command ends in 2>&1. events is the text of the event
// log, read once the process has ended.
struct EmuRun {
  int exitCode;
  std::string output, events;
};

// The log has the same name for each run in one dir, so its text is copied into the result before
// a later run reuses the path. options goes into the command line unquoted, so a path with a space
// in it would be split.
EmuRun RunEmu(const fwtest::TempDir& dir, const std::string& options) {
  auto r =
      fwtest::RunProcess(Emu() + " --headless --timeout 30 --events " + dir.File("events") + " " + options + " 2>&1");
  return {r.exitCode, r.output, fwtest::ReadFile(dir.File("events"))};
}

TEST(StorageRun, TheDriverIsDispatchedFromTheFirmwareVolumeAndWindowsBoots) {
  fwtest::TempDir dir;
  EmuRun r = RunEmu(dir, "");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("fwsetup 0.1.0: setup engine driver started"), std::string::npos) << r.output;
  EXPECT_NE(r.events.find("debug \"fwsetup: setup data: 36 variables\""), std::string::npos) << r.events;
  const std::string fv = "Fv(83E7AD17-3188-4CBD-92BD-DD9A8729E9FF)";
  const size_t volume = r.events.find("firmware-volume " + fv + " ");
  // The closing newline is part of the match: the device path must end at the FvFile node.
  const size_t driver =
      r.events.find("image-start \"fwsetup setup engine\" " + fv + "/FvFile(A2E432B8-AB67-4F44-99E9-1ABA14A31156)\n");
  const size_t windows = r.events.find("image-start \"Windows Boot Manager\" ");
  EXPECT_NE(volume, std::string::npos) << r.events;
  EXPECT_NE(driver, std::string::npos) << r.events;
  EXPECT_NE(windows, std::string::npos) << r.events;
  // Offsets in the log stand for order in time. npos is the largest size_t, so a missing driver
  // line would pass this comparison; the checks against npos above rule that out.
  EXPECT_LT(volume, driver);
  EXPECT_LT(driver, windows);
  EXPECT_NE(r.events.find("run-end os-booted"), std::string::npos);
}

TEST(StorageRun, ABrokenFirmwareVolumeIsAFaultAndAMissingOneRefused) {
  fwtest::TempDir dir;
  std::string bytes = fwtest::ReadFile(emu::board::DefaultFirmwareVolume());
  bytes[0] = 1;  // the header no longer adds up
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // emulator opens it.
  std::ofstream(dir.File("broken.fv"), std::ios::binary) << bytes;
  EmuRun broken = RunEmu(dir, "--fv " + dir.File("broken.fv"));
  EXPECT_EQ(broken.exitCode, 7) << broken.output;
  EXPECT_NE(broken.events.find("firmware-volume-refused \"bad header checksum\""), std::string::npos) << broken.events;
  EXPECT_EQ(broken.events.find("image-start \"fwsetup setup engine\""), std::string::npos);
  // A volume that is not there is refused before the run.
  EmuRun missing = RunEmu(dir, "--fv " + dir.File("none.fv"));
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_NE(
      missing.output.find("fwsetup-emu: --fv: cannot read " + dir.File("none.fv") + ": No such file or directory"),
      std::string::npos)
      << missing.output;
}

TEST(StorageRun, DiskFoldersPersistAndTheUsbStickCanBeAHostFolder) {
  fwtest::TempDir dir;
  const std::string disks = dir.File("disks");
  EmuRun first = RunEmu(dir, "--disks " + disks + " --nvram " + dir.File("nv"));
  EXPECT_EQ(first.exitCode, 0) << first.output;
  // An assertion that stops the test, because the second run proves nothing unless this loader
  // existed and was then removed.
  ASSERT_TRUE(std::filesystem::exists(disks + "/sata0-esp/EFI/Microsoft/Boot/bootmgfw.efi"));
  // Without Windows' loader the next boot option starts.
  std::filesystem::remove(disks + "/sata0-esp/EFI/Microsoft/Boot/bootmgfw.efi");
  EmuRun second = RunEmu(dir, "--disks " + disks + " --nvram " + dir.File("nv"));
  // (The setup engine's boot flow reports the option that failed.)
  EXPECT_NE(second.events.find("status-code error 0x3051002"), std::string::npos) << second.events;
  EXPECT_NE(second.events.find("image-start \"ubuntu\""), std::string::npos) << second.events;
  // A folder of the user's as the USB stick, booted through BootNext.
  fwtest::TempDir usb;
  std::filesystem::create_directories(usb.File("EFI/BOOT"));
  auto marker = emu::MakeImageMarker("usb-installer");
  std::ofstream(usb.File("EFI/BOOT/BOOTX64.EFI"), std::ios::binary)
      .write(reinterpret_cast<const char*>(marker.data()), std::streamsize(marker.size()));
  // Appending keeps the variables the earlier runs saved. Attributes 7 are non-volatile,
  // boot-service and runtime access; the data bytes 02 00 are little-endian, so BootNext is 0x0002
  // and names Boot0002.
  std::ofstream(dir.File("nv"), std::ios::app) << "var 8BE4DF61-93CA-11D2-AA0D-00E098032B8C 7 BootNext 0200\n";
  EmuRun third = RunEmu(dir, "--disks " + disks + " --nvram " + dir.File("nv") + " --usb " + usb.path());
  EXPECT_EQ(third.exitCode, 0) << third.output;
  // The HD node gives the partition's start and size in blocks: 0x800 is block 2048, which is 1
  // MiB at 512 bytes a block.
  EXPECT_NE(third.events.find("image-start \"USB installer\" "
                              "PciRoot(0x0)/Pci(0x1,0x3)/Pci(0x0,0x0)/USB(0x5,0x0)/"
                              "HD(1,MBR,0x4F9A61C2,0x800,0x1CA3800)/\\EFI\\BOOT\\BOOTX64.EFI"),
            std::string::npos)
      << third.events;
  EXPECT_EQ(fwtest::ReadFile(dir.File("nv")).find("BootNext"),
            std::string::npos);  // used once
}

TEST(StorageRun, StorageOptionsAreCheckedAndDescribed) {
  auto help = fwtest::RunProcess(Emu() + " --help");
  for (const char* option : {"--fv", "--disks", "--usb", "--boot-mode"})
    EXPECT_NE(help.output.find(option), std::string::npos) << option;
  // Only the exit code counts here, so these two runs skip RunEmu and its event log; 2 is also the
  // code for an unreadable --fv file.
  EXPECT_EQ(fwtest::RunProcess(Emu() + " --usb /no/such/folder 2>/dev/null").exitCode, 2);
  EXPECT_EQ(fwtest::RunProcess(Emu() + " --boot-mode sideways 2>/dev/null").exitCode, 2);
  fwtest::TempDir dir;
  EmuRun update = RunEmu(dir, "--boot-mode flash-update");
  EXPECT_EQ(update.exitCode, 0) << update.output;
}

}  // namespace
