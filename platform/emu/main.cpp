// fwsetup-emu: the emulated board, booting the fwsetup driver.
//
// The options are one table (kOptions): each row's name, value, help text
// and what it sets. Values are checked as they are read; the paths, which
// depend on one another, are checked together before the run starts
// (CheckPaths), so that nothing runs with an input that cannot serve.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/emu/board/board.h"
#include "platform/emu/board/board_services.h"
#include "platform/emu/console/host.h"
#include "platform/emu/console/script.h"
#include "platform/emu/host_file.h"
#include "platform/emu/runner.h"

namespace {

// What the command line sets.
struct Settings {
  // The option rows write straight into these two structs, so the defaults the option texts
  // promise are the ones these types start with.
  emu::RunOptions run;
  emu::board::BoardOptions board;
  // Starts as the user's choice and becomes true as well when no window can be opened, so read it
  // for clock and echo decisions only after the window attempt in main.
  bool headless = false;
  // Empty means the option was not given. An empty clock is filled in by main once it knows
  // whether the run is headless; empty paths are skipped by CheckPaths.
  std::string clock, scriptPath, framesDir;
};

// The largest --timeout: about 31 years of emulated time.
constexpr uint64_t kMaxTimeoutSeconds = 1'000'000'000;
// Small enough that the accepted count fits the int it is stored in.
constexpr uint64_t kMaxBoots = 1'000'000;

// A decimal number of seconds ("30", "0.5") in 100 ns units; false for
// anything else (signs, exponents, "inf") and above `maxSeconds`.
bool ParseSeconds(const std::string& text, uint64_t maxSeconds, uint64_t* units) {
  // Splits at the first dot. A second dot ends up in the fraction, where the digit check refuses
  // it, so "1.2.3" fails.
  size_t dot = text.find('.');
  std::string whole = text.substr(0, dot), fraction = dot == std::string::npos ? "" : text.substr(dot + 1);
  // Both "5." and ".5" are refused: a dot needs digits on each side. Ten digits at most keep the
  // sum below far from overflowing 64 bits, before the range check has run.
  if (whole.empty() || whole.size() > 10 || (dot != std::string::npos && fraction.empty())) return false;
  // Scale is the worth of the previous fraction digit in units, starting at one whole second.
  uint64_t seconds = 0, part = 0, scale = emu::kUnitsPerSecond;
  for (char c : whole) {
    if (c < '0' || c > '9') return false;
    seconds = seconds * 10 + uint64_t(c - '0');
  }
  for (char c : fraction) {
    if (c < '0' || c > '9') return false;
    // Once scale is down to 1 unit, further digits are still checked but add nothing, so the value
    // is cut off rather than rounded. With 10,000,000 units a second, "0.5" takes scale to
    // 1,000,000 and part to 5,000,000.
    if (scale > 1) {
      scale /= 10;
      part += uint64_t(c - '0') * scale;
    }
  }
  // At exactly the maximum, a fraction that adds at least one unit is already too much: with a
  // limit of 30, "30.0" passes and "30.1" does not. The output is written only after this test, so
  // a refused text leaves it as it was.
  if (seconds > maxSeconds || (seconds == maxSeconds && part)) return false;
  *units = seconds * emu::kUnitsPerSecond + part;
  return true;
}

// Reads an unsigned decimal whole number within low and high, both included. Signs, blanks and an
// empty text are refused, and the output stays untouched on failure.
bool ParseCount(const std::string& text, uint64_t low, uint64_t high, uint64_t* out) {
  // Nineteen digits reach at most 9,999,999,999,999,999,999, which still fits 64 bits, so the loop
  // cannot wrap round and slip a huge number past the range check. Leading zeros count towards the
  // nineteen.
  if (text.empty() || text.size() > 19) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + uint64_t(c - '0');
  }
  if (v < low || v > high) return false;
  *out = v;
  return true;
}

// One option: its name, the value it takes (null: none), its --help text
// (lines after the first are indented), and what it does with the value;
// false with the reason for a bad value.
struct Option {
  const char* name;
  // Decides how main reads the command line: when set, the next argument is consumed as the value;
  // when null, apply gets an empty string. The text itself is only shown to the user.
  const char* value;
  const char* help;
  // A plain function pointer, so the rows' lambdas cannot capture anything and must reach all
  // state through s. The reason is read only when the result is false, which is why rows may fill
  // it in before they check.
  bool (*apply)(Settings& s, const std::string& value, std::string* why);
};

