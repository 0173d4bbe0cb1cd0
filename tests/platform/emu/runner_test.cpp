// Boots in child processes: a reset gives fresh product state and keeps
// the non-volatile store; the run ends with a clear reason.
#include <gtest/gtest.h>

#include "platform/emu/runner.h"
#include "support/test_machine.h"

namespace {

// Runs whole multi-boot sessions through emu::RunBoots with a driver planted in the machine
// options, then checks the RunResult, its exit code and the files left behind. CountingDriver
// steers a session through the Boots variable, and Options points the store and the event log into
// a TempDir that must outlive the run. A second driver traps, to show how a dead boot is reported.
EFI_GUID kVendor = {0xCAFE, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
int gBootsSeen;  // a product-style global: must start at 0 in every boot

EFI_STATUS EFIAPI CountingDriver(EFI_HANDLE, EFI_SYSTEM_TABLE* st) {
  ++gBootsSeen;
  // Stays 0 when Boots does not exist yet, so the first boot stores 1.
  uint8_t count = 0;
  UINTN size = 1;
  st->RuntimeServices->GetVariable(const_cast<CHAR16*>(u"Boots"), &kVendor, nullptr, &size, &count);
  ++count;
  // Stored so that the parent can see the child's global: still 1 in the third boot when memory
  // starts afresh, 3 if it had survived the resets.
  uint8_t globals = uint8_t(gBootsSeen);
  st->RuntimeServices->SetVariable(const_cast<CHAR16*>(u"Boots"), &kVendor,
                                   EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS, 1, &count);
  st->RuntimeServices->SetVariable(const_cast<CHAR16*>(u"Globals"), &kVendor,
                                   EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS, 1, &globals);
  st->BootServices->Stall(2'000'000);
  // Boots 1 and 2 reset after their stall, at 2 s and 4 s; boot 3 has count 3 and shuts down at 6
  // s. ResetSystem does not return, so one of the two calls runs per boot.
  if (count < 3) st->RuntimeServices->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
  st->RuntimeServices->ResetSystem(EfiResetShutdown, EFI_SUCCESS, 0, nullptr);
  return EFI_SUCCESS;
}

emu::RunOptions Options(const fwtest::TempDir& dir) {
  emu::RunOptions o;
  o.machine.echoConsole = false;
  o.machine.nvramPath = dir.File("nvram");
  o.machine.eventsPath = dir.File("events");
  o.machine.drivers.push_back({"counting", "counting driver", emu::ImageKind::Driver, CountingDriver});
  return o;
}

TEST(Runner, ResetsStartFreshBootsThatKeepTheStoreAndTheClock) {
  fwtest::TempDir dir;
  emu::RunResult r = emu::RunBoots(Options(dir));
  EXPECT_EQ(r.reason, emu::EndReason::Shutdown);
  EXPECT_EQ(r.boots, 3);
  EXPECT_EQ(r.faults, 0);
  EXPECT_EQ(r.endTime, 6 * emu::kUnitsPerSecond);
  EXPECT_EQ(emu::ExitCodeFor(r), 0);
  std::string nv = fwtest::ReadFile(dir.File("nvram"));
  EXPECT_NE(nv.find("Boots 03"), std::string::npos) << nv;
  EXPECT_NE(nv.find("Globals 01"), std::string::npos) << "globals survived a reset:\n" << nv;
  std::string events = fwtest::ReadFile(dir.File("events"));
  EXPECT_NE(events.find("2000ms reset cold ResetSystem\n2000ms boot 2\n"), std::string::npos) << events;
  EXPECT_NE(events.find("6000ms run-end shutdown"), std::string::npos) << events;
}

TEST(Runner, LimitsEndTheRunWithTheirOwnExitCodes) {
  fwtest::TempDir dir;
  auto o = Options(dir);
  o.maxBoots = 2;
  emu::RunResult r = emu::RunBoots(o);
  EXPECT_EQ(r.reason, emu::EndReason::BootLimit);
  EXPECT_EQ(emu::ExitCodeFor(r), 4);

  // A fresh store is needed: with Boots left at 2 by the first run, the next boot would count 3
  // and shut down at 2 s, before the timeout.
  fwtest::TempDir dir2;
  o = Options(dir2);
  o.timeout = 3 * emu::kUnitsPerSecond;
  r = emu::RunBoots(o);
  EXPECT_EQ(r.reason, emu::EndReason::Timeout);
  // Boot 1 resets at 2 s; boot 2 stalls towards 4 s and meets the 3 s limit on the way.
  EXPECT_EQ(r.boots, 2);
  EXPECT_EQ(emu::ExitCodeFor(r), 3);
}

// The trap ends the process without a return, so the runner has to learn of it from how the child
// died.
EFI_STATUS EFIAPI CrashingDriver(EFI_HANDLE, EFI_SYSTEM_TABLE*) { __builtin_trap(); }

TEST(Runner, ACrashedBootIsAnError) {
  fwtest::TempDir dir;
  emu::RunOptions o;
  o.machine.echoConsole = false;
  o.machine.drivers.push_back({"crash", "crashing driver", emu::ImageKind::Driver, CrashingDriver});
  emu::RunResult r = emu::RunBoots(o);
  EXPECT_EQ(r.reason, emu::EndReason::Error);
  EXPECT_NE(r.detail.find("crashed"), std::string::npos);
  EXPECT_EQ(emu::ExitCodeFor(r), 1);
}

}  // namespace
