// The POST screen and the POST hot keys on the board's consoles: the text
// sign-on with the small logo and the setup prompt, the quiet-boot logo
// with its prompt and its BGRT, the keys that request setup or the boot
// menu, hot keys of up to three keys, TAB leaving the logo, the POST
// password check held back from the console notification, and the POST
// keys ending when the platform boots.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "base/guid.h"
#include "engine/core/boot_requests.h"
#include "engine/core/hot_keys.h"
#include "engine/post/bgrt.h"
#include "platform/emu/board/parts.h"
#include "support/engine_support.h"
#include "support/post_engine.h"
#include "uefi/board/post_services.h"
#include "uefi/fwsetup/boot_ui.h"
#include "uefi/fwsetup/firmware_files.h"
#include "uefi/protocols/acpi.h"
#include "uefi/system_table.h"

namespace {

// The table and key the engine keeps (where it hands them to an outside
// UI override).
UINT8* InstalledBgrt() {
  UINT8** table = nullptr;
  engine::BgrtAddresses(&table, nullptr);
  return *table;
}
[[maybe_unused]] UINTN InstalledBgrtKey() {
  UINTN* key = nullptr;
  engine::BgrtAddresses(nullptr, &key);
  return *key;
}

using posttest::Bytes;
using posttest::EngineTest;
using posttest::SolidBmp;

constexpr char16_t kVersion[] = u"Version 1.05.0300. Copyright (C) 2019";
constexpr char16_t kPrompt[] = u"Please press DEL or F2 to enter UEFI BIOS setting";
constexpr uint32_t kBlue = 0x2050C0, kRed = 0xC02020, kGrey = 0x989898;

class PostScreen : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    InstallConsoles();
  }
  void ClearRequests() {
    engine::gEnterSetupRequest = 0;
    engine::gBootFlowRequest = 0;
    engine::gHotKeyBootOption = ~0ull;
  }
  int RowOf(const std::u16string& text) {
    for (int r = 0; r < consoles->TextRows(); ++r)
      if (Row(r).find(text) != std::u16string::npos) return r;
    return -1;
  }
};

TEST_F(PostScreen, TheTextScreenShowsTheSmallLogoTheSignOnAndThePrompt) {
  SetSetupPrompt(1);
  Volume().Put(kSmallPostLogoFile, SolidBmp(64, 38, kRed));
  ASSERT_EQ(StartEngine(), EFI_SUCCESS);
  EXPECT_EQ(engine::gEngineState, engine::kEngineTextPost);
  EXPECT_TRUE(consoles->ShowsText());
  ASSERT_EQ(consoles->TextColumns(), 80);
  // The small logo at the top left of the text area (80 x 25 cells of
  // 8 x 19 pixels centred on 1024 x 768), the lines below it.
  EXPECT_EQ(PixelAt(192, 146), kRed);
  EXPECT_EQ(PixelAt(192 + 63, 146 + 37), kRed);
  EXPECT_EQ(PixelAt(192 + 64, 146), 0u);
  EXPECT_EQ(Row(2), kVersion);
  EXPECT_EQ(Row(3), kPrompt);
  EXPECT_EQ(Count("debug \"POST screen: text\""), 1);
}

TEST_F(PostScreen, WithoutTheBoardsPromptSettingTheTextScreenHasNoPrompt) {
  ASSERT_EQ(StartEngine(), EFI_SUCCESS);
  EXPECT_EQ(Row(0), kVersion) << "no small logo: the window starts at the top";
  EXPECT_EQ(RowOf(kPrompt), -1);
}

TEST_F(PostScreen, LinesOfOtherModulesStayBelowTheSignOn) {
  ASSERT_EQ(StartEngine(), EFI_SUCCESS);
  BootUiProtocol* ui = engine::EngineBootUi();
  EXPECT_EQ(ui->PrintPostLine(u"USB keyboard found"), EFI_SUCCESS);
  EXPECT_EQ(Row(0), kVersion);
  EXPECT_EQ(Row(1), u"USB keyboard found");
}

