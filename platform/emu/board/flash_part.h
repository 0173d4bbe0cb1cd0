// The board's flash part and the flash driver of its firmware images.
//
// The part holds the firmware volume the board boots from. Its content is
// a host file (--flash; a file of the run's own when none is named), read
// at every boot; a flash driver writes a new image into it block by block
// and it goes to the file once the whole image is written, so the next
// boot runs from the new volume and a write that fails part-way leaves
// the old one.
//
// The flash driver ("board-flash", the PE32 of the file
// {97AF1D95-203C-42DE-8D6B-D13EB7E5A55A} of each volume) installs
// FlashProtocol on its image handle. Its marker's further lines describe
// the build of that driver: release=NNNN (version "NN" and "NN"),
// date=MM/DD/YYYY, model=..., and fail=start|verify|flash for a driver
// that fails there (the tests' faulty drivers).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/emu/machine.h"

namespace emu::board {

class FlashPart : public Component {
 public:
  static constexpr size_t kCapacity = 16u << 20;
  static constexpr size_t kBlockSize = 64u << 10;

  explicit FlashPart(std::string file) : file_(std::move(file)) {}
  static FlashPart* Of(Machine& machine) { return machine.Get<FlashPart>(); }

  const std::string& File() const { return file_; }
  // A new image of `size` bytes: the blocks it spans are erased.
  bool Begin(size_t size);
  bool WriteBlock(size_t offset, const uint8_t* data, size_t size);
  // The written image goes to the host file whole; false when it cannot.
  bool Commit(std::string* error);
  size_t BlocksWritten() const { return blocks_; }

 private:
  std::string file_;
  std::vector<uint8_t> pending_;
  size_t blocks_ = 0;
  bool open_ = false;
};

// The board's flash content at boot: the --flash file when it exists,
// else the firmware volume it starts as.
bool ReadBoardFlash(const std::string& flashFile, const std::string& firmwareVolume, std::vector<uint8_t>* bytes,
                    std::string* error);

// Registers the flash driver's image.
void RegisterFlashDriver(Machine& machine);

// The board's firmware information (kFirmwareInfoProtocolGuid): its
// version record is the raw section of the volume's file
// {666DF98B-DD6C-4571-ACD3-67D0D1C3188C}, the text "M.mm.bbbb.yyyy" of the
// image the board booted, read from flash at boot. It follows an update
// at the next boot (the running firmware is the old one until then); a
// volume without the file has no version record.
inline constexpr EFI_GUID kFirmwareInfoFileGuid = {
    0x666DF98B, 0xDD6C, 0x4571, {0xAC, 0xD3, 0x67, 0xD0, 0xD1, 0xC3, 0x18, 0x8C}};
void InstallFirmwareInfo(Machine& machine);

}  // namespace emu::board
