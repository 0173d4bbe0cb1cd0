// The demo board: what the emulated K310P-OSPREY has and does at each
// boot. The emulator's main program and the end-to-end tests build their
// machines through this.
#pragma once

#include "platform/emu/machine.h"

namespace emu::board {

// Adds the board's devices, its driver list (our driver first) and its
// boot manager to a machine configuration.
void Configure(MachineConfig& config);

}  // namespace emu::board