TEST_F(PostScreen, QuietBootShowsTheScaledLogoAndThePrompt) {
  SetQuietBoot(1);
  SetSetupPrompt(1);
  Volume().Put(kPostLogoFile, SolidBmp(200, 100, kBlue));
  ASSERT_EQ(StartEngine(), EFI_SUCCESS);
  EXPECT_EQ(engine::gEngineState, engine::kEngineQuietBootLogo);
  EXPECT_EQ(engine::gQuietBootActive, 1);
  EXPECT_FALSE(consoles->ShowsText()) << "console control in graphics mode";
  // Scaled into 4/10 of 1024 x 768: 409 x 204, centred at 38.2% height.
  EXPECT_EQ(PixelAt(307, 191), kBlue);
  EXPECT_EQ(PixelAt(307 + 408, 191 + 203), kBlue);
  EXPECT_EQ(PixelAt(306, 191), 0u);
  EXPECT_EQ(PixelAt(307, 191 + 204), 0u);
  // The prompt: one line of grey text centred 60 pixels above the bottom.
  int grey = 0;
  for (int y = 768 - 60 - 19; y < 768 - 60; ++y)
    for (int x = 0; x < 1024; ++x) grey += PixelAt(x, y) == kGrey;
  EXPECT_GT(grey, 100);
  EXPECT_EQ(Count("debug \"POST screen: quiet-boot logo\""), 1);
  EXPECT_EQ(InstalledBgrt(), nullptr) << "quiet-boot setting 1 publishes nothing";
}

// OEM badges of an outside protocol, drawn with the quiet-boot logo where
// their placement and coordinates say.
struct Badge {
  UINT32 placement;
  UINTN x, y;
};
std::vector<Badge> gBadges;
Bytes gBadgePicture;
EFI_STATUS EFIAPI GetBadge(OemBadgingProtocol*, UINT32* instance, UINT32* format, UINT8** image, UINTN* size,
                           UINT32* attribute, UINTN* x, UINTN* y) {
  if (*instance >= gBadges.size()) return EFI_NOT_FOUND;
  const Badge& b = gBadges[(*instance)++];
  *format = 0;
  *image = static_cast<UINT8*>(engine::EngineAllocatePool(gBadgePicture.size()));
  std::memcpy(*image, gBadgePicture.data(), gBadgePicture.size());
  *size = gBadgePicture.size();
  *attribute = b.placement;
  *x = b.x;
  *y = b.y;
  return EFI_SUCCESS;
}

TEST_F(PostScreen, OemBadgesFarOffTheScreenAreNotDrawn) {
  SetQuietBoot(1);
  Volume().Put(kPostLogoFile, SolidBmp(200, 100, kBlue));
  gBadgePicture = SolidBmp(20, 10, kRed);
  // Coordinates near the top of the range would wrap or overflow in the
  // placements' arithmetic; the last badge is an ordinary one.
  gBadges = {{engine::kPlaceRightBottom, ~UINTN(0), ~UINTN(0)},
             {engine::kPlaceRightTop, UINTN(1) << 63, 0},
             {engine::kPlaceCentreBottom, 0, UINTN(1) << 63},
             {engine::kPlaceLeftTop, 30, 40}};
  static OemBadgingProtocol badging{&GetBadge};
  EFI_HANDLE h = nullptr;
  ASSERT_EQ(m.bs()->InstallProtocolInterface(&h, fw::GuidPtr(kOemBadgingProtocolGuid), EFI_NATIVE_INTERFACE, &badging),
            EFI_SUCCESS);
  ASSERT_EQ(StartEngine(), EFI_SUCCESS);
  // The ordinary badge, scaled into the logo's box at (30, 40).
  EXPECT_EQ(PixelAt(35, 45), kRed);
  // Nothing of the others, at the corners their placements start from.
  EXPECT_NE(PixelAt(1023, 767), kRed);
  EXPECT_NE(PixelAt(1023, 0), kRed);
  EXPECT_NE(PixelAt(512, 767), kRed);
  EXPECT_EQ(PixelAt(400, 250), kBlue) << "the logo is drawn";
}

TEST_F(PostScreen, QuietBootWithoutALogoFallsBackToNothingButTheScreen) {
  SetQuietBoot(1);
  SetSetupPrompt(1);
  ASSERT_EQ(StartEngine(), EFI_SUCCESS);
  int grey = 0;
  for (int y = 768 - 79; y < 768 - 60; ++y)
    for (int x = 0; x < 1024; x += 2) grey += PixelAt(x, y) == kGrey;
  EXPECT_EQ(grey, 0) << "no logo: no prompt";
}

