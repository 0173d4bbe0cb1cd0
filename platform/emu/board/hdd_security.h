// The board's HDD-security driver: the security interface of each drive
// that supports the ATA security feature set (uefi/board/hdd_security.h),
// and its ready protocol once all of them are installed.
//
// A drive behaves as an ATA drive's security feature set does: a drive
// with a user password powers on locked; five wrong passwords (user or
// master, in any mix, counted per power cycle) expire its attempt counter,
// after which it refuses every password until the next boot; a locked
// drive refuses SetPassword, RemovePassword and FreezeLock; a frozen
// drive refuses them too, and Unlock. Passwords are compared as the 33
// bytes the engine sends.
//
// Drives sit on the board's own disks (the SATA SSD, the M.2 NVMe drive)
// or, for the states a test wants to see, on further SATA ports of the
// chipset's controller as locked drives the firmware cannot read yet (a
// device path and Disk Info, no Block I/O). Each drive's bus-driver record
// carries its name table at the offsets the interface header fixes. The
// event log gets one line per command ("hdd <label> unlock user: ok"),
// never a password.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/emu/machine.h"
#include "uefi/board/hdd_security.h"

namespace emu::board {

enum class HddState { NoPassword, Locked, Unlocked, Frozen, CountExpired };

struct HddDriveSpec {
  std::string model;  // the name in the bus driver's table (padded with blanks there, as ATA models are)
  HddBusType bus = kHddBusAhci;
  // The board's disk this drive is ("SATA6G_1", "M.2"), or empty for a
  // drive of its own on SATA port `port`.
  std::string boardDisk;
  uint32_t port = 0;
  HddState state = HddState::NoPassword;
  std::string userPassword;    // as the drive holds it (upper case); empty: none
  std::string masterPassword;  // empty: the master password cannot unlock
  int attemptsLeft = 5;        // of this power cycle
};

// The demo board's: its SSD and its NVMe drive, neither with a password.
std::vector<HddDriveSpec> BoardHddDrives();
// The board's drives and one more drive in each state: locked (user
// "USERPASS", master "MASTERPASS"), unlocked by an earlier agent, frozen,
// locked with two attempts left, and with the attempt counter expired.
std::vector<HddDriveSpec> HddDrivesInEveryState();

class HddSecurityService : public Component {
 public:
  // Installs the drives, then the ready protocol (unless `ready` is false:
  // InstallReady later, as a driver that finds its drives late does).
  HddSecurityService(Machine& machine, const std::vector<HddDriveSpec>& drives, bool ready = true);
  ~HddSecurityService() override;
  static HddSecurityService* Of(Machine& machine) { return machine.Get<HddSecurityService>(); }

  void InstallReady();

  struct Drive;
  size_t Count() const { return drives_.size(); }
  // The drive's state as the drive sees it, for tests.
  uint16_t Status(size_t index) const;
  bool PasswordSeenInRecords() const;  // the engine's records still hold a password
  EFI_HANDLE Handle(size_t index) const;
  HddSecurityProtocol* Protocol(size_t index) const;

 private:
  Machine& machine_;
  std::vector<std::unique_ptr<Drive>> drives_;
  EFI_HANDLE readyHandle_ = nullptr;
};

}  // namespace emu::board
