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

}  // namespace emu::board
