// One boot of the emulated board: the clock, the boot and runtime
// services, the protocol database, the variable store, the chipset and
// whatever the board adds (consoles, storage, its drivers).
//
// Only one machine exists at a time in a process: the UEFI tables reach
// it through Machine::Current(). A boot ends (reset, an OS loader
// started, the run's timeout, a hang) by unwinding to Run(), which
// returns why.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/emu/clock.h"
#include "platform/emu/devices.h"
#include "platform/emu/event_log.h"
#include "platform/emu/events.h"
#include "platform/emu/handles.h"
#include "platform/emu/images.h"
#include "platform/emu/nvram.h"
#include "platform/emu/pool.h"
#include "uefi/uefi.h"

namespace emu {

enum class EndReason {
  None,
  OsBooted,       // an OS loader was started
  Reset,          // ResetSystem or the reset-control port: a new boot follows
  Shutdown,       // ResetSystem(EfiResetShutdown)
  Timeout,        // the run's emulated time limit
  Hang,           // waiting with nothing left that could wake the machine
  NothingToBoot,  // the boot manager found nothing to start
  BootLimit,      // the run's boot-count limit
  BadInput,       // what the run was given cannot serve (a damaged NVRAM file, ...)
  Error,          // the emulator could not go on
};
const char* EndReasonName(EndReason r);

// Something the board attaches to a machine for the length of a boot.
class Component {
 public:
  virtual ~Component() = default;
};

class Machine;
struct ConsoleOptions;

struct MachineConfig {
  ClockMode clockMode = ClockMode::Virtual;
  uint64_t startTime = 0;      // run time at the start of this boot (100 ns)
  uint64_t deadline = kNever;  // run time at which the run times out
  int bootNumber = 1;
  std::string nvramPath;  // empty: an in-memory store
  std::function<void(Nvram&)> nvramDefaults;
  NvramLimits nvramLimits;
  NvramFaults nvramFaults;  // injected into this boot's store
  std::string eventsPath;   // empty: events kept in memory only
  // A test's aid: a secret the pool is searched for (Pool::WatchFor); each
  // boot's end reports the copies found (empty: no search).
  std::string poolSecret;
  int64_t rtcBaseEpoch = 1573718400;  // 2019-11-14 08:00:00 UTC
  std::string cpuModel = "amd-zen2";
  bool echoConsole = true;  // mirror text output to the terminal
  // The consoles' options (script, frames, the run's shared display); null:
  // the defaults. Read by the board's console setup.
  std::shared_ptr<const ConsoleOptions> consoles;
  // Called once the core services exist: the board installs its devices.
  std::vector<std::function<void(Machine&)>> boardSetup;
  // Images the dispatcher starts, in order, before the boot manager runs.
  std::vector<ImageDefinition> drivers;
  // Runs after those: the board's DXE dispatcher, which starts the drivers
  // of its firmware volumes.
  std::function<void(Machine&)> firmwareDispatcher;
  // The boot manager (BDS). When it returns, the boot ends NothingToBoot.
  std::function<void(Machine&)> bootManager;
};

class Machine {
 public:
  explicit Machine(MachineConfig config);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  static Machine& Current();
  static bool Exists();

  // Runs the whole boot: board setup, driver dispatch, boot manager.
  EndReason Boot();
  // Runs `body` with this machine as the place a boot ends unwinds to
  // (tests call product code through this).
  EndReason Run(const std::function<void()>& body);
  // Both unwind past their callers' frames: they take plain C strings so
  // that no caller holds a temporary that would never be destroyed.
  [[noreturn]] void EndBoot(EndReason reason, const char* detail = "");
  // Reset request from ResetSystem or the chipset.
  [[noreturn]] void Reset(EFI_RESET_TYPE type, const char* source);

  // Something product code did that real firmware would not survive or
  // would assert on. Recorded, logged, and reported by the run.
  void Fault(const std::string& what);
  const std::vector<std::string>& Faults() const { return faults_; }

