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

struct RunResult {
  EndReason reason = EndReason::None;
  int boots = 0;
  int faults = 0;
  std::string detail;
  uint64_t endTime = 0;
};

// The parent's side of the run (the display window, frame files). Its
// calls come from the parent process only, never from a boot.
class RunHost {
 public:
  virtual ~RunHost() = default;
  // When true, Pump is called again and again while a boot runs; each call
  // returns within about 10 ms, false to power the machine off.
  virtual bool WantsPump() const { return false; }
  virtual bool Pump() { return true; }
  // After each boot; `now` is the emulated run time it ended at.
  virtual void AfterBoot(int boot, EndReason reason, uint64_t now) {}
  // Before the event log's last line is written.
  virtual void BeforeRunEnd(const RunResult& result) {}
};

struct RunOptions {
  MachineConfig machine;      // the template of every boot
  int maxBoots = 0;           // 0: no limit
  uint64_t timeout = kNever;  // emulated run time limit (100 ns units)
  // Called in the child before each boot (to add per-boot settings).
  std::function<void(MachineConfig&, int boot)> perBoot;
  RunHost* host = nullptr;
};

// With an NVRAM file, the run first takes the store's lock and opens it
// (creating it from the defaults when missing); a store that cannot serve
// ends the run there, with no boot (boots 0), BadInput or Error and why.
RunResult RunBoots(const RunOptions& options);

// The process exit code for a run's result (docs/emulator.md lists them).
int ExitCodeFor(const RunResult& result);

}  // namespace emu
