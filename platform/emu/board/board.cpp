/*
 * Turns one set of board options into a machine configuration. Configure fills in missing paths
 * and appends set-up callbacks and driver definitions, then sets the firmware dispatcher, the boot
 * manager and the NVRAM defaults; the board itself is built later, when those callbacks are given
 * a Machine. SetUpBoard stores the firmware volume in a flash component and hands its address to
 * the HOB list, and DispatchFirmwareVolumes has the DXE core take the volumes from that list
 * before it starts drivers. Folders for unnamed disks and flash come from one process-wide owner
 * that also cleans them up.
 */
#include "platform/emu/board/board.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/emu/board/board_hardware.h"
#include "platform/emu/board/board_services.h"
#include "platform/emu/board/boot_time_services.h"
#include "platform/emu/board/flash_part.h"
#include "platform/emu/board/parts.h"
#include "platform/emu/board/platform_services.h"
#include "platform/emu/board/setup_board.h"
#include "platform/emu/console/consoles.h"
#include "platform/emu/event_log.h"
#include "platform/emu/hii/changing_forms_driver.h"
#include "platform/emu/hii/forms_driver.h"
#include "platform/emu/hii/health_driver.h"
#include "platform/emu/hii/sample_driver.h"
#include "platform/emu/host_file.h"
#include "platform/emu/net/network.h"
#include "platform/emu/storage/dxe_core.h"
#include "platform/emu/storage/image_loader.h"
#include "platform/standins/image_provider.h"
#include "uefi/pi/hob.h"

namespace emu::board {

void RunBootManager(Machine& machine);  // boot_manager.cpp

namespace {

// Disk folders made for a run that names none. They go when the process
// that made them ends, however it ends: at exit it removes them itself, and
// a watcher process, forked with the first of them, removes them once that
// process is gone (a signal or a kill runs no destructor).
class TemporaryFolders {
 public:
  ~TemporaryFolders() {
    // A forked child inherits a copy of this object. Without the check, its normal exit would
    // delete folders the parent still uses.
    if (getpid() != owner_) return;
    std::error_code ec;
    // The error-code overload keeps a failed removal from throwing out of the destructor, and the
    // loop goes on to the next folder.
    for (auto& f : folders_) std::filesystem::remove_all(f, ec);
  }
  std::string Make() {
    // A forked child gets an empty name, since its own destructor would skip any folder it made.
    if (getpid() != owner_) return {};
    std::error_code ec;
    std::string base = std::filesystem::temp_directory_path(ec).string();
    // mkdtemp replaces the six X characters in place, so the template has to end with them and
    // name holds the real path afterwards.
    std::string name = (base.empty() ? std::string("/tmp") : base) + "/fwsetup-disks-XXXXXX";
    if (!mkdtemp(name.data())) return {};
    // A failed start leaves -1 here, so the next Make tries again.
    if (watcher_ < 0) watcher_ = StartWatcher();
    // The newline ends the name for the watcher, which ignores a last name that lacks one.
    std::string line = name + "\n";
    if (watcher_ < 0 || write(watcher_, line.data(), line.size()) != ssize_t(line.size())) {
      std::fprintf(stderr, "fwsetup-emu: no watcher for %s: a killed run leaves it behind\n", name.c_str());
    }
    folders_.push_back(name);
    return name;
  }

