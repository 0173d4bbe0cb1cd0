/*
 * Builds one emulated machine, runs its boot and tells why it ended. The constructor prepares the
 * log, the variable store, the UEFI tables, the core protocols and the timers; Boot then takes
 * board setup, drivers and boot manager through Run. EndBoot records the reason and jumps to the
 * setjmp in Run, and Reset and both timers go through it, so the frames in between are dropped
 * without their destructors. Changes to the system table or the configuration tables must be
 * followed by UpdateSystemTableCrc, as the setters here do.
 */
#include "platform/emu/machine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/emu/device_path_text.h"
#include "platform/emu/hii/hii.h"

namespace emu {

namespace {
Machine* gCurrent = nullptr;

// Ends the run when its emulated time is up.
class Deadline : public TimeSource {
 public:
  Deadline(Machine& m, uint64_t at) : m_(m), at_(at) {}
  uint64_t NextDue() const override { return at_; }
  void Fire(uint64_t) override { m_.EndBoot(EndReason::Timeout, "run time limit"); }

 private:
  Machine& m_;
  uint64_t at_;
};

// The watchdog armed by SetWatchdogTimer: a cold reset when it expires.
class Watchdog : public TimeSource {
 public:
  explicit Watchdog(Machine& m) : m_(m) {}
  // Read afresh on each call, so writing watchdogDeadline is enough to arm or disarm the timer.
  uint64_t NextDue() const override { return m_.watchdogDeadline; }
  void Fire(uint64_t) override {
    // Disarmed first, because Reset does not return.
    m_.watchdogDeadline = kNever;
    m_.log().Write("watchdog expired");
    m_.Reset(EfiResetCold, "watchdog");
  }

 private:
  Machine& m_;
};
}  // namespace

const char* EndReasonName(EndReason r) {
  switch (r) {
    case EndReason::None: return "none";
    case EndReason::OsBooted: return "os-booted";
    case EndReason::Reset: return "reset";
    case EndReason::Shutdown: return "shutdown";
    case EndReason::Timeout: return "timeout";
    case EndReason::Hang: return "hang";
    case EndReason::NothingToBoot: return "nothing-to-boot";
    case EndReason::BootLimit: return "boot-limit";
    case EndReason::BadInput: return "bad-input";
    case EndReason::Error: return "error";
  }
  return "?";
}

Machine::Machine(MachineConfig config)
    : config_(std::move(config)),
      clock_(config_.clockMode, config_.startTime),
      events_(*this),
      handles_(*this),
      images_(*this),
      devices_(*this) {
  if (gCurrent) {
    std::fprintf(stderr, "fwsetup-emu: a second machine in one process\n");
    std::abort();
  }
  gCurrent = this;
  log_.SetTimeSource([this] { return clock_.Now(); });
  if (!config_.eventsPath.empty() && !log_.Open(config_.eventsPath))
    std::fprintf(stderr, "fwsetup-emu: cannot open %s\n", config_.eventsPath.c_str());
  nvram_.SetLimits(config_.nvramLimits);
  pool_.WatchFor(config_.poolSecret);
  // Limits, faults and both callbacks are set before Open, so they are already in force while the
  // store opens.
  nvram_.onWriteFailed = [this](const std::string& why) {
    log_.Write("nvram-write-failed " + Quote(why));
    std::fprintf(stderr, "fwsetup-emu: NVRAM: %s\n", why.c_str());
  };
  nvram_.SetFaults(config_.nvramFaults);
  nvram_.onFault = [this](const std::u16string& name, const std::string& fault) {
    std::string utf8;
    // Each UTF-16 unit outside ASCII becomes one '?', so a surrogate pair gives two.
    for (char16_t c : name) utf8 += c < 0x80 ? char(c) : '?';
    log_.Write("nvram-fault " + Quote(utf8) + " " + fault);
  };
  // A store that does not open ends the boot before anything runs (Boot).
  nvram_.Open(config_.nvramPath, config_.nvramDefaults, &storeProblem_);
  devices_.rtcBaseEpoch = config_.rtcBaseEpoch;
  if (const CpuModel* cpu = FindCpuModel(config_.cpuModel))
    devices_.SetCpu(*cpu);
  else
    Fault("unknown CPU model " + config_.cpuModel);
  BuildTables();
  images_.CreateCoreHandle();
  InstallStatusCodeProtocol(*this);
  hii::InstallHii(*this);
  InstallDevicePathToText(*this);
  if (config_.deadline != kNever) {
    timeSources_.push_back(std::make_unique<Deadline>(*this, config_.deadline));
    events_.AddTimeSource(timeSources_.back().get());
  }
  timeSources_.push_back(std::make_unique<Watchdog>(*this));
  events_.AddTimeSource(timeSources_.back().get());
}

Machine::~Machine() {
  log_.Flush();
  // Board components go first: they may hold handles and events.
  components_.clear();
  // Cleared after the components, whose destructors may still call Machine::Current().
  gCurrent = nullptr;
}

Machine& Machine::Current() {
  if (!gCurrent) {
    std::fprintf(stderr, "fwsetup-emu: a UEFI service was called with no machine\n");
    std::abort();
  }
  return *gCurrent;
}

bool Machine::Exists() { return gCurrent != nullptr; }

void Machine::BuildTables() {
  FillBootServices(&bootServices_);
  FillRuntimeServices(&runtimeServices_);
  systemTable_.Hdr.Signature = EFI_SYSTEM_TABLE_SIGNATURE;
  systemTable_.Hdr.Revision = EFI_SYSTEM_TABLE_REVISION;
  systemTable_.Hdr.HeaderSize = sizeof(EFI_SYSTEM_TABLE);
  systemTable_.FirmwareVendor = vendor_.data();
  systemTable_.FirmwareRevision = 0x00010000;
  systemTable_.BootServices = &bootServices_;
  systemTable_.RuntimeServices = &runtimeServices_;
  UpdateSystemTableCrc();
}

namespace {
// The reflected CRC-32 that UEFI table headers use, with one table lookup per byte. The table is
// built on the first call; entry n is the value n after eight shift steps, low bit first. The
// ASCII text 123456789 gives 0xCBF43926 and an empty buffer gives 0.
uint32_t Crc32(const void* data, size_t size) {
  static uint32_t table[256];
  static bool ready = false;
  if (!ready) {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[i] = c;
    }
    ready = true;
  }
  uint32_t crc = 0xFFFFFFFFu;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}
}  // namespace

