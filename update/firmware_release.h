// The running firmware's identity as the update sees it: build settings
// (the top CMakeLists.txt), one for every part of the update (the flash
// utility's checks of update files, the online update's index).
#pragma once

// The board model an update file must be signed for.
#ifndef FW_BOARD_MODEL
#define FW_BOARD_MODEL "K310P-OSPREY"
#endif
// The running firmware's release number ("20" and "06" joined).
#ifndef FW_FIRMWARE_RELEASE
#define FW_FIRMWARE_RELEASE 2006
#endif
// 1 lets an update file older than the running firmware be flashed.
#ifndef FW_ALLOW_FIRMWARE_DOWNGRADE
#define FW_ALLOW_FIRMWARE_DOWNGRADE 0
#endif