// The order here is the order of the --help text. main looks options up by exact name, so names
// must be unique, and a new row needs no other change to be parsed and listed.
const Option kOptions[] = {
    {"--nvram", "FILE",
     "non-volatile store, a regular file (created from the board's\n"
     "defaults when missing; default: a temporary in-memory store)",
     [](Settings& s, const std::string& v, std::string*) {
       s.run.machine.nvramPath = v;
       return true;
     }},
    {"--nvram-fail-after", "N",
     "fail every non-volatile variable write after the first N of\n"
     "each boot (EFI_DEVICE_ERROR; nvram-fault in the event log)",
     [](Settings& s, const std::string& v, std::string* why) {
       uint64_t n;
       *why = "needs a whole number from 0 to 1000000";
       if (!ParseCount(v, 0, 1000000, &n)) return false;
       // Zero is accepted and means that the very first write of a boot already fails. The range
       // check keeps the conversion to a signed number lossless.
       s.run.machine.nvramFaults.failAfterWrites = int64_t(n);
       return true;
     }},
    {"--nvram-full", "BYTES",
     "a non-volatile write that would leave more than BYTES in use\n"
     "fails as on a full store (EFI_OUT_OF_RESOURCES; nvram-fault)",
     [](Settings& s, const std::string& v, std::string* why) {
       uint64_t n;
       *why = "needs a number of bytes from 1 to 1000000000";
       if (!ParseCount(v, 1, 1000000000, &n)) return false;
       s.run.machine.nvramFaults.failPastBytes = n;
       return true;
     }},
    {"--headless", nullptr,
     "no window: text output goes to the terminal (the default\n"
     "when no window can be opened)",
     [](Settings& s, const std::string&, std::string*) {
       s.headless = true;
       return true;
     }},
    {"--clock", "MODE", "virtual (default when headless) or real",
     [](Settings& s, const std::string& v, std::string* why) {
       // Stored before it is checked, which does no harm: a false result makes main exit without
       // using the settings.
       s.clock = v;
       *why = "is virtual or real";
       return v == "virtual" || v == "real";
     }},
    {"--timeout", "SECONDS", "end the run after this much emulated time",
     [](Settings& s, const std::string& v, std::string* why) {
       *why = "needs a number of seconds (decimal, at most " + std::to_string(kMaxTimeoutSeconds) + ")";
       return ParseSeconds(v, kMaxTimeoutSeconds, &s.run.timeout);
     }},
    {"--max-boots", "N", "end the run after N boots",
     [](Settings& s, const std::string& v, std::string* why) {
       uint64_t n;
       *why = "needs a whole number from 1 to " + std::to_string(kMaxBoots);
       if (!ParseCount(v, 1, kMaxBoots, &n)) return false;
       // Cannot lose digits, since kMaxBoots is well inside int.
       s.run.maxBoots = int(n);
       return true;
     }},
    {"--events", "FILE",
     "write the machine's event log to FILE; each boot's end\n"
     "reports the pool (AllocatePool and AllocatePages) as\n"
     "'pool peak=BYTES live=BYTES blocks=N': its peak and what\n"
     "was still allocated",
     [](Settings& s, const std::string& v, std::string*) {
       s.run.machine.eventsPath = v;
       return true;
     }},
    {"--find-in-pool", "TEXT",
     "a test's aid: look for copies of TEXT (ASCII or UTF-16, any 8\n"
     "characters of it in a row) in every pool block as it is freed\n"
     "and in the live ones at each boot's end, reported there as\n"
     "'pool-secret copies=N' and a line for each copy",
     [](Settings& s, const std::string& v, std::string* why) {
       *why = "needs a text";
       s.run.machine.poolSecret = v;
       return !v.empty();
     }},
    {"--cpu", "MODEL", "emulated processor (amd-zen2, amd-zen1, amd-raven, intel-core)",
     [](Settings& s, const std::string& v, std::string* why) {
       s.run.machine.cpuModel = v;
       *why = "names no CPU model";
       // Looked up here so that an unknown model ends as bad usage before anything is set up; the
       // settings keep the name, not the model found.
       return emu::FindCpuModel(v) != nullptr;
     }},
    {"--script", "FILE",
     "keyboard and pointer input at emulated times, one event a\n"
     "line: at MS key F2 | down SHIFT | up SHIFT | text CHARS |\n"
     "pointer X Y [left|right|none] | wheel N | frame NAME\n"
     "(MS: milliseconds since the run started; # comments)",
     [](Settings& s, const std::string& v, std::string*) {
       s.scriptPath = v;
       return true;
     }},
    {"--frames", "DIR",
     "write PNG frames to DIR: NAME.png for the script's frame\n"
     "events, reset-N.png when boot N resets, exit.png at the end",
     [](Settings& s, const std::string& v, std::string*) {
       s.framesDir = v;
       return true;
     }},
    {"--fv", "FILE",
     "the firmware volume in the board's flash (default: the\n"
     "fwsetup.fv built with the emulator)",
     [](Settings& s, const std::string& v, std::string*) {
       s.board.firmwareVolume = v;
       return true;
     }},
    {"--flash", "FILE",
     "the board's flash part: booted from when it exists (else it\n"
     "starts as --fv), written by a firmware update (default: a\n"
     "fresh one for the run)",
     [](Settings& s, const std::string& v, std::string*) {
       s.board.flashFile = v;
       return true;
     }},
    {"--disks", "DIR",
     "folder of the board's disk volumes, made with their boot\n"
     "loaders when missing (default: a fresh one for the run)",
     [](Settings& s, const std::string& v, std::string*) {
       s.board.disks = v;
       return true;
     }},
    {"--usb", "DIR", "attach the host folder DIR as the USB stick",
     [](Settings& s, const std::string& v, std::string* why) {
       s.board.usb = v;
       *why = "needs a folder";
       // The folder must exist already, unlike those of --disks and --frames, which
       // CheckOutputFolder makes when they are missing.
       return emu::KindOf(v) == emu::PathKind::Directory;
     }},
    {"--net", "NETNS:IFNAME", "the board's NIC is interface IFNAME of network namespace NETNS",
     [](Settings& s, const std::string& v, std::string* why) {
       size_t colon = v.find(':');
       *why = "needs NETNS:IFNAME";
       // Both halves must be non-empty. Only the first colon separates, so "lab:eth0:1" gives
       // namespace "lab" and interface "eth0:1".
       if (colon == std::string::npos || colon == 0 || colon + 1 == v.size()) return false;
       s.board.netns = v.substr(0, colon);
       s.board.netif = v.substr(colon + 1);
       return true;
     }},
    {"--net-ca", "FILE", "PEM certificates the board's HTTPS service trusts",
     [](Settings& s, const std::string& v, std::string*) {
       s.board.netCa = v;
       return true;
     }},
    {"--hii", "FILE",
     "an HII package list (as ExportPackageLists writes it) that\n"
     "a driver of its own publishes, serving its forms' variables\n"
     "from NVRAM (repeatable; see docs/forms.md)",
     [](Settings& s, const std::string& v, std::string* why) {
       // Each use of the option adds one more file, kept in command-line order, where most other
       // options simply replace their earlier value.
       s.board.hiiFiles.push_back(v);
       *why = "needs a file";
       return emu::KindOf(v) == emu::PathKind::Regular;
     }},
    {"--driver-health", nullptr, "the disk health driver: a controller in each health state",
     [](Settings& s, const std::string&, std::string*) {
       s.board.driverHealth = true;
       return true;
     }},
    {"--hdd-drives", "SET",
     "the drives behind the HDD-security driver: board (default:\n"
     "its SSD and NVMe drive, no passwords), every-state (also a\n"
     "locked, unlocked, frozen, nearly expired and expired drive),\n"
     "or none (no HDD-security driver)",
     [](Settings& s, const std::string& v, std::string* why) {
       *why = "names no drive set";
       // Each accepted name replaces the whole list, so the last --hdd-drives on the command line
       // decides. An empty list is how "none" is expressed.
       if (v == "board")
         s.board.hddDrives = emu::board::BoardHddDrives();
       else if (v == "every-state")
         s.board.hddDrives = emu::board::HddDrivesInEveryState();
       else if (v == "none")
         s.board.hddDrives.clear();
       else
         return false;
       return true;
     }},
    {"--changing-forms", nullptr,
     "a card driver that adds, updates and removes its form set\n"
     "every 5 seconds",
     [](Settings& s, const std::string&, std::string*) {
       s.board.changingForms = true;
       return true;
     }},
    {"--without", "SERVICE",
     "leave one of the board's firmware services out (repeatable):\n"
     "board-clock, hardware-monitor, rail-voltages, dimm-info,\n"
     "cpu-name, memory-profiles, board-pci-info, pci-root-bridge,\n"
     "fan-controller, on-screen-keyboard, security-policy,\n"
     "board-registers, firmware-info, pppoe-encapsulation\n"
     "(docs/demo-board.md)",
     [](Settings& s, const std::string& v, std::string* why) {
       *why = "names no board service";
       // This one is a flag of its own in the board options and not an entry of the service list,
       // so it has to be caught before the name check below.
       if (v == "pppoe-encapsulation") {
         s.board.pppoeCarrier = false;
         return true;
       }
       // Checked one name at a time, so the message names the value that is wrong, and only
       // accepted names enter the list.
       if (!emu::board::CheckBoardServiceNames({v}, nullptr)) return false;
       s.board.withoutServices.push_back(v);
       return true;
     }},
    {"--deny-image", "NAME",
     "the board's security policy refuses the image NAME (an image\n"
     "marker name, repeatable): LoadImage gives EFI_SECURITY_VIOLATION",
     [](Settings& s, const std::string& v, std::string* why) {
       *why = "needs an image name";
       if (v.empty()) return false;
       s.board.deniedImages.push_back(v);
       return true;
     }},
    {"--boot-mode", "MODE",
     "the boot mode the HOB list hands over: full (default),\n"
     "no-changes, defaults, flash-update, recovery, ... or a number",
     [](Settings& s, const std::string& v, std::string* why) {
       *why = "names no boot mode";
       // The parser writes the mode straight into the board options, and its result decides
       // whether the value is accepted.
       return emu::board::ParseBootMode(v, &s.board.bootMode);
     }},
};

