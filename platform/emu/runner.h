// Runs the emulated board boot after boot until one ends the run.
//
// Each boot runs in a child process forked from a parent that never runs
// product code, so every boot starts with fresh product state (globals
// included), as a real reset does; the non-volatile store is a file and
// survives. The parent carries the emulated clock from boot to boot.
#pragma once

#include <functional>
#include <string>

#include "platform/emu/machine.h"

namespace emu {

struct RunOptions {
  MachineConfig machine;     // the template of every boot
  int maxBoots = 0;          // 0: no limit
  uint64_t timeout = kNever; // emulated run time limit (100 ns units)
  // Called in the child before each boot (to add per-boot settings).
  std::function<void(MachineConfig&, int boot)> perBoot;
};

struct RunResult {
  EndReason reason = EndReason::None;
  int boots = 0;
  int faults = 0;
  std::string detail;
  uint64_t endTime = 0;
};

RunResult RunBoots(const RunOptions& options);

// The process exit code for a run's result (the README lists them).
int ExitCodeFor(const RunResult& result);

}  // namespace emu
