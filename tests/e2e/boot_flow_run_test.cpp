// Runs of the board as a user makes them: boot after boot with an NVRAM
// file, an input script and the event log, the boot handed to the setup
// engine's boot flow through the boot-UI protocol; and fwsetup-emu as it
// is, whose loaders record the option that started them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/guid.h"
#include "base/services.h"
#include "engine/boot/boot_flow.h"
#include "engine/core/boot_requests.h"
#include "engine/core/hooks.h"
#include "engine/core/key_map.h"
#include "platform/emu/board/board.h"
#include "platform/emu/board/parts.h"
#include "platform/emu/console/consoles.h"
#include "platform/emu/console/display.h"
#include "platform/emu/runner.h"
#include "support/cycling_names.h"
#include "support/frame_text.h"
#include "support/test_machine.h"
#include "uefi/board/boot_prompt.h"
#include "uefi/fwsetup/boot_ui.h"

namespace {

// The engine's boot-UI protocol, published by a driver of its own until
// the setup engine's entry publishes it (only member 0 is needed here).
BootUiProtocol gBootUi = [] {
  BootUiProtocol ui{};
  ui.RunBootFlow = engine::RunBootFlow;
  return ui;
}();
EFI_STATUS EFIAPI BootUiDriver(EFI_HANDLE, EFI_SYSTEM_TABLE* st) {
  EFI_HANDLE h = nullptr;
  return st->BootServices->InstallProtocolInterface(&h, fw::GuidPtr(kBootUiProtocolGuid), EFI_NATIVE_INTERFACE,
                                                    &gBootUi);
}

// The POST hot keys as the board's POST screen reads them: DEL and F2 ask
// for setup, F8 for the boot menu.
void PollHotKeys(VOID*, UINT64) {
  EFI_SYSTEM_TABLE* st = fw::gSystemTable;
  if (!st || engine::gEnterSetupRequest || engine::gBootFlowRequest) return;
  KEY_CODE_INPUT_PROTOCOL* keys = nullptr;
  if (EFI_ERROR(st->BootServices->HandleProtocol(st->ConsoleInHandle, fw::GuidPtr(kKeyCodeInputProtocolGuid),
                                                 reinterpret_cast<VOID**>(&keys))) ||
      !keys)
    return;
  KeyRecord key;
  while (keys->ReadKey(keys, &key) == EFI_SUCCESS) {
    if (key.ScanCode == 0x08 || key.ScanCode == 0x0C)
      engine::gEnterSetupRequest = 1;
    else if (key.ScanCode == 0x12)
      engine::gBootFlowRequest = engine::kBootFlowBootMenu;
  }
}

struct BoardRun {
  emu::RunResult result;
  std::string events;
};

BoardRun RunBoard(const fwtest::TempDir& dir, const std::string& script = "", const std::string& disks = "",
                  uint64_t timeout = 120 * emu::kUnitsPerSecond, const std::vector<emu::ImageDefinition>& firmware = {},
                  const std::function<void(emu::ConsoleOptions&)>& consoleOptions = {}) {
  emu::RunOptions o;
  o.machine.echoConsole = false;
  o.machine.nvramPath = dir.File("nvram");
  o.machine.eventsPath = dir.File("events");
  o.timeout = timeout;
  auto consoles = std::make_shared<emu::ConsoleOptions>();
  std::string error;
  EXPECT_TRUE(emu::ParseScript(script, "script", &consoles->script, &error)) << error;
  if (consoleOptions) consoleOptions(*consoles);
  o.machine.consoles = consoles;
  o.machine.drivers.push_back({"boot-ui", "boot UI", emu::ImageKind::Driver, BootUiDriver});
  for (auto& driver : firmware) o.machine.drivers.push_back(driver);
  emu::board::BoardOptions board;
  board.disks = disks.empty() ? dir.File("disks") : disks;
  emu::board::Configure(o.machine, board);
  o.perBoot = [](emu::MachineConfig&, int) {
    engine::AttachHookFunction(engine::HookFunction::PollPostKeys, static_cast<engine::HookDataFn>(PollHotKeys));
  };
  std::filesystem::remove(dir.File("events"));
  BoardRun r{emu::RunBoots(o), ""};
  r.events = fwtest::ReadFile(dir.File("events"));
  return r;
}

long long TimeOf(const std::string& events, const std::string& fragment, size_t from = 0) {
  size_t at = events.find(fragment, from);
  if (at == std::string::npos) return -1;
  size_t line = events.rfind('\n', at);
  return std::atoll(events.c_str() + (line == std::string::npos ? 0 : line + 1));
}

TEST(BootFlowRun, TheFirstOptionBootsAfterTheTimeoutAndBootNextOnceBeforeIt) {
  fwtest::TempDir dir;
  BoardRun first = RunBoard(dir);
  EXPECT_EQ(first.result.reason, emu::EndReason::OsBooted) << first.events;
  EXPECT_EQ(TimeOf(first.events, "status-code progress 0x3051001"), 5000) << first.events;
  EXPECT_NE(first.events.find("os-loader \"Windows Boot Manager\" boot-current 0000"), std::string::npos);
  // BootNext written into the NVRAM file boots once and is gone.
  std::ofstream(dir.File("nvram"), std::ios::app) << "var 8BE4DF61-93CA-11D2-AA0D-00E098032B8C 7 BootNext 0300\n";
  BoardRun next = RunBoard(dir);
  EXPECT_NE(next.events.find("os-loader \"DVD installer\" boot-current 0003"), std::string::npos) << next.events;
  EXPECT_EQ(fwtest::ReadFile(dir.File("nvram")).find("BootNext"), std::string::npos);
  BoardRun after = RunBoard(dir);
  EXPECT_NE(after.events.find("os-loader \"Windows Boot Manager\" boot-current 0000"), std::string::npos);
}

// A setup or boot-menu key ends the wait at once: the graphical setup (or
// its boot menu) is on the screen within 200 ms; leaving it (Escape and
// Enter on the advanced frame, then the front page's Exit button; the
// first entry of the menu) boots.
TEST(BootFlowRun, AScriptedKeyEndsTheWaitAtOnce) {
  struct Case {
    const char* key;
    const char* leave;
  } cases[] = {{"DEL", "at 2000 key ESC\nat 2300 key ENTER\nat 2800 key RIGHT\nat 3000 key ENTER\n"},
               {"F2", "at 2000 key ESC\nat 2300 key ENTER\nat 2800 key RIGHT\nat 3000 key ENTER\n"},
               {"F8", "at 2000 key ENTER\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    fwtest::TempDir dir;
    BoardRun r = RunBoard(dir, std::string("at 1200 key ") + c.key + "\n" + c.leave);
    EXPECT_EQ(r.result.reason, emu::EndReason::OsBooted) << r.events;
    long long pressed = TimeOf(r.events, std::string("key ") + c.key);
    long long shown = TimeOf(r.events, "screen-update", r.events.find(std::string("key ") + c.key));
    EXPECT_EQ(pressed, 1200);
    EXPECT_GE(shown, pressed);
    EXPECT_LT(shown, pressed + 200) << r.events;
    EXPECT_NE(r.events.find("os-loader \"Windows Boot Manager\""), std::string::npos) << r.events;
  }
}

// The board's disk folders, every volume empty: nothing to boot.
std::string DisksWithoutLoaders(const fwtest::TempDir& dir) {
  const std::string disks = dir.File("disks");
  emu::board::SeedDiskFolders(disks);
  for (const char* f : {"sata0-esp", "nvme0-esp", "usb0", "dvd0-boot"}) {
    std::filesystem::remove_all(disks + "/" + f);
    std::filesystem::create_directories(disks + "/" + f);
  }
  return disks;
}

TEST(BootFlowRun, NothingToBootWaitsForInputThatNeverComes) {
  fwtest::TempDir dir;
  const std::string disks = DisksWithoutLoaders(dir);
  // Setup cannot be shown (no pointer device for the graphical setup).
  BoardRun r = RunBoard(dir, "", disks, emu::kNever, {}, [](emu::ConsoleOptions& o) { o.guiPointer = false; });
  EXPECT_EQ(r.result.reason, emu::EndReason::Hang) << r.events;
  EXPECT_EQ(emu::ExitCodeFor(r.result), 6);
  EXPECT_NE(r.events.find("status-code error 0x3051002"), std::string::npos);
}

std::string Emu() {
  const char* p = std::getenv("FWSETUP_EMU");
  return p ? p : "./fwsetup-emu";
}

TEST(BootFlowRun, TheEmulatorsLoadersRecordTheOptionThatStartedThem) {
  fwtest::TempDir dir;
  auto r = fwtest::RunProcess(Emu() + " --headless --timeout 30 --events " + dir.File("events") + " 2>&1");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  std::string events = fwtest::ReadFile(dir.File("events"));
  EXPECT_NE(events.find("os-loader \"Windows Boot Manager\" boot-current 0000 load-options 0"), std::string::npos)
      << events;
}

EFI_STATUS EFIAPI CyclingStoreDriver(EFI_HANDLE, EFI_SYSTEM_TABLE* st) {
  fwtest::MakeNamesComeRoundAgain(st->RuntimeServices);
  return EFI_SUCCESS;
}

TEST(BootFlowRun, AStoreWhoseNamesComeRoundAgainStillBoots) {
  fwtest::TempDir dir;
  BoardRun r = RunBoard(dir, "", "", 120 * emu::kUnitsPerSecond,
                        {{"cycling-store", "a store whose names cycle", emu::ImageKind::Driver, CyclingStoreDriver}});
  EXPECT_EQ(r.result.reason, emu::EndReason::OsBooted) << r.result.detail;
  EXPECT_NE(r.events.find("os-loader \"Windows Boot Manager\" boot-current 0000"), std::string::npos) << r.events;
  for (const char* walk : {"Boot options", "Hot keys"})
    EXPECT_NE(r.events.find(std::string("debug \"") + walk +
                            ": the variable names did not end; the walk stopped after 8192\""),
              std::string::npos)
        << walk << "\n"
        << r.events;
}

// A BootNext the board's firmware will not delete (a write-protected
// store, say).
EFI_SET_VARIABLE gStoreSet;
EFI_STATUS EFIAPI KeepBootNext(CHAR16* name, EFI_GUID* guid, UINT32 attributes, UINTN size, VOID* data) {
  if (name && std::u16string(reinterpret_cast<const char16_t*>(name)) == u"BootNext") return EFI_WRITE_PROTECTED;
  return gStoreSet(name, guid, attributes, size, data);
}
EFI_STATUS EFIAPI KeepingStoreDriver(EFI_HANDLE, EFI_SYSTEM_TABLE* st) {
  gStoreSet = st->RuntimeServices->SetVariable;
  st->RuntimeServices->SetVariable = KeepBootNext;
  emu::Machine::Current().UpdateSystemTableCrc();
  return EFI_SUCCESS;
}

TEST(BootFlowRun, BootNextOfAnyAttributesBootsOnceAndOneThatStaysIsNotBooted) {
  fwtest::TempDir dir;
  RunBoard(dir);
  // Written without runtime access: deleting it with a Boot variable's
  // attributes was refused, and it booted at every boot.
  std::ofstream(dir.File("nvram"), std::ios::app) << "var 8BE4DF61-93CA-11D2-AA0D-00E098032B8C 3 BootNext 0300\n";
  BoardRun next = RunBoard(dir);
  EXPECT_NE(next.events.find("os-loader \"DVD installer\" boot-current 0003"), std::string::npos) << next.events;
  EXPECT_EQ(fwtest::ReadFile(dir.File("nvram")).find("BootNext"), std::string::npos);
  BoardRun after = RunBoard(dir);
  EXPECT_NE(after.events.find("os-loader \"Windows Boot Manager\" boot-current 0000"), std::string::npos)
      << after.events;

  // One that cannot be deleted would boot at every boot: it is not used.
  std::ofstream(dir.File("nvram"), std::ios::app) << "var 8BE4DF61-93CA-11D2-AA0D-00E098032B8C 7 BootNext 0300\n";
  BoardRun kept =
      RunBoard(dir, "", "", 120 * emu::kUnitsPerSecond,
               {{"keeping-store", "a store that keeps BootNext", emu::ImageKind::Driver, KeepingStoreDriver}});
  EXPECT_NE(kept.events.find("debug \"Boot flow: BootNext could not be deleted (EFI_WRITE_PROTECTED): not booted\""),
            std::string::npos)
      << kept.events;
  EXPECT_EQ(kept.events.find("\"DVD installer\""), std::string::npos) << kept.events;
  EXPECT_NE(kept.events.find("os-loader \"Windows Boot Manager\" boot-current 0000"), std::string::npos) << kept.events;
}

// Where setup cannot be shown (no pointer device for the graphical setup)
// and nothing boots, the text screen says so.
TEST(BootFlowRun, NothingToBootIsSaidOnTheTextScreenNotBehindTheLogo) {
  fwtest::TempDir dir;
  const std::string disks = DisksWithoutLoaders(dir);
  std::filesystem::create_directories(dir.File("frames"));
  BoardRun r =
      RunBoard(dir, "at 9000 frame nothing\n", disks, 30 * emu::kUnitsPerSecond, {}, [&](emu::ConsoleOptions& o) {
        o.guiPointer = false;
        o.framesDir = dir.File("frames");
      });
  EXPECT_EQ(r.result.reason, emu::EndReason::Timeout) << r.events;  // it waits for a key until the run's time is up
  const size_t logo = r.events.find("debug \"POST screen: quiet-boot logo\"");
  ASSERT_NE(logo, std::string::npos) << r.events;
  EXPECT_NE(r.events.find("console-mode text", logo), std::string::npos) << r.events;
  std::vector<uint32_t> frame;
  uint32_t width = 0, height = 0;
  std::string error;
  ASSERT_TRUE(emu::ReadPng(dir.File("frames/nothing.png"), &frame, &width, &height, &error)) << error;
  EXPECT_EQ(fwtest::FrameTextRow(frame, width, u"No option to boot to."), 0) << "the screen does not say it";
}

}  // namespace
