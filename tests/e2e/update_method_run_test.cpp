// The flash utility's update method on the demo board, as a person at its
// keyboard and mouse chooses it: with the online update enabled and the
// utility requested, setup opens the utility with the question "via
// Storage Devices(s)" / "via Internet" over its page. A first press
// chooses a method, a second press (or Next) goes on: storage shows the
// utility's page with the focus on the drive list, internet the "Network
// Connection" page, whose PPPoE and fixed-IP panels open from there. At
// 1024 x 768 and at 1920 x 1080 (the layout scaled), frames of each step
// are written for a look (test-artifacts/update-method/). Without the
// online update the utility opens on its own page. Over the test network
// (support/net_lab.h), the internet way reaches the download, and the
// downloaded file is kept on the USB stick.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "gui/framework/controls/edit_control.h"
#include "gui/framework/input/key_router.h"
#include "gui/framework/input/pointer_router.h"
#include "gui/setup/flash/flash_utility.h"
#include "gui/setup/flash/update_method.h"
#include "gui/setup/online/online_update.h"
#include "gui/setup/osk/on_screen_keyboard.h"
#include "gui/setup/tree/page_state.h"
#include "gui/setup/tree/ui_tree.h"
#include "platform/emu/console/consoles.h"
#include "platform/emu/console/display.h"
#include "platform/emu/console/keyboard_layout.h"
#include "support/boot_board.h"
#include "support/keyboard_keys.h"
#include "support/net_lab.h"
#include "support/pointer_session.h"
#include "support/test_machine.h"
#include "uefi/fwsetup/variables.h"
#include "uefi/protocols/service_binding.h"
#include "uefi/protocols/udp4.h"
#include "update/net/network.h"

