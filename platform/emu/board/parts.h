// The pieces the board is made of (board.cpp puts them together).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/emu/machine.h"
#include "platform/emu/storage/disk_info.h"
#include "uefi/protocols/usb_io.h"
#include "uefi/uefi.h"

namespace emu::board {

// Memory below 4 GiB for the tables whose pointers are 32 bits wide (the
// SMBIOS 2.1 entry point, the ACPI RSDT and FADT), handed out from one
// mapping that lives as long as the machine.
class LowMemory : public Component {
 public:
  explicit LowMemory(size_t size = 1 << 20);
  ~LowMemory() override;
  static LowMemory& Of(Machine& machine);
  // Zeroed memory; null when the mapping is full.
  void* Allocate(size_t size, size_t alignment = 16);

 private:
  uint8_t* base_ = nullptr;
  size_t size_ = 0;
  size_t used_ = 0;
};

// The images the board can start: the setup driver, the shell, the OS loaders.
void RegisterImages(Machine& machine);

// The disks (images.cpp names the loaders they hold): their folders live
// under `root`; `usb` replaces the USB stick's folder when not empty.
void AttachDisks(Machine& machine, const std::string& root, const std::string& usb);
// Creates a disk's folder with its boot loaders when it is not there yet.
void SeedDiskFolders(const std::string& root);

// Boot#### and BootOrder.
void PutBootOptions(Nvram& nvram);

// The HOB list (boot mode, memory, CPU, the firmware volume in flash).
void InstallHobList(Machine& machine, uint32_t bootMode, const void* fv, size_t fvSize);
// SMBIOS (2.1 and 3.0 entry points) and ACPI (RSDP, XSDT, RSDT, FADT,
// FACS, DSDT, MADT, MCFG) and the ACPI Table protocol.
void InstallSmbios(Machine& machine);
void InstallAcpi(Machine& machine);

// The firmware volume read into the board's flash for this boot.
class FirmwareFlash : public Component {
 public:
  explicit FirmwareFlash(std::vector<uint8_t> contents) : bytes(std::move(contents)) {}
  std::vector<uint8_t> bytes;
};

// Bytes the board hands out that must live as long as the machine (the
// device paths of its devices).
class HeldBytes : public Component {
 public:
  explicit HeldBytes(std::vector<uint8_t> contents) : bytes(std::move(contents)) {}
  std::vector<uint8_t> bytes;
};

// The partition driver: it opens each disk's Disk I/O by driver and once
// more for each partition it made, as the partition's parent, so that a
// partition is found from its disk as on a board (OpenProtocolInformation
// on the disk's Disk I/O lists the partitions as child controllers).
class PartitionDriver : public Component {
 public:
  explicit PartitionDriver(Machine& machine);
  static PartitionDriver& Of(Machine& machine);
  void Bind(EFI_HANDLE disk, EFI_HANDLE partition);

 private:
  Machine& machine_;
  EFI_HANDLE agent_ = nullptr;
  std::vector<EFI_HANDLE> bound_;
};

// The USB stick as a USB device: USB I/O on the disk's handle with its
// device descriptor (class at the interface: mass storage, SCSI, bulk
// only), the interface descriptor and the serial-number string.
class UsbStick : public Component {
 public:
  UsbStick(Machine& machine, EFI_HANDLE disk, const storage::DiskIdentity& identity);
  static constexpr uint16_t kVendor = 0x0781;   // SanDisk
  static constexpr uint16_t kProduct = 0x5581;  // Ultra

 private:
  struct Interface {
    EFI_USB_IO_PROTOCOL protocol;
    UsbStick* owner;
  };
  static EFI_STATUS EFIAPI GetDevice(EFI_USB_IO_PROTOCOL* This, EFI_USB_DEVICE_DESCRIPTOR* d);
  static EFI_STATUS EFIAPI GetInterface(EFI_USB_IO_PROTOCOL* This, EFI_USB_INTERFACE_DESCRIPTOR* d);
  static EFI_STATUS EFIAPI GetString(EFI_USB_IO_PROTOCOL* This, UINT16 language, UINT8 id, CHAR16** text);

  Machine& machine_;
  Interface iface_{};
  std::u16string serial_, product_, vendor_;
};

}  // namespace emu::board
