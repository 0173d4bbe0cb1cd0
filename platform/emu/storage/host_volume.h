// A file system volume of the emulated board over a folder of the host:
// the Simple File System protocol and File protocol (revision 2) with the
// semantics of a FAT volume.
//
// - Names match without regard to case and keep the case they were made
//   with; '\' separates components, "." and ".." work, a leading '\'
//   starts at the root, and nothing reaches outside the folder (host
//   symbolic links and special files are invisible).
// - Open modes are read, read-write and read-write-create; a read-only
//   volume refuses write modes with EFI_WRITE_PROTECTED, a read-only file
//   with EFI_ACCESS_DENIED.
// - Directory handles read EFI_FILE_INFO records, "." and ".." first in a
//   subdirectory, then the entries sorted by name; only position 0 can be
//   set. File handles read and write at their position; a write past the
//   end fills the gap with zeros; reading at or past the end returns 0
//   bytes (beyond it, EFI_DEVICE_ERROR).
// - The read-only attribute is the host file's write permission; hidden,
//   system and archive live with the volume for as long as the machine
//   does. Times are the host file's modification time, set to the
//   emulated clock when the firmware changes a file.
// - The volume's size is configured; free space is that size less the
//   clusters the folder's files use. A write that does not fit fails with
//   EFI_VOLUME_FULL.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/emu/machine.h"
#include "uefi/protocols/simple_file_system.h"

namespace emu::storage {

struct VolumeConfig {
  std::string folder;    // the host folder holding the volume's files
  std::u16string label;  // at most 11 characters, as on FAT
  bool readOnly = false;
  uint64_t size = 1ull << 30;  // bytes
  uint32_t clusterSize = 4096;
};

class HostVolume : public Component {
 public:
  // Installs Simple File System on `handle` (which already carries the
  // volume's device path and block device).
  HostVolume(Machine& machine, EFI_HANDLE handle, VolumeConfig config);
  ~HostVolume() override;

  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* Protocol() { return &sfs_.protocol; }
  EFI_HANDLE Handle() const { return handle_; }
  const VolumeConfig& Config() const { return config_; }
  const std::u16string& Label() const { return label_; }
  uint64_t FreeSpace() const;
  size_t OpenHandles() const { return files_.size(); }

  struct File;

 private:
  struct SfsInterface {
    EFI_SIMPLE_FILE_SYSTEM_PROTOCOL protocol;
    HostVolume* owner;
  };

  static EFI_STATUS EFIAPI OpenVolume(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* This, EFI_FILE_PROTOCOL** root);
  static EFI_STATUS EFIAPI Open(EFI_FILE_PROTOCOL* This, EFI_FILE_PROTOCOL** handle, CHAR16* name, UINT64 mode,
                                UINT64 attributes);
  static EFI_STATUS EFIAPI Close(EFI_FILE_PROTOCOL* This);
  static EFI_STATUS EFIAPI Delete(EFI_FILE_PROTOCOL* This);
  static EFI_STATUS EFIAPI Read(EFI_FILE_PROTOCOL* This, UINTN* size, VOID* buffer);
  static EFI_STATUS EFIAPI Write(EFI_FILE_PROTOCOL* This, UINTN* size, VOID* buffer);
  static EFI_STATUS EFIAPI GetPosition(EFI_FILE_PROTOCOL* This, UINT64* position);
  static EFI_STATUS EFIAPI SetPosition(EFI_FILE_PROTOCOL* This, UINT64 position);
  static EFI_STATUS EFIAPI GetInfo(EFI_FILE_PROTOCOL* This, EFI_GUID* type, UINTN* size, VOID* buffer);
  static EFI_STATUS EFIAPI SetInfo(EFI_FILE_PROTOCOL* This, EFI_GUID* type, UINTN size, VOID* buffer);
  static EFI_STATUS EFIAPI Flush(EFI_FILE_PROTOCOL* This);
  static EFI_STATUS EFIAPI OpenEx(EFI_FILE_PROTOCOL* This, EFI_FILE_PROTOCOL** handle, CHAR16* name, UINT64 mode,
                                  UINT64 attributes, EFI_FILE_IO_TOKEN* token);
  static EFI_STATUS EFIAPI ReadEx(EFI_FILE_PROTOCOL* This, EFI_FILE_IO_TOKEN* token);
  static EFI_STATUS EFIAPI WriteEx(EFI_FILE_PROTOCOL* This, EFI_FILE_IO_TOKEN* token);
  static EFI_STATUS EFIAPI FlushEx(EFI_FILE_PROTOCOL* This, EFI_FILE_IO_TOKEN* token);

  static File* Lookup(EFI_FILE_PROTOCOL* This);
  File* NewFile(const std::string& relative, bool directory, uint64_t mode);
  void Release(File* f);
  std::string HostPath(const std::string& relative) const;
  // Resolves `name` against the directory `base`: the relative path of an
  // existing entry (exists) or of the entry to create.
  EFI_STATUS Resolve(const std::string& base, const std::u16string& name, std::string* relative, bool* exists,
                     bool* directory) const;
  EFI_STATUS FileInfo(const File& f, std::vector<uint8_t>* out) const;
  EFI_STATUS EntryInfo(const std::string& relative, const std::u16string& shownName, std::vector<uint8_t>* out) const;
  uint64_t Attributes(const std::string& relative, bool directory, bool writable) const;
  void Touch(const std::string& relative);
  uint64_t Clusters(uint64_t bytes) const;
  EFI_STATUS SetFileInfo(File& f, const uint8_t* data, size_t size);
  EFI_STATUS SetLabel(const char16_t* text, size_t maxChars);
  std::vector<std::string> ListDirectory(const std::string& relative) const;

  Machine& machine_;
  EFI_HANDLE handle_;
  VolumeConfig config_;
  std::u16string label_;
  SfsInterface sfs_{};
  std::map<File*, std::unique_ptr<File>> files_;
  std::map<std::string, uint64_t> extraAttributes_;  // hidden, system, archive by lower-case path
  uint64_t used_ = 0;                                // bytes in clusters
};

}  // namespace emu::storage
