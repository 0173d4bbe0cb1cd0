/*
 * Emulates the password commands of hard disks as firmware protocols, with one Drive object
 * holding the state, the bus-driver records and the interface of a disk. The service's constructor
 * turns each spec into a Drive, puts its protocol on a handle and, unless told to wait, announces
 * readiness after the last one. Callers then enter through the static callbacks, which find their
 * Drive from the protocol pointer, check arguments and state, change the flags and log the
 * outcome. Everything reported about a drive is worked out from those flags when asked, so the
 * commands and the test accessors see the same state. Drives must stay at a fixed address, because
 * their records and interfaces point into them.
 */
#include "platform/emu/board/hdd_security.h"

#include <array>
#include <cstring>

#include "platform/emu/board/disks.h"
#include "platform/emu/board/platform_services.h"
#include "platform/emu/device_path_text.h"
#include "platform/emu/storage/disk_info.h"
#include "uefi/protocols/device_path.h"

namespace emu::board {

namespace {

using Password = std::array<uint8_t, kHddPasswordChars + 1>;

// Cuts longer text at kHddPasswordChars and leaves the rest zero, since Matches compares the whole
// array. "USERPASS" fills bytes 0 to 7, and the bytes a caller sends after them must be zero too.
Password ToPassword(const std::string& text) {
  Password p{};
  for (size_t i = 0; i < text.size() && i < kHddPasswordChars; ++i) p[i] = uint8_t(text[i]);
  return p;
}

// Must exceed each name-table or controller offset used in the constructor by at least the eight
// bytes of the pointer stored there.
constexpr size_t kBusRecordSize = 1024;
constexpr int kAttemptsPerPowerCycle = 5;
// Indexed by the numeric value of HddState, so the order must follow that enum.
constexpr const char* kStateNames[] = {"no password", "locked", "unlocked", "frozen", "attempt counter expired"};

}  // namespace

// Lives on the heap behind a unique_ptr and is not moved once set up: iface.owner, the name table
// and the records hold raw pointers to it or its buffers.
struct HddSecurityService::Drive {
  struct Interface {
    // Must stay the first member, because Of casts the protocol pointer straight to Interface.
    HddSecurityProtocol protocol;
    Drive* owner;
  };
  struct NameEntry {
    const char* language;
    const char16_t* name;
  };

  Machine* machine = nullptr;
  HddDriveSpec spec;
  std::string label;  // for the event log
  Interface iface{};
  // The address of this buffer is handed out as DriveRecord, so the vector must not be resized
  // after construction.
  std::vector<uint8_t> busRecord = std::vector<uint8_t>(kBusRecordSize);
  std::vector<uint8_t> controllerRecord = std::vector<uint8_t>(kBusRecordSize);
  // The first table entry points at these characters, so the string must not change once the table
  // is filled.
  std::u16string name;
  NameEntry table[2] = {};
  std::vector<uint8_t> path;
  EFI_HANDLE handle = nullptr;
  bool ownHandle = false;

  bool hasUser = false;
  Password user{}, master{};
  bool masterUsable = false;
  // Has a meaning just while hasUser is set; Status ignores it otherwise.
  bool unlocked = false;
  bool frozen = false;
  int attempts = kAttemptsPerPowerCycle;

  // Builds the word from the flags on each call, so there is no stored status to keep in step. A
  // drive with a user password that is not unlocked reports supported, enabled and locked; one
  // without a user password is never locked, whatever `unlocked` says.
  uint16_t Status() const {
    uint16_t s = kHddSecuritySupported;
    if (hasUser) s |= kHddSecurityEnabled;
    if (hasUser && !unlocked) s |= kHddSecurityLocked;
    if (frozen) s |= kHddSecurityFrozen;
    if (attempts <= 0) s |= kHddSecurityCountExpired;
    return s;
  }
  void Log(const std::string& what) { machine->log().Write("hdd " + label + " " + what); }
  // A wrong password counts against the drive's attempts.
  void CountFailure() {
    // The test on attempts keeps the counter from going below zero and logs the expiry once, on
    // the step from 1 to 0.
    if (attempts > 0 && --attempts == 0) Log("attempt counter expired");
  }
  // Reads a full Password array from the caller, so bytes after the text count as well. Any
  // control other than the user one is taken as master, which is why the callbacks reject larger
  // values first. A password that is not set never matches, not even one of all zeros.
  bool Matches(uint16_t control, const uint8_t* password) const {
    if (!password) return false;
    if (control == kHddUserPassword) return hasUser && std::memcmp(password, user.data(), user.size()) == 0;
    return masterUsable && std::memcmp(password, master.data(), master.size()) == 0;
  }