// The board's ACPI tables and the BGRT among them.
class PostScreenBgrt : public PostScreen {
 protected:
  void SetUp() override {
    PostScreen::SetUp();
    emu::board::InstallAcpi(*m);
  }
  const uint8_t* FindBgrt() {
    auto* rsdp =
        static_cast<const EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER*>(m->FindConfigurationTable(kEfiAcpi20TableGuid));
    if (!rsdp) return nullptr;
    auto* xsdt = reinterpret_cast<const uint8_t*>(uintptr_t(rsdp->XsdtAddress));
    uint32_t length;
    std::memcpy(&length, xsdt + 4, 4);
    const uint8_t* found = nullptr;
    for (uint32_t at = 36; at + 8 <= length; at += 8) {
      uint64_t address;
      std::memcpy(&address, xsdt + at, 8);
      auto* table = reinterpret_cast<const uint8_t*>(uintptr_t(address));
      if (std::memcmp(table, "BGRT", 4) == 0) {
        EXPECT_EQ(found, nullptr) << "one BGRT";
        found = table;
      }
    }
    return found;
  }
};

TEST_F(PostScreenBgrt, QuietBootSetting2PublishesTheLogoArea) {
  SetQuietBoot(2);
  Volume().Put(kPostLogoFile, SolidBmp(200, 100, kBlue));
  ASSERT_EQ(StartEngine(), EFI_SUCCESS);
  const uint8_t* t = FindBgrt();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(std::accumulate(t, t + 56, 0u) & 0xFF, 0u) << "checksum";
  auto field = [&](size_t at, size_t n) {
    uint64_t v = 0;
    std::memcpy(&v, t + at, n);
    return v;
  };
  EXPECT_EQ(field(4, 4), 56u);
  EXPECT_EQ(t[8], 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(t + 10), 6), "VELMAR");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(t + 16), 8), std::string("O R L \0\0", 8));
  EXPECT_EQ(field(24, 4), 0x01072009u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(t + 28), 4), "ORL ");
  EXPECT_EQ(field(32, 4), 0x00010013u);
  EXPECT_EQ(field(36, 2), 1u);
  EXPECT_EQ(t[38], 1) << "displayed";
  EXPECT_EQ(t[39], 0) << "a bitmap";
  // The preferred display mode was chosen first (the display's native
  // one); the logo is centred at the top (placement 1, y at 38.2% of the
  // height), scaled to 4/10 of the width.
  const uint32_t W = consoles->Gop()->Mode->Info->HorizontalResolution;
  const uint32_t H = consoles->Gop()->Mode->Info->VerticalResolution;
  EXPECT_NE(W, 1024u) << "the display's native mode";
  const uint32_t w = W * 4 / 10, h = W * 100 * 4 / 10 / 200, row = (3 * w + 3) & ~3u;
  EXPECT_EQ(field(48, 4), (W - w) / 2);
  EXPECT_EQ(field(52, 4), H * 382 / 1000 - h / 2);
  auto* bmp = reinterpret_cast<const uint8_t*>(uintptr_t(field(40, 8)));
  ASSERT_EQ(bmp[0], 'B');
  auto le32 = [&](size_t at) {
    uint32_t v;
    std::memcpy(&v, bmp + at, 4);
    return v;
  };
  EXPECT_EQ(le32(18), w);
  EXPECT_EQ(le32(22), h);
  EXPECT_EQ(le32(10), 54u);
  EXPECT_EQ(le32(34), row * h);
  EXPECT_EQ(le32(2), 54u + row * h);
  EXPECT_EQ(bmp[28], 24);
  const uint8_t* lastRow = bmp + 54;  // bottom-up: the first row is the picture's last
  EXPECT_EQ(lastRow[0] | lastRow[1] << 8 | lastRow[2] << 16, kBlue);
  EXPECT_EQ(lastRow[3 * (w - 1)] | lastRow[3 * (w - 1) + 1] << 8 | lastRow[3 * (w - 1) + 2] << 16, kBlue);

  // TAB leaves the logo: the table says so, and still sums to 0.
  Press("TAB");
  Poll();
  t = FindBgrt();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t[38], 0);
  EXPECT_EQ(std::accumulate(t, t + 56, 0u) & 0xFF, 0u);
}

