// Platform services of the board that the setup engine's boot path calls
// when a board has them: the legacy BIOS (a compatibility support module
// with its BBS table), the boot prompt, the single-attempt boot service
// and the boot-flow picture. The demo board has none of them by default;
// a run adds the legacy BIOS with BoardOptions::legacyBios, and tests add
// any of them to a machine with the Install functions below.
//
// Also the record of the disks the board attached at a boot (their
// handles), which these services and tests use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/emu/board/disks.h"
#include "platform/emu/machine.h"
#include "uefi/board/boot_prompt.h"
#include "uefi/board/legacy_bios.h"

namespace emu::board {

// ---------------------------------------------------------------------------
// The disks attached at this boot.

struct AttachedDisk {
  const DiskRow* row = nullptr;
  EFI_HANDLE disk = nullptr;
  std::vector<EFI_HANDLE> partitions;  // in the row's order
};

class AttachedDisks : public Component {
 public:
  std::vector<AttachedDisk> disks;
  // The disk whose name starts with `prefix` ("SATA6G_1", "USB"), or null.
  const AttachedDisk* Named(const std::string& prefix) const;
  static AttachedDisks* Of(Machine& machine) { return machine.Get<AttachedDisks>(); }
};

// ---------------------------------------------------------------------------
// The legacy BIOS stand-in.
//
// Its BBS table lists one entry per device row, in order (the row's index
// is the BBS index). An entry's handle is the board disk it names (none
// for a network boot ROM); its description is a real-mode string in the
// board's legacy region at 0xF0000-0xFFFFF, read through the hardware
// seam as a CSM's strings are read from low memory. A legacy-only drive
// row gets a Block I/O handle of its own carrying the legacy drive node
// (type 5, subtype 9) that names its BBS entry. The HDD information holds
// two IDE channel pairs; the first master's IDENTIFY data is the first
// hard disk row's.
//
// LegacyBoot boots by the table's priorities: the entries whose priority
// is below 0xFFFC, lowest first; the first whose row is bootable "boots"
// (event legacy-boot N "DESCRIPTION", then the boot ends os-booted). When
// none is bootable it returns EFI_NOT_FOUND (event legacy-boot-failed).
// Called without a BBS device path it records a fault: a real CSM
// dereferences the path.

struct BbsDevice {
  std::string disk;         // board disk name prefix; empty: no device handle
  uint16_t type;            // BBS_TYPE_*
  std::string description;  // empty: the entry has no description string
  bool bootable = false;
  bool legacyOnly = false;  // no device path of its own: a legacy drive node handle
  uint32_t bus = 0, device = 0, function = 0;
  uint8_t driveNumber = 0;
};

std::vector<BbsDevice> DefaultBbsDevices();

class LegacyBiosStandIn : public Component {
 public:
  LegacyBiosStandIn(Machine& machine, std::vector<BbsDevice> devices);
  ~LegacyBiosStandIn() override;

  EFI_LEGACY_BIOS_PROTOCOL* Protocol() { return &iface_.protocol; }
  std::vector<BBS_TABLE>& Table() { return table_; }
  const std::vector<BbsDevice>& Devices() const { return devices_; }
  HDD_INFO* HddInfo() { return hdd_; }
  // The handle of a legacy-only row's drive (null for other rows).
  EFI_HANDLE LegacyDriveHandle(size_t index) const;

  // What LegacyBoot saw.
  int bootCalls = 0;
  std::vector<uint16_t> prioritiesAtBoot;  // the table's priorities at the last call
  uint16_t deviceTypeAtBoot = 0;

 private:
  struct Interface {
    EFI_LEGACY_BIOS_PROTOCOL protocol;
    LegacyBiosStandIn* owner;
  };
  static EFI_STATUS EFIAPI LegacyBoot(EFI_LEGACY_BIOS_PROTOCOL* This, BBS_BBS_DEVICE_PATH* path, UINT32 optionsSize,
                                      VOID* options);
  static EFI_STATUS EFIAPI GetBbsInfo(EFI_LEGACY_BIOS_PROTOCOL* This, UINT16* hddCount, HDD_INFO** hddInfo,
                                      UINT16* bbsCount, BBS_TABLE** bbsTable);