  static Drive& Of(HddSecurityProtocol* This) { return *reinterpret_cast<Interface*>(This)->owner; }

  static EFI_STATUS EFIAPI GetStatus(HddSecurityProtocol* This, UINT16* status) {
    if (!status) return EFI_INVALID_PARAMETER;
    *status = Of(This).Status();
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI SetPassword(HddSecurityProtocol* This, UINT16 control, const UINT8* password,
                                       UINT16 revision) {
    // The protocol pointer is used before any argument check, so it must be one this service
    // installed.
    Drive& d = Of(This);
    const char* kind = control == kHddUserPassword ? "user" : "master";
    // Bad arguments return before anything is logged and leave the state and the attempt counter
    // alone.
    if (!password || control > kHddMasterPassword || revision != 0) return EFI_INVALID_PARAMETER;
    if ((d.Status() & kHddSecurityLocked) || d.frozen) {
      d.Log(std::string("set ") + kind + ": refused");
      return EFI_DEVICE_ERROR;
    }
    if (control == kHddUserPassword) {
      std::memcpy(d.user.data(), password, d.user.size());
      d.hasUser = true;
      // Without this the drive would report itself locked the moment hasUser is set. The new
      // password takes effect as a lock when a drive is next built with it.
      d.unlocked = true;
    } else {
      std::memcpy(d.master.data(), password, d.master.size());
      // A master password alone does not enable security: hasUser stays as it was, so the drive
      // does not lock.
      d.masterUsable = true;
    }
    d.Log(std::string("set ") + kind + ": ok");
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI Unlock(HddSecurityProtocol* This, UINT16 control, const UINT8* password) {
    Drive& d = Of(This);
    const char* kind = control == kHddUserPassword ? "user" : "master";
    if (!password || control > kHddMasterPassword) return EFI_INVALID_PARAMETER;
    // Tested before the password, so even the right one is refused here, and a refusal costs no
    // attempt.
    if (d.attempts <= 0 || d.frozen) {
      d.Log(std::string("unlock ") + kind + ": refused");
      return EFI_DEVICE_ERROR;
    }
    if (!d.Matches(control, password)) {
      d.Log(std::string("unlock ") + kind + ": wrong password");
      d.CountFailure();
      return EFI_SECURITY_VIOLATION;
    }
    // Success does not refill the counter: a drive with two attempts that sees one wrong and then
    // the right password keeps one.
    d.unlocked = true;
    d.Log(std::string("unlock ") + kind + ": ok");
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI RemovePassword(HddSecurityProtocol* This, UINT16 control, const UINT8* password) {
    Drive& d = Of(This);
    const char* kind = control == kHddUserPassword ? "user" : "master";
    if (!password || control > kHddMasterPassword) return EFI_INVALID_PARAMETER;
    // An unlocked drive can still be refused here, as wrong passwords given to this command use up
    // the same counter as Unlock.
    if ((d.Status() & kHddSecurityLocked) || d.frozen || d.attempts <= 0 || !d.hasUser) {
      d.Log(std::string("remove ") + kind + ": refused");
      return EFI_DEVICE_ERROR;
    }
    if (!d.Matches(control, password)) {
      d.Log(std::string("remove ") + kind + ": wrong password");
      d.CountFailure();
      return EFI_SECURITY_VIOLATION;
    }
    // Either password gets here, and both clear the user password while the master stays usable.
    // With hasUser false the drive can no longer count as locked.
    d.hasUser = false;
    d.user.fill(0);
    d.Log(std::string("remove ") + kind + ": ok");
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI FreezeLock(HddSecurityProtocol* This) {
    Drive& d = Of(This);
    if (d.Status() & kHddSecurityLocked) {
      d.Log("freeze: refused");
      return EFI_DEVICE_ERROR;
    }
    // No command clears this flag. A drive without a password can be frozen too, and freezing it
    // again succeeds.
    d.frozen = true;
    d.Log("freeze: ok");
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI GetPasswordFlags(HddSecurityProtocol* This, UINT32* flags) {
    if (!flags) return EFI_INVALID_PARAMETER;
    Drive& d = Of(This);
    *flags = (d.masterUsable ? kHddMasterPasswordUsable : 0) | (d.hasUser ? kHddUserPasswordSet : 0);
    return EFI_SUCCESS;
  }
};

std::vector<HddDriveSpec> BoardHddDrives() {
  return {
      {"Samsung SSD 860 EVO 500GB", kHddBusAhci, "SATA6G_1", 0, HddState::NoPassword, "", "", 5},
      {"WDC WDS250G2B0C-00PXH0", kHddBusNvme, "M.2", 1, HddState::NoPassword, "", "", 5},
  };
}

// The ports of the added drives differ from each other and from the SSD's port 0, which keeps
// their labels and serial numbers apart. The last spec needs its attempt count of 0, since the
// expired status comes from the counter and not from the state.
std::vector<HddDriveSpec> HddDrivesInEveryState() {
  std::vector<HddDriveSpec> drives = BoardHddDrives();
  drives.push_back({"Crucial CT1000MX500SSD1", kHddBusAhci, "", 1, HddState::Locked, "USERPASS", "MASTERPASS", 5});
  drives.push_back({"ST2000DM008-2FR102", kHddBusAhci, "", 3, HddState::Unlocked, "EARLIER", "", 5});
  drives.push_back({"KINGSTON SA400S37480G", kHddBusAhci, "", 4, HddState::Frozen, "ICEPACK", "", 5});
  drives.push_back({"WDC WD10EZEX-08WN4A0", kHddBusAhci, "", 5, HddState::Locked, "LASTTRY", "", 2});
  drives.push_back({"TOSHIBA DT01ACA100", kHddBusAhci, "", 6, HddState::CountExpired, "GONE", "", 0});
  return drives;
}

HddSecurityService::HddSecurityService(Machine& machine, const std::vector<HddDriveSpec>& drives, bool ready)
    : machine_(machine) {
  // May be null when no disks are attached; each drive then gets a handle of its own.
  const AttachedDisks* attached = AttachedDisks::Of(machine);
  for (const HddDriveSpec& spec : drives) {
    auto d = std::make_unique<Drive>();
    d->machine = &machine;
    d->spec = spec;
    d->hasUser = !spec.userPassword.empty();
    d->user = ToPassword(spec.userPassword);
    d->masterUsable = !spec.masterPassword.empty();
    d->master = ToPassword(spec.masterPassword);
    // The state field sets these two flags and the log text; whether a drive is locked also
    // depends on its user password. A frozen drive counts as unlocked, so "ICEPACK" gives enabled
    // and frozen without locked.
    d->unlocked = spec.state == HddState::Unlocked || spec.state == HddState::Frozen;
    d->frozen = spec.state == HddState::Frozen;
    d->attempts = spec.attemptsLeft;
    // ATA model strings come padded with blanks.
    std::string padded = spec.model + std::string(40 > spec.model.size() ? 40 - spec.model.size() : 0, ' ');
    d->name = Utf8ToUtf16(padded);
    // Taken after the name has its final value, because a later assignment could move the
    // characters. The null entry ends the table.
    d->table[0] = {"eng", d->name.c_str()};
    d->table[1] = {nullptr, nullptr};
    const void* tablePointer = d->table;
    const void* controllerPointer = d->controllerRecord.data();
    // The eight-byte copies assume 64-bit pointers. IDE and AHCI records point at the name table
    // directly, while NVMe goes one step further: bus record, controller record, table.
    switch (spec.bus) {
      case kHddBusIde: std::memcpy(d->busRecord.data() + kIdeNameTableOffset, &tablePointer, 8); break;
      case kHddBusAhci: std::memcpy(d->busRecord.data() + kAhciNameTableOffset, &tablePointer, 8); break;
      case kHddBusNvme:
        std::memcpy(d->busRecord.data() + kNvmeControllerOffset, &controllerPointer, 8);
        std::memcpy(d->controllerRecord.data() + kNvmeNameTableOffset, &tablePointer, 8);
        break;
    }
    HddSecurityProtocol& p = d->iface.protocol;
    p.GetStatus = Drive::GetStatus;
    p.SetPassword = Drive::SetPassword;
    p.Unlock = Drive::Unlock;
    p.RemovePassword = Drive::RemovePassword;
    p.FreezeLock = Drive::FreezeLock;
    p.GetPasswordFlags = Drive::GetPasswordFlags;
    p.DriveRecord = d->busRecord.data();
    p.BusType = spec.bus;
    d->iface.owner = d.get();

    // A board disk lends its existing handle, so the security protocol sits next to the disk's
    // other protocols.
    const AttachedDisk* disk = spec.boardDisk.empty() || !attached ? nullptr : attached->Named(spec.boardDisk);
    if (disk) {
      d->handle = disk->disk;
    } else {
      if (!spec.boardDisk.empty()) machine.Fault("HDD security: no board disk " + spec.boardDisk);
      // A drive of its own on the chipset's SATA controller: a device
      // path and Disk Info, no Block I/O while it is locked.
      DevicePathBuilder b;
      // The 0xFFFF says that the drive is connected directly, without a port multiplier.
      b.AcpiPnp(0x0A03, 0).Pci(0x01, 0x03).Pci(0x00, 0x01).Sata(uint16_t(spec.port), 0xFFFF, 0);
      d->path = b.Build();
      machine.handles().Install(&d->handle, kEfiDevicePathProtocolGuid, d->path.data());
      storage::DiskIdentity identity;
      identity.bus = storage::DiskBus::Ahci;
      identity.model = spec.model;
      identity.serial = "EMU" + std::to_string(spec.port);
      identity.firmware = "1.0";
      identity.sectors = 1953525168;
      identity.port = spec.port;
      machine.Add<storage::DiskInfoDevice>(machine, d->handle, identity);
      d->ownHandle = true;
    }
    // Gives labels such as "P1:Crucial CT1000MX500SSD1", or "NVMe:" and the model, where the port
    // is left out.
    d->label = (spec.bus == kHddBusNvme ? "NVMe" : "P" + std::to_string(spec.port)) + ":" + spec.model;
    machine.handles().Install(&d->handle, kHddSecurityProtocolGuid, &d->iface.protocol);
    machine.log().Write("hdd " + d->label + " " + kStateNames[int(spec.state)]);
    drives_.push_back(std::move(d));
  }
  // Comes after the loop so that whoever waits for the ready protocol finds each drive installed.
  if (ready) InstallReady();
}

// The interfaces are part of the drives, so they must leave the handle database before drives_ is
// destroyed. Handles that no longer exist are skipped.
HddSecurityService::~HddSecurityService() {
  for (auto& d : drives_)
    if (machine_.handles().Lookup(d->handle))
      machine_.handles().Uninstall(d->handle, kHddSecurityProtocolGuid, &d->iface.protocol);
}

// The handle is filled by the first call, which turns later calls into no-ops.
void HddSecurityService::InstallReady() {
  if (readyHandle_) return;
  machine_.handles().Install(&readyHandle_, kHddSecurityReadyProtocolGuid, nullptr);
}

// These accessors use at(), so an index past the last drive throws instead of reading beyond the
// list.
uint16_t HddSecurityService::Status(size_t index) const { return drives_.at(index)->Status(); }
EFI_HANDLE HddSecurityService::Handle(size_t index) const { return drives_.at(index)->handle; }
HddSecurityProtocol* HddSecurityService::Protocol(size_t index) const { return &drives_.at(index)->iface.protocol; }

// Looks at bytes 23 to 55 of each 64-byte record, 33 bytes in all; for record 1 these are bytes 87
// to 119. One non-zero byte is enough for true. Drives whose count or records pointer is still
// null are passed over.
bool HddSecurityService::PasswordSeenInRecords() const {
  for (auto& d : drives_) {
    const HddSecurityProtocol& p = d->iface.protocol;
    if (!p.EngineDriveCount || !p.EngineDriveRecords) continue;
    const auto* records = static_cast<const uint8_t*>(p.EngineDriveRecords);
    for (unsigned i = 0; i < *p.EngineDriveCount; ++i)
      for (size_t b = 23; b < 56; ++b)
        if (records[i * 64 + b]) return true;
  }
  return false;
}

}  // namespace emu::board
