/*
 * Defines the engine's phase, initially kEngineLoaded, and its dialog key-wait marker.
 */
#include "engine/core/engine_state.h"

namespace engine {

UINT64 gEngineState = kEngineLoaded;
UINT32 gDialogKeyWaits;

}  // namespace engine
