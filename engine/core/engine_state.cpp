#include "engine/core/engine_state.h"

namespace engine {

UINT64 gEngineState = kEngineLoaded;

}  // namespace engine
