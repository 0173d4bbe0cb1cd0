// The variable store's file: never written unless it loaded whole, a write
// that fails leaves file and store as they were (SetVariable answers
// EFI_DEVICE_ERROR), a killed writer leaves the old or the new store, and
// two writers at once never leave a broken one.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/emu/nvram.h"
#include "support/test_machine.h"

namespace {

// Opens, changes and reopens store files in temporary directories, checking both the answer the
// caller gets and the bytes left on disk. Small helpers set and read variables under one vendor
// GUID, so a name alone identifies a variable here. Failures are provoked with damaged text, file
// size limits, permissions, links, killed child processes and competing writers. Most checks come
// in pairs: the call must fail with the right reason, and the file must still hold what it held
// before.
const EFI_GUID kVendor = {0x6E1D2A4B, 0x1C3F, 0x4E21, {0x9A, 0x77, 0x10, 0x2B, 0x3C, 0x4D, 0x5E, 0x6F}};
// These two attributes together are 3, the value seen in the hand-written records further down.
constexpr uint32_t kNvBs = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;

// An empty vector passes a size of zero, which deletes the variable, as with SetVariable. The cast
// only changes the character type, both being 16 bits wide.
EFI_STATUS Set(emu::Nvram& n, const char16_t* name, const std::vector<uint8_t>& data, uint32_t attributes = kNvBs) {
  return n.Set(reinterpret_cast<const CHAR16*>(name), &kVendor, attributes, data.size(), data.data());
}

// A missing variable and one with empty data both come back as an empty vector; use Find where the
// difference matters.
std::vector<uint8_t> Value(const emu::Nvram& n, const char16_t* name) {
  const emu::Variable* v = n.Find(name, kVendor);
  return v ? v->data : std::vector<uint8_t>{};
}

// The stream is a temporary, so it is flushed and closed when the statement ends and the file can
// be read at once.
void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A store of two variables, written by the store itself.
std::string MakeStore(const std::string& path) {
  emu::Nvram n;
  emu::FileProblem problem;
  // The path does not exist yet, so the callback supplies the first content and Open writes it
  // out. EXPECT is used because ASSERT returns without a value and cannot stand in a function that
  // returns a string.
  EXPECT_TRUE(n.Open(
      path,
      [](emu::Nvram& s) {
        // The order matters: later checks expect First at index 0.
        s.Put(u"First", kVendor, kNvBs, {1});
        s.Put(u"Second", kVendor, kNvBs, {2, 2});
      },
      &problem))
      << problem.message;
  return fwtest::ReadFile(path);
}

std::vector<std::string> Listing(const std::string& dir) {
  std::vector<std::string> names;
  // Directory order is unspecified, hence the sort before names are compared.
  for (auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(NvramFile, AStoreThatDoesNotLoadWholeIsNeverWritten) {
  fwtest::TempDir dir;
  const std::string store = dir.File("nv");
  std::string good = MakeStore(store);
  // One bad line in the middle: the records before it used to be kept, and
  // the first write saved them alone.
  std::string damaged = good;
  damaged.insert(damaged.find("var "), "var not-a-guid 7 Name 00\n");
  Write(store, damaged);
  emu::Nvram n;
  emu::FileProblem problem;
  // The defaults are offered on purpose: they must not take the place of a file that exists but
  // cannot be read.
  EXPECT_FALSE(n.Open(
      store, [](emu::Nvram& s) { s.Put(u"Default", kVendor, kNvBs, {9}); }, &problem));
  EXPECT_EQ(problem.failure, emu::FileFailure::Unusable);
  EXPECT_EQ(problem.message, store + ":4: bad GUID 'not-a-guid'");
  EXPECT_FALSE(n.IsOpen());
  std::string failure;
  n.onWriteFailed = [&](const std::string& why) { failure = why; };
  // A store that did not open refuses the change and still reports why through onWriteFailed, so
  // the caller never takes the value as saved.
  EXPECT_EQ(Set(n, u"Fresh", {1}), EFI_DEVICE_ERROR);
  EXPECT_NE(failure.find("is left as it is"), std::string::npos) << failure;
  EXPECT_EQ(fwtest::ReadFile(store), damaged);

  // A board's boot on it ends before anything runs, with the reason.
  fwtest::TestMachine m([&](emu::MachineConfig& c) { c.nvramPath = store; });
  EXPECT_EQ(m->Boot(), emu::EndReason::BadInput);
  EXPECT_EQ(m->endDetail, problem.message);
  EXPECT_TRUE(m->log().Contains("boot-end bad-input"));
  // A bad store is an input error and must not be counted as a fault of the code run on the board.
  EXPECT_TRUE(m->Faults().empty());
  EXPECT_EQ(fwtest::ReadFile(store), damaged);
}

TEST(NvramFile, AFailedWriteChangesNeitherTheFileNorTheStore) {
  fwtest::TempDir dir;
  const std::string store = dir.File("nv");
  const std::string before = MakeStore(store);
  emu::Nvram n;
  emu::FileProblem problem;
  ASSERT_TRUE(n.Open(store, {}, &problem)) << problem.message;
  std::vector<std::string> failures;
  n.onWriteFailed = [&](const std::string& why) { failures.push_back(why); };

  // The host takes no file of more than 16 bytes (EFBIG), as a full disk
  // takes none (ENOSPC).
  struct rlimit old;
  getrlimit(RLIMIT_FSIZE, &old);
  // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
  // again afterwards without privileges.
  struct rlimit small = {16, old.rlim_max};
  // By default SIGXFSZ kills the process; ignored, it lets the write fail with EFBIG, which is the
  // path under test.
  auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // The four ways to change a store run under the limit, and their results are checked only after
  // it is lifted, since the limit holds for every file this process writes, test output included.
  EFI_STATUS added = Set(n, u"Third", {3});
  EFI_STATUS changed = Set(n, u"First", {1, 1, 1, 1});
  EFI_STATUS appended = Set(n, u"First", {7}, kNvBs | EFI_VARIABLE_APPEND_WRITE);
  EFI_STATUS deleted = Set(n, u"First", {});
  // The limit goes back before the signal handler, so no write can meet the small limit with the
  // default action in force.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(added, EFI_DEVICE_ERROR);
  EXPECT_EQ(changed, EFI_DEVICE_ERROR);
  EXPECT_EQ(appended, EFI_DEVICE_ERROR);
  EXPECT_EQ(deleted, EFI_DEVICE_ERROR);
  // One report for each failed call; the assert also guards the index below.
  ASSERT_EQ(failures.size(), 4u);
  EXPECT_EQ(failures[0], "cannot write " + store + ": File too large");
  EXPECT_EQ(fwtest::ReadFile(store), before);
  EXPECT_EQ(Listing(dir.path()), (std::vector<std::string>{"nv"})) << "a temporary file was left";
  // The store is as the file: nothing added, nothing changed, the deleted
  // variable still there in its place.
  ASSERT_EQ(n.All().size(), 2u);
  EXPECT_EQ(n.All()[0].name, u"First");
  // Neither the replacement {1, 1, 1, 1} nor the appended {1, 7} may remain in memory.
  EXPECT_EQ(Value(n, u"First"), (std::vector<uint8_t>{1}));
  EXPECT_EQ(n.Find(u"Third", kVendor), nullptr);
  // With room again, writes go through.
  EXPECT_EQ(Set(n, u"Third", {3}), EFI_SUCCESS);
  EXPECT_NE(fwtest::ReadFile(store).find(" Third 03\n"), std::string::npos);
}

// Setting the clock has to save an offset in the store, so SetTime must fail when that write
// fails, and the running clock must keep its old time.
TEST(NvramFile, AClockThatCannotBeKeptIsNotSet) {
  fwtest::TempDir dir;
  const std::string store = dir.File("nv");
  MakeStore(store);
  fwtest::TestMachine m([&](emu::MachineConfig& c) { c.nvramPath = store; });
  EFI_TIME before{}, after{};
  ASSERT_EQ(m.rt()->GetTime(&before, nullptr), EFI_SUCCESS);
  EFI_TIME later = before;
  later.Year = uint16_t(before.Year + 3);
  struct rlimit old;
  getrlimit(RLIMIT_FSIZE, &old);
  // With a limit of zero not even the first byte of a file can be written.
  struct rlimit none = {0, old.rlim_max};
  auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &none), 0);
  EFI_STATUS set = m.rt()->SetTime(&later);
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(set, EFI_DEVICE_ERROR);
  ASSERT_EQ(m.rt()->GetTime(&after, nullptr), EFI_SUCCESS);
  EXPECT_EQ(after.Year, before.Year);
  EXPECT_TRUE(m->log().Contains("nvram-write-failed \"cannot write " + store + ": File too large\""));
  EXPECT_FALSE(m->log().Contains("rtc-set"));
  // The same call succeeds once the limit is lifted, so the refusal came from the write and not
  // from the time asked for.
  EXPECT_EQ(m.rt()->SetTime(&later), EFI_SUCCESS);
  ASSERT_EQ(m.rt()->GetTime(&after, nullptr), EFI_SUCCESS);
  EXPECT_EQ(after.Year, later.Year);
}

TEST(NvramFile, AStoreBeyondTheBoardsLimitsIsReportedWhenLoaded) {
  fwtest::TempDir dir;
  const std::string store = dir.File("nv");
  emu::NvramLimits limits;
  limits.maxVariableSize = 200;
  // In the first case 300 digits are 150 data bytes, and name and bookkeeping add 68, giving 218.
  // In the second each variable takes 100 + 64 = 164, within the limit of 200, but three take 492,
  // over 400.
  limits.nonVolatileStorage = 400;
  // The text form of kVendor.
  const std::string guid = "6E1D2A4B-1C3F-4E21-9A77-102B3C4D5E6F";
  struct {
    const char* what;
    std::string text;
    std::string error;
  } cases[] = {
      {"one variable too large", "# store\nvar " + guid + " 3 Big " + std::string(2 * 150, 'A') + "\n",
       store + ":2: variable Big takes 218 bytes, more than the 200 the board's NVRAM allows one variable"},
      {"all of them too many",
       "var " + guid + " 3 A " + std::string(200, 'A') + "\nvar " + guid + " 3 B " + std::string(200, 'B') + "\nvar " +
           guid + " 3 C " + std::string(200, 'C') + "\n",
       store + ": the variables take 492 bytes, more than the board's 400 bytes of NVRAM"},
  };
  for (auto& c : cases) {
    Write(store, c.text);
    emu::Nvram n;
    // The limits must be set before Open, as it is the load that checks them.
    n.SetLimits(limits);
    emu::FileProblem problem;
    EXPECT_FALSE(n.Open(store, {}, &problem)) << c.what;
    EXPECT_EQ(problem.message, c.error) << c.what;
    EXPECT_EQ(Set(n, u"X", {1}), EFI_DEVICE_ERROR) << c.what;
    EXPECT_EQ(fwtest::ReadFile(store), c.text) << c.what;
  }
}

TEST(NvramFile, ALinkedStoreUpdatesItsTargetAndAReadOnlyOneIsRefused) {
  fwtest::TempDir dir;
  std::filesystem::create_directory(dir.File("real"));
  const std::string target = dir.File("real/nv");
  MakeStore(target);
  chmod(target.c_str(), 0640);
  std::filesystem::create_symlink(target, dir.File("link"));
  {
    emu::Nvram n;
    emu::FileProblem problem;
    ASSERT_TRUE(n.Open(dir.File("link"), {}, &problem)) << problem.message;
    // The store works on the resolved path. Replacing the link itself would leave a regular file
    // in its place and the real store out of date.
    EXPECT_EQ(n.file(), target);
    EXPECT_EQ(Set(n, u"Third", {3}), EFI_SUCCESS);
  }
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("link")));
  EXPECT_NE(fwtest::ReadFile(target).find(" Third 03\n"), std::string::npos);
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permissions with the set-id and sticky bits.
  EXPECT_EQ(st.st_mode & 07777, 0640u) << "the new file keeps the store's permissions";

  // Read-only: refused, even for root, and left as it is.
  chmod(target.c_str(), 0444);
  const std::string before = fwtest::ReadFile(target);
  emu::Nvram n;
  emu::FileProblem problem;
  // Root can write to a file of mode 0444, so a trial write would not find this; the permission
  // bits have to be looked at.
  EXPECT_FALSE(n.Open(dir.File("link"), {}, &problem));
  EXPECT_EQ(problem.failure, emu::FileFailure::Unusable);
  EXPECT_EQ(problem.message,
            std::filesystem::canonical(target).string() + " is read-only: the NVRAM store must be writable");
  EXPECT_EQ(fwtest::ReadFile(target), before);
  EXPECT_TRUE(std::filesystem::is_regular_file(target));

  std::filesystem::create_symlink(dir.File("nothing"), dir.File("dangling"));
  EXPECT_FALSE(n.Open(dir.File("dangling"), {}, &problem));
  EXPECT_EQ(problem.message, dir.File("dangling") + " is a symbolic link to nothing");
  // Creating a file through a dangling link would make its target, so the refusal must come before
  // anything is created.
  EXPECT_FALSE(std::filesystem::exists(dir.File("nothing")));
}

