// The pieces the board is made of (board.cpp puts them together).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/emu/machine.h"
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

}  // namespace emu::board
