// Firmware volumes for tests: packed by the build's own packer from a
// description, and the checksum repairs a test needs after it changes a
// field on purpose.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/emu/storage/firmware_volume.h"

namespace fvtest {

// Packs `description` (a whole description, "volume" line included); the
// inputs are bound as input:NAME. An empty result means the packer failed
// (the test has been failed already).
std::vector<uint8_t> Pack(const std::string& description,
                          const std::map<std::string, std::vector<uint8_t>>& inputs = {});

// The emulator's image marker as packer hex (hex:...).
std::string MarkerHex(const std::string& image);

void FixVolumeChecksum(std::vector<uint8_t>& fv);
void FixFileHeaderChecksum(std::vector<uint8_t>& fv, size_t fileOffset);

// Parses and fails the test when the volume is refused.
std::unique_ptr<emu::storage::FvImage> ParseOrFail(const std::vector<uint8_t>& fv);

}  // namespace fvtest
