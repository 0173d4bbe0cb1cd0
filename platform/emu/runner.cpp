/*
 * Runs a chain of boots, each in a forked child, and boils the last one's ending down to a
 * RunResult and an exit code. Parent and child share one small mapped block: the parent fills in a
 * pessimistic ending before the fork, the child replaces it when its machine finishes, and the
 * parent reads it once the child is reaped. Only a boot that ends in Reset leads to another.
 */
#include "platform/emu/runner.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace emu {

namespace {
// Needs no lock, because the two sides take turns: the parent writes before the fork and touches
// the block again only after waitpid has reported the child's end.
struct SharedState {
  uint64_t clock;
  int reason;
  int faults;
  char detail[256];
};
}  // namespace

RunResult RunBoots(const RunOptions& options) {
  RunResult result;
  // The store is the run's: locked for the whole run (the boots inherit the
  // lock), and opened once before the first boot so that one that cannot
  // serve ends the run before anything is written.
  HostFileLock storeLock;
  if (!options.machine.nvramPath.empty()) {
    Nvram store;
    store.SetLimits(options.machine.nvramLimits);
    FileProblem problem;
    if (!store.Open(options.machine.nvramPath, options.machine.nvramDefaults, &problem, &storeLock)) {
      // An I/O failure and an unusable store end differently, which ExitCodeFor turns into 1 and
      // 2.
      result.reason = problem.failure == FileFailure::Io ? EndReason::Error : EndReason::BadInput;
      result.detail = problem.message;
      return result;
    }
  }
  if (!options.machine.eventsPath.empty()) {
    // Emptied once per run, so that the run-end line appended below does not land after an earlier
    // run's events.
    if (FILE* f = std::fopen(options.machine.eventsPath.c_str(), "w")) std::fclose(f);
  }
  auto* shared = static_cast<SharedState*>(
      mmap(nullptr, sizeof(SharedState), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  if (shared == MAP_FAILED) {
    result.reason = EndReason::Error;
    result.detail = "cannot map shared state";
    return result;
  }
  std::memset(shared, 0, sizeof *shared);
  for (;;) {
    // Tested before the count goes up: with maxBoots 3, a third boot that resets comes back here
    // and the run ends with boots still at 3.
    if (options.maxBoots && result.boots >= options.maxBoots) {
      result.reason = EndReason::BootLimit;
      break;
    }
    ++result.boots;
    // Stands if the child exits with status 0 before it has stored its own ending.
    shared->reason = int(EndReason::Error);
    std::snprintf(shared->detail, sizeof shared->detail, "boot %d ended abnormally", result.boots);
    // Output still buffered at the fork would be copied into the child and printed twice.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) {
      result.reason = EndReason::Error;
      result.detail = "fork failed";
      break;
    }
    if (pid == 0) {
      // A parent that dies (a signal, a kill) takes its boot with it.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      // If the parent died before prctl took effect, no signal will come; a changed parent process
      // ID shows that case.
      if (getppid() != parent) _exit(1);
      MachineConfig config = options.machine;
      config.startTime = shared->clock;
      config.bootNumber = result.boots;
      config.deadline = options.timeout;
      // Runs last, so it can override the clock, boot number and deadline set above. It changes
      // the child's memory only; nothing it stores elsewhere reaches the parent.
      if (options.perBoot) options.perBoot(config, result.boots);
      EndReason reason;
      {
        // The inner block destroys the machine before the exit, since _exit runs no destructors.
        Machine machine(config);
        reason = machine.Boot();
        shared->clock = machine.clock().Now();
        // Adds to the total of earlier boots. A boot that crashes before this point adds no faults
        // and leaves the clock where it started.
        shared->faults += int(machine.Faults().size());
        std::snprintf(shared->detail, sizeof shared->detail, "%s", machine.endDetail.c_str());
      }
      shared->reason = int(reason);
      std::fflush(stdout);
      std::fflush(stderr);
      // Skips the exit handlers and static destructors inherited from the parent, and the stdio
      // flush with them, hence the explicit flushes.
      _exit(0);
    }
    int status = 0;
    bool poweredOff = false;
    if (options.host && options.host->WantsPump()) {
      for (;;) {
        // Does not wait, so the host can be pumped while the boot runs. Until this call reaps the
        // child its process ID cannot be reused, so the kill below hits the right process.
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR)) break;
        if (!poweredOff && !options.host->Pump()) {
          kill(pid, SIGKILL);
          poweredOff = true;
        }
      }
    } else {
      while (waitpid(pid, &status, 0) < 0) {
      }
    }
    // Comes first because the SIGKILL sent above would otherwise be reported as a crash.
    if (poweredOff) {
      shared->reason = int(EndReason::Shutdown);
      std::snprintf(shared->detail, sizeof shared->detail, "the window was closed");
    } else if (WIFSIGNALED(status)) {
      shared->reason = int(EndReason::Error);
      std::snprintf(shared->detail, sizeof shared->detail, "boot %d crashed (signal %d)", result.boots,
                    WTERMSIG(status));
    } else if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
      shared->reason = int(EndReason::Error);
      std::snprintf(shared->detail, sizeof shared->detail, "boot %d exited with %d", result.boots, WEXITSTATUS(status));
    }
    result.reason = EndReason(shared->reason);
    result.detail = shared->detail;
    if (options.host) options.host->AfterBoot(result.boots, result.reason, shared->clock);
    if (result.reason != EndReason::Reset) break;
  }
  result.faults = shared->faults;
  result.endTime = shared->clock;
  if (options.host) options.host->BeforeRunEnd(result);
  munmap(shared, sizeof *shared);
  if (!options.machine.eventsPath.empty()) {
    if (FILE* f = std::fopen(options.machine.eventsPath.c_str(), "a")) {
      // The clock counts 100 ns units, so 25,000,000 becomes 2500 ms.
      std::fprintf(f, "%llums run-end %s\n", (unsigned long long)(result.endTime / 10000),
                   EndReasonName(result.reason));
      std::fclose(f);
    }
  }
  return result;
}

int ExitCodeFor(const RunResult& r) {
  // Faults outrank how the run ended, so a booted system with one fault gives 7 rather than 0.
  // Error and BadInput keep their own codes.
  if (r.faults && r.reason != EndReason::Error && r.reason != EndReason::BadInput) return 7;
  switch (r.reason) {
    case EndReason::OsBooted: return 0;
    case EndReason::Shutdown: return 0;
    case EndReason::Timeout: return 3;
    case EndReason::BootLimit: return 4;
    case EndReason::NothingToBoot: return 5;
    case EndReason::Hang: return 6;
    case EndReason::BadInput: return 2;
    default: return 1;
  }
}

}  // namespace emu
