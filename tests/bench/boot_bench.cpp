// A whole emulated boot of the board to its OS loader against the same
// emulator booting the same volume with the driver's file marked deleted
// (as a flash update leaves a file): the ratio is what the driver adds to
// a boot. Two ways: the emulator program as a user and the end-to-end
// tests run it (fwsetup-emu --headless, a process from start to exit),
// and the boot alone as the program runs it (a forked boot, the shared
// display, the board's volume, disks and default NVRAM), without the
// program's own start. The time taken is the processor time of the
// emulator's processes (user and system, the boot's forked child
// included), which the load of a shared machine does not inflate; the
// wall-clock time is the counter "wall_ms". The repetitions run
// interleaved at random, so that a pair meets the same load.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_main.h"
#include "platform/emu/board/board.h"
#include "platform/emu/console/host.h"
#include "platform/emu/runner.h"
#include "uefi/pi/ffs.h"

namespace {

// The setup driver's file in fwsetup.fv.
constexpr EFI_GUID kDriverFile = {0xA2E432B8, 0xAB67, 0x4F44, {0x99, 0xE9, 0x1A, 0xBA, 0x14, 0xA3, 0x11, 0x56}};

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// fwsetup.fv with the driver's file deleted, written next to the bench's
// temporary files; empty when the driver's file was not found.
std::string VolumeWithoutDriver() {
  std::vector<uint8_t> fv = ReadAll(emu::board::DefaultFirmwareVolume());
  for (size_t at = 0; at + sizeof(EFI_FFS_FILE_HEADER) <= fv.size(); at += 8) {
    auto* file = reinterpret_cast<EFI_FFS_FILE_HEADER*>(fv.data() + at);
    if (std::memcmp(&file->Name, &kDriverFile, sizeof(EFI_GUID)) != 0 || file->Type != EFI_FV_FILETYPE_DRIVER) continue;
    // Erase polarity 1: a state bit is set by clearing it. The state is
    // outside the header checksum.
    file->State = EFI_FFS_FILE_STATE(file->State & ~EFI_FILE_DELETED);
    std::string path = "/tmp/fwsetup-bench-nodriver-" + std::to_string(getpid()) + ".fv";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(fv.data()), std::streamsize(fv.size()));
    return path;
  }
  return {};
}

// One run of one boot as fwsetup-emu --headless makes it.
class Emulator {
 public:
  explicit Emulator(const std::string& volume) {
    std::string error;
    if (!host_.Open(&error)) std::fprintf(stderr, "boot bench: %s\n", error.c_str());
    consoles_ = std::make_shared<emu::ConsoleOptions>();
    host_.Attach(*consoles_);
    options_.machine.clockMode = emu::ClockMode::Virtual;
    options_.machine.echoConsole = false;
    options_.machine.consoles = consoles_;
    options_.host = &host_;
    emu::board::BoardOptions board;
    board.firmwareVolume = volume;
    emu::board::Configure(options_.machine, board);
  }
  emu::RunResult Boot() { return emu::RunBoots(options_); }

 private:
  emu::ConsoleHost host_;
  std::shared_ptr<emu::ConsoleOptions> consoles_;
  emu::RunOptions options_;
};

// Processor time of the children waited for so far, in seconds.
double ChildrenSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double WallSeconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Times one iteration's children; adds its wall-clock time to `wall`.
template <class Body>
bool TimeChildren(benchmark::State& state, double* wall, Body body) {
  double cpu = ChildrenSeconds(), start = WallSeconds();
  bool ok = body();
  *wall += WallSeconds() - start;
  state.SetIterationTime(ChildrenSeconds() - cpu);
  return ok;
}

void Boot(benchmark::State& state, const std::string& volume, const char* loader) {
  if (volume.empty()) {
    state.SkipWithError("no volume without the driver");
    return;
  }
  Emulator emulator(volume);
  double wall = 0;
  for (auto _ : state) {
    emu::RunResult r;
    TimeChildren(state, &wall, [&] {
      r = emulator.Boot();
      return true;
    });
    if (r.reason != emu::EndReason::OsBooted || r.faults || r.detail != loader) {
      state.SkipWithError(("the boot ended " + std::string(emu::EndReasonName(r.reason)) + " " + r.detail).c_str());
      break;
    }
  }
  state.counters["wall_ms"] = benchmark::Counter(wall * 1e3, benchmark::Counter::kAvgIterations);
}

// fwsetup-emu --headless with the volume, its output to /dev/null.
void RunEmulator(benchmark::State& state, const std::string& volume) {
  if (volume.empty()) {
    state.SkipWithError("no volume without the driver");
    return;
  }
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
  std::string program = FWSETUP_EMU_PROGRAM;
  std::vector<char*> argv = {program.data(), const_cast<char*>("--headless"), const_cast<char*>("--fv"),
                             const_cast<char*>(volume.c_str()), nullptr};
  double wall = 0;
  for (auto _ : state) {
    bool booted = TimeChildren(state, &wall, [&] {
      pid_t pid;
      int status = 0;
      return posix_spawn(&pid, program.c_str(), &files, nullptr, argv.data(), environ) == 0 &&
             waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    });
    if (!booted) {
      state.SkipWithError("fwsetup-emu did not boot its OS loader");
      break;
    }
  }
  posix_spawn_file_actions_destroy(&files);
  state.counters["wall_ms"] = benchmark::Counter(wall * 1e3, benchmark::Counter::kAvgIterations);
}

const bool registered = [] {
  static const std::string withoutDriver = VolumeWithoutDriver();
  auto program = fwbench::RegisterPair(
      "fwsetup-emu-run", "with-driver", "without-driver",
      [](benchmark::State& s) { RunEmulator(s, emu::board::DefaultFirmwareVolume()); },
      [](benchmark::State& s) { RunEmulator(s, withoutDriver); });
  auto pair = fwbench::RegisterPair(
      "boot-in-process", "with-driver", "without-driver",
      [](benchmark::State& s) { Boot(s, emu::board::DefaultFirmwareVolume(), "Windows Boot Manager"); },
      [](benchmark::State& s) { Boot(s, withoutDriver, "Windows Boot Manager"); });
  for (auto* b : {program.first, program.second, pair.first, pair.second})
    b->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(1.0)->Repetitions(5);
  fwbench::InterleaveRepetitions();
  std::atexit([] { std::remove(withoutDriver.c_str()); });
  return true;
}();

}  // namespace