// A value of `counter`: 4 KiB, the counter in its first bytes, so that a
// torn write shows.
std::vector<uint8_t> Counted(uint32_t counter) {
  // The filler is the counter's low byte, so neighbouring counters differ over the whole value:
  // 258 fills with 0x02 and then puts its own four bytes in front.
  std::vector<uint8_t> v(4096, uint8_t(counter));
  std::memcpy(v.data(), &counter, sizeof counter);
  return v;
}

// Rebuilds the value from the counter found in its head and compares all 4096 bytes, so a mix of
// two writes is refused. A missing variable fails on its size and leaves the counter untouched.
bool ReadCounted(const emu::Nvram& n, const char16_t* name, uint32_t* counter) {
  std::vector<uint8_t> v = Value(n, name);
  if (v.size() != 4096) return false;
  std::memcpy(counter, v.data(), sizeof *counter);
  return v == Counted(*counter);
}

TEST(NvramFile, WritersKilledAtRandomMomentsLeaveTheOldOrTheNewValues) {
  fwtest::TempDir dir;
  const std::string store = dir.File("nv");
  {
    emu::Nvram n;
    emu::FileProblem problem;
    ASSERT_TRUE(n.Open(
        store,
        [](emu::Nvram& s) {
          s.Put(u"A", kVendor, kNvBs, Counted(0));
          s.Put(u"B", kVendor, kNvBs, Counted(0));
        },
        &problem));
  }
  // The fixed seed repeats the same delays in each run, though where the kill lands still depends
  // on the host.
  std::mt19937 random(13);
  uint32_t confirmed = 0;
  for (int round = 0; round < 16; ++round) {
    int acks[2];
    ASSERT_EQ(pipe(acks), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Counts on: A, then B, then says so.
      close(acks[0]);
      emu::Nvram n;
      emu::FileProblem problem;
      // _exit skips the exit handlers and output buffers inherited from the test process. The
      // different codes show up in the parent's message and tell which step failed.
      if (!n.Open(store, {}, &problem)) _exit(2);
      // The child has the parent's count from the fork and goes on from there. It has no end of
      // its own; only the kill stops it.
      for (uint32_t k = confirmed + 1;; ++k) {
        // A is always written before B, so on disk A is equal to B or one ahead.
        if (Set(n, u"A", Counted(k)) != EFI_SUCCESS || Set(n, u"B", Counted(k)) != EFI_SUCCESS) _exit(3);
        if (write(acks[1], &k, sizeof k) != sizeof k) _exit(4);
      }
    }
    // Without this the parent would itself hold the pipe's write end open, and the draining loop
    // below would never see its end.
    close(acks[1]);
    // The kill comes at a random moment after the writer's first count,
    // however slow the host's disk is.
    struct pollfd first = {acks[0], POLLIN, 0};
    ASSERT_EQ(poll(&first, 1, 10000), 1) << "round " << round << ": the writer wrote nothing";
    usleep(useconds_t(std::uniform_int_distribution<int>(0, 12000)(random)));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    // A writer that left through _exit was not killed, and its code is reported here.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << WEXITSTATUS(status);
    // The writer is dead, so this reads the counts left in the pipe and stops at its end; the last
    // one read is the highest confirmed.
    for (uint32_t k; read(acks[0], &k, sizeof k) == sizeof k;) confirmed = k;
    close(acks[0]);

    emu::Nvram n;
    emu::FileProblem problem;
    ASSERT_TRUE(n.Open(store, {}, &problem)) << "round " << round << ": " << problem.message;
    uint32_t a = 0, b = 0;
    ASSERT_TRUE(ReadCounted(n, u"A", &a) && ReadCounted(n, u"B", &b)) << "round " << round << ": a torn value";
    // Confirmed both at c: the store holds (c, c), (c+1, c) or (c+1, c+1).
    EXPECT_TRUE((a == confirmed || a == confirmed + 1) && (b == a || b + 1 == a))
        << "round " << round << ": confirmed " << confirmed << ", A " << a << ", B " << b;
    // The next round starts from the disk, not from the last count sent. Killed after storing B =
    // 8 but before sending 8, the writer leaves (8, 8) and the next starts at 9; from (8, 7) it
    // writes 8 again.
    confirmed = b;
    // The killed writer's temporary file went with that open.
    EXPECT_EQ(Listing(dir.path()), (std::vector<std::string>{"nv"})) << "round " << round;
  }
  EXPECT_GT(confirmed, 0u) << "no write ever completed";
}