  // The bootable device of the lowest priority, logged; false for none.
  bool Choose();

  Machine& machine_;
  std::string bootDetail_;
  std::vector<BbsDevice> devices_;
  std::vector<BBS_TABLE> table_;
  HDD_INFO hdd_[2]{};
  Interface iface_{};
  EFI_HANDLE handle_ = nullptr;
  std::vector<EFI_HANDLE> driveHandles_;
  std::vector<std::vector<uint8_t>> drivePaths_;
};

// Installs the stand-in (after the disks are attached).
LegacyBiosStandIn* InstallLegacyBios(Machine& machine, std::vector<BbsDevice> devices = DefaultBbsDevices());

// Legacy boot options for the default BBS devices, as a board's legacy
// enumeration writes them: Boot0004 "Hard Drive" (BBS type 2: the SATA
// and M.2 disks), Boot0005 "CD/DVD Drive" (type 3), Boot0006 "USB Drive"
// (type 5), Boot0007 "Network" (type 0x80), appended to BootOrder, and
// their groups in LegacyDevOrder. Each option's path is its BBS node
// alone.
void PutLegacyBootOptions(Nvram& nvram);

// ---------------------------------------------------------------------------
// The boot prompt and its check.

struct BootPromptSettings {
  uint8_t flag1 = 0, flag2 = 0;
  EFI_STATUS promptResult = EFI_SUCCESS;
  uint8_t answer = 0;     // what Prompt answers
  bool withCheck = true;  // install the check protocol too
  EFI_STATUS checkResult = EFI_SUCCESS;
};

class BootPromptStandIn : public Component {
 public:
  BootPromptStandIn(Machine& machine, const BootPromptSettings& settings);
  BOOT_PROMPT_PROTOCOL* Protocol() { return &prompt_; }
  BootPromptSettings settings;
  int refreshCalls = 0, promptCalls = 0, checkCalls = 0;

 private:
  static EFI_STATUS EFIAPI Prompt(UINT8* answer);
  static VOID EFIAPI Refresh();
  static EFI_STATUS EFIAPI Check(BOOT_PROMPT_PROTOCOL* prompt);
  BOOT_PROMPT_PROTOCOL prompt_{};
  BOOT_PROMPT_CHECK_PROTOCOL check_{};
};

BootPromptStandIn* InstallBootPrompt(Machine& machine, const BootPromptSettings& settings = {});

// ---------------------------------------------------------------------------
// The single-attempt boot service: records its calls (event
// single-boot-service) and returns the configured status.

class SingleBootServiceStandIn : public Component {
 public:
  SingleBootServiceStandIn(Machine& machine, EFI_STATUS result);
  EFI_STATUS result;
  int calls = 0;

 private:
  static EFI_STATUS EFIAPI Boot();
  SINGLE_BOOT_SERVICE_PROTOCOL protocol_{};
};

SingleBootServiceStandIn* InstallSingleBootService(Machine& machine, EFI_STATUS result = EFI_SUCCESS);

// ---------------------------------------------------------------------------
// The boot-flow picture: a picture file's bytes at a position.

class BootFlowPictureStandIn : public Component {
 public:
  BootFlowPictureStandIn(Machine& machine, std::vector<uint8_t> picture, UINTN x, UINTN y);
  std::vector<uint8_t> picture;
  UINTN x, y;
  int getCalls = 0, shownCalls = 0;

 private:
  struct Interface {
    BOOT_FLOW_PICTURE_PROTOCOL protocol;
    BootFlowPictureStandIn* owner;
  };
  static EFI_STATUS EFIAPI Shown(BOOT_FLOW_PICTURE_PROTOCOL* This);
  static EFI_STATUS EFIAPI GetPicture(BOOT_FLOW_PICTURE_PROTOCOL* This, UINTN* x, UINTN* y, VOID** picture,
                                      UINTN* size);
  Interface iface_{};
};

BootFlowPictureStandIn* InstallBootFlowPicture(Machine& machine, std::vector<uint8_t> picture, UINTN x, UINTN y);

}  // namespace emu::board
