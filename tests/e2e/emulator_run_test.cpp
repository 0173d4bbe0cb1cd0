// The emulator program as a user runs it: options, exit codes, the event
// log and the driver's sign of life.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "platform/emu/host_file.h"

#include "support/test_machine.h"

namespace {

std::string Emu() {
  const char* p = std::getenv("FWSETUP_EMU");
  return p ? p : "./fwsetup-emu";
}

TEST(EmulatorRun, HelpDescribesOptionsAndExitsZero) {
  auto r = fwtest::RunProcess(Emu() + " --help");
  EXPECT_EQ(r.exitCode, 0);
  for (const char* option : {"--nvram", "--headless", "--clock", "--timeout", "--max-boots", "--events"})
    EXPECT_NE(r.output.find(option), std::string::npos) << option;
}

TEST(EmulatorRun, BadUsageExitsTwo) {
  EXPECT_EQ(fwtest::RunProcess(Emu() + " --no-such-option 2>/dev/null").exitCode, 2);
  EXPECT_EQ(fwtest::RunProcess(Emu() + " --clock sideways 2>/dev/null").exitCode, 2);
  EXPECT_EQ(fwtest::RunProcess(Emu() + " --timeout 2>/dev/null").exitCode, 2);
}

TEST(EmulatorRun, DriverEntryRunsAndTheEventLogRecordsTheBoot) {
  fwtest::TempDir dir;
  auto r = fwtest::RunProcess(Emu() + " --headless --nvram " + dir.File("nv") + " --events " + dir.File("events") +
                              " --timeout 30 2>/dev/null");
  EXPECT_NE(r.output.find("setup engine driver started"), std::string::npos) << r.output;
  std::string events = fwtest::ReadFile(dir.File("events"));
  // The driver found its setup data in its firmware file and built the
  // working variable cache from it, and drew the POST screen.
  EXPECT_NE(events.find("debug \"fwsetup: setup data: 36 variables\""), std::string::npos) << events;
  EXPECT_NE(events.find("debug \"POST screen: "), std::string::npos) << events;
  EXPECT_NE(events.find("0ms boot 1\n"), std::string::npos) << events;
  EXPECT_NE(events.find("image-start \"fwsetup setup engine\""), std::string::npos) << events;
  EXPECT_NE(events.find(" run-end "), std::string::npos) << events;
  // The boot's end reports the pool: its peak (the decoded POST logo
  // alone is more than half a megabyte) and what is still held at the OS
  // boot.
  std::smatch pool;
  ASSERT_TRUE(
      std::regex_search(events, pool, std::regex("ms pool peak=(\\d+) live=(\\d+) blocks=(\\d+)\n[0-9]+ms boot-end ")))
      << events;
  EXPECT_GT(std::stoull(pool[1]), 512u * 1024);
  EXPECT_GT(std::stoull(pool[1]), std::stoull(pool[2]));
  EXPECT_GT(std::stoull(pool[3]), 0u);
  // The store was created from the board's defaults.
  EXPECT_NE(fwtest::ReadFile(dir.File("nv")).find("# fwsetup-emu non-volatile store"), std::string::npos);
}

TEST(EmulatorRun, InputsThatCannotServeAreRefusedBeforeTheRun) {
  fwtest::TempDir dir;
  const std::string folder = dir.path(), file = dir.File("file"), empty = dir.File("empty");
  std::ofstream(file) << "at 0 key F2\n";
  std::ofstream(empty).flush();
  const struct {
    const char* what;
    std::string args;
    std::string message;  // after "fwsetup-emu: "
  } cases[] = {
      // Used to end the run at once (the conversion to whole time units
      // overflowed).
      {"an endless timeout", "--timeout inf", "--timeout inf: needs a number of seconds"},
      {"a timeout past the clock", "--timeout 1e308", "--timeout 1e308: needs a number of seconds"},
      {"a timeout beyond the limit", "--timeout 1000000000.5", "--timeout 1000000000.5: needs a number"},
      {"a negative timeout", "--timeout -1", "--timeout -1: needs a number"},
      {"a hex timeout", "--timeout 0x10", "--timeout 0x10: needs a number"},
      {"a boot limit past int", "--max-boots 1e20", "--max-boots 1e20: needs a whole number from 1 to 1000000"},
      {"a fraction of a boot", "--max-boots 2.5", "--max-boots 2.5: needs a whole number"},
      {"no boots", "--max-boots 0", "--max-boots 0: needs a whole number"},
      // Used to crash the boot with an exception.
      {"a firmware volume that is a folder", "--fv " + folder, "--fv: " + folder + " is a folder, not a file"},
      {"an empty firmware volume", "--fv " + empty, "--fv: " + empty + " is empty: no firmware volume"},
      // Used to run with no input, no disks, no log.
      {"a script that is a folder", "--script " + folder, "--script: " + folder + " is a folder, not a file"},
      {"disks in a file", "--disks " + file, "--disks: " + file + " is a file, not a folder"},
      {"an event log that is a folder", "--events " + folder, "--events: " + folder + " is a folder, not a file"},
      {"frames in a file", "--frames " + file, "--frames: " + file + " is a file, not a folder"},
      {"a USB stick that is a file", "--usb " + file, "--usb " + file + ": needs a folder"},
  };
  for (auto& c : cases) {
    auto r = fwtest::RunProcess(Emu() + " --headless " + c.args + " 2>&1");
    EXPECT_EQ(r.exitCode, 2) << c.what << "\n" << r.output;
    EXPECT_NE(r.output.find("fwsetup-emu: " + c.message), std::string::npos) << c.what << "\n" << r.output;
    EXPECT_EQ(r.output.find("run ended"), std::string::npos) << c.what << ": a boot ran\n" << r.output;
  }
  // The largest values still run.
  auto r = fwtest::RunProcess(Emu() + " --headless --timeout 1000000000 --max-boots 1000000 2>&1");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("run ended after 1 boot: os-booted"), std::string::npos) << r.output;
}

