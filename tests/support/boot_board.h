// Helpers of the boot-path tests: the demo board on a test machine (set up
// and left to the test, or booted through the engine's boot flow), a
// stand-in for the POST hot-key poll, a recording graphical-setup session,
// the event log's times, and load options as bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/guid.h"
#include "base/services.h"
#include "engine/boot/boot_flow.h"
#include "engine/boot/boot_launch.h"
#include "engine/boot/boot_options.h"
#include "engine/core/consoles.h"
#include "engine/core/hooks.h"
#include "engine/core/hot_keys.h"
#include "engine/core/strings.h"
#include "engine/post/post_screen.h"
#include "engine/post/post_window.h"
#include "platform/emu/board/board.h"
#include "platform/emu/board/disks.h"
#include "platform/emu/board/parts.h"
#include "platform/emu/board/platform_services.h"
#include "platform/emu/console/consoles.h"
#include "platform/emu/device_path_text.h"
#include "support/engine_support.h"
#include "support/setup_data_loader.h"
#include "uefi/board/boot_prompt.h"
#include "uefi/board/key_code_input.h"
#include "uefi/board/post_services.h"
#include "uefi/fwsetup/boot_ui.h"

namespace boottest {

inline constexpr uint32_t kNvBsRt =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
using Bytes = std::vector<uint8_t>;

inline std::string Hex4(uint16_t n) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", n);
  return buf;
}

inline void Put16(Bytes& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}

// An EFI_LOAD_OPTION.
inline Bytes LoadOption(uint32_t attributes, const std::u16string& description, const Bytes& path,
                        const Bytes& optional = {}) {
  Bytes out(6);
  uint16_t length = uint16_t(path.size());
  std::memcpy(out.data(), &attributes, 4);
  std::memcpy(out.data() + 4, &length, 2);
  for (char16_t c : description) Put16(out, c);
  Put16(out, 0);
  out.insert(out.end(), path.begin(), path.end());
  out.insert(out.end(), optional.begin(), optional.end());
  return out;
}

inline Bytes Order(std::initializer_list<uint16_t> numbers) {
  Bytes b;
  for (uint16_t n : numbers) Put16(b, n);
  return b;
}

inline std::vector<uint16_t> Numbers(const emu::Variable* v) {
  std::vector<uint16_t> out;
  if (!v) return out;
  for (size_t i = 0; i + 1 < v->data.size(); i += 2) out.push_back(uint16_t(v->data[i] | (v->data[i + 1] << 8)));
  return out;
}

// The emulated time (ms) of the first log line holding `fragment`, or -1.
inline long long TimeOf(const emu::EventLog& log, const std::string& fragment) {
  for (const std::string& line : log.Lines())
    if (line.find(fragment) != std::string::npos) return std::atoll(line.c_str());
  return -1;
}

inline std::string LogText(const emu::EventLog& log) {
  std::string s;
  for (const std::string& line : log.Lines()) s += line + "\n";
  return s;
}

// The screen's text, row by row.
inline std::string ScreenText(emu::Machine& m) {
  auto* consoles = m.Get<emu::ConsoleSystem>();
  if (!consoles) return {};
  std::string out;
  for (int r = 0; r < consoles->TextRows(); ++r) out += emu::Utf16ToUtf8(consoles->RowText(r)) + "\n";
  return out;
}

// The POST hot-key poll: the engine's own (DEL or F2 ask for setup, F8
// for the boot menu), counted through the platform service that every
// poll calls.
inline int gPolls;
inline EFI_STATUS EFIAPI CountPoll(VOID*, UINTN) {
  ++gPolls;
  return EFI_SUCCESS;
}
inline PlatformPostServicePoll gPollCounter = CountPoll;
inline void AttachHotKeyPoll() {
  gPolls = 0;
  engine::AttachPostScreenHookMembers();
  VOID* present = nullptr;
  if (EFI_ERROR(fw::gBootServices->LocateProtocol(fw::GuidPtr(kPlatformPostServiceGuid), nullptr, &present))) {
    EFI_HANDLE h = nullptr;
    ASSERT_EQ(fw::gBootServices->InstallProtocolInterface(&h, fw::GuidPtr(kPlatformPostServiceGuid),
                                                          EFI_NATIVE_INTERFACE, &gPollCounter),
              EFI_SUCCESS);
  }
}

// A graphical-setup session that records how it was entered.
struct SessionRecord {
  int calls = 0;
  std::vector<UINT64> engineStates;
  std::vector<UINT64> depths;
  std::vector<UINT8> setupRunning;
  EFI_STATUS result = EFI_SUCCESS;
  std::function<void()> during;  // runs inside the session
};
inline SessionRecord gSession;
inline EFI_STATUS RecordingSession(EFI_HANDLE, EFI_SYSTEM_TABLE*) {
  ++gSession.calls;
  gSession.engineStates.push_back(engine::gEngineState);
  gSession.depths.push_back(engine::gBootFlowDepth);
  gSession.setupRunning.push_back(engine::gSetupRunning);
  if (gSession.during) gSession.during();
  return gSession.result;
}