const char kUsageHead[] =
    "usage: fwsetup-emu [options]\n"
    "\n"
    "Boots the emulated K310P-OSPREY board with the fwsetup driver until an OS\n"
    "loader starts, the machine shuts down or a limit is reached.\n"
    "\n";

// --help is described by hand here because main handles it before it searches the table, so it has
// no row there.
const char kUsageTail[] =
    "  --help              this text\n"
    "\n"
    "Exit codes: 0 an OS loader was started (or the machine shut down), 1 error\n"
    "(a file could not be read or written, the store is in use by another run),\n"
    "2 bad usage (an option's value cannot serve: a damaged NVRAM file, a path of\n"
    "the wrong kind or without permission, a number out of range), 3 timeout,\n"
    "4 boot limit, 5 nothing to boot, 6 hang (waiting for input that can never\n"
    "come), 7 the firmware faulted.\n";

void PrintUsage() {
  std::fputs(kUsageHead, stdout);
  for (const Option& o : kOptions) {
    // Options without a value show just their name; the others add the placeholder from the table.
    std::string head = std::string("  ") + o.name + (o.value ? std::string(" ") + o.value : "");
    std::string help = o.help;
    for (size_t start = 0, line = 0; start <= help.size(); ++line) {
      size_t end = help.find('\n', start);
      if (end == std::string::npos) end = help.size();
      std::printf("%-22s%s\n", line == 0 ? head.c_str() : "", help.substr(start, end - start).c_str());
      start = end + 1;
    }
  }
  std::fputs(kUsageTail, stdout);
}

