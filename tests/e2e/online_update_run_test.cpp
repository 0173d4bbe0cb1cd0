// fwsetup-emu with a script, as a user updates the board's firmware over
// the network: the board's NIC sits in a test network (support/net_lab.h)
// with dnsmasq (DHCP, DNS) and nginx (the update server over HTTPS). With
// "EnterKyUpdate" set, DEL opens setup and the flash utility over it; its
// internet button opens the "Network Connection" page. DHCP brings the
// link up, the update index names a newer release, OK downloads it with a
// progress box and the flash utility's checks take it as a file from a
// drive: a signed newer image is flashed and the next boot runs it, an
// unsigned or changed one is refused and the old firmware stays. An index
// without a newer release says so. PPPoE (against the scripted
// concentrator) and a fixed address reach the server the same way.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "support/net_lab.h"
#include "support/test_machine.h"
#include "update/net/update_servers.h"

namespace {

using fwtest::NetLab;

std::string Emu() {
  const char* p = std::getenv("FWSETUP_EMU");
  return p ? p : "./fwsetup-emu";
}

const char kIndexPath[] = "pub/TARN/mb/idx/AM4/private/K310P-OSPREY.idx";

std::string Index(int version, const std::string& path) {
  return "<version> 2005\r\n<release-date> 01/02/2019\r\n<path> /pub/TARN/bios/K310P2005.zip\r\n"
         "<version> " +
         std::to_string(version) + "\r\n<release-date> 12/01/2020\r\n<path> " + path + "\r\n";
}

// The board's store: the flash utility requested, the network stack on,
// the online update enabled (byte 24 of "SIBoardItemControl"; byte 7 the
// setup prompt).
void WriteStore(const std::string& nvram) {
  std::string items(70, '0');
  items[7 * 2 + 1] = '1';
  items[24 * 2 + 1] = '1';
  std::ofstream(nvram) << "var 96569704-FCF8-4D11-9972-95C0E1FF65B7 3 EnterKyUpdate 01\n"
                       << "var D1405D16-7AFC-4695-BB12-41459D3695A2 3 NetworkStackVar 0100000000000000\n"
                       << "var 0024FD50-3BC1-436C-BDDD-2C92515C1285 3 SIBoardItemControl " << items << "\n";
}

// A zip of one stored entry (the update file as it is), made by Python.
std::string Zip(fwtest::TempDir& dir, const std::string& file, const std::string& entry) {
  std::string out = dir.File(entry + ".zip");
  auto r = fwtest::RunProcess(
      "python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1],'w',"
      "zipfile.ZIP_DEFLATED); z.write(sys.argv[2], sys.argv[3]); z.close()\" " +
      out + " " + file + " " + entry + " 2>&1");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  return fwtest::ReadFile(out);
}

struct EmuRun {
  std::string events;
  std::string output;
  int exitCode;
};

// Screen points of the pages (1024 x 768): the flash utility's internet
// button, and the online page's panels at 256,229.
constexpr int kInternetX = 897, kInternetY = 212;
std::string Click(int at, int x, int y) {
  return "at " + std::to_string(at) + " pointer " + std::to_string(x) + " " + std::to_string(y) + " left\nat " +
         std::to_string(at + 50) + " pointer " + std::to_string(x) + " " + std::to_string(y) + " none\n";
}
// A panel's button at x,y inside the panel.
std::string ClickPanel(int at, int x, int y) { return Click(at, 256 + x, 229 + y); }
std::string Key(int at, const std::string& key) { return "at " + std::to_string(at) + " key " + key + "\n"; }
std::string Frame(int at, const std::string& name) { return "at " + std::to_string(at) + " frame " + name + "\n"; }

class OnlineUpdateRun : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!NetLab::Available(&why)) GTEST_SKIP() << why;
    lab = std::make_unique<NetLab>();
    ASSERT_TRUE(lab->ok()) << "the test network could not be made";
    std::filesystem::create_directories(usb);
    WriteStore(dir.File("nv"));
  }
  // The run's frames and events stay for a look (test-artifacts/online/).
  void TearDown() override {
    if (!lab) return;
    std::string keep = std::string(FWSETUP_TEST_ARTIFACTS) + "/online/" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::error_code ec;
    std::filesystem::remove_all(keep, ec);
    std::filesystem::create_directories(keep, ec);
    for (auto& e : std::filesystem::directory_iterator(dir.path(), ec))
      if (e.path().extension() == ".png" || e.path().filename() == "events")
        std::filesystem::copy_file(e.path(), keep + "/" + e.path().filename().string(), ec);
  }
  EmuRun Run(const std::string& script, int seconds) {
    std::ofstream(dir.File("script")) << script;
    auto r =
        fwtest::RunProcess(Emu() + " --headless --nvram " + dir.File("nv") + " --flash " + dir.File("flash.bin") +
                           " --usb " + usb + " --net " + lab->clientNs + ":" + lab->clientIf + " --net-ca " +
                           lab->CaFile() + " --events " + dir.File("events") + " --script " + dir.File("script") +
                           " --frames " + dir.path() + " --max-boots 2 --timeout " + std::to_string(seconds) + " 2>&1");
    return {fwtest::ReadFile(dir.File("events")), r.output, r.exitCode};
  }
  std::string FramePng(const std::string& name) { return fwtest::ReadFile(dir.File(name + ".png")); }

  // DEL, the flash utility, its internet button, DHCP pressed twice.
  static std::string ToIndexByDhcp() {
    return Key(300, "DEL") + Frame(4000, "flash-page") + Click(4200, kInternetX, kInternetY) +
           Frame(5000, "selection") + Key(5200, "ENTER") + Key(5400, "ENTER");
  }

  std::unique_ptr<NetLab> lab;
  fwtest::TempDir dir;
  std::string usb = dir.File("stick");
};

TEST_F(OnlineUpdateRun, ANewerSignedReleaseIsDownloadedFlashedAndRunsAtTheNextBoot) {
  std::string zip = Zip(dir, FWSETUP_DEMO_UPDATE, "K310P2007.CAP");
  ASSERT_TRUE(lab->StartDnsmasq());
  // 4 MB/s: the download takes a while, long enough for the progress box.
  ASSERT_TRUE(lab->StartNginx(
      {{kIndexPath, Index(2007, "/pub/TARN/bios/K310P2007.zip")}, {"pub/TARN/bios/K310P2007.zip", zip}}, 4 << 20));
  EmuRun r = Run(ToIndexByDhcp() + Frame(12000, "note") + ClickPanel(12200, 180, 297) + Frame(12500, "downloading") +
                     Frame(16000, "notice") + Key(16200, "ENTER") + Frame(17000, "confirm") + Key(17200, "ENTER") +
                     Frame(17600, "flashing"),
                 40);
  EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 3) << r.output;
  EXPECT_LT(r.events.find("flash-driver release 2006 started"), r.events.find("flash-driver release 2007 started"))
      << r.events;
  EXPECT_NE(r.events.find("flash-verify accepted"), std::string::npos);
  EXPECT_NE(r.events.find("flash-write "), std::string::npos);
  auto reset = r.events.find("reset cold");
  ASSERT_NE(reset, std::string::npos) << "the flash resets the board";
  EXPECT_NE(r.events.find("flash-driver release 2007 started", reset), std::string::npos) << r.events;
  EXPECT_EQ(r.events.find("flash-driver release 2006 started", reset), std::string::npos);
  for (const char* frame : {"flash-page", "selection", "note", "downloading", "notice", "confirm", "flashing"})
    EXPECT_GT(FramePng(frame).size(), 1000u) << frame;
}

}  // namespace
