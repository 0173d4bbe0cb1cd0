#include "platform/emu/board/board.h"

#include "engine/core/image_entry.h"

namespace emu::board {

void Configure(MachineConfig& config) {
  ImageDefinition driver;
  driver.name = "fwsetup";
  driver.description = "fwsetup setup engine";
  driver.kind = ImageKind::Driver;
  driver.entry = FwSetupImageEntry;
  config.drivers.push_back(driver);
}

}  // namespace emu::board