// Prints the problem; its exit code (2 the path cannot serve, 1 the host
// failed).
int Report(const emu::FileProblem& problem) {
  std::fprintf(stderr, "fwsetup-emu: %s\n", problem.message.c_str());
  // Only a host failure gives 1; any other kind of failure counts as a bad option value. Scripts
  // that call the emulator can tell the two apart by this.
  return problem.failure == emu::FileFailure::Io ? 1 : 2;
}

// For problems found here and not by the file helpers: the message goes out the same way and the
// exit code is always 2.
int Refuse(const std::string& message) { return Report({emu::FileFailure::Unusable, message}); }

// A folder the run writes in (--disks, --frames): made when missing.
bool CheckOutputFolder(const char* option, const std::string& path, emu::FileProblem* problem) {
  emu::PathKind kind = emu::KindOf(path);
  if (kind == emu::PathKind::Missing) {
    std::error_code ec;
    // Makes missing parent folders as well. The error_code form is used so that a failure comes
    // back as a value to report and not as an exception.
    std::filesystem::create_directories(path, ec);
    // A full disk or an I/O error is the host's failure and ends in exit code 1; any other reason,
    // such as missing permission, blames the path and ends in 2.
    if (ec) {
      *problem = {ec.value() == ENOSPC || ec.value() == EIO ? emu::FileFailure::Io : emu::FileFailure::Unusable,
                  std::string(option) + ": cannot make the folder " + path + ": " + ec.message()};
      return false;
    }
    // A folder just made is accepted without the write check that existing ones go through below.
    return true;
  }
  if (kind != emu::PathKind::Directory) {
    *problem = {emu::FileFailure::Unusable,
                std::string(option) + ": " + path + " is " + emu::KindName(kind) + ", not a folder"};
    return false;
  }
  if (!emu::CheckWritable(path, problem)) {
    // The helper's message does not know which option the path came from, so the option's name is
    // put in front.
    problem->message = std::string(option) + ": " + problem->message;
    return false;
  }
  return true;
}