template <class F>
bool WaitFor(F done, int ms = 10000) {
  for (int waited = 0; waited < ms; waited += 20) {
    if (done()) return true;
    usleep(20000);
  }
  return done();
}

TEST(EmulatorRun, ASignalOrAKilledParentEndsTheBootAndRemovesTheDiskFolders) {
  for (int signal : {SIGTERM, SIGKILL}) {
    fwtest::TempDir dir;
    const std::string tmp = dir.File("tmp"), store = dir.File("nv");
    std::filesystem::create_directory(tmp);
    // Real time: the boot flow's five-second wait keeps the boot running.
    pid_t run = fwtest::StartProcess("env TMPDIR=" + tmp + " " + Emu() + " --headless --clock real --nvram " + store +
                                     " --events " + dir.File("events"));
    ASSERT_GT(run, 0);
    auto disksMade = [&] { return !std::filesystem::is_empty(tmp); };
    auto booting = [&] { return fwtest::ReadFile(dir.File("events")).find("image-start") != std::string::npos; };
    ASSERT_TRUE(WaitFor(disksMade) && WaitFor(booting)) << "signal " << signal;
    kill(run, signal);
    int status = 0;
    waitpid(run, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "signal " << signal;
    // The boot held the store's lock: it is free once the boot has ended.
    emu::HostFileLock lock;
    emu::FileProblem problem;
    EXPECT_TRUE(WaitFor([&] { return lock.Acquire(store + ".lock", &problem); }, 3000))
        << "signal " << signal << ": the boot lives on";
    EXPECT_TRUE(WaitFor([&] { return std::filesystem::is_empty(tmp); }, 3000))
        << "signal " << signal << ": the disk folders stay";
    EXPECT_FALSE(fwtest::ReadFile(dir.File("events")).find("run-end") != std::string::npos);
  }
}

}  // namespace