  EFI_SYSTEM_TABLE* SystemTable() { return &systemTable_; }
  EFI_BOOT_SERVICES* BootServices() { return &bootServices_; }
  EFI_RUNTIME_SERVICES* RuntimeServices() { return &runtimeServices_; }
  void UpdateSystemTableCrc();

  Clock& clock() { return clock_; }
  Pool& pool() { return pool_; }
  EventManager& events() { return events_; }
  HandleDatabase& handles() { return handles_; }
  ImageManager& images() { return images_; }
  Nvram& nvram() { return nvram_; }
  // Why the NVRAM store did not open (then the boot ends at once).
  const FileProblem& storeProblem() const { return storeProblem_; }
  Devices& devices() { return devices_; }
  EventLog& log() { return log_; }
  const MachineConfig& config() const { return config_; }

  // Board components live as long as the machine.
  template <class T, class... A>
  T* Add(A&&... args) {
    auto p = std::make_unique<T>(std::forward<A>(args)...);
    T* raw = p.get();
    components_.push_back(std::move(p));
    return raw;
  }
  template <class T>
  T* Get() const {
    for (auto& c : components_)
      if (auto* p = dynamic_cast<T*>(c.get())) return p;
    return nullptr;
  }

  template <class T>
  std::vector<T*> GetAll() const {
    std::vector<T*> out;
    for (auto& c : components_)
      if (auto* p = dynamic_cast<T*>(c.get())) out.push_back(p);
    return out;
  }

  // Configuration tables.
  EFI_STATUS InstallConfigurationTable(const EFI_GUID& guid, void* table);
  void* FindConfigurationTable(const EFI_GUID& guid) const;

  // Console handles the board sets up (text output, input).
  void SetConsoleIn(EFI_HANDLE handle, EFI_SIMPLE_TEXT_INPUT_PROTOCOL* in);
  void SetConsoleOut(EFI_HANDLE handle, EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out);
  void SetStandardError(EFI_HANDLE handle, EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* err);

  // Hooks for the handle and event layers.
  void OnEventClosed(Event* e);
  void OnHandleRemoved(Handle* h);

  EFI_RESET_TYPE lastResetType = EfiResetCold;
  std::string endDetail;
  bool exitedBootServices = false;
  uint64_t watchdogDeadline = kNever;
  uint64_t monotonicCount = 0;
  std::vector<std::function<void(Handle*)>> handleRemovedListeners;

  // The configuration's drivers loaded and started in order, then the
  // firmware dispatcher (what a boot does before its boot manager).
  void DispatchDrivers();

 private:
  void BuildTables();
  void LogPool();

  MachineConfig config_;
  Clock clock_;
  Pool pool_;
  EventManager events_;
  HandleDatabase handles_;
  ImageManager images_;
  Nvram nvram_;
  FileProblem storeProblem_;
  Devices devices_;
  EventLog log_;
  EFI_SYSTEM_TABLE systemTable_{};
  EFI_BOOT_SERVICES bootServices_{};
  EFI_RUNTIME_SERVICES runtimeServices_{};
  std::vector<EFI_CONFIGURATION_TABLE> configTables_;
  std::u16string vendor_ = u"fwsetup emulated platform";
  std::vector<std::unique_ptr<Component>> components_;
  std::vector<std::unique_ptr<TimeSource>> timeSources_;
  std::vector<std::string> faults_;
  jmp_buf* endPoint_ = nullptr;
  EndReason endReason_ = EndReason::None;
};

// The EFIAPI tables (boot_services.cpp, runtime_services.cpp).
void FillBootServices(EFI_BOOT_SERVICES* bs);
void FillRuntimeServices(EFI_RUNTIME_SERVICES* rt);
// The status-code protocol of the platform (status_code.cpp).
void InstallStatusCodeProtocol(Machine& m);
// The Device Path To Text protocol (device_path_to_text.cpp).
void InstallDevicePathToText(Machine& m);

}  // namespace emu
