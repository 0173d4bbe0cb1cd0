// Disk Info of the emulated board's disks: the identification data each
// kind of disk answers with and where an AHCI disk is attached.
//
// - AHCI disks: ATA IDENTIFY DEVICE (512 bytes: serial, firmware, model,
//   28- and 48-bit sector counts, the security feature set, the integrity
//   word); WhichIde gives the port and the port multiplier port.
// - AHCI optical drives: IDENTIFY PACKET DEVICE and SCSI INQUIRY.
// - NVMe: the namespace's identify data (4096 bytes: size, capacity and
//   the LBA format).
// - USB mass storage: SCSI INQUIRY.
// Data a kind does not have is EFI_NOT_FOUND; WhichIde outside AHCI is
// EFI_UNSUPPORTED.
#pragma once

#include <string>
#include <vector>

#include "platform/emu/machine.h"
#include "uefi/protocols/disk_info.h"

namespace emu::storage {

enum class DiskBus { Ahci, AhciOptical, Nvme, Usb };

struct DiskIdentity {
  DiskBus bus = DiskBus::Ahci;
  std::string model;   // ATA and NVMe model text; for INQUIRY, the product
  std::string vendor;  // INQUIRY vendor (8 characters)
  std::string serial;
  std::string firmware;
  uint64_t sectors = 0;              // 512-byte sectors
  uint32_t port = 0;                 // AHCI port
  uint32_t portMultiplier = 0xFFFF;  // 0xFFFF: attached directly
  bool removable = false;
};

class DiskInfoDevice : public Component {
 public:
  DiskInfoDevice(Machine& machine, EFI_HANDLE handle, DiskIdentity identity);
  ~DiskInfoDevice() override;

  EFI_DISK_INFO_PROTOCOL* Protocol() { return &iface_.protocol; }
  const std::vector<uint8_t>& IdentifyData() const { return identify_; }
  const std::vector<uint8_t>& InquiryData() const { return inquiry_; }

 private:
  struct Interface {
    EFI_DISK_INFO_PROTOCOL protocol;
    DiskInfoDevice* owner;
  };

  static EFI_STATUS EFIAPI Inquiry(EFI_DISK_INFO_PROTOCOL* This, VOID* data, UINT32* size);
  static EFI_STATUS EFIAPI Identify(EFI_DISK_INFO_PROTOCOL* This, VOID* data, UINT32* size);
  static EFI_STATUS EFIAPI SenseData(EFI_DISK_INFO_PROTOCOL* This, VOID* data, UINT32* size, UINT8* number);
  static EFI_STATUS EFIAPI WhichIde(EFI_DISK_INFO_PROTOCOL* This, UINT32* channel, UINT32* device);

  Machine& machine_;
  EFI_HANDLE handle_;
  DiskIdentity identity_;
  Interface iface_{};
  std::vector<uint8_t> identify_;
  std::vector<uint8_t> inquiry_;
};

// The identification records, for the board and for tests.
std::vector<uint8_t> AtaIdentifyData(const DiskIdentity& disk);
std::vector<uint8_t> ScsiInquiryData(const DiskIdentity& disk);
std::vector<uint8_t> NvmeNamespaceData(const DiskIdentity& disk);

}  // namespace emu::storage
