// fwsetup-emu with a script, as a user updates the board's firmware over
// the network: the board's NIC sits in a test network (support/net_lab.h)
// with dnsmasq (DHCP, DNS) and nginx (the update server over HTTPS). With
// "EnterKyUpdate" set, DEL opens setup and the flash utility over it; its
// internet button opens the "Network Connection" page. DHCP brings the
// link up, the update index names a newer release, OK downloads it with a
// progress box and the flash utility's checks take it as a file from a
// drive: a signed newer image is flashed and the next boot runs it, an
// unsigned or changed one is refused and the old firmware stays. An index
// without a newer release says so. A fixed address reaches the server the
// same way, and so does PPPoE (against the scripted concentrator, its IP
// carried by the board's PPPoE encapsulation) through to the next boot.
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

// Screen points of the pages (1024 x 768): the update method's internet
// button, and the online page's panels at 256,229.
std::string Click(int at, int x, int y) {
  return "at " + std::to_string(at) + " pointer " + std::to_string(x) + " " + std::to_string(y) + " left\nat " +
         std::to_string(at + 50) + " pointer " + std::to_string(x) + " " + std::to_string(y) + " none\n";
}
// The utility opens with its update-method question (the online update is
// enabled): "via Internet" pressed twice goes on to the online update.
constexpr int kViaInternetX = 629, kViaInternetY = 391;
std::string ViaInternet(int at) {
  return Click(at, kViaInternetX, kViaInternetY) + Click(at + 200, kViaInternetX, kViaInternetY);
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
  EmuRun Run(const std::string& script, int seconds, const std::string& extra = "") {
    std::ofstream(dir.File("script")) << script;
    auto r = fwtest::RunProcess(Emu() + " --headless --nvram " + dir.File("nv") + " --flash " + dir.File("flash.bin") +
                                " --usb " + usb + " --net " + lab->clientNs + ":" + lab->clientIf + " --net-ca " +
                                lab->CaFile() + " --events " + dir.File("events") + " --script " + dir.File("script") +
                                " --frames " + dir.path() + " --max-boots 2 --timeout " + std::to_string(seconds) +
                                extra + " 2>&1");
    return {fwtest::ReadFile(dir.File("events")), r.output, r.exitCode};
  }
  std::string FramePng(const std::string& name) { return fwtest::ReadFile(dir.File(name + ".png")); }

  // DEL, the flash utility, its internet button, DHCP pressed twice.
  static std::string ToIndexByDhcp() {
    return Key(300, "DEL") + Frame(4000, "flash-page") + ViaInternet(4200) + Frame(5000, "selection") +
           Key(5200, "ENTER") + Key(5400, "ENTER");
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

struct RefusedCase {
  const char* name;
  const char* sign;  // capsign's arguments, or null: the demo file with one byte changed
};

class OnlineUpdateRefused : public OnlineUpdateRun, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(OnlineUpdateRefused, AfterTheDownloadAndTheOldFirmwareStays) {
  std::string cap = fwtest::ReadFile(FWSETUP_DEMO_UPDATE);
  ASSERT_GT(cap.size(), 4096u);
  std::string file = dir.File("K310P2007.CAP");
  if (GetParam().sign) {
    // The image inside the demo's update file (it starts at the UINT16 at 28).
    size_t offset = uint8_t(cap[28]) | (uint8_t(cap[29]) << 8);
    std::ofstream(dir.File("image.fv"), std::ios::binary) << cap.substr(offset);
    auto r = fwtest::RunProcess(std::string("python3 ") + FWSETUP_CAPSIGN + " sign --image " + dir.File("image.fv") +
                                " --date 12/01/2020 -o " + file + " " + GetParam().sign + " 2>&1");
    ASSERT_EQ(r.exitCode, 0) << r.output;
  } else {
    cap[cap.size() - 200] ^= 0x01;
    std::ofstream(file, std::ios::binary) << cap;
  }
  std::string zip = Zip(dir, file, "K310P2007.CAP");
  ASSERT_TRUE(lab->StartDnsmasq());
  ASSERT_TRUE(lab->StartNginx(
      {{kIndexPath, Index(2007, "/pub/TARN/bios/K310P2007.zip")}, {"pub/TARN/bios/K310P2007.zip", zip}}));
  EmuRun r = Run(ToIndexByDhcp() + ClickPanel(12200, 180, 297) + Frame(16000, "notice") + Key(16200, "ENTER") +
                     Frame(17000, "refused") + Key(17200, "ENTER") + Frame(17600, "after"),
                 20);
  EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 3) << r.output;
  EXPECT_NE(r.events.find("Download_File"), std::string::npos) << "it was downloaded";
  // Nothing of the file ran: only the board's own driver started, and
  // nothing was written or reset.
  EXPECT_EQ(r.events.find("flash-driver release 2007"), std::string::npos) << r.events;
  EXPECT_EQ(r.events.find("flash-write"), std::string::npos);
  EXPECT_EQ(r.events.find("reset "), std::string::npos);
  EXPECT_NE(FramePng("refused"), FramePng("after")) << "the refusal was a box of its own";
  EXPECT_GT(FramePng("after").size(), 1000u);
}

INSTANTIATE_TEST_SUITE_P(Files, OnlineUpdateRefused,
                         ::testing::Values(RefusedCase{"changed", nullptr},
                                           RefusedCase{"unsigned", "--unsigned --model K310P-OSPREY --version 2007"}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(OnlineUpdateRun, NoNewerReleaseSaysTheFirmwareIsUpToDate) {
  ASSERT_TRUE(lab->StartDnsmasq());
  // The index's newest release is the running one; an older one is not offered.
  ASSERT_TRUE(lab->StartNginx({{kIndexPath, Index(2006, "/pub/TARN/bios/K310P2006.zip")}}));
  EmuRun r =
      Run(ToIndexByDhcp() + Frame(10000, "up-to-date") + ClickPanel(10200, 256, 297) + Frame(10600, "after"), 12);
  EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 3) << r.output;
  EXPECT_NE(r.events.find("HttpsGet end, Status = EFI_SUCCESS"), std::string::npos) << r.events;
  EXPECT_EQ(r.events.find("Download_File"), std::string::npos) << "nothing downloaded";
  EXPECT_NE(FramePng("up-to-date"), FramePng("after"));
}

// The fixed-IP panel's sixteen boxes (four rows of four) at 210 + 60 o,
// 95 + 42 r inside the panel, 40 x 30.
std::string TypeOctet(int at, int row, int octet, const std::string& text) {
  return ClickPanel(at, 230 + octet * 60, 110 + row * 42) + "at " + std::to_string(at + 150) + " text " + text + "\n";
}

TEST_F(OnlineUpdateRun, AFixedAddressReachesTheServerAndAnAddressOutOfRangeIsRefused) {
  ASSERT_TRUE(lab->StartDnsmasq());
  ASSERT_TRUE(lab->StartNginx({{kIndexPath, Index(2007, "/pub/TARN/bios/K310P2007.zip")}}));
  const char* rows[4][4] = {
      {"250", "77", "0", "60"}, {"255", "255", "255", "0"}, {"10", "77", "0", "1"}, {"10", "77", "0", "1"}};
  std::string script = Key(300, "DEL") + ViaInternet(4200) + ClickPanel(5000, 401, 162) + ClickPanel(5400, 401, 162) +
                       Frame(5800, "fixed-panel");
  int t = 6000;
  for (int r = 0; r < 4; ++r)
    for (int o = 0; o < 4; ++o, t += 300) script += TypeOctet(t, r, o, rows[r][o]);
  // 250 as the address's first part: refused with a message, then mended.
  script += Frame(t, "typed") + ClickPanel(t + 200, 332, 297) + Frame(t + 800, "refused") + Key(t + 1000, "ENTER");
  t += 1400;
  script += ClickPanel(t, 230, 110);
  for (int i = 0; i < 3; ++i) script += Key(t + 200 + i * 100, "BACKSPACE");
  script += "at " + std::to_string(t + 600) + " text 10\n" + ClickPanel(t + 900, 332, 297) + Frame(t + 6000, "note");
  // Typed on the keyboard: the on-screen keyboard a click on a box opens
  // would cover the panel's OK button.
  EmuRun r = Run(script, t / 1000 + 8, " --without on-screen-keyboard");
  EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 3) << r.output;
  // Only the mended address went out: no link was tried with 223 or 250.
  EXPECT_NE(r.events.find("HttpsGet end, Status = EFI_SUCCESS"), std::string::npos) << r.events;
  EXPECT_NE(r.events.find("IpAddress: 10.77.0.60"), std::string::npos);
  EXPECT_EQ(r.events.find("IpAddress: 250."), std::string::npos);
  EXPECT_EQ(r.events.find("IpAddress: 223."), std::string::npos);
  for (const char* frame : {"fixed-panel", "typed", "refused", "note"}) EXPECT_GT(FramePng(frame).size(), 1000u);
  EXPECT_NE(FramePng("refused"), FramePng("typed"));
}

// PPPoE: the account and password typed into the panel (the password as
// asterisks) reach the concentrator's PAP; the board's PPPoE encapsulation
// carries IP over the session, so the DNS server the concentrator names in
// IPCP answers the update host and the index and the image come over the
// session: downloaded with its progress box, flashed, and the next boot
// runs it. The password is never logged, and no copy of it is left in pool
// memory, live or freed.
std::string TypePppoe(int at) {
  return Key(300, "DEL") + ViaInternet(4200) + ClickPanel(at, 256, 162) + ClickPanel(at + 400, 256, 162) +
         Frame(at + 800, "pppoe-panel") + "at " + std::to_string(at + 1000) + " text tarn\n" +
         ClickPanel(at + 1400, 320, 195) + "at " + std::to_string(at + 1600) + " text s3cret-pass\n" +
         Frame(at + 2200, "typed") + ClickPanel(at + 2400, 332, 297);
}

// Neither as text nor as the client's hex dumps would write its bytes.
void ExpectPasswordNeverLogged(const std::string& events) {
  EXPECT_EQ(events.find("s3cret-pass"), std::string::npos) << "the password is never logged";
  EXPECT_EQ(events.find("73 33 63 72 65 74"), std::string::npos) << "nor dumped";
}

// Every boot's pool search found nothing.
void ExpectNoCopyInPool(const std::string& events) {
  size_t searches = 0;
  for (size_t at = events.find("pool-secret copies="); at != std::string::npos;
       at = events.find("pool-secret copies=", at + 1)) {
    ++searches;
    EXPECT_EQ(events.compare(at, 21, "pool-secret copies=0\n"), 0) << events.substr(at, 400);
  }
  EXPECT_GT(searches, 0u) << "the pool was searched";
}

TEST_F(OnlineUpdateRun, PppoeCarriesTheUpdateFromTheTypedAccountToTheNextBoot) {
  std::string zip = Zip(dir, FWSETUP_DEMO_UPDATE, "K310P2007.CAP");
  ASSERT_TRUE(lab->StartDnsmasq());
  ASSERT_TRUE(lab->StartNginx(
      {{kIndexPath, Index(2007, "/pub/TARN/bios/K310P2007.zip")}, {"pub/TARN/bios/K310P2007.zip", zip}}, 4 << 20));
  // The DNS server it names is dnsmasq's.
  ASSERT_TRUE(lab->StartPppPeer("--dns 10.77.0.1 pap"));
  // The session and the index take about half a second after OK (7400).
  EmuRun r = Run(TypePppoe(5000) + Frame(9000, "note") + ClickPanel(9200, 180, 297) + Frame(9500, "downloading") +
                     Frame(11500, "notice") + Key(11700, "ENTER") + Frame(12500, "confirm") + Key(12700, "ENTER") +
                     Frame(13100, "flashing"),
                 26, " --without on-screen-keyboard --find-in-pool s3cret-pass");
  EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 3) << r.output;
  std::string report = fwtest::ReadFile(lab->PppReport());
  EXPECT_NE(report.find("pap-request name=tarn password=right"), std::string::npos) << report;
  EXPECT_NE(report.find("ip from client"), std::string::npos) << report;
  EXPECT_NE(report.find("ip to client"), std::string::npos) << report;
  EXPECT_NE(r.events.find("pppoe-carrier up session 1234"), std::string::npos) << r.events;
  EXPECT_NE(r.events.find("HttpsGet end, Status = EFI_SUCCESS"), std::string::npos) << r.events;
  EXPECT_NE(r.events.find("flash-verify accepted"), std::string::npos) << r.events;
  auto reset = r.events.find("reset cold");
  ASSERT_NE(reset, std::string::npos) << "the flash resets the board";
  EXPECT_NE(r.events.find("flash-driver release 2007 started", reset), std::string::npos) << r.events;
  ExpectPasswordNeverLogged(r.events);
  ExpectNoCopyInPool(r.events);
  for (const char* frame : {"pppoe-panel", "typed", "note", "downloading", "notice", "confirm", "flashing"})
    EXPECT_GT(FramePng(frame).size(), 1000u) << frame;
}

