#include "platform/emu/board/board.h"

#include "engine/core/image_entry.h"
#include "platform/emu/console/consoles.h"
#include "platform/emu/hii/hii.h"

namespace emu::board {

void Configure(MachineConfig& config) {
  config.boardSetup.push_back(InstallBoardConsoles);
  ImageDefinition driver;
  driver.name = "fwsetup";
  driver.description = "fwsetup setup engine";
  driver.kind = ImageKind::Driver;
  driver.entry = FwSetupImageEntry;
  driver.hiiPackageList = hii::DriverPackageList();
  config.drivers.push_back(driver);
}

}  // namespace emu::board