namespace {

using boottest::Board;
using boottest::BoardSettings;
using gui::UiNode;
using pointertest::gConsoles;
using pointertest::Step;

constexpr UINT32 kStorageButton = 700460, kInternetButton = 700462, kNextButton = 700463;
constexpr UINT32 kDriveList = 700437;
// The online page's connection buttons, its panels and their boxes.
constexpr UINT32 kPppoeButton = 700474, kFixedIpButton = 700475;
constexpr UINT32 kPppoePanel = 700479, kFixedPanel = 700489, kSelectionPanel = 700469;
constexpr UINT32 kPanelBack = 700486;
constexpr UINT32 kFirstOctetBox = 700496, kFixedOk = 700525;
constexpr UINT32 kAccountBox = 700483, kPasswordBox = 700485, kPppoeOk = 700487, kStatusPanel = 700536;

std::string FramePath(uint32_t width, const std::string& name) {
  std::string dir = std::string(FWSETUP_TEST_ARTIFACTS) + "/update-method";
  std::filesystem::create_directories(dir);
  return dir + "/" + name + "-" + std::to_string(width) + ".png";
}

// The board: the utility requested, the online update enabled (byte 24 of
// "SIBoardItemControl", byte 7 the setup prompt) or not, the network stack
// on; only modes `width` wide (the setup scales 1024 x 768 to them).
BoardSettings Settings(uint32_t width, bool online, bool stackOn = true) {
  BoardSettings s;
  s.bootUi = false;
  s.nvram = [online, stackOn](emu::Nvram& nv) {
    std::vector<uint8_t> items(35, 0);
    items[7] = 1;
    items[24] = online ? 1 : 0;
    constexpr uint32_t kAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;
    nv.Put(u"SIBoardItemControl", kBoardItemControlGuid, kAttributes, items);
    nv.Put(u"EnterKyUpdate", kEnterKyUpdateGuid, kAttributes, {1});
    if (stackOn) nv.Put(u"NetworkStackVar", kNetworkStackVariableGuid, kAttributes, {1, 0, 0, 0, 0, 0, 0, 0});
  };
  if (width != 1024)
    s.consoles = [width](emu::ConsoleOptions& o) {
      o.modes = {{width, width * 9 / 16}};
      o.initialMode = 0;
    };
  return s;
}

uint32_t Pixel(const std::string& png, uint32_t x, uint32_t y) {
  std::vector<uint32_t> pixels;
  uint32_t width = 0, height = 0;
  std::string error;
  EXPECT_TRUE(emu::ReadPng(png, &pixels, &width, &height, &error)) << error;
  return x < width && y < height ? pixels[size_t(y) * width + x] : 0;
}

UiNode* MethodNode(UINT32 id) { return gui::FindNodeById(gui::UpdateMethodRoot, id); }
UiNode* OnlineNode(UINT32 id) { return gui::FindNodeById(gui::OnlineUpdateRoot, id); }

gui::CView* Focused() { return gui::GetKeyRouter() ? gui::GetKeyRouter()->FocusedView() : nullptr; }
bool HasFocus(const UiNode* n) {
  gui::CView* v = pointertest::ViewOf(n);
  gui::CView* f = Focused();
  return v && f && (v == f || v->Contains(f));
}
bool Visible(const UiNode* n) {
  gui::CView* v = pointertest::ViewOf(n);
  return v && v->IsVisible();
}

Step Key(const std::string& name) { return pointertest::KeyStep(name); }
// Waits until the keys given are read.
Step KeysRead() {
  return [] { return !gConsoles->KeysWaiting(); };
}
Step Check(std::function<void()> f) {
  return [f] {
    f();
    return true;
  };
}
Step Frame(uint32_t width, const std::string& name) {
  return [width, name] {
    std::string error;
    EXPECT_TRUE(gConsoles->WriteFrame(FramePath(width, name), &error)) << error;
    return true;
  };
}
void Press(std::deque<Step>& q, UINT32 id) {
  pointertest::ClickNode(q, [id] { return MethodNode(id); });
}
void PressOnline(std::deque<Step>& q, UINT32 id) {
  pointertest::ClickNode(q, [id] { return OnlineNode(id); });
}

void RunSession(uint32_t width, bool online, std::deque<Step> q, bool stackOn = true) {
  Board board(Settings(width, online, stackOn));
  board.SetUpWithDrivers();
  pointertest::RunSession(board, std::move(q));
  EXPECT_FALSE(board->log().Contains("reset")) << "nothing here resets the board";
}

class UpdateMethodRun : public ::testing::TestWithParam<uint32_t> {};

TEST_P(UpdateMethodRun, StoragePressedTwiceShowsTheFlashPageWithTheDriveList) {
  const uint32_t w = GetParam();
  std::deque<Step> q;
  q.push_back(Check([] {
    ASSERT_TRUE(gui::UpdateMethodRoot) << "the question opens with the utility";
    EXPECT_EQ(gui::CurrentPage, gui::UpdateMethodRoot);
    EXPECT_EQ(gui::CurrentFrame, gui::FlashUtilityRoot) << "the utility's page lies under it";
    EXPECT_TRUE(HasFocus(MethodNode(kStorageButton)));
  }));
  q.push_back(Frame(w, "method"));
  Press(q, kStorageButton);
  q.push_back(Check([] {
    EXPECT_EQ(gui::UpdateMethodChoice, gui::kUpdateMethodStorage);
    EXPECT_EQ(gui::CurrentPage, gui::UpdateMethodRoot) << "a first press only chooses";
  }));
  q.push_back(Frame(w, "storage-chosen"));
  Press(q, kStorageButton);
  q.push_back(Check([] {
    EXPECT_EQ(gui::CurrentPage, gui::FlashUtilityRoot);
    EXPECT_TRUE(HasFocus(gui::FindNodeById(gui::FlashUtilityRoot, kDriveList))) << "the drive list has the focus";
    EXPECT_EQ(gui::UpdateMethodChoice, gui::kUpdateMethodNone);
  }));
  q.push_back(Frame(w, "storage"));
  RunSession(w, true, std::move(q));
}

// Internet chosen, then Next: the "Network Connection" page and its
// panels (no network is needed to show them).
TEST_P(UpdateMethodRun, InternetAndNextOpenTheNetworkConnectionPageAndItsPanels) {
  const uint32_t w = GetParam();
  std::deque<Step> q;
  Press(q, kInternetButton);
  q.push_back(Check([] { EXPECT_EQ(gui::UpdateMethodChoice, gui::kUpdateMethodInternet); }));
  q.push_back(Frame(w, "internet-chosen"));
  Press(q, kNextButton);
  q.push_back(Check([] {
    ASSERT_TRUE(gui::OnlineUpdateRoot);
    EXPECT_EQ(gui::CurrentPage, gui::OnlineUpdateRoot);
    EXPECT_TRUE(Visible(OnlineNode(kSelectionPanel)));
    EXPECT_EQ(gui::UpdateMethodChoice, gui::kUpdateMethodNone);
  }));
  q.push_back(Frame(w, "network-connection"));
  PressOnline(q, kPppoeButton);
  PressOnline(q, kPppoeButton);
  q.push_back(Check([] {
    EXPECT_TRUE(Visible(OnlineNode(kPppoePanel)));
    EXPECT_FALSE(Visible(OnlineNode(kSelectionPanel)));
  }));
  q.push_back(Frame(w, "pppoe-panel"));
  PressOnline(q, kPanelBack);
  PressOnline(q, kFixedIpButton);
  PressOnline(q, kFixedIpButton);
  q.push_back(Check([] { EXPECT_TRUE(Visible(OnlineNode(kFixedPanel))); }));
  q.push_back(Frame(w, "fixed-ip-panel"));
  RunSession(w, true, std::move(q));
  // Both pages dim the utility's page once: a point of its plain ground
  // looks the same under either.
  const uint32_t h = w == 1024 ? 768 : w * 9 / 16;
  EXPECT_EQ(Pixel(FramePath(w, "internet-chosen"), w / 2, h * 100 / 768),
            Pixel(FramePath(w, "network-connection"), w / 2, h * 100 / 768));
}

INSTANTIATE_TEST_SUITE_P(Widths, UpdateMethodRun, ::testing::Values(1024u, 1920u),
                         [](const auto& p) { return std::to_string(p.param); });

// The same by keys: Enter on the focused method (storage) twice; Right to
// the internet method and Enter twice; Escape closes the question onto the
// utility's page. With the network stack off the internet way asks first,
// and declining (Escape) brings the question of the method back.
enum class Lands { kUtility, kOnline, kQuestion };
struct KeysCase {
  const char* name;
  std::vector<const char*> keys;
  Lands lands;
  bool stackOn;
};
void PrintTo(const KeysCase& c, std::ostream* os) { *os << c.name; }

class UpdateMethodKeys : public ::testing::TestWithParam<KeysCase> {};

TEST_P(UpdateMethodKeys, LeadWhereThePressesDo) {
  std::deque<Step> q;
  // "A,B": both pressed in one step (B read by the box that A opens).
  for (const std::string k : GetParam().keys) {
    const size_t comma = k.find(',');
    if (comma == std::string::npos)
      q.push_back(Key(k));
    else
      q.push_back([a = k.substr(0, comma), b = k.substr(comma + 1)] { return Key(a)() && Key(b)(); });
    q.push_back(KeysRead());
  }
  const Lands lands = GetParam().lands;
  q.push_back(Check([lands] {
    const UiNode* expected = lands == Lands::kOnline    ? gui::OnlineUpdateRoot
                             : lands == Lands::kUtility ? gui::FlashUtilityRoot
                                                        : gui::UpdateMethodRoot;
    EXPECT_TRUE(expected);
    EXPECT_EQ(gui::CurrentPage, expected);
    if (lands != Lands::kOnline) {
      EXPECT_EQ(gui::UpdateMethodChoice, gui::kUpdateMethodNone);
    }
  }));
  RunSession(1024, true, std::move(q), GetParam().stackOn);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, UpdateMethodKeys,
    ::testing::Values(KeysCase{"EnterTwice", {"ENTER", "ENTER"}, Lands::kUtility, true},
                      KeysCase{"Escape", {"ESC"}, Lands::kUtility, true},
                      KeysCase{"InternetByRightThenEnterTwice", {"RIGHT", "ENTER", "ENTER"}, Lands::kOnline, true},
                      KeysCase{"NetworkStackOffDeclined", {"RIGHT", "ENTER", "ENTER,ESC"}, Lands::kQuestion, false}),
    [](const auto& p) { return std::string(p.param.name); });

// No question: the online update disabled, or the recovery boot mode
// (which opens the utility by itself).
struct NoQuestionCase {
  const char* name;
  bool online;
  uint32_t bootMode;
};
void PrintTo(const NoQuestionCase& c, std::ostream* os) { *os << c.name; }

class UpdateMethodNotAsked : public ::testing::TestWithParam<NoQuestionCase> {};

TEST_P(UpdateMethodNotAsked, TheUtilityOpensOnItsOwnPage) {
  BoardSettings s = Settings(1024, GetParam().online);
  s.options.bootMode = GetParam().bootMode;
  Board board(std::move(s));
  board.SetUpWithDrivers();
  std::deque<Step> q;
  q.push_back(Check([] {
    EXPECT_FALSE(gui::UpdateMethodRoot);
    EXPECT_EQ(gui::CurrentPage, gui::FlashUtilityRoot);
  }));
  pointertest::RunSession(board, std::move(q));
}

INSTANTIATE_TEST_SUITE_P(Cases, UpdateMethodNotAsked,
                         ::testing::Values(NoQuestionCase{"OnlineUpdateDisabled", false, 0},
                                           NoQuestionCase{"RecoveryBootMode", true, 0x20}),
                         [](const auto& p) { return std::string(p.param.name); });

// With the pointer alone: a click into the PPPoE panel's boxes opens the
// board's on-screen keyboard off the box and off the panel's buttons; its
// keys type the account and the password, and OK is clicked (this board
// has no network: the panel says the connection failed).
bool Overlap(const gui::CView* a, const gui::CView* b) {
  return a->GetAbsX() < b->GetAbsX() + b->GetWidth() && b->GetAbsX() < a->GetAbsX() + a->GetWidth() &&
         a->GetAbsY() < b->GetAbsY() + b->GetHeight() && b->GetAbsY() < a->GetAbsY() + a->GetHeight();
}
Step KeyboardClearOf(UINT32 box) {
  return Check([box] {
    gui::CView* keyboard = gui::KeyboardWindowView;
    ASSERT_TRUE(keyboard && keyboard->IsVisible()) << "a click into the box shows the keyboard";
    for (UINT32 id : {box, kPppoeOk, kPanelBack})
      EXPECT_FALSE(Overlap(keyboard, pointertest::ViewOf(OnlineNode(id)))) << "the keyboard covers node " << id;
  });
}

TEST_P(UpdateMethodRun, ThePointerAloneTypesIntoThePppoePanelAndReachesItsOk) {
  const uint32_t w = GetParam();
  Board board(Settings(w, true));
  board.SetUpWithDrivers();
  auto* keyboard = board->Get<emu::board::OnScreenKeyboardService>();
  ASSERT_TRUE(keyboard);
  std::deque<Step> q;
  Press(q, kInternetButton);
  Press(q, kInternetButton);
  PressOnline(q, kPppoeButton);
  PressOnline(q, kPppoeButton);
  PressOnline(q, kAccountBox);
  q.push_back(KeyboardClearOf(kAccountBox));
  q.push_back(Frame(w, "osk-account"));
  pointertest::PressKeyboardKeys(q, board, keyboard, u"tarn");
  PressOnline(q, kPasswordBox);
  q.push_back(KeyboardClearOf(kPasswordBox));
  pointertest::PressKeyboardKeys(q, board, keyboard, u"pw42");
  q.push_back(Check([] {
    auto* account = static_cast<gui::CEditControl*>(gui::NodeControl(OnlineNode(kAccountBox)));
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(account->EditText())), u"tarn");
  }));
  q.push_back(Frame(w, "osk-password"));
  PressOnline(q, kPppoeOk);
  q.push_back(Check([] { EXPECT_TRUE(Visible(OnlineNode(kStatusPanel))) << "OK was pressed"; }));
  q.push_back(Frame(w, "osk-ok"));
  pointertest::RunSession(board, std::move(q));
  EXPECT_EQ(board.Log().find("pw42"), std::string::npos) << "the password is never logged";
}