uint32_t EmuCrc32(const void* data, size_t size) { return Crc32(data, size); }

void Machine::UpdateSystemTableCrc() {
  auto fix = [](EFI_TABLE_HEADER* h, size_t size) {
    // The field lies inside the bytes being summed and has to count as zero there.
    h->CRC32 = 0;
    h->CRC32 = Crc32(h, size);
  };
  fix(&bootServices_.Hdr, sizeof bootServices_);
  fix(&runtimeServices_.Hdr, sizeof runtimeServices_);
  // The count and pointer are set before the system table's own sum, which covers them. The vector
  // may have moved its array since the last call, so the pointer is taken anew.
  systemTable_.NumberOfTableEntries = configTables_.size();
  systemTable_.ConfigurationTable = configTables_.empty() ? nullptr : configTables_.data();
  fix(&systemTable_.Hdr, sizeof systemTable_);
}

// A non-null table adds or replaces the entry for guid; null removes it, or gives EFI_NOT_FOUND
// when there is none. Null is not stored, so a null from FindConfigurationTable means absent.
EFI_STATUS Machine::InstallConfigurationTable(const EFI_GUID& guid, void* table) {
  for (size_t i = 0; i < configTables_.size(); ++i)
    if (GuidEqual(configTables_[i].VendorGuid, guid)) {
      if (table)
        configTables_[i].VendorTable = table;
      else
        configTables_.erase(configTables_.begin() + long(i));
      UpdateSystemTableCrc();
      return EFI_SUCCESS;
    }
  if (!table) return EFI_NOT_FOUND;
  configTables_.push_back(EFI_CONFIGURATION_TABLE{guid, table});
  UpdateSystemTableCrc();
  return EFI_SUCCESS;
}

void* Machine::FindConfigurationTable(const EFI_GUID& guid) const {
  for (auto& t : configTables_)
    if (GuidEqual(t.VendorGuid, guid)) return t.VendorTable;
  return nullptr;
}

void Machine::SetConsoleIn(EFI_HANDLE handle, EFI_SIMPLE_TEXT_INPUT_PROTOCOL* in) {
  systemTable_.ConsoleInHandle = handle;
  systemTable_.ConIn = in;
  UpdateSystemTableCrc();
}
void Machine::SetConsoleOut(EFI_HANDLE handle, EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out) {
  systemTable_.ConsoleOutHandle = handle;
  systemTable_.ConOut = out;
  UpdateSystemTableCrc();
}
void Machine::SetStandardError(EFI_HANDLE handle, EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* err) {
  systemTable_.StandardErrorHandle = handle;
  systemTable_.StdErr = err;
  UpdateSystemTableCrc();
}

void Machine::OnEventClosed(Event* e) { handles_.OnEventClosed(e); }
// Listeners run inside a loop over the vector, so a listener must not add or remove listeners.
void Machine::OnHandleRemoved(Handle* h) {
  for (auto& l : handleRemovedListeners) l(h);
}

void Machine::Fault(const std::string& what) {
  faults_.push_back(what);
  log_.Write("fault " + Quote(what));
  std::fprintf(stderr, "fwsetup-emu: fault: %s\n", what.c_str());
}

