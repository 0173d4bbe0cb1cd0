// The engine's phase, which the boot flow, the POST screen, setup and the
// boot-UI protocol read and set (GetEngineState reports its low 32 bits).
#pragma once

#include "uefi/uefi.h"

namespace engine {

enum EngineStateValue : UINT64 {
  kEngineLoaded = 0,           // the driver entry ran
  kEngineTextPost = 1,         // the text POST screen is shown
  kEngineQuietBootLogo = 2,    // the POST screen with the quiet-boot logo
  kEngineBootFlow = 3,         // RunBootFlow is running
  kEngineSetup = 4,            // setup
  kEngineGraphicalSetup = 5,   // the graphical setup or one of its message boxes
  kEngineBootMenuRequest = 6,  // the boot menu was asked for
  kEngineBooting = 7,          // a boot option is being launched
};

extern UINT64 gEngineState;
// Nonzero while one of the engine's dialogs waits for a key. The POST key
// poll reads the same key buffer from a timer: it leaves the keys to the
// dialog meanwhile, so a key typed into a dialog shown during POST is the
// dialog's.
extern UINT32 gDialogKeyWaits;

}  // namespace engine
