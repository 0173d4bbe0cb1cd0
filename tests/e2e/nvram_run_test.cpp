// fwsetup-emu's NVRAM file as users and hosts treat it: damaged stores,
// odd paths, disks that fill up or are read-only, files of another user,
// kills at random moments and two runs on one store. Each is refused or
// reported with its exit code (2: the input cannot serve, 1: the host
// failed), and the store is left byte for byte as it was or updated whole.
//
// The tests run as root (as CI does): read-only folders and full disks are
// tmpfs and bind mounts in a mount namespace of the run's own, and files
// another user cannot read are tried as that user (nobody).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/emu/board/board.h"
#include "platform/emu/host_file.h"
#include "platform/emu/nvram.h"
#include "support/test_machine.h"

namespace {

std::string Emu() {
  const char* p = std::getenv("FWSETUP_EMU");
  return p ? p : "./fwsetup-emu";
}

// The emulator as a command (the shell's `timeout` ends a run that blocks).
std::string EmuCommand(const std::string& args) { return "timeout 60 " + Emu() + " --headless --timeout 30 " + args; }

fwtest::ProcessResult RunEmu(const std::string& args) { return fwtest::RunProcess(EmuCommand(args) + " 2>&1"); }

void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A store as the board makes it, without its AMD CBS settings: the board's
// configuration driver writes those back at the first boot.
std::string BoardStore(const fwtest::TempDir& dir, const std::string& path) {
  emu::MachineConfig config;
  emu::board::BoardOptions options;
  options.disks = dir.File("disks");
  emu::board::Configure(config, options);
  emu::Nvram store;
  emu::FileProblem problem;
  EXPECT_TRUE(store.Open(path, config.nvramDefaults, &problem)) << problem.message;
  std::string text = fwtest::ReadFile(path);
  size_t amd = text.find(" AmdSetup ");
  if (amd != std::string::npos) {
    size_t start = text.rfind('\n', amd) + 1, end = text.find('\n', amd) + 1;
    text.erase(start, end - start);
  }
  Write(path, text);
  return text;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Whether every line of `now` that `before` lacks holds `part`.
bool OnlyChanged(const std::string& before, const std::string& now, const std::string& part) {
  std::istringstream lines(now);
  for (std::string line; std::getline(lines, line);)
    if (before.find(line + "\n") == std::string::npos && !Has(line, part)) return false;
  return true;
}

// Whether this machine lets the tests make mount namespaces (root with
// CAP_SYS_ADMIN), and switch to another user.
bool Succeeds(const std::string& command) {
  return fwtest::RunProcess(command + " >/dev/null 2>&1 && echo yes").output == "yes\n";
}
bool CanMount() {
  static bool ok = Succeeds("unshare -m sh -c 'mount --make-rprivate / && mount -t tmpfs tmpfs /mnt'");
  return ok;
}
bool CanBeNobody() {
  static bool ok = Succeeds("setpriv --reuid=65534 --regid=65534 --clear-groups true");
  return ok;
}

// Runs `setup`, the emulator and `after` in a mount namespace of their own
// (the mounts go with it): the emulator's exit code and output.
fwtest::ProcessResult InMountNamespace(const std::string& setup, const std::string& args,
                                       const std::string& after = "true") {
  return fwtest::RunProcess("unshare -m sh -c 'mount --make-rprivate / && " + setup + " && { " + EmuCommand(args) +
                            " 2>&1; rc=$?; " + after + "; exit $rc; }'");
}

TEST(NvramRun, DamagedStoresEndTheRunWithFileAndLineAndAreLeftAsTheyWere) {
  fwtest::TempDir dir;
  const std::string store = dir.File("nv");
  const std::string good = BoardStore(dir, store);
  auto lineOf = [&](const std::string& part) {
    size_t at = good.find(part);
    return std::to_string(std::count(good.begin(), good.begin() + long(at), '\n') + 1);
  };
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string t = good;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  const std::string timeout = "8BE4DF61-93CA-11D2-AA0D-00E098032B8C 7 Timeout 0500";
  const std::string added = ":" + std::to_string(std::count(good.begin(), good.end(), '\n') + 1);
  const struct {
    const char* what;
    std::string text;
    std::string error;
  } cases[] = {
      {"a CMOS image a byte short", replaced(std::string(512, '0'), std::string(510, '0')),
       ":2: bad CMOS image: 255 bytes, not 256"},
      {"a bad GUID", replaced(timeout, "8BE4DF61-93CA-11D2-AA0D-00E0980ZZZZZ 7 Timeout 0500"),
       ":" + lineOf(timeout) + ": bad GUID"},
      {"odd hex digits", replaced(timeout, timeout + "0"), ":" + lineOf(timeout) + ": bad data"},
      {"a Timeout of 0x05", replaced(timeout, "8BE4DF61-93CA-11D2-AA0D-00E098032B8C 7 Timeout 0x05"),
       ":" + lineOf(timeout) + ": bad data '0x05'"},
      {"garbage in the middle", replaced("var ", "PK\x03\x04 garbage\nvar "), ":4: a control character"},
      {"a duplicate record", good + "var " + timeout + "\n", added + ": a second record of 'Timeout'"},
      {"a last line cut short", good + "var " + timeout, added + ": the last line has no line end"},
      {"more than the board's NVRAM holds",
       good + "var " + timeout.substr(0, 39) + "Huge " + std::string(2 * 70000, '5') + "\n",
       added + ": variable Huge takes 70070 bytes, more than the 65536"},
  };
  for (auto& c : cases) {
    Write(store, c.text);
    auto r = RunEmu("--nvram " + store + " --events " + dir.File("events"));
    EXPECT_EQ(r.exitCode, 2) << c.what << "\n" << r.output;
    EXPECT_TRUE(Has(r.output, "fwsetup-emu: " + store + c.error)) << c.what << "\n" << r.output;
    EXPECT_FALSE(Has(r.output, "run ended")) << c.what << ": a boot ran\n" << r.output;
    EXPECT_TRUE(fwtest::ReadFile(store) == c.text) << c.what << ": the store was written";
  }
}

TEST(NvramRun, OddPathsAreRefusedAndLinksFollowed) {
  fwtest::TempDir dir;
  const std::string store = dir.File("nv");
  const std::string good = BoardStore(dir, store);
  std::filesystem::create_directory(dir.File("folder"));
  ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0644), 0);
  bool haveDevice = mknod(dir.File("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
  std::filesystem::create_symlink(dir.File("nothing"), dir.File("dangling"));
  Write(dir.File("readonly"), good);
  chmod(dir.File("readonly").c_str(), 0444);
  const std::string fv = dir.File("fwsetup.fv");
  std::filesystem::copy_file(emu::board::DefaultFirmwareVolume(), fv);
  const struct {
    const char* what;
    std::string args;
    int exitCode;
    std::string output;
  } cases[] = {
      {"a folder", "--nvram " + dir.File("folder"), 2,
       dir.File("folder") + " is a folder: the NVRAM store is a regular file"},
      {"a FIFO (no wait for a writer)", "--nvram " + dir.File("fifo"), 2, " is a FIFO: the NVRAM store"},
      {"a device node", haveDevice ? "--nvram " + dir.File("null") : "", 2, " is a device node: the NVRAM store"},
      {"a link to nothing", "--nvram " + dir.File("dangling"), 2, " is a symbolic link to nothing"},
      {"a read-only file", "--nvram " + dir.File("readonly"), 2,
       "readonly is read-only: the NVRAM store must be writable"},
      {"the event log on the store", "--nvram " + store + " --events " + store, 2,
       "--events and --nvram name one file"},
      {"the event log on the firmware volume", "--events " + fv + " --fv " + fv, 2, "--events and --fv name one file"},
      {"the frames in the store", "--nvram " + store + " --frames " + store, 2,
       "--frames: " + store + " is a file, not a folder"},
  };
  for (auto& c : cases) {
    if (c.args.empty()) continue;
    auto r = RunEmu(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.what << "\n" << r.output;
    EXPECT_TRUE(Has(r.output, c.output)) << c.what << "\n" << r.output;
  }
  EXPECT_TRUE(fwtest::ReadFile(store) == good) << "changed: " << store;
  EXPECT_TRUE(fwtest::ReadFile(dir.File("readonly")) == good) << "changed: " << dir.File("readonly");
  EXPECT_EQ(emu::KindOf(dir.File("fifo")), emu::PathKind::Fifo);
  if (haveDevice)
    EXPECT_EQ(emu::KindOf(dir.File("null")), emu::PathKind::Device);
  else
    std::printf("(no device node case: mknod is not allowed here)\n");
  EXPECT_FALSE(std::filesystem::exists(dir.File("nothing")));

  // A link: the run writes its target, and the link stays.
  std::filesystem::create_symlink(store, dir.File("link"));
  auto r = RunEmu("--nvram " + dir.File("link"));
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("link")));
  EXPECT_TRUE(Has(fwtest::ReadFile(store), " AmdSetup ")) << "the target was not updated";

  // A store another run holds.
  emu::HostFileLock held;
  emu::FileProblem problem;
  ASSERT_TRUE(held.Acquire(store + ".lock", &problem)) << problem.message;
  const std::string before = fwtest::ReadFile(store);
  r = RunEmu("--nvram " + store);
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_TRUE(Has(r.output, "fwsetup-emu: " + store + ".lock is locked: another run uses this store")) << r.output;
  EXPECT_EQ(fwtest::ReadFile(store), before);
}

TEST(NvramRun, FullDisksAndReadOnlyFoldersNeverLoseTheStore) {
  if (!CanMount()) GTEST_SKIP() << "this machine gives the tests no mount namespace (not root?)";
  fwtest::TempDir dir;
  const std::string store = dir.File("nv");
  const std::string good = BoardStore(dir, store);
  const std::string disk = dir.File("disk");
  std::filesystem::create_directory(disk);
  // A 64 KiB tmpfs, filled up after the files it is to hold are in it.
  const std::string full = "mount -t tmpfs -o size=64k tmpfs " + disk;
  const std::string fill = "{ dd if=/dev/zero of=" + disk + "/fill bs=1k >/dev/null 2>&1; true; }";

  // No room for a new store: an I/O error, nothing left behind.
  auto r =
      InMountNamespace(full + " && " + fill, "--nvram " + disk + "/nv", "ls " + disk + " > " + dir.File("listing"));
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_TRUE(Has(r.output, "fwsetup-emu: cannot write " + disk + "/nv: No space left on device")) << r.output;
  EXPECT_EQ(fwtest::ReadFile(dir.File("listing")), "fill\nnv.lock\n");

  // No room for the new store the board's first write makes: the write is
  // reported and the run goes on; the store is as it was.
  r = InMountNamespace(full + " && cp " + store + " " + disk + "/nv && " + fill,
                       "--nvram " + disk + "/nv --events " + dir.File("events"),
                       "cp " + disk + "/nv " + dir.File("after") + "; ls " + disk + " > " + dir.File("listing"));
  EXPECT_EQ(r.exitCode, 0) << r.output;
  std::string events = fwtest::ReadFile(dir.File("events"));
  EXPECT_TRUE(Has(events, "nvram-write-failed \"cannot write " + disk + "/nv: No space left on device\"")) << events;
  EXPECT_TRUE(Has(events, "image-start \"Windows Boot Manager\"")) << events;
  EXPECT_TRUE(fwtest::ReadFile(dir.File("after")) == good) << "changed: " << dir.File("after");
  EXPECT_EQ(fwtest::ReadFile(dir.File("listing")), "fill\nnv\nnv.lock\n");

  // A read-only folder, with a store in it or without one.
  const std::string readOnly = "mount --bind " + disk + " " + disk + " && mount -o remount,bind,ro " + disk;
  r = InMountNamespace("cp " + store + " " + disk + "/nv && " + readOnly, "--nvram " + disk + "/nv",
                       "cp " + disk + "/nv " + dir.File("after"));
  EXPECT_EQ(r.exitCode, 2) << r.output;
  EXPECT_TRUE(Has(r.output, "cannot write " + disk + "/nv: Read-only file system: the NVRAM store must be writable"))
      << r.output;
  EXPECT_TRUE(fwtest::ReadFile(dir.File("after")) == good) << "changed: " << dir.File("after");
  r = InMountNamespace("rm " + disk + "/nv && " + readOnly, "--nvram " + disk + "/nv");
  EXPECT_EQ(r.exitCode, 2) << r.output;
  EXPECT_TRUE(Has(r.output, "cannot write in " + disk + ": Read-only file system")) << r.output;
}

TEST(NvramRun, FilesOfAnotherUserAreRefusedNotReplaced) {
  if (!CanBeNobody()) GTEST_SKIP() << "this machine lets the tests run no program as another user";
  fwtest::TempDir dir;
  chmod(dir.path().c_str(),
        0777);  // nobody may make files here, but not change root's
  const std::string store = dir.File("nv");
  const std::string good = BoardStore(dir, store);
  Write(dir.File("secret"), good);
  chmod(dir.File("secret").c_str(), 0600);
  std::filesystem::create_directory(dir.File("disks"));
  const std::string nobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  const struct {
    const char* what;
    std::string args;
    std::string output;
  } cases[] = {
      {"a store nobody may read", "--nvram " + dir.File("secret"),
       "cannot read " + dir.File("secret") + ": Permission denied"},
      // The folder would let a rename replace it.
      {"a store nobody may write", "--nvram " + store,
       "cannot write " + store + ": Permission denied: the NVRAM store must be writable"},
      {"an event log nobody may write", "--events " + store, "--events: cannot write " + store + ": Permission denied"},
      {"a disks folder nobody may write", "--disks " + dir.File("disks"), "--disks: cannot write " + dir.File("disks")},
  };
  for (auto& c : cases) {
    auto r = fwtest::RunProcess(nobody + EmuCommand(c.args) + " 2>&1");
    EXPECT_EQ(r.exitCode, 2) << c.what << "\n" << r.output;
    EXPECT_TRUE(Has(r.output, "fwsetup-emu: " + c.output)) << c.what << "\n" << r.output;
  }
  EXPECT_TRUE(fwtest::ReadFile(store) == good) << "changed: " << store;
  EXPECT_TRUE(fwtest::ReadFile(dir.File("secret")) == good) << "changed: " << dir.File("secret");
}

TEST(NvramRun, RunsKilledAtRandomMomentsLeaveAStoreThatLoads) {
  fwtest::TempDir dir;
  const std::string store = dir.File("nv");
  const std::string good = BoardStore(dir, store);
  std::mt19937 random(13);
  for (int round = 0; round < 4; ++round) {
    Write(store, good);  // without AmdSetup: the boot writes the store
    // The emulator itself is the process killed.
    pid_t run =
        fwtest::StartProcess(Emu() + " --headless --timeout 30 --nvram " + store + " --disks " + dir.File("disks"));
    ASSERT_GT(run, 0);
    usleep(useconds_t(std::uniform_int_distribution<int>(50'000, 700'000)(random)));
    kill(run, SIGKILL);
    waitpid(run, nullptr, 0);
    // The boot went with its parent: the next run finds the store free.
    emu::HostFileLock lock;
    emu::FileProblem problem;
    bool free = false;
    for (int i = 0; i < 100 && !(free = lock.Acquire(store + ".lock", &problem)); ++i) usleep(20'000);
    EXPECT_TRUE(free) << "round " << round << ": " << problem.message;
    emu::Nvram n;
    ASSERT_TRUE(n.Open(store, {}, &problem)) << "round " << round << ": " << problem.message;
    // Untouched, or whole writes of the configuration driver: it writes
    // "SecureBootSetup" first and "AmdSetup" after it, and the kill may
    // fall between the two.
    std::string now = fwtest::ReadFile(store);
    EXPECT_TRUE(now == good || Has(now, " AmdSetup ") || OnlyChanged(good, now, " SecureBootSetup "))
        << "round " << round << ":\n"
        << now;
  }
}

TEST(NvramRun, ASecondRunOnAStoreInUseRefusesAndTheStoreStaysWhole) {
  fwtest::TempDir dir;
  const std::string store = dir.File("nv");
  // The first run's boot flow waits for a key for ever (Timeout 0xFFFF) in
  // real time, so the store stays in use however slow the machine is.
  std::string text = BoardStore(dir, store);
  const std::string timeout = "8BE4DF61-93CA-11D2-AA0D-00E098032B8C 7 Timeout 0500";
  ASSERT_NE(text.find(timeout), std::string::npos);
  text.replace(text.find(timeout), timeout.size(), "8BE4DF61-93CA-11D2-AA0D-00E098032B8C 7 Timeout FFFF");
  Write(store, text);
  pid_t first =
      fwtest::StartProcess(Emu() + " --headless --clock real --nvram " + store + " --events " + dir.File("events"));
  ASSERT_GT(first, 0);
  bool booting = false;
  for (int i = 0; i < 1500 && !(booting = Has(fwtest::ReadFile(dir.File("events")), "boot-ui-run")); ++i)
    usleep(20'000);
  ASSERT_TRUE(booting);
  auto second = RunEmu("--nvram " + store);
  EXPECT_EQ(second.exitCode, 1) << second.output;
  EXPECT_TRUE(Has(second.output, "fwsetup-emu: " + store + ".lock is locked: another run uses this store"))
      << second.output;
  kill(first, SIGTERM);
  waitpid(first, nullptr, 0);
  emu::Nvram n;
  emu::FileProblem problem;
  EXPECT_TRUE(n.Open(store, {}, &problem)) << problem.message;
  EXPECT_TRUE(Has(fwtest::ReadFile(store), " AmdSetup ")) << "the first run's write is lost";
}

}  // namespace

namespace {

// Flash faults on purpose on a new store (whose first boot creates the
// drivers' variables): every write refused is logged, the boot goes on to
// the OS, and the next run without faults writes what was missing.
TEST(NvramRun, InjectedFaultsAreLoggedAndTheNextBootGoesOn) {
  fwtest::TempDir dir;
  int run = 0;
  for (const char* fault : {"--nvram-fail-after 0", "--nvram-full 100"}) {
    SCOPED_TRACE(fault);
    const std::string store = dir.File("store" + std::to_string(++run));
    auto r = RunEmu(std::string(fault) + " --nvram " + store + " --events " + dir.File("events"));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::string events = fwtest::ReadFile(dir.File("events"));
    EXPECT_NE(events.find("nvram-fault \"SecureBootSetup\""), std::string::npos) << events;
    EXPECT_NE(events.find("run-end os-booted"), std::string::npos);
    EXPECT_EQ(fwtest::ReadFile(store).find("SecureBootSetup"), std::string::npos);
    EXPECT_EQ(RunEmu("--nvram " + store).exitCode, 0);
    EXPECT_NE(fwtest::ReadFile(store).find("SecureBootSetup"), std::string::npos);
  }
  EXPECT_EQ(RunEmu("--nvram-fail-after x").exitCode, 2);
}

}  // namespace
