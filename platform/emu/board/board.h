// The demo board: what the emulated K310P-OSPREY has and does at each
// boot. The emulator's main program and the end-to-end tests build their
// machines through this.
//
// At each boot the board puts its firmware volume (fwsetup.fv) in flash
// and names it in the HOB list, publishes the HOB list, SMBIOS and ACPI
// tables and the DXE services, attaches its disks (file system volumes
// over host folders), and then its DXE dispatcher starts the drivers of
// the firmware volume, our driver among them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/emu/board/hdd_security.h"
#include "platform/emu/machine.h"

namespace emu::board {

// The board's identity, as SMBIOS and the setup screens show it.
inline constexpr char kManufacturer[] = "TARN";
inline constexpr char kModel[] = "K310P-OSPREY";
inline constexpr char kBoardVersion[] = "Rev 1.xx";
inline constexpr char kFirmwareVendor[] = "TARN";
inline constexpr char kFirmwareVersion[] = "2006";  // "20" and "06"
inline constexpr char kFirmwareDate[] = "11/13/2019";

// Settings of one run of the board.
struct BoardOptions {
  std::string firmwareVolume;  // fwsetup.fv; empty: the one built with the emulator
  // The board's flash part, a host file (flash_part.h): read at each boot
  // when it exists (else the flash starts as firmwareVolume), written by
  // the flash driver. Empty: a file of the run's own.
  std::string flashFile;
  std::string disks;      // folder of the disks' folders; empty: a fresh one for the run
  std::string usb;        // a host folder to attach as the USB stick instead of the board's
  uint32_t bootMode = 0;  // the HOB list's boot mode (BOOT_WITH_FULL_CONFIGURATION)
  // A compatibility support module: the legacy BIOS protocol with its BBS
  // table (platform_services.h), and legacy boot options in a new NVRAM.
  bool legacyBios = false;
  // The image provider (platform/standins/image_provider.h), serving the
  // GUI's image set from the firmware volume.
  bool imageProvider = true;
  // HII package lists (files in the layout ExportPackageLists writes) that
  // a driver each publishes with its forms' variables (--hii).
  std::vector<std::string> hiiFiles;
  // The disk health driver (a controller in each health state) and the
  // hot-plug card's driver whose form set comes and goes on a timer
  // (--driver-health, --changing-forms).
  bool driverHealth = false;
  bool changingForms = false;
  // The board's firmware services of the setup's board pages
  // (board_services.h) that this run leaves out, by name (--without), and
  // the images its security policy refuses, by marker name (--deny-image).
  std::vector<std::string> withoutServices;
  std::vector<std::string> deniedImages;
  // The drives behind the HDD-security driver (its ready protocol comes
  // with them); none: no HDD-security driver on the board.
  std::vector<HddDriveSpec> hddDrives = BoardHddDrives();
  // The NIC: interface `netif` of network namespace `netns` (empty: no
  // network), and the CA certificates its HTTPS service trusts.
  std::string netns, netif, netCa;
  // The board's PPPoE encapsulation, which carries IP over the network
  // client's PPPoE session (`--without pppoe-encapsulation`: none).
  bool pppoeCarrier = true;
};

// Adds the board's devices, its firmware volume and dispatcher, its boot
// manager and its NVRAM defaults to a machine configuration. The drivers
// started before the firmware volume's: the board's configuration driver,
// the add-in card's (the HII sample driver), and one for each --hii file.
void Configure(MachineConfig& config, const BoardOptions& options);
void Configure(MachineConfig& config);

// The firmware volume built with the emulator.
std::string DefaultFirmwareVolume();

// The boot-mode names --boot-mode takes; false for an unknown name.
bool ParseBootMode(const std::string& text, uint32_t* mode);

}  // namespace emu::board
