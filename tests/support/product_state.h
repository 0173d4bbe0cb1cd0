// A fresh product state for every boot of an in-process test machine.
//
// On a board every boot loads a fresh driver image, whose globals start
// as the image file has them. The emulator's runner gets that by forking
// each boot from a parent that never runs product code; a test that runs
// several machines in one process gets it here: the product libraries'
// writable data sits in one linker section (product_state.ld), copied
// before main runs and copied back whenever a test machine starts a boot.
#pragma once

#include <cstddef>

namespace fwtest {

// Puts every product global back to its value at load.
void RestoreProductState();

// The size of the product's writable data (0 when the linker script was
// not used).
size_t ProductStateSize();

}  // namespace fwtest