TEST_F(PostScreen, TabLeavesTheQuietBootLogoForTheTextScreen) {
  SetQuietBoot(1);
  Volume().Put(kPostLogoFile, SolidBmp(200, 100, kBlue));
  ASSERT_EQ(StartEngine(), EFI_SUCCESS);
  ASSERT_EQ(engine::gEngineState, engine::kEngineQuietBootLogo);
  Press("TAB");
  Poll();
  EXPECT_EQ(engine::gQuietBootActive, 0);
  EXPECT_EQ(engine::gEngineState, engine::kEngineTextPost);
  EXPECT_TRUE(consoles->ShowsText());
  EXPECT_EQ(PixelAt(400, 250), 0u) << "the logo is gone";
  EXPECT_EQ(Row(0), kVersion);
  EXPECT_EQ(Count("debug \"POST: TAB left the quiet-boot logo\""), 1);
  EXPECT_EQ(engine::gEnterSetupRequest, 0);
  EXPECT_EQ(engine::gBootFlowRequest, 0u);
}

TEST_F(PostScreen, TabWithoutTheLogoOnScreenDoesNothing) {
  ASSERT_EQ(StartEngine(), EFI_SUCCESS);
  ASSERT_EQ(engine::gEngineState, engine::kEngineTextPost);
  BootUiProtocol* ui = engine::EngineBootUi();
  ASSERT_EQ(ui->PrintPostLine(u"USB keyboard found"), EFI_SUCCESS);
  const emu::ConsoleStats before = consoles->stats();
  std::vector<std::u16string> rows;
  for (int r = 0; r < consoles->TextRows(); ++r) rows.push_back(Row(r));
  Press("TAB");
  Poll();
  EXPECT_EQ(consoles->KeysWaiting(), 0u) << "the key was read";
  EXPECT_EQ(Count("debug \"POST: TAB left the quiet-boot logo\""), 0);
  EXPECT_EQ(engine::gEngineState, engine::kEngineTextPost);
  EXPECT_EQ(consoles->stats().clearScreenCalls, before.clearScreenCalls) << "no redraw";
  EXPECT_EQ(consoles->stats().outputStringCalls, before.outputStringCalls);
  for (int r = 0; r < consoles->TextRows(); ++r) EXPECT_EQ(Row(r), rows[size_t(r)]) << r;
  EXPECT_EQ(engine::gEnterSetupRequest, 0);
  EXPECT_EQ(engine::gBootFlowRequest, 0u);
}

TEST_F(PostScreen, KeysThatRequestSetupOrTheBootMenu) {
  ASSERT_EQ(StartEngine(), EFI_SUCCESS);
  struct Case {
    std::vector<const char*> keys;
    UINT8 setup;
    UINT32 flow;
  } cases[] = {
      {{"F2"}, 1, 0},
      {{"DEL"}, 1, 0},
      {{"KP."}, 1, 0},             // without Num Lock the keypad's '.' is DEL
      {{"NUMLOCK", "KP."}, 1, 0},  // the keypad's '.'
      {{"NUMLOCK", "."}, 0, 0},    // the main keyboard's '.' is not the keypad's
      {{"NUMLOCK"}, 0, 0},
      {{"CTRL+DEL"}, 0, 0},
      {{"SHIFT+F2"}, 0, 0},
      {{"F8"}, 0, 6},
      {{"TAB"}, 0, 0},  // no logo on screen
      {{"A"}, 0, 0},
  };
  for (const Case& c : cases) {
    ClearRequests();
    std::string name;
    for (const char* k : c.keys) {
      Press(k);
      name += std::string(k) + " ";
      if (std::string(k) == "NUMLOCK") Poll();  // a key of its own
    }
    UINT8 setup = 0xEE;
    UINT32 flow = 0xEE;
    EFI_STATUS expected = c.setup || c.flow ? EFI_SUCCESS : EFI_NOT_READY;
    EXPECT_EQ(engine::PollPostHotKeys(&setup, &flow), expected) << name;
    EXPECT_EQ(setup, c.setup) << name;
    EXPECT_EQ(flow, c.flow) << name;
    if (std::string(c.keys[0]) == "NUMLOCK") Press("NUMLOCK"), Poll();
    EXPECT_EQ(consoles->KeysWaiting(), 0u) << name;
  }
  EXPECT_EQ(Count("debug \"POST: setup requested\""), 4);
}