// The password services at a given access level.
inline UINT32 gAccessLevel;
inline BOOLEAN gUserPassword;
inline UINT32 AccessLevelFn() { return gAccessLevel; }
inline BOOLEAN UserPasswordFn() { return gUserPassword; }

inline engine::BootFlowServices SessionServices() {
  engine::BootFlowServices s{};
  s.RunGuiSession = RecordingSession;
  return s;
}

// The engine's boot-UI protocol as the driver will publish it, installed by
// a driver of its own that runs before the firmware volume's drivers.
inline BootUiProtocol gBootUi = [] {
  BootUiProtocol ui{};
  ui.RunBootFlow = engine::RunBootFlow;
  return ui;
}();
inline EFI_STATUS EFIAPI BootUiDriver(EFI_HANDLE, EFI_SYSTEM_TABLE* st) {
  EFI_HANDLE h = nullptr;
  return st->BootServices->InstallProtocolInterface(&h, fw::GuidPtr(kBootUiProtocolGuid), EFI_NATIVE_INTERFACE,
                                                    &gBootUi);
}
inline emu::ImageDefinition BootUiDriverDefinition() {
  return {"boot-ui", "boot UI", emu::ImageKind::Driver, BootUiDriver};
}

// The test's own records of a boot back to their start (the product
// starts fresh with every machine).
inline void ResetBootPath() {
  gSession = SessionRecord{};
  gAccessLevel = 0;
  gUserPassword = FALSE;
  gPolls = 0;
}

// The board on a test machine.
struct BoardSettings {
  emu::board::BoardOptions options;
  std::function<void(emu::Nvram&)> nvram;              // after the defaults
  std::function<void(emu::Machine&)> atBoot;           // a last board setup step
  std::string script;                                  // input script text
  std::string framesDir;                               // where the script's `frame` steps write
  std::function<void(emu::ConsoleOptions&)> consoles;  // the consoles' options, after the script and frames
  bool bootUi = true;                                  // the boot UI driver (for Boot())
  uint64_t deadline = 120 * emu::kUnitsPerSecond;
};

class Board {
 public:
  explicit Board(BoardSettings s = {}) : settings_(std::move(s)) {
    ResetBootPath();
    settings_.options.disks = disks_.path();
    m_ = std::make_unique<fwtest::TestMachine>([&](emu::MachineConfig& c) {
      auto consoles = std::make_shared<emu::ConsoleOptions>();
      if (!settings_.script.empty()) {
        std::string error;
        EXPECT_TRUE(emu::ParseScript(settings_.script, "test", &consoles->script, &error)) << error;
      }
      consoles->framesDir = settings_.framesDir;
      if (settings_.consoles) settings_.consoles(*consoles);
      c.consoles = consoles;
      c.deadline = settings_.deadline;
      if (settings_.bootUi) c.drivers.push_back(BootUiDriverDefinition());
      emu::board::Configure(c, settings_.options);
      if (settings_.atBoot) c.boardSetup.push_back(settings_.atBoot);
    });
    emu::board::SeedDiskFolders(disks_.path());
    if (settings_.nvram) settings_.nvram((*m_)->nvram());
  }
  ~Board() { ResetBootPath(); }
  emu::Machine& operator*() { return **m_; }
  emu::Machine* operator->() { return &**m_; }
  fwtest::TestMachine& test() { return *m_; }
  const fwtest::TempDir& disks() const { return disks_; }
  // Runs the board's setup steps (devices, tables, disks) and its firmware
  // volume's drivers (the setup engine's entry loads its setup data), but
  // no boot manager.
  void SetUp() {
    for (auto& step : (*m_)->config().boardSetup) step(**m_);
    EXPECT_EQ((*m_)->Run([&] { (*m_)->config().firmwareDispatcher(**m_); }), emu::EndReason::None);
  }
  // The same with the board's own drivers started first (its
  // configuration driver's forms, the add-in card's, the --hii files'),
  // as a boot starts them.
  void SetUpWithDrivers() {
    for (auto& step : (*m_)->config().boardSetup) step(**m_);
    EXPECT_EQ((*m_)->Run([&] { (*m_)->DispatchDrivers(); }), emu::EndReason::None);
  }
  // The whole boot: setup, dispatch, the boot manager.
  emu::EndReason Boot() { return (*m_)->Boot(); }
  std::string Log() const { return LogText((*m_)->log()); }
  void Remove(const std::string& file) { std::filesystem::remove(disks_.File(file)); }
  void RemoveAllLoaders() {
    for (const char* f : {"sata0-esp", "nvme0-esp", "usb0", "dvd0-boot"}) {
      std::filesystem::remove_all(disks_.File(f));
      std::filesystem::create_directories(disks_.File(f));
    }
  }
  void ExpectNoFaults() {
    for (auto& f : (*m_)->Faults()) ADD_FAILURE() << "machine fault: " << f;
  }

 private:
  BoardSettings settings_;
  fwtest::TempDir disks_;
  std::unique_ptr<fwtest::TestMachine> m_;
};

}  // namespace boottest