 private:
  // The watcher reads the folders' names from a pipe; the pipe's end of
  // file means that the process that made them (and every boot forked from
  // it) has ended. It ignores the signals a terminal sends the whole group.
  static int StartWatcher() {
    int fds[2];
    // Close-on-exec keeps a program started later from holding the write end open, which would
    // delay the end of file the watcher waits for.
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
      close(fds[0]);
      close(fds[1]);
      return -1;
    }
    // The parent keeps just the write end and never closes it itself; the kernel does so when the
    // process ends, however that happens.
    if (pid > 0) {
      close(fds[0]);
      return fds[1];
    }
    signal(SIGINT, SIG_IGN);
    signal(SIGTERM, SIG_IGN);
    signal(SIGHUP, SIG_IGN);
    signal(SIGQUIT, SIG_IGN);
    // Hold nothing of the process's (its output, the store's lock).
    if (fds[0] != 3) {
      // With the read end at 3, one close_range from 4 up drops the other descriptors. If the
      // watcher kept its own copy of the write end, it would never see end of file.
      dup2(fds[0], 3);
      close(fds[0]);
    }
    int null = open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; ++fd) dup2(null, fd);
    close_range(4, ~0u, 0);
    std::string names;
    char buf[4096];
    for (;;) {
      ssize_t n = read(3, buf, sizeof buf);
      // An interrupted read is tried again; end of file and other errors both end the loop.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      names.append(buf, size_t(n));
    }
    std::error_code ec;
    // For "/tmp/a\n/tmp/b\n" the names found are at 0-5 and 7-12. A folder the owner has already
    // removed is no error for remove_all.
    for (size_t start = 0, end; (end = names.find('\n', start)) != std::string::npos; start = end + 1)
      std::filesystem::remove_all(names.substr(start, end - start), ec);
    // _exit skips the exit handlers and static destructors that the child copied from its parent.
    _exit(0);
  }

  // Set at the first call of Temporaries(), so the process that makes that call is the owner.
  pid_t owner_ = getpid();
  int watcher_ = -1;
  std::vector<std::string> folders_;
};

TemporaryFolders& Temporaries() {
  static TemporaryFolders folders;
  return folders;
}

void SetUpBoard(Machine& m, const BoardOptions& o) {
  RegisterImages(m);
  RegisterFlashDriver(m);
  storage::InstallImageLoader(m);
  storage::DxeCore::Of(m);
  // The firmware volume sits in the board's flash; the HOB list names it.
  std::vector<uint8_t> fv;
  std::string problem;
  if (!ReadBoardFlash(o.flashFile, o.firmwareVolume, &fv, &problem))
    m.Fault("cannot read the firmware volume: " + problem);
  m.Add<FlashPart>(o.flashFile);
  // Moving the volume into a component keeps the buffer alive after this function returns, which
  // the address given to the HOB list needs.
  auto* flash = m.Add<FirmwareFlash>(std::move(fv));
  InstallHobList(m, o.bootMode, flash->bytes.empty() ? nullptr : flash->bytes.data(), flash->bytes.size());
  InstallSmbios(m);
  InstallAcpi(m);
  InstallPciExpressSpace(m);
  InstallFanHeaderRegisters(m, /*chassisDc=*/true);
  SeedDiskFolders(o.disks);
  AttachDisks(m, o.disks, o.usb);
  if (o.legacyBios) InstallLegacyBios(m);
  InstallBoardServices(m, o.withoutServices, o.deniedImages);
  if (o.imageProvider && EFI_ERROR(InstallImageProviderStandIn(m.SystemTable())))
    m.Fault("the image provider cannot be installed");
  if (!o.netns.empty()) {
    auto* network = m.Add<net::Network>(m, net::NetOptions{o.netns, o.netif, o.netCa, true, o.pppoeCarrier});
    if (!network->ok()) m.Fault("the network cannot be attached: " + network->error());
  }
}

// The volume count is compared before and after the HOB list is read: if it has not grown although
// the flash holds bytes, the volume was refused. Dispatch comes last because it works on the
// volumes found here.
void DispatchFirmwareVolumes(Machine& m) {
  auto& core = storage::DxeCore::Of(m);
  size_t before = core.Volumes().size();
  core.ProcessHobVolumes();
  if (core.Volumes().size() == before && m.Get<FirmwareFlash>() && !m.Get<FirmwareFlash>()->bytes.empty())
    m.Fault("the firmware volume in flash was refused");
  core.Dispatch();
}

}  // namespace

std::string DefaultFirmwareVolume() {
#ifdef FWSETUP_EMU_FIRMWARE_VOLUME
  return FWSETUP_EMU_FIRMWARE_VOLUME;
#else
  return "fwsetup.fv";
#endif
}