TEST_F(PostScreen, TheTimerPollsAndARequestIsNotReplaced) {
  ASSERT_EQ(StartEngine(), EFI_SUCCESS);
  Press("F2");
  Poll();
  EXPECT_EQ(engine::gEnterSetupRequest, 1);
  Press("F8");
  Poll();
  EXPECT_EQ(engine::gBootFlowRequest, 0u) << "the first request stands";
  EXPECT_EQ(consoles->KeysWaiting(), 1u) << "and the key is left for the boot flow";
}

TEST_F(PostScreen, F8PrintsEnteringBootMenuOnce) {
  ASSERT_EQ(StartEngine(), EFI_SUCCESS);
  for (int i = 0; i < 3; ++i) {
    ClearRequests();
    Press("F8");
    EXPECT_EQ(engine::PollPostHotKeys(nullptr, nullptr), EFI_SUCCESS);
    EXPECT_EQ(engine::gBootFlowRequest, 6u);
  }
  int lines = 0;
  for (int r = 0; r < consoles->TextRows(); ++r) lines += Row(r) == u"Entering Boot Menu...";
  EXPECT_EQ(lines, 1);
}

TEST_F(PostScreen, TwoKeysTypedBeforeAPollCountAsOne) {
  ASSERT_EQ(StartEngine(), EFI_SUCCESS);
  Press("A");
  Press("F2");
  EXPECT_EQ(engine::PollPostHotKeys(nullptr, nullptr), EFI_NOT_READY) << "F2 came with A and is dropped";
  EXPECT_EQ(consoles->KeysWaiting(), 0u);
}

// Hot keys of Key#### variables, matched as the set of keys that arrive
// together, with the modifiers they ask for.
TEST_F(PostScreen, HotKeysBootTheirOptionsWithEveryKeyTheyName) {
  auto crcOf = [&](const Bytes& b) {
    UINT32 crc = 0;
    m.bs()->CalculateCrc32(const_cast<uint8_t*>(b.data()), b.size(), &crc);
    return crc;
  };
  struct Key {
    uint16_t scan;
    char16_t ch;
  };
  auto keyOption = [&](uint32_t modifiers, uint16_t option, std::vector<Key> keys) {
    Bytes boot = {1, 0, 0, 0, 4, 0, 'x', 0, 0, 0, 0x7F, 0xFF, 4, 0};
    SetVariable(u"Boot000" + std::u16string(1, char16_t(u'0' + option)), kEfiGlobalVariableGuid, kNvBsRt, boot);
    Bytes k(10);
    uint32_t data = modifiers | static_cast<uint32_t>(keys.size()) << 30;
    uint32_t crc = crcOf(boot);
    std::memcpy(&k[0], &data, 4);
    std::memcpy(&k[4], &crc, 4);
    std::memcpy(&k[8], &option, 2);
    for (Key key : keys) {
      k.push_back(uint8_t(key.scan));
      k.push_back(uint8_t(key.scan >> 8));
      k.push_back(uint8_t(key.ch));
      k.push_back(uint8_t(key.ch >> 8));
    }
    SetVariable(u"Key000" + std::u16string(1, char16_t(u'0' + option)), kEfiGlobalVariableGuid, kNvBsRt, k);
  };
  constexpr uint32_t kControl = 1u << 9;
  keyOption(0, 1, {{SCAN_F5, 0}});
  keyOption(0, 2, {{SCAN_F6, 0}, {SCAN_F7, 0}});
  keyOption(kControl, 3, {{SCAN_F9, 0}});
  keyOption(0, 4, {{0, u'x'}, {0, u'y'}, {0, u'z'}});
  ASSERT_EQ(StartEngine(), EFI_SUCCESS);
  UINTN count = 0;
  ASSERT_NE(engine::HotKeys(&count), nullptr);
  ASSERT_EQ(count, 4u);

  struct Case {
    std::vector<const char*> keys;
    UINT64 option;  // ~0: none
  } cases[] = {
      {{"F5"}, 1},      {{"F6"}, ~0ull},      {{"F6", "F7"}, 2},   {{"F7", "F6"}, 2},     {{"F9"}, ~0ull},
      {{"CTRL+F9"}, 3}, {{"z", "y", "x"}, 4}, {{"x", "y"}, ~0ull}, {{"SHIFT+F5"}, ~0ull},
  };
  for (const Case& c : cases) {
    ClearRequests();
    std::string name;
    for (const char* k : c.keys) {
      Press(k);
      name += std::string(k) + " ";
    }
    UINT32 flow = 0;
    engine::PollPostHotKeys(nullptr, &flow);
    EXPECT_EQ(flow, c.option == ~0ull ? 0u : 10u) << name;
    EXPECT_EQ(engine::gHotKeyBootOption, c.option) << name;
  }
}