// A board without the encapsulation carries no IP over the session: the
// link comes up, DNS finds no way out, and the failure tears the session
// down (PADT) and says so.
TEST_F(OnlineUpdateRun, PppoeWithoutTheEncapsulationFailsAndTearsTheSessionDown) {
  ASSERT_TRUE(lab->StartPppPeer("pap"));
  std::string script = TypePppoe(5000) + Frame(12000, "failed") + ClickPanel(12200, 256, 297) + Frame(12600, "after");
  EmuRun r = Run(script, 14, " --without on-screen-keyboard --without pppoe-encapsulation --find-in-pool s3cret-pass");
  EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 3) << r.output;
  std::string report = fwtest::ReadFile(lab->PppReport());
  EXPECT_NE(report.find("pap-request name=tarn password=right"), std::string::npos) << report;
  EXPECT_NE(r.events.find("tarndns->GetIPbyName"), std::string::npos) << r.events;
  EXPECT_EQ(r.events.find("pppoe-carrier"), std::string::npos);
  EXPECT_NE(report.find("padt session=1234"), std::string::npos) << "the link torn down\n" << report;
  ExpectPasswordNeverLogged(r.events);
  ExpectNoCopyInPool(r.events);
  for (const char* frame : {"pppoe-panel", "typed", "failed", "after"}) EXPECT_GT(FramePng(frame).size(), 1000u);
  EXPECT_NE(FramePng("failed"), FramePng("after"));
}