// A fixed IP whose name server cannot be reached through the first of
// two interfaces is tried through the second; with one interface, or after
// the second, the panel says the connection failed. The interfaces are
// stand-ins whose UDP4 service refuses every child, counting the asks.
struct RefusingUdpService {
  EFI_SERVICE_BINDING_PROTOCOL binding;
  int asked;
};
EFI_STATUS EFIAPI RefuseChild(EFI_SERVICE_BINDING_PROTOCOL* This, EFI_HANDLE*) {
  ++reinterpret_cast<RefusingUdpService*>(This)->asked;
  return EFI_DEVICE_ERROR;
}
EFI_STATUS EFIAPI NoChild(EFI_SERVICE_BINDING_PROTOCOL*, EFI_HANDLE) { return EFI_NOT_FOUND; }

class FixedIpInterfaces : public ::testing::TestWithParam<int> {};

TEST_P(FixedIpInterfaces, AFailingFirstInterfaceLeadsToTheSecond) {
  const int count = GetParam();
  auto services =
      std::make_shared<std::vector<RefusingUdpService>>(count, RefusingUdpService{{RefuseChild, NoChild}, 0});
  BoardSettings s = Settings(1024, true);
  s.options.withoutServices = {"on-screen-keyboard"};
  s.atBoot = [services](emu::Machine& m) {
    for (RefusingUdpService& u : *services) {
      EFI_HANDLE h = nullptr;
      ASSERT_EQ(m.BootServices()->InstallProtocolInterface(
                    &h, const_cast<EFI_GUID*>(&kEfiUdp4ServiceBindingProtocolGuid), EFI_NATIVE_INTERFACE, &u.binding),
                EFI_SUCCESS);
    }
  };
  Board board(std::move(s));
  board.SetUpWithDrivers();
  std::deque<Step> q;
  Press(q, kInternetButton);
  Press(q, kInternetButton);
  PressOnline(q, kFixedIpButton);
  PressOnline(q, kFixedIpButton);
  const char* octets[16] = {"10", "77", "0", "60", "255", "255", "255", "0",
                            "10", "77", "0", "1",  "10",  "77",  "0",   "1"};
  for (UINT32 i = 0; i < 16; ++i) {
    PressOnline(q, kFirstOctetBox + i);
    for (const char* c = octets[i]; *c; ++c)
      q.push_back([ch = *c] { return gConsoles->TypeCharacter(char16_t(ch)), true; });
  }
  PressOnline(q, kFixedOk);
  q.push_back(Check([] { EXPECT_TRUE(Visible(OnlineNode(kStatusPanel))) << "the failure is told"; }));
  q.push_back(Frame(1024, "fixed-ip-failed-" + std::to_string(count)));
  pointertest::RunSession(board, std::move(q));
  EXPECT_EQ((*services)[0].asked, 1) << board.Log();
  if (count == 2) {
    EXPECT_EQ((*services)[1].asked, 1) << "the second interface is tried";
  }
  const UINT8 typedDns[4] = {10, 77, 0, 1};
  EXPECT_EQ(std::memcmp(net::DnsServerAddress, typedDns, 4), 0) << "the typed name server was asked for";
}