// A body that returns by itself gives EndReason::None. Runs may nest: EndBoot jumps to the
// innermost one, and the outer point is put back afterwards. Without that, endPoint_ would name a
// buffer in a frame that is gone.
EndReason Machine::Run(const std::function<void()>& body) {
  jmp_buf here;
  jmp_buf* outer = endPoint_;
  endPoint_ = &here;
  endReason_ = EndReason::None;
  if (setjmp(here) == 0)
    body();
  else
    events_.AfterUnwind();
  endPoint_ = outer;
  return endReason_;
}

// The pool's figures as the boot ends (before its reset or boot-end line).
void Machine::LogPool() {
  log_.Write("pool peak=" + std::to_string(pool_.PeakBytes()) + " live=" + std::to_string(pool_.LiveBytes()) +
             " blocks=" + std::to_string(pool_.LiveCount()));
  if (config_.poolSecret.empty()) return;
  // Where copies of the secret are (never the secret itself).
  std::vector<Pool::Sighting> found = pool_.FreedSightings(), live = pool_.FindSecretInLive();
  found.insert(found.end(), live.begin(), live.end());
  log_.Write("pool-secret copies=" + std::to_string(found.size()));
  // The count above is complete but the detail stops at 20: 35 copies give copies=35 and 20 lines.
  for (size_t i = 0; i < found.size() && i < 20; ++i) {
    const Pool::Sighting& f = found[i];
    log_.Write(std::string("pool-secret-copy ") + (f.freed ? "freed" : "live") + " block " + std::to_string(f.serial) +
               " size " + std::to_string(f.size) + " offset " + std::to_string(f.offset) +
               (f.wide ? " utf16" : " ascii"));
  }
}

void Machine::EndBoot(EndReason reason, const char* detail) {
  endReason_ = reason;
  // Copied now, as detail may point into a frame the jump discards.
  endDetail = detail ? detail : "";
  // Reset has already logged the pool and its own line before it calls here with EndReason::Reset.
  if (reason != EndReason::Reset) LogPool();
  if (reason != EndReason::Reset)
    log_.Write("boot-end " + std::string(EndReasonName(reason)) + (endDetail.empty() ? "" : " " + Quote(endDetail)));
  log_.Flush();
  // With no Run active there is nowhere to jump to; that includes the time the constructor runs.
  if (!endPoint_) {
    std::fprintf(stderr, "fwsetup-emu: the boot ended (%s) outside Machine::Run\n", EndReasonName(reason));
    std::abort();
  }
  longjmp(*endPoint_, 1);
}

void Machine::Reset(EFI_RESET_TYPE type, const char* source) {
  static const char* names[] = {"cold", "warm", "shutdown", "platform-specific"};
  // The cast turns a negative type into a large number, so one test covers both ends; type 7, say,
  // is logged as cold.
  const char* name = unsigned(type) < 4 ? names[type] : "cold";
  if (type != EfiResetShutdown) LogPool();  // a shutdown logs it before its boot-end
  log_.Write(std::string("reset ") + name + (source && *source ? std::string(" ") + source : ""));
  lastResetType = type;
  // A shutdown keeps source as the end's detail, a reset keeps the type's name. The watchdog's
  // reset logs "reset cold watchdog" and ends with the detail "cold".
  if (type == EfiResetShutdown) EndBoot(EndReason::Shutdown, source);
  EndBoot(EndReason::Reset, name);
}

void Machine::DispatchDrivers() {
  for (const ImageDefinition& def : config_.drivers) {
    // The registered copy is the one loaded, so a later Load of a marker with this name finds the
    // same definition.
    images_.Register(def);
    const ImageDefinition* registered = images_.FindDefinition(def.name);
    EFI_HANDLE image = nullptr;
    EFI_STATUS s =
        images_.LoadDefinition(*registered, images_.CoreHandle(), nullptr, {}, MakeImageMarker(def.name), &image);
    if (EFI_ERROR(s)) {
      log_.Write("driver-load-failed " + Quote(def.description) + " " + HexValue(s));
      continue;
    }
    s = images_.Start(image, nullptr, nullptr);
    // Start has already destroyed a driver whose entry returned an error, so there is nothing to
    // unload here.
    if (EFI_ERROR(s)) log_.Write("driver-failed " + Quote(def.description) + " " + HexValue(s));
  }
  if (config_.firmwareDispatcher) config_.firmwareDispatcher(*this);
}

EndReason Machine::Boot() {
  log_.Write("boot " + std::to_string(config_.bootNumber));
  if (!nvram_.IsOpen()) {
    // An I/O failure ends as Error, any other as BadInput. Run is needed even here, since EndBoot
    // must have a place to jump to.
    EndReason reason = storeProblem_.failure == FileFailure::Io ? EndReason::Error : EndReason::BadInput;
    return Run([&] { EndBoot(reason, storeProblem_.message.c_str()); });
  }
  return Run([this] {
    for (auto& setup : config_.boardSetup) setup(*this);
    DispatchDrivers();
    if (config_.bootManager) config_.bootManager(*this);
    // Reached too when no boot manager is set.
    EndBoot(EndReason::NothingToBoot, "the boot manager returned");
  });
}

}  // namespace emu
