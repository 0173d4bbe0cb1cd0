// A whole emulated boot of the board to its OS loader, as fwsetup-emu
// --headless runs it (a forked boot, the shared display, the board's
// volume, disks and default NVRAM), against the same emulator booting the
// same volume with the driver's file marked deleted (as a flash update
// leaves a file): the ratio is what the driver adds to a boot.
#include <unistd.h>

#include <cstdio>
#include <cstring>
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

void Boot(benchmark::State& state, const std::string& volume, const char* loader) {
  if (volume.empty()) {
    state.SkipWithError("no volume without the driver");
    return;
  }
  Emulator emulator(volume);
  for (auto _ : state) {
    emu::RunResult r = emulator.Boot();
    if (r.reason != emu::EndReason::OsBooted || r.faults || r.detail != loader) {
      state.SkipWithError(("the boot ended " + std::string(emu::EndReasonName(r.reason)) + " " + r.detail).c_str());
      break;
    }
  }
}

const bool registered = [] {
  static const std::string withoutDriver = VolumeWithoutDriver();
  auto pair = fwbench::RegisterPair(
      "boot-to-os-loader", "with-driver", "without-driver",
      [](benchmark::State& s) { Boot(s, emu::board::DefaultFirmwareVolume(), "Windows Boot Manager"); },
      [](benchmark::State& s) { Boot(s, withoutDriver, "Windows Boot Manager"); });
  // The boot runs in a forked child: only the wall-clock time counts.
  for (auto* b : {pair.first, pair.second}) b->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
  std::atexit([] { std::remove(withoutDriver.c_str()); });
  return true;
}();

}  // namespace