// The paths, together: each of the right kind and usable, and no output
// naming an input. 0, or the exit code after the message.
int CheckPaths(Settings& s) {
  const std::string& nvram = s.run.machine.nvramPath;
  const std::string& events = s.run.machine.eventsPath;
  const std::string& fv = s.board.firmwareVolume;
  // Holds references into the settings, so it costs no copies but must not outlive them.
  struct Named {
    const char* option;
    const std::string& path;
  };
  // Outputs first, then the files they must not overwrite.
  const std::string& flash = s.board.flashFile;
  // The order matters: the loop below treats the first three entries as outputs. A new output
  // belongs among them, with the loop's limit raised to match.
  const Named files[] = {
      {"--events", events}, {"--nvram", nvram}, {"--flash", flash}, {"--fv", fv}, {"--script", s.scriptPath}};
  // Compares each output with every entry after it, which covers output against output and output
  // against input once each. --fv and --script are never compared with each other, since sharing a
  // file that is only read does no damage. Options not given are skipped.
  for (size_t i = 0; i < 3; ++i)
    for (size_t k = i + 1; k < std::size(files); ++k)
      if (!files[i].path.empty() && !files[k].path.empty() && emu::SameHostFile(files[i].path, files[k].path))
        return Refuse(std::string(files[i].option) + " and " + files[k].option + " name one file (" + files[i].path +
                      ")");
  emu::FileProblem problem;
  // Without --fv there is nothing to check here, as the default volume is used.
  if (!fv.empty()) {
    uint64_t size = 0;
    if (!emu::CheckReadableFile(fv, &size, &problem)) {
      problem.message = "--fv: " + problem.message;
      return Report(problem);
    }
    // An empty file passes the readability check, so it needs this refusal of its own.
    if (size == 0) return Refuse("--fv: " + fv + " is empty: no firmware volume");
  }
  if (!flash.empty()) {
    emu::PathKind kind = emu::KindOf(flash);
    // A missing file is fine, because the flash then starts from the --fv volume and is created by
    // the run.
    if (kind != emu::PathKind::Missing && kind != emu::PathKind::Regular)
      return Refuse("--flash: " + flash + " is " + emu::KindName(kind) + ", not a file");
    if (!emu::CheckWritable(flash, &problem)) return Refuse("--flash: " + problem.message);
  }
  if (!events.empty()) {
    emu::PathKind kind = emu::KindOf(events);
    // Less strict than --flash: a log may also go to a pipe or a device, so just folders and links
    // that lead nowhere are refused by kind.
    if (kind == emu::PathKind::Directory || kind == emu::PathKind::DanglingLink)
      return Refuse("--events: " + events + " is " + emu::KindName(kind) + ", not a file");
    // Pipes and devices skip the write check; regular and missing files go through it.
    if (kind != emu::PathKind::Fifo && kind != emu::PathKind::Device && !emu::CheckWritable(events, &problem))
      return Refuse("--events: " + problem.message);
  }
  // Passed on through Report and not Refuse, so that a full disk met while making the folder keeps
  // its exit code 1.
  if (!s.board.disks.empty() && !CheckOutputFolder("--disks", s.board.disks, &problem)) return Report(problem);
  if (!s.framesDir.empty() && !CheckOutputFolder("--frames", s.framesDir, &problem)) return Report(problem);
  return 0;
}

}  // namespace