TEST(NvramFile, TwoWritersAtOnceNeverLeaveABrokenStoreAndTheLockKeepsASecondRunOut) {
  fwtest::TempDir dir;
  const std::string store = dir.File("nv");
  MakeStore(store);
  pid_t writers[2];
  for (int w = 0; w < 2; ++w) {
    writers[w] = fork();
    ASSERT_GE(writers[w], 0);
    if (writers[w] == 0) {
      emu::Nvram n;
      emu::FileProblem problem;
      // No lock is passed, so both writers can hold the store open at once.
      if (!n.Open(store, {}, &problem)) _exit(2);
      for (uint32_t k = 1; k <= 60; ++k)
        if (Set(n, w ? u"Two" : u"One", Counted(k)) != EFI_SUCCESS) _exit(3);
      _exit(0);
    }
  }
  // Read while they write: every read is a whole store.
  int reads = 0;
  for (bool running = true; running; ++reads) {
    running = false;
    // waitpid gives 0 while a child runs, its pid once when it ends and -1 after that. The pass
    // that finds both gone still reads the file, so the final store is checked too.
    for (pid_t p : writers) running |= waitpid(p, nullptr, WNOHANG) == 0;
    emu::StoreContent content;
    std::string text, error;
    emu::FileProblem problem;
    ASSERT_TRUE(emu::ReadHostFile(store, &text, &problem)) << problem.message;
    ASSERT_TRUE(emu::ParseStore(text, store, &content, &error)) << "read " << reads << ": " << error;
  }
  for (pid_t p : writers) waitpid(p, nullptr, 0);
  emu::Nvram n;
  emu::FileProblem problem;
  ASSERT_TRUE(n.Open(store, {}, &problem)) << problem.message;
  // Each writer's last store holds its own 60 (the other's may be lost:
  // that is what the lock of a run is for).
  uint32_t one = 0, two = 0;
  bool haveOne = ReadCounted(n, u"One", &one), haveTwo = ReadCounted(n, u"Two", &two);
  // Which writer saves last is not fixed, so either one having its 60 is enough.
  EXPECT_TRUE((haveOne && one == 60) || (haveTwo && two == 60)) << one << " " << two;

  emu::HostFileLock first, second;
  emu::Nvram a, b;
  ASSERT_TRUE(a.Open(store, {}, &problem, &first)) << problem.message;
  EXPECT_FALSE(b.Open(store, {}, &problem, &second));
  // A store in use is an Io failure, not Unusable, because its content is not at fault.
  EXPECT_EQ(problem.failure, emu::FileFailure::Io);
  EXPECT_EQ(problem.message, store + ".lock is locked: another run uses this store");
}

}  // namespace
