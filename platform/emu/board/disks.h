// The board's disks, as a table: where each sits (controller, port), what
// it reports about itself, its partitions, and the files a new disk folder
// starts with (boot loaders named by their image markers).
#pragma once

#include <string>
#include <vector>

#include "platform/emu/storage/block_device.h"
#include "platform/emu/storage/disk_info.h"

namespace emu::board {

struct SeedFile {
  const char* path;   // '/'-separated, inside the volume
  const char* image;  // the image marker it holds (images.cpp)
};

struct PartitionRow {
  uint32_t number;         // 1-based
  uint64_t start, blocks;  // in the disk's blocks
  const char* gptGuid;     // GPT partition GUID, or null for MBR and CD boot images
  uint32_t mbrSignature;   // MBR disks
  const char* folder;      // the volume's folder under the disks folder; null: no file system
  const char16_t* label;
  std::vector<SeedFile> files;
};

enum class DiskSlot { ChipsetSata, CpuNvme, ChipsetUsb };

struct DiskRow {
  const char* name;  // for people and the event log
  DiskSlot slot;
  uint16_t port;  // SATA port, USB port, or NVMe namespace id
  storage::DiskIdentity identity;
  storage::BlockMedia media;
  std::vector<PartitionRow> partitions;
};

const std::vector<DiskRow>& Disks();
// The whole disk's device path, and a partition's (with its media node).
std::vector<uint8_t> DiskPath(const DiskRow& disk);
std::vector<uint8_t> PartitionPath(const DiskRow& disk, const PartitionRow& partition);
// The partition's media node alone followed by the end node: the short
// form that boot options of fixed disks use.
std::vector<uint8_t> PartitionNodePath(const DiskRow& disk, const PartitionRow& partition);

}  // namespace emu::board