// Runs in a fixed order: read the options, check the paths, load the script, configure the board,
// open the console host and perhaps a window, then boot. Each stage before the boots returns its
// own exit code on failure, so bad usage is reported before the board is touched.
int main(int argc, char** argv) {
  Settings s;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes effect as soon as it is reached: later arguments are not looked at, while a mistake in
    // an earlier one has already ended the program.
    if (a == "--help" || a == "-h") {
      PrintUsage();
      return 0;
    }
    const Option* option = nullptr;
    for (const Option& o : kOptions)
      if (a == o.name) option = &o;
    if (!option) {
      std::fprintf(stderr, "fwsetup-emu: unknown option %s (see --help)\n", a.c_str());
      return 2;
    }
    std::string value, why;
    if (option->value) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "fwsetup-emu: %s needs a value (%s)\n", option->name, option->value);
        return 2;
      }
      // Steps past the value so the loop does not take it for an option. The text is used as it
      // stands, even when it begins with dashes.
      value = argv[++i];
    }
    if (!option->apply(s, value, &why)) {
      std::fprintf(stderr, "fwsetup-emu: %s %s: %s\n", option->name, value.c_str(), why.c_str());
      return 2;
    }
  }
  // Runs after the whole command line is read, because the clashes it looks for depend on several
  // options whatever their order.
  if (int code = CheckPaths(s)) return code;

  // Shared, because the machine's options keep a reference to it too (set below). The script is
  // loaded into it before the host is attached.
  auto consoles = std::make_shared<emu::ConsoleOptions>();
  if (!s.scriptPath.empty()) {
    std::string error;
    // A script that cannot be loaded counts as bad usage, so it gives 2, while the console host
    // failing to open gives 1.
    if (!emu::LoadScript(s.scriptPath, &consoles->script, &error)) {
      std::fprintf(stderr, "fwsetup-emu: --script: %s\n", error.c_str());
      return 2;
    }
  }
  consoles->framesDir = s.framesDir;
  // The board first: a run's temporary disk folder (and the process that
  // removes it however the run ends) comes before any window's threads.
  emu::board::Configure(s.run.machine, s.board);
  emu::ConsoleHost host;
  std::string error;
  if (!host.Open(&error)) {
    std::fprintf(stderr, "fwsetup-emu: %s\n", error.c_str());
    return 1;
  }
  if (!s.headless) {
    auto window = emu::OpenSdlWindow("fwsetup-emu: K310P-OSPREY", &error);
    if (window) {
      host.SetWindow(std::move(window));
    } else {
      // Having no window is not an error: the run goes on, and setting headless here makes the
      // clock and echo choices below follow suit.
      std::fprintf(stderr, "fwsetup-emu: cannot open a window (%s); running headless\n", error.c_str());
      s.headless = true;
    }
  }
  // Has to come after the window attempt. When --headless is not given but no window opens, the
  // clock still becomes virtual; an explicit --clock wins in both cases.
  if (s.clock.empty()) s.clock = s.headless ? "virtual" : "real";
  s.run.machine.clockMode = s.clock == "real" ? emu::ClockMode::Real : emu::ClockMode::Virtual;
  // Without a window the terminal is the only place the text output can be seen.
  s.run.machine.echoConsole = s.headless;
  host.SetFramesDir(s.framesDir);
  host.SetEventsPath(s.run.machine.eventsPath);
  host.Attach(*consoles);
  s.run.machine.consoles = consoles;
  // A plain pointer to a local of main, valid because RunBoots returns before host goes out of
  // scope.
  s.run.host = &host;
  emu::RunResult result = emu::RunBoots(s.run);
  if (result.boots == 0) {
    // The run did not start: the store could not serve.
    std::fprintf(stderr, "fwsetup-emu: %s\n", result.detail.c_str());
    // Zero boots means there is no end reason worth printing, so only the detail is shown; the
    // exit code still comes from the result.
    return emu::ExitCodeFor(result);
  }
  std::fprintf(stderr, "fwsetup-emu: run ended after %d boot%s: %s%s%s\n", result.boots, result.boots == 1 ? "" : "s",
               emu::EndReasonName(result.reason), result.detail.empty() ? "" : " - ", result.detail.c_str());
  // Printed in addition to the end reason, and only when there were faults.
  if (result.faults) std::fprintf(stderr, "fwsetup-emu: %d fault%s\n", result.faults, result.faults == 1 ? "" : "s");
  return emu::ExitCodeFor(result);
}
