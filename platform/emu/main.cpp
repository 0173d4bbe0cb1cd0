// fwsetup-emu: the emulated board, booting the fwsetup driver.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include <sys/stat.h>

#include "platform/emu/board/board.h"
#include "platform/emu/console/host.h"
#include "platform/emu/console/script.h"
#include "platform/emu/runner.h"

namespace {

const char kUsage[] =
    "usage: fwsetup-emu [options]\n"
    "\n"
    "Boots the emulated K310P-OSPREY board with the fwsetup driver until an OS\n"
    "loader starts, the machine shuts down or a limit is reached.\n"
    "\n"
    "  --nvram FILE        non-volatile store (created from the board's defaults\n"
    "                      when missing; default: a temporary in-memory store)\n"
    "  --headless          no window: text output goes to the terminal (the default\n"
    "                      when no window can be opened)\n"
    "  --clock MODE        virtual (default when headless) or real\n"
    "  --timeout SECONDS   end the run after this much emulated time\n"
    "  --max-boots N       end the run after N boots\n"
    "  --events FILE       write the machine's event log to FILE\n"
    "  --cpu MODEL         emulated processor (amd-zen2, amd-zen1, amd-raven, intel-core)\n"
    "  --script FILE       keyboard and pointer input at emulated times, one event a\n"
    "                      line: at MS key F2 | down SHIFT | up SHIFT | text CHARS |\n"
    "                      pointer X Y [left|right|none] | wheel N | frame NAME\n"
    "                      (MS: milliseconds since the run started; # comments)\n"
    "  --frames DIR        write PNG frames to DIR: NAME.png for the script's frame\n"
    "                      events, reset-N.png when boot N resets, exit.png at the end\n"
    "  --fv FILE           the firmware volume in the board's flash (default: the\n"
    "                      fwsetup.fv built with the emulator)\n"
    "  --disks DIR         folder of the board's disk volumes, made with their boot\n"
    "                      loaders when missing (default: a fresh one for the run)\n"
    "  --usb DIR           attach the host folder DIR as the USB stick\n"
    "  --net NETNS:IFNAME  the board's NIC is interface IFNAME of network namespace NETNS\n"
    "  --net-ca FILE       PEM certificates the board's HTTPS service trusts\n"
    "  --boot-mode MODE    the boot mode the HOB list hands over: full (default),\n"
    "                      no-changes, defaults, flash-update, recovery, ... or a number\n"
    "  --hii FILE          an HII package list (as ExportPackageLists writes it) that\n"
    "                      a driver of its own publishes, serving its forms' variables\n"
    "                      from NVRAM (repeatable; see docs/forms.md)\n"
    "  --help              this text\n"
    "\n"
    "Exit codes: 0 an OS loader was started (or the machine shut down), 1 error,\n"
    "2 bad usage, 3 timeout, 4 boot limit, 5 nothing to boot, 6 hang (waiting\n"
    "for input that can never come), 7 the firmware faulted.\n";

bool ParseNumber(const char* text, double* out) {
  char* end = nullptr;
  *out = std::strtod(text, &end);
  return end && *end == 0 && *out >= 0;
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

int main(int argc, char** argv) {
  emu::RunOptions options;
  emu::board::BoardOptions board;
  bool headless = false;
  std::string clock, scriptPath, framesDir;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](const char* name) -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "fwsetup-emu: %s needs a value\n", name);
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--nvram") {
      options.machine.nvramPath = value("--nvram");
    } else if (a == "--headless") {
      headless = true;
    } else if (a == "--clock") {
      clock = value("--clock");
      if (clock != "virtual" && clock != "real") {
        std::fprintf(stderr, "fwsetup-emu: --clock is virtual or real\n");
        return 2;
      }
    } else if (a == "--timeout") {
      double s;
      if (!ParseNumber(value("--timeout"), &s)) {
        std::fprintf(stderr, "fwsetup-emu: --timeout needs a number of seconds\n");
        return 2;
      }
      options.timeout = uint64_t(s * double(emu::kUnitsPerSecond));
    } else if (a == "--max-boots") {
      double n;
      if (!ParseNumber(value("--max-boots"), &n) || n < 1) {
        std::fprintf(stderr, "fwsetup-emu: --max-boots needs a positive number\n");
        return 2;
      }
      options.maxBoots = int(n);
    } else if (a == "--events") {
      options.machine.eventsPath = value("--events");
    } else if (a == "--cpu") {
      options.machine.cpuModel = value("--cpu");
      if (!emu::FindCpuModel(options.machine.cpuModel)) {
        std::fprintf(stderr, "fwsetup-emu: unknown CPU model %s\n", options.machine.cpuModel.c_str());
        return 2;
      }
    } else if (a == "--script") {
      scriptPath = value("--script");
    } else if (a == "--frames") {
      framesDir = value("--frames");
    } else if (a == "--fv") {
      board.firmwareVolume = value("--fv");
    } else if (a == "--disks") {
      board.disks = value("--disks");
    } else if (a == "--net") {
      std::string v = value("--net");
      size_t colon = v.find(':');
      if (colon == std::string::npos || colon == 0 || colon + 1 == v.size()) {
        std::fprintf(stderr, "fwsetup-emu: --net needs NETNS:IFNAME\n");
        return 2;
      }
      board.netns = v.substr(0, colon);
      board.netif = v.substr(colon + 1);
    } else if (a == "--net-ca") {
      board.netCa = value("--net-ca");
    } else if (a == "--usb") {
      board.usb = value("--usb");
      if (!IsFolder(board.usb)) {
        std::fprintf(stderr, "fwsetup-emu: --usb needs a folder (%s is none)\n", board.usb.c_str());
        return 2;
      }
    } else if (a == "--hii") {
      std::string path = value("--hii");
      struct stat st;
      if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fprintf(stderr, "fwsetup-emu: --hii needs a file (%s is none)\n", path.c_str());
        return 2;
      }
      board.hiiFiles.push_back(path);
    } else if (a == "--boot-mode") {
      if (!emu::board::ParseBootMode(value("--boot-mode"), &board.bootMode)) {
        std::fprintf(stderr, "fwsetup-emu: unknown boot mode %s\n", argv[i]);
        return 2;
      }
    } else {
      std::fprintf(stderr, "fwsetup-emu: unknown option %s (see --help)\n", a.c_str());
      return 2;
    }
  }
  auto consoles = std::make_shared<emu::ConsoleOptions>();
  if (!scriptPath.empty()) {
    std::string error;
    if (!emu::LoadScript(scriptPath, &consoles->script, &error)) {
      std::fprintf(stderr, "fwsetup-emu: %s\n", error.c_str());
      return 2;
    }
  }
  if (!framesDir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(framesDir, ec);
    if (!std::filesystem::is_directory(framesDir)) {
      std::fprintf(stderr, "fwsetup-emu: cannot create the frames directory %s\n", framesDir.c_str());
      return 1;
    }
    consoles->framesDir = framesDir;
  }
  emu::ConsoleHost host;
  std::string error;
  if (!host.Open(&error)) {
    std::fprintf(stderr, "fwsetup-emu: %s\n", error.c_str());
    return 1;
  }
  if (!headless) {
    auto window = emu::OpenSdlWindow("fwsetup-emu: K310P-OSPREY", &error);
    if (window) {
      host.SetWindow(std::move(window));
    } else {
      std::fprintf(stderr, "fwsetup-emu: cannot open a window (%s); running headless\n", error.c_str());
      headless = true;
    }
  }
  if (clock.empty()) clock = headless ? "virtual" : "real";
  options.machine.clockMode = clock == "real" ? emu::ClockMode::Real : emu::ClockMode::Virtual;
  options.machine.echoConsole = headless;
  host.SetFramesDir(framesDir);
  host.SetEventsPath(options.machine.eventsPath);
  host.Attach(*consoles);
  options.machine.consoles = consoles;
  options.host = &host;
  emu::board::Configure(options.machine, board);
  emu::RunResult result = emu::RunBoots(options);
  std::fprintf(stderr, "fwsetup-emu: run ended after %d boot%s: %s%s%s\n", result.boots, result.boots == 1 ? "" : "s",
               emu::EndReasonName(result.reason), result.detail.empty() ? "" : " - ", result.detail.c_str());
  if (result.faults) std::fprintf(stderr, "fwsetup-emu: %d fault%s\n", result.faults, result.faults == 1 ? "" : "s");
  return emu::ExitCodeFor(result);
}
