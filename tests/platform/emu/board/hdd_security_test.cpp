// The board's HDD-security driver with the setup driver on the demo
// board: the drives in every state boot through their POST prompts (the
// locked one unlocked, the one with two attempts left given up, the
// expired one told to power off), every unlocked drive is frozen before
// the loader starts, and a board without the driver boots as before.
// Set FWSETUP_BOARD_FRAMES to a folder to keep the prompt's frames.
#include "platform/emu/board/hdd_security.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/boot_board.h"

namespace {

using boottest::Board;
using boottest::BoardSettings;
using boottest::TimeOf;

// Key steps from `start` ms on, as a user types them: "=text" types a
// text, ">name" writes a frame, anything else is a key name.
std::string KeyScript(const std::vector<std::string>& steps, unsigned start) {
  std::string script;
  unsigned at = start;
  for (const std::string& s : steps) {
    if (s[0] == '=') {
      script += "at " + std::to_string(at) + " text \"" + s.substr(1) + "\"\n";
      at += 300 + 150 * unsigned(s.size());
    } else if (s[0] == '>') {
      script += "at " + std::to_string(at) + " frame " + s.substr(1) + "\n";
      at += 50;
    } else {
      script += "at " + std::to_string(at) + " key " + s + "\n";
      at += 300;
    }
  }
  return script;
}

TEST(HddSecurityBoard, EveryDriveStateAtPostThenTheFreezeBeforeTheLoader) {
  fwtest::TempDir frames;
  const char* keep = std::getenv("FWSETUP_BOARD_FRAMES");
  BoardSettings s;
  s.options.hddDrives = emu::board::HddDrivesInEveryState();
  s.framesDir = keep ? keep : frames.path();
  s.script = KeyScript(
      {// P1: the user password, in lower case
       "=userpass", ">hdd-user-prompt", "ENTER",
       // P5 (two attempts left): a wrong one, then Escape
       "=guess7", "ENTER", ">hdd-invalid", "ENTER", "ESC", ">hdd-locked", "ENTER",
       // P6 (counter expired): the power-off message
       ">hdd-power-off", "ENTER"},
      6000);
  Board board(s);
  EXPECT_EQ(board.Boot(), emu::EndReason::OsBooted);
  std::string log = board.Log();
  EXPECT_NE(log.find("hdd P1:Crucial CT1000MX500SSD1 unlock user: ok"), std::string::npos) << log;
  EXPECT_NE(log.find("hdd P5:WDC WD10EZEX-08WN4A0 unlock user: wrong password"), std::string::npos) << log;
  EXPECT_EQ(log.find("hdd P6:TOSHIBA DT01ACA100 unlock "), std::string::npos) << "an expired drive is not tried";
  EXPECT_EQ(log.find("hdd P3:ST2000DM008-2FR102 unlock "), std::string::npos) << "an unlocked drive is not asked";
  EXPECT_EQ(log.find("hdd P4:KINGSTON SA400S37480G unlock "), std::string::npos) << "a frozen drive is not asked";
  // One "HDD is Locked" report: the drive given up.
  EXPECT_NE(log.find("status-code error 0x3051004 severity=0x80000000"), std::string::npos) << log;
  // Every drive that can be frozen is, before the loader starts; the
  // locked ones cannot be.
  long long loader = TimeOf(board->log(), "os-loader");
  for (const char* drive : {"P0:Samsung SSD 860 EVO 500GB", "NVMe:WDC WDS250G2B0C-00PXH0", "P1:Crucial CT1000MX500SSD1",
                            "P3:ST2000DM008-2FR102"}) {
    long long frozen = TimeOf(board->log(), std::string("hdd ") + drive + " freeze: ok");
    EXPECT_GE(frozen, 0) << drive;
    EXPECT_LE(frozen, loader) << drive;
  }
  EXPECT_EQ(log.find("hdd P4:KINGSTON SA400S37480G freeze"), std::string::npos) << "frozen already";
  EXPECT_EQ(log.find("hdd P5:WDC WD10EZEX-08WN4A0 freeze: ok"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(s.framesDir + "/hdd-user-prompt.png"));
  // No password in the log, in any case.
  for (const char* p : {"userpass", "USERPASS", "guess7", "GUESS7", "LASTTRY", "ICEPACK"})
    EXPECT_EQ(log.find(p), std::string::npos) << p;
  EXPECT_FALSE(emu::board::HddSecurityService::Of(*board)->PasswordSeenInRecords());
  board.ExpectNoFaults();
}

TEST(HddSecurityBoard, ABoardWithoutTheDriverBootsAsBefore) {
  BoardSettings s;
  s.options.hddDrives = {};
  Board board(s);
  EXPECT_EQ(board.Boot(), emu::EndReason::OsBooted);
  std::string log = board.Log();
  EXPECT_EQ(log.find("hdd "), std::string::npos) << log;
  EXPECT_EQ(emu::board::HddSecurityService::Of(*board), nullptr);
  board.ExpectNoFaults();
}

}  // namespace