INSTANTIATE_TEST_SUITE_P(Interfaces, FixedIpInterfaces, ::testing::Values(1, 2),
                         [](const auto& p) { return std::to_string(p.param); });

// fwsetup-emu with a script, the board's NIC in the test network: via
// Internet, DHCP, the index's newer release, OK: the download lands on the
// stick as the file the archive holds, next to what was there.
TEST(UpdateMethodDownload, TheDownloadedFileIsKeptOnTheUsbStick) {
  std::string why;
  if (!fwtest::NetLab::Available(&why)) GTEST_SKIP() << why;
  fwtest::NetLab lab;
  ASSERT_TRUE(lab.ok()) << "the test network could not be made";
  fwtest::TempDir dir;
  const std::string usb = dir.File("stick");
  std::filesystem::create_directories(usb);
  std::ofstream(usb + "/K310P2007.CAP") << "an older copy";
  // The archive: one deflated entry, the update file.
  const std::string zip = dir.File("K310P2007.zip");
  auto made = fwtest::RunProcess(
      "python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED); "
      "z.write(sys.argv[2], 'K310P2007.CAP'); z.close()\" " +
      zip + " " + FWSETUP_DEMO_UPDATE + " 2>&1");
  ASSERT_EQ(made.exitCode, 0) << made.output;
  ASSERT_TRUE(lab.StartDnsmasq());
  ASSERT_TRUE(
      lab.StartNginx({{"pub/TARN/mb/idx/AM4/private/K310P-OSPREY.idx",
                       "<version> 2007\r\n<release-date> 12/01/2020\r\n<path> /pub/TARN/bios/K310P2007.zip\r\n"},
                      {"pub/TARN/bios/K310P2007.zip", fwtest::ReadFile(zip)}}));
  std::string items(70, '0');
  items[7 * 2 + 1] = '1';
  items[24 * 2 + 1] = '1';
  std::ofstream(dir.File("nv")) << "var 96569704-FCF8-4D11-9972-95C0E1FF65B7 3 EnterKyUpdate 01\n"
                                << "var D1405D16-7AFC-4695-BB12-41459D3695A2 3 NetworkStackVar 0100000000000000\n"
                                << "var 0024FD50-3BC1-436C-BDDD-2C92515C1285 3 SIBoardItemControl " << items << "\n";
  auto click = [](int at, int x, int y) {
    return "at " + std::to_string(at) + " pointer " + std::to_string(x) + " " + std::to_string(y) + " left\nat " +
           std::to_string(at + 50) + " pointer " + std::to_string(x) + " " + std::to_string(y) + " none\n";
  };
  // "via Internet" at 629,391 twice; DHCP (focused) twice; the note's OK;
  // the disk-encryption notice.
  std::ofstream(dir.File("script")) << "at 300 key DEL\n"
                                    << click(4200, 629, 391) << click(4400, 629, 391)
                                    << "at 5000 key ENTER\nat 5200 key ENTER\n"
                                    << "at 9000 frame note\n"
                                    << click(9200, 256 + 180, 229 + 297) << "at 12000 frame notice\n";
  const char* emu = std::getenv("FWSETUP_EMU");
  auto r = fwtest::RunProcess(std::string(emu ? emu : "./fwsetup-emu") + " --headless --nvram " + dir.File("nv") +
                              " --flash " + dir.File("flash.bin") + " --usb " + usb + " --net " + lab.clientNs + ":" +
                              lab.clientIf + " --net-ca " + lab.CaFile() + " --events " + dir.File("events") +
                              " --script " + dir.File("script") + " --frames " + dir.path() + " --timeout 13 2>&1");
  EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 3) << r.output;
  const std::string events = fwtest::ReadFile(dir.File("events"));
  EXPECT_NE(events.find("CopyFileToUSB: K310P2007~1.CAP"), std::string::npos) << events;
  const std::string kept = fwtest::ReadFile(usb + "/K310P2007~1.CAP");
  EXPECT_EQ(kept.size(), fwtest::ReadFile(FWSETUP_DEMO_UPDATE).size());
  EXPECT_TRUE(kept == fwtest::ReadFile(FWSETUP_DEMO_UPDATE)) << "the file as it came";
  EXPECT_EQ(fwtest::ReadFile(usb + "/K310P2007.CAP"), "an older copy") << "a file of the name is not replaced";
  for (const char* frame : {"note", "notice"}) {
    std::error_code ec;
    std::filesystem::copy_file(dir.File(std::string(frame) + ".png"), FramePath(1024, std::string("download-") + frame),
                               std::filesystem::copy_options::overwrite_existing, ec);
  }
}

}  // namespace
