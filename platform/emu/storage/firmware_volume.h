// Firmware volumes on the emulator's side: a checked, parsed copy of a
// volume image (header, block map, extended header, files, sections).
//
// Parse refuses anything a firmware volume reader could trip on: a wrong
// signature or header checksum, a block map that does not add up to the
// volume's length, a file or section that runs past its container, bad
// header or data checksums, misaligned data, two files with one name, and
// bytes other than the erase value in the free space. A refused volume
// yields a message naming the fault and its offset, never a crash.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "uefi/pi/ffs.h"
#include "uefi/pi/firmware_volume.h"

namespace emu::storage {

struct FvSection {
  uint8_t type = 0;
  size_t offset = 0;      // of the section header, in the volume
  size_t headerSize = 0;  // 4, or 8 for a large section
  size_t size = 0;        // header and contents
  int depth = 0;          // 0 for sections of the file's own stream
};

struct FvFile {
  EFI_GUID name{};
  uint8_t type = 0;
  uint8_t attributes = 0;
  uint8_t state = 0;      // the state bits after the erase polarity is undone
  size_t offset = 0;      // of the file header, in the volume
  size_t headerSize = 0;  // 24, or 32 for a large file
  size_t size = 0;        // header and data
  uint32_t dataAlignment = 1;
  bool hasSections = false;
  std::vector<FvSection> sections;  // depth first, encapsulations before their contents
};

class FvImage {
 public:
  // Parses a copy of the first `size` bytes of `data`. The volume may be
  // shorter than `size` (its FvLength counts); a longer one is refused.
  static std::unique_ptr<FvImage> Parse(const void* data, size_t size, std::string* error);

  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  uint32_t Attributes() const { return attributes_; }
  bool ErasePolarity() const { return (attributes_ & EFI_FVB2_ERASE_POLARITY) != 0; }
  bool HasName() const { return hasName_; }
  const EFI_GUID& Name() const { return name_; }
  const EFI_GUID& FileSystem() const { return fileSystem_; }
  uint32_t BlockSize() const { return blockSize_; }

  // Valid files, pad files excluded, in volume order.
  const std::vector<FvFile>& Files() const { return files_; }
  const FvFile* Find(const EFI_GUID& name) const;

  // The instance-th section (from 0) of `type` in the file, in the order
  // a depth-first walk meets them; EFI_SECTION_ALL matches every type.
  const FvSection* FindSection(const FvFile& file, uint8_t type, size_t instance) const;
  // A file's data (after its header) and a section's contents (after its
  // common header).
  const uint8_t* FileData(const FvFile& file) const { return bytes_.data() + file.offset + file.headerSize; }
  size_t FileDataSize(const FvFile& file) const { return file.size - file.headerSize; }
  const uint8_t* SectionData(const FvSection& s) const { return bytes_.data() + s.offset + s.headerSize; }
  size_t SectionDataSize(const FvSection& s) const { return s.size - s.headerSize; }
  // The text of the file's user-interface section, or empty.
  std::u16string UiName(const FvFile& file) const;

 private:
  bool ParseHeader(std::string* error);
  bool ParseFiles(size_t start, std::string* error);
  bool ParseSections(FvFile& file, size_t start, size_t end, int depth, std::string* error);

  std::vector<uint8_t> bytes_;
  uint32_t attributes_ = 0;
  EFI_GUID fileSystem_{};
  bool large_ = false;  // version-3 file system: large files and sections allowed
  bool hasName_ = false;
  EFI_GUID name_{};
  uint32_t blockSize_ = 0;
  std::vector<FvFile> files_;
};

// The GUIDs of the file systems a volume may carry.

}  // namespace emu::storage