// Without the network stack: the question, and Yes enables the stack,
// requests the flash utility for the next boot and resets; the next boot
// opens the utility again. No network is needed for that.
TEST(OnlineUpdateOffer, YesEnablesTheNetworkStackAndTheNextBootOpensTheFlashUtility) {
  fwtest::TempDir dir;
  std::string items(70, '0');
  items[15] = '1';
  items[49] = '1';
  std::ofstream(dir.File("nv")) << "var 96569704-FCF8-4D11-9972-95C0E1FF65B7 3 EnterKyUpdate 01\n"
                                << "var 0024FD50-3BC1-436C-BDDD-2C92515C1285 3 SIBoardItemControl " << items << "\n";
  std::ofstream(dir.File("script")) << Key(300, "DEL") << ViaInternet(4200) << Frame(4800, "question")
                                    << Key(5000, "ENTER");
  auto r = fwtest::RunProcess(Emu() + " --headless --nvram " + dir.File("nv") + " --flash " + dir.File("flash.bin") +
                              " --events " + dir.File("events") + " --script " + dir.File("script") + " --frames " +
                              dir.path() + " --max-boots 2 --timeout 14 2>&1");
  EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 3) << r.output;
  std::string events = fwtest::ReadFile(dir.File("events"));
  auto reset = events.find("reset cold");
  ASSERT_NE(reset, std::string::npos) << events;
  EXPECT_NE(events.find("boot 2", reset), std::string::npos);
  std::string nv = fwtest::ReadFile(dir.File("nv"));
  EXPECT_NE(nv.find("NetworkStackVar 0100000000000000"), std::string::npos) << nv;
  // The second boot's utility used the request.
  EXPECT_NE(nv.find("EnterKyUpdate 00"), std::string::npos) << nv;
  EXPECT_GT(fwtest::ReadFile(dir.File("question.png")).size(), 1000u);
  std::filesystem::create_directories(std::string(FWSETUP_TEST_ARTIFACTS) + "/online");
  std::filesystem::copy_file(dir.File("exit.png"), std::string(FWSETUP_TEST_ARTIFACTS) + "/online/offer-next-boot.png",
                             std::filesystem::copy_options::overwrite_existing);
}

}  // namespace