// Tries the names first, then reads the text as a number in C notation, so "0x11" gives 17 and
// "010" gives 8. A number need not match a listed mode. On failure *mode is left as it was.
bool ParseBootMode(const std::string& text, uint32_t* mode) {
  static const struct {
    const char* name;
    uint32_t mode;
  } names[] = {
      {"full", BOOT_WITH_FULL_CONFIGURATION},
      {"minimal", BOOT_WITH_MINIMAL_CONFIGURATION},
      {"no-changes", BOOT_ASSUMING_NO_CONFIGURATION_CHANGES},
      {"diagnostics", BOOT_WITH_FULL_CONFIGURATION_PLUS_DIAGNOSTICS},
      {"defaults", BOOT_WITH_DEFAULT_SETTINGS},
      {"s4-resume", BOOT_ON_S4_RESUME},
      {"s5-resume", BOOT_ON_S5_RESUME},
      {"manufacturing", BOOT_WITH_MFG_MODE_SETTINGS},
      {"s3-resume", BOOT_ON_S3_RESUME},
      {"flash-update", BOOT_ON_FLASH_UPDATE},
      {"recovery", BOOT_IN_RECOVERY_MODE},
  };
  for (auto& n : names)
    if (text == n.name) {
      *mode = n.mode;
      return true;
    }
  char* end = nullptr;
  unsigned long v = std::strtoul(text.c_str(), &end, 0);
  // The empty text needs its own test, as strtoul stops at its terminator just as after a full
  // number. Trailing characters ("12x") and values above 32 bits are refused.
  if (text.empty() || !end || *end || v > 0xFFFFFFFFul) return false;
  *mode = uint32_t(v);
  return true;
}

// Works on a copy, so the caller's options stay unchanged and the callbacks capture the filled-in
// paths. The temporary folders are made once per call, not per boot, so boots of one configuration
// share their disks and flash file.
void Configure(MachineConfig& config, const BoardOptions& options) {
  BoardOptions o = options;
  if (o.firmwareVolume.empty()) o.firmwareVolume = DefaultFirmwareVolume();
  if (o.disks.empty()) o.disks = Temporaries().Make();
  if (o.flashFile.empty()) {
    std::string folder = Temporaries().Make();
    if (!folder.empty()) o.flashFile = folder + "/flash.bin";
  }
  config.boardSetup.push_back(InstallBoardConsoles);
  config.boardSetup.push_back([o](Machine& m) { SetUpBoard(m, o); });
  if (!o.hddDrives.empty())
    config.boardSetup.push_back([drives = o.hddDrives](Machine& m) { m.Add<HddSecurityService>(m, drives); });
  config.boardSetup.push_back(PutBootVariables);
  config.drivers.push_back(ConfigDriverDefinition());
  config.drivers.push_back(hii::SampleDriverDefinition());
  if (o.driverHealth) config.drivers.push_back(hii::HealthDriverDefinition());
  if (o.changingForms) config.drivers.push_back(hii::ChangingFormsDriverDefinition());
  if (!o.hiiFiles.empty()) {
    // The paths travel as a machine component because the driver definition takes no arguments.
    config.boardSetup.push_back([files = o.hiiFiles](Machine& m) { m.Add<hii::HiiFiles>()->paths = files; });
    config.drivers.push_back(hii::HiiFilesDriverDefinition());
  }
  config.firmwareDispatcher = DispatchFirmwareVolumes;
  // A boot manager the caller has set is kept, while the firmware dispatcher above is replaced in
  // any case.
  if (!config.bootManager) config.bootManager = RunBootManager;
  // The earlier function is copied before config.nvramDefaults is overwritten; reading it through
  // config inside the new one would make it call itself. It runs first, so the board's values are
  // written after it.
  auto previous = config.nvramDefaults;
  config.nvramDefaults = [previous, legacy = o.legacyBios](Nvram& nvram) {
    if (previous) previous(nvram);
    PutBootOptions(nvram);
    PutSetupVariables(nvram);
    PutSecureBootKeys(nvram);
    if (legacy) PutLegacyBootOptions(nvram);
  };
}

void Configure(MachineConfig& config) { Configure(config, BoardOptions{}); }

}  // namespace emu::board