// The POST password prompt waits for keys, which a console notification
// cannot do: there the check is left for the boot flow.
UINT8 gPasswordResult;
int gPasswordChecks;
UINT8 CountingPasswordCheck() {
  ++gPasswordChecks;
  return gPasswordResult;
}

TEST_F(PostScreen, ThePostPasswordCheckWaitsForTheBootFlow) {
  gPasswordChecks = 0;
  gPasswordResult = 1;
  ASSERT_EQ(StartEngine(), EFI_SUCCESS);
  // (after the entry, which attaches the engine's own check)
  ASSERT_EQ(engine::AttachHookFunction(engine::HookFunction::PostPasswordCheck, &CountingPasswordCheck), EFI_SUCCESS);
  EXPECT_EQ(gPasswordChecks, 0) << "not from the notification";
  EXPECT_EQ(engine::RunPendingPostPasswordCheck(), 1) << "pending";
  EXPECT_EQ(gPasswordChecks, 1);
  EXPECT_EQ(engine::RunPendingPostPasswordCheck(), 0) << "run once";
  EXPECT_EQ(gPasswordChecks, 1);
  // At the boot flow's own level the check runs at once.
  EXPECT_EQ(engine::CheckUserPasswordAtPost(), 1);
  EXPECT_EQ(gPasswordChecks, 2);
}

TEST_F(PostScreen, ThePasswordGateSkipsTheCheck) {
  static UINT8 gate[70] = {1};  // byte 0 set, byte 69 not 1
  EFI_HANDLE h = nullptr;
  ASSERT_EQ(
      m.bs()->InstallProtocolInterface(&h, fw::GuidPtr(kPostPasswordGateProtocolGuid), EFI_NATIVE_INTERFACE, gate),
      EFI_SUCCESS);
  gPasswordChecks = 0;
  ASSERT_EQ(StartEngine(), EFI_SUCCESS);
  // (after the entry, which attaches the engine's own check)
  ASSERT_EQ(engine::AttachHookFunction(engine::HookFunction::PostPasswordCheck, &CountingPasswordCheck), EFI_SUCCESS);
  EXPECT_EQ(engine::RunPendingPostPasswordCheck(), 0) << "nothing pending";
  EXPECT_EQ(gPasswordChecks, 0);
  EXPECT_EQ(engine::CheckUserPasswordAtPost(), 0);
  // "CheckUserPSW" set asks anyway.
  SetVariable(u"CheckUserPSW", {0xEF08280A, 0xBC68, 0x491B, {0xAB, 0x3B, 0x59, 0x25, 0x62, 0xDA, 0xE5, 0x83}}, kNvBs,
              {1});
  engine::CheckUserPasswordAtPost();
  EXPECT_EQ(gPasswordChecks, 1);
}

TEST_F(PostScreen, ThePostKeysEndWhenThePlatformBoots) {
  ASSERT_EQ(StartEngine(), EFI_SUCCESS);
  ASSERT_NE(engine::gPostKeyTimer, nullptr);
  m->events().SignalGroup(EFI_GUID(EFI_EVENT_GROUP_READY_TO_BOOT));
  m.bs()->RestoreTPL(m.bs()->RaiseTPL(TPL_NOTIFY));
  EXPECT_EQ(engine::gPostKeyTimer, nullptr);
  Press("F2");
  Poll();
  EXPECT_EQ(consoles->KeysWaiting(), 1u) << "the key is the boot loader's";
  EXPECT_EQ(engine::gEnterSetupRequest, 0);
}

TEST_F(PostScreen, PollsLeaveNothingAllocated) {
  ASSERT_EQ(StartEngine(), EFI_SUCCESS);
  enginetest::PoolWatch watch(*m);
  Press("F2");
  Press("A");
  Poll();
  Poll();
  EXPECT_EQ(watch.Leaked(), 0u);
}

}  // namespace
