// The front page's pages on the demo board: which stored button orders
// count, what the boot priority list makes of BootOrder (each option once,
// at most as many as the list holds, the rest kept behind them when the
// order is stored), the device kind of a boot option, and the boot menu
// popup (F8 on the KY mode page) booting the item the user chose while
// disabled items are left out.
#include "gui/setup/entry/front_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/boot/boot_options.h"
#include "gui/framework/runtime/application.h"
#include "gui/setup/dialogs/dialog_pages.h"
#include "gui/setup/entry/boot_menu_popup.h"
#include "gui/setup/entry/gui_entry.h"
#include "gui/setup/events/node_events.h"
#include "gui/setup/tree/page_state.h"
#include "gui/setup/tree/ui_tree.h"
#include "platform/emu/board/board.h"
#include "support/boot_board.h"
#include "support/dialog_session.h"
#include "support/fv_support.h"
#include "support/png_pictures.h"
#include "uefi/fwsetup/variables.h"
#include "uefi/protocols/device_path.h"

namespace gui::screens {
void OnFrontShellButton();
}

namespace {

using boottest::Board;
using boottest::BoardSettings;
using boottest::Bytes;

std::vector<UINT32> ChildIds(const gui::UiNode* list) {
  std::vector<UINT32> ids;
  for (const gui::UiNode* c = list ? list->FirstChild : nullptr; c; c = c->NextSibling) ids.push_back(c->NodeId);
  return ids;
}

// A stored "FPLayoutOrder" is used only when it names each of the five
// buttons (table positions 5-9) exactly once; anything else, as the
// variable is writable at runtime, gives the table order.
TEST(FrontPage, AStoredButtonOrderCountsOnlyAsAPermutationOfTheButtons) {
  const std::vector<UINT32> table = {45, 46, 47, 48, 49};
  struct Case {
    const char* what;
    bool stored;
    Bytes data;
    std::vector<UINT32> shown;
  } cases[] = {
      {"absent", false, {}, table},
      {"a permutation", true, boottest::Order({9, 7, 5, 8, 6}), {49, 47, 45, 48, 46}},
      {"too short", true, boottest::Order({6, 5}), table},
      {"too long", true, boottest::Order({6, 5, 7, 8, 9, 9}), table},
      {"a repeated position", true, boottest::Order({5, 5, 6, 7, 8}), table},
      {"a position outside the buttons", true, boottest::Order({0, 6, 7, 8, 9}), table},
      {"a position outside the table", true, boottest::Order({5, 6, 7, 8, 40}), table},
      {"an odd size", true, Bytes{6, 0, 5, 0, 7, 0, 8, 0, 9}, table},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BoardSettings s;
    s.bootUi = false;
    if (c.stored)
      s.nvram = [&c](emu::Nvram& nv) { nv.Put(u"FPLayoutOrder", kFrontPageLayoutGuid, boottest::kNvBsRt, c.data); };
    Board board(s);
    board.SetUp();
    std::vector<UINT32> shown;
    std::vector<UINT16> kept;
    board->Run([&] {
      gui::UiNode* root = gui::BuildFrontPage();
      ASSERT_NE(root, nullptr);
      shown = ChildIds(gui::FindNodeById(root, 42));
      kept.assign(gui::EditedFrontOrder, gui::EditedFrontOrder + gui::EditedFrontOrderCount);
      gui::ReleaseNodeTree(root);
    });
    EXPECT_EQ(shown, c.shown);
    ASSERT_EQ(kept.size(), 5u) << "the order buffer holds the order shown";
    for (size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(kept[i] + 40u, shown[i]);
    board.ExpectNoFaults();
  }
}

// The order to store after a drag: the listed (distinct, at most ten)
// entries in their new order, then every other entry of BootOrder in its
// place, so the result is always a permutation of what was stored.
TEST(BootPriority, TheStoredOrderIsTheListedEntriesThenTheRest) {
  struct Case {
    const char* what;
    std::vector<UINT16> order;
    std::vector<UINT16> listed;     // what the list shows
    std::vector<UINT16> reordered;  // the list after the drag
    std::vector<UINT16> stored;
  } cases[] = {
      {"four options", {0, 1, 2, 3}, {0, 1, 2, 3}, {1, 0, 3, 2}, {1, 0, 3, 2}},
      {"a repeated number", {4, 1, 4, 2}, {4, 1, 2}, {2, 4, 1}, {2, 4, 1, 4}},
      {"twelve options",
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
       {9, 8, 7, 6, 5, 4, 3, 2, 1, 0},
       {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 10, 11}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UINT16 listed[10] = {};
    UINTN n = gui::DistinctBootEntries(c.order.data(), c.order.size(), listed, 10);
    EXPECT_EQ(std::vector<UINT16>(listed, listed + n), c.listed);
    std::vector<UINT16> out(c.order.size());
    gui::ComposeBootOrder(c.order.data(), c.order.size(), c.reordered.data(), c.reordered.size(), out.data());
    EXPECT_EQ(out, c.stored);
    std::vector<UINT16> a = c.order, b = out;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b) << "a permutation of BootOrder";
  }
}

// The page's list from the stored BootOrder: twelve numbers with a
// repeated one give ten entries, each option once; without BootOrder the
// list is empty and the fill says so.
TEST(BootPriority, TheListHoldsEachOptionOnceAndAtMostTen) {
  for (bool present : {true, false}) {
    SCOPED_TRACE(present ? "BootOrder of twelve" : "no BootOrder");
    BoardSettings s;
    s.bootUi = false;
    s.nvram = [present](emu::Nvram& nv) {
      if (present)
        nv.Put(u"BootOrder", kEfiGlobalVariableGuid, boottest::kNvBsRt,
               boottest::Order({3, 3, 0, 1, 2, 10, 11, 12, 13, 14, 15, 16, 17}));
      else
        nv.Set(u"BootOrder", &kEfiGlobalVariableGuid, 0, 0, nullptr);
    };
    Board board(s);
    board.SetUp();
    std::vector<UINT16> numbers;
    EFI_STATUS status = EFI_SUCCESS;
    board->Run([&] {
      gui::UiNode* root = gui::BuildBootPriorityPage();
      ASSERT_NE(root, nullptr);
      status = gui::FillBootPriorityList(root);
      for (gui::UiNode* e = gui::FindNodeById(root, 56)->FirstChild; e; e = e->NextSibling) {
        EXPECT_EQ(e->Action->Command, 0x10054u);
        numbers.push_back(static_cast<gui::GuiItemParameter*>(e->Action->Parameter)->StringId);
      }
      gui::ReleaseNodeTree(root);
    });
    if (present) {
      EXPECT_EQ(status, EFI_SUCCESS);
      EXPECT_EQ(numbers, (std::vector<UINT16>{3, 0, 1, 2, 10, 11, 12, 13, 14, 15}));
    } else {
      EXPECT_EQ(status, EFI_NOT_FOUND);
      EXPECT_TRUE(numbers.empty());
    }
    board.ExpectNoFaults();
  }
}

// The device kind from the first node of an option's path: a BBS node
// gives its device type (1 floppy, 3 optical, 5 USB; bit 7 of the node
// type ignored), a CD-ROM media node optical, anything else hard disk.
TEST(BootPriority, TheDeviceKindComesFromThePathsFirstNode) {
  auto bbs = [](UINT8 type, UINT16 device) {
    return Bytes{type, BBS_BBS_DP, 8, 0, UINT8(device), UINT8(device >> 8), 0, 0, 0x7F, 0xFF, 4, 0};
  };
  struct Case {
    const char* what;
    Bytes path;
    UINT16 kind;
  } cases[] = {
      {"BBS floppy", bbs(BBS_DEVICE_PATH, 1), 1},
      {"BBS hard disk", bbs(BBS_DEVICE_PATH, 2), 2},
      {"BBS CD-ROM", bbs(BBS_DEVICE_PATH, 3), 3},
      {"BBS USB", bbs(BBS_DEVICE_PATH, 5), 5},
      {"BBS USB, type bit 7 set", bbs(BBS_DEVICE_PATH | 0x80, 5), 5},
      {"BBS network", bbs(BBS_DEVICE_PATH, 0x80), 2},
      {"a CD-ROM media node", Bytes{MEDIA_DEVICE_PATH, MEDIA_CDROM_DP, 4, 0, 0x7F, 0xFF, 4, 0}, 3},
      {"a hard-drive media node", Bytes{MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP, 4, 0, 0x7F, 0xFF, 4, 0}, 2},
      {"a PCI path (a USB stick's partition)", Bytes{HARDWARE_DEVICE_PATH, HW_PCI_DP, 6, 0, 0, 0x14, 0x7F, 0xFF, 4, 0},
       2},
      {"a node longer than the list", Bytes{BBS_DEVICE_PATH, BBS_BBS_DP, 40, 0, 5, 0}, 2},
  };
  Board board(BoardSettings{});
  board.SetUp();
  board->Run([&] {
    engine::BootOptionInfo* saved = engine::gBootOptions;
    UINTN savedCount = engine::gBootOptionCount;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      Bytes path = c.path;
      engine::BootOptionInfo option = {};
      option.OptionNumber = 7;
      option.FilePathList = path.data();
      option.FilePathListLength = UINT16(path.size());
      engine::gBootOptions = &option;
      engine::gBootOptionCount = 1;
      EXPECT_EQ(gui::GetBootDeviceKind(7), c.kind);
      EXPECT_EQ(gui::GetBootDeviceKind(8), 2) << "no such option";
    }
    engine::gBootOptions = saved;
    engine::gBootOptionCount = savedCount;
  });
}

TEST(BootMenuPopup, APositionSkipsTheDisabledItems) {
  const UINT8 disabled[] = {1, 0, 1, 0, 0};
  struct Case {
    UINTN position, item;
  } cases[] = {{0, 1}, {1, 3}, {2, 4}, {3, 5}};
  for (const Case& c : cases) EXPECT_EQ(gui::BootMenuItemAtPosition(disabled, 5, c.position), c.item) << c.position;
  const UINT8 all[] = {1, 1};
  EXPECT_EQ(gui::BootMenuItemAtPosition(all, 2, 0), 2u) << "all disabled: nothing to boot";
}

// The front page's shell button: the firmware volume's shell through
// LoadImage, so the platform's policy decides; refused, the file
// "\\shell.efi" is tried on the file systems (the board's have none) and
// the box says the launch was refused; the setup's page comes back.
TEST(FrontPage, TheShellButtonLaunchesThroughTheSecurityPolicy) {
  for (bool denied : {false, true}) {
    SCOPED_TRACE(denied ? "shell refused" : "shell allowed");
    dialogtest::Options o;
    if (denied) o.settings = [](boottest::BoardSettings& s) { s.options.deniedImages = {"shell"}; };
    bool boxShown = false, pageBack = false;
    auto board = dialogtest::RunWithStep(o, [&] {
      gui::UiNode* before = gui::CurrentPage;
      gui::screens::OnFrontShellButton();
      boxShown = gui::CurrentPage && gui::CurrentPage == gui::MessageBoxRoot;
      pageBack = gui::CurrentPage == before;
    });
    std::string log = board->Log();
    EXPECT_EQ(log.find("image-start \"UEFI Shell\"") != std::string::npos, !denied) << log;
    EXPECT_EQ(log.find("image-denied \"shell\"") != std::string::npos, denied) << log;
    EXPECT_EQ(boxShown, denied) << "the refusal is told";
    EXPECT_EQ(pageBack, !denied) << "the page shown before comes back";
    board->ExpectNoFaults();
  }
}

// ---------------------------------------------------------------------------
// The boot menu popup on the demo board. The KY mode page is stood in for
// by the advanced frame (the page F8 is pressed on counts as the KY mode
// page when the case says so).

bool gKyPage;
bool StandInKyPage(const gui::UiNode* page) { return gKyPage && page && page == gui::CurrentFrame; }
void InstallKyStandIn() { gui::EventHooks.IsKyModePage = &StandInKyPage; }

EFI_STATUS SessionWithKyStandIn(EFI_HANDLE image, EFI_SYSTEM_TABLE* systemTable) {
  gui::GetApplication()->applyPackageNotifications = &InstallKyStandIn;
  gui::AttachNodeEvents(&gui::OnBootMenuPopupKey);
  EFI_STATUS status = gui::RunGuiSession(image, systemTable);
  gui::DetachNodeEvents();
  return status;
}

std::string Artifacts() {
  std::filesystem::create_directories(FWSETUP_TEST_ARTIFACTS);
  return FWSETUP_TEST_ARTIFACTS;
}

// How many pixels of a PNG frame's rectangle have the colour (0xRRGGBB);
// -1 when the frame cannot be read.
int CountColour(const std::string& path, uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t rgb,
                uint32_t* width = nullptr) {
  fwtest::RgbPicture frame = fwtest::ReadPngPicture(path);
  if (width) *width = frame.width;
  return frame.pixels.empty() ? -1 : frame.Count(x, y, w, h, rgb);
}

// The boot priority and boot override pages at 1024 x 768 and at 1920 x
// 1080 (no 1024-wide mode): the four boot options' lines lie where the
// table puts them, scaled, the first one focused, all inside the screen,
// each name inside its line.
TEST(FrontPage, TheBootPagesScaleWithTheScreen) {
  struct Case {
    uint32_t width, height;
  } cases[] = {{1024, 768}, {1920, 1080}};
  for (const Case& c : cases) {
    std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
    SCOPED_TRACE(size);
    float sx = c.width / 1024.0f, sy = c.height / 768.0f;
    auto click = [&](int at, int x, int y) {
      std::string px = std::to_string(int(x * sx)) + " " + std::to_string(int(y * sy));
      return "at " + std::to_string(at) + " pointer " + px + " none\nat " + std::to_string(at + 50) + " pointer " + px +
             " left\nat " + std::to_string(at + 100) + " pointer " + px + " none\n";
    };
    BoardSettings s;
    s.bootUi = false;
    // The front page, its boot priority page, Escape and Ok back to the
    // front page, its boot override page.
    s.script = "at 300 key DEL\nat 2500 key ESC\nat 2800 key ENTER\n" + click(3300, 683, 616) +
               "at 4200 frame boot-priority-" + size + "\nat 4400 key ESC\nat 4800 key ENTER\n" +
               click(5400, 854, 616) + "at 6300 frame boot-override-" + size + "\n";
    s.consoles = [c](emu::ConsoleOptions& o) {
      o.framesDir = Artifacts();
      if (c.width != 1024) {
        o.modes = {{800, 600}, {c.width, c.height}};
        o.initialMode = 1;
      }
    };
    s.deadline = 8 * emu::kUnitsPerSecond;
    Board board(s);
    board.Boot();
    for (const char* page : {"boot-priority-", "boot-override-"}) {
      SCOPED_TRACE(page);
      std::string frame = Artifacts() + "/" + page + size + ".png";
      for (int line = 0; line < 4; ++line) {
        // The line's left part, clear of its text.
        uint32_t x = uint32_t(345 * sx), y = uint32_t((142 + 60 * line) * sy);
        uint32_t w = uint32_t(15 * sx), h = uint32_t(44 * sy);
        uint32_t width = 0;
        EXPECT_GT(CountColour(frame, x, y, w, h, line == 0 ? 0xF2B700 : 0x2B2C2D, &width), int(w * h * 9 / 10))
            << "line " << line;
        EXPECT_EQ(width, c.width);
        EXPECT_LE(uint32_t(870 * sx), c.width);
        // The line's right end, clear of its text however long the
        // option's name (the DVD drive's runs past it at the table's size).
        x = uint32_t(856 * sx), w = uint32_t(12 * sx);
        EXPECT_GT(CountColour(frame, x, y, w, h, line == 0 ? 0xF2B700 : 0x2B2C2D, &width), int(w * h * 98 / 100))
            << "line " << line;
        // A line whose name took a smaller font keeps its device picture.
        if (line > 0) {
          EXPECT_GT(CountColour(frame, uint32_t(385 * sx), y, uint32_t(33 * sx), h, 0x1CECFE, &width), 20)
              << "line " << line;
        }
      }
    }
    board.ExpectNoFaults();
  }
}

// Pixels as 0xRRGGBB, rows top-down: a PNG frame, or a picture the build
// drew (8-bit with a palette or 24-bit BMP).
using Pixels = fwtest::RgbPicture;

Pixels ReadScreenPicture(const std::string& name) {
  Pixels p;
  std::string bytes = fwtest::ReadFile(std::string(FWSETUP_SCREEN_PICTURES) + "/" + name + ".bmp");
  auto u8 = [&](size_t at) { return uint32_t(uint8_t(bytes[at])); };
  auto u32 = [&](size_t at) { return u8(at) | u8(at + 1) << 8 | u8(at + 2) << 16 | u8(at + 3) << 24; };
  if (bytes.size() < 54 || bytes.compare(0, 2, "BM") != 0) return p;
  const uint32_t offset = u32(10), w = u32(18), h = u32(22), bpp = u8(28) | u8(29) << 8;
  const size_t stride = ((bpp / 8) * w + 3) & ~size_t(3);
  if ((bpp != 8 && bpp != 24) || offset + stride * h > bytes.size()) return p;
  p.width = w;
  p.height = h;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      size_t at = offset + stride * (h - 1 - y) + x * (bpp / 8);
      if (bpp == 8) at = 54 + 4 * u8(at);  // its palette entry
      p.pixels.push_back(u8(at) | u8(at + 1) << 8 | u8(at + 2) << 16);
    }
  return p;
}

// The demo board's volume as a board without the screens' pictures has
// it: their files deleted (the state bit a flash write clears).
std::string VolumeWithoutScreenPictures(const fwtest::TempDir& dir) {
  std::string text = fwtest::ReadFile(emu::board::DefaultFirmwareVolume());
  std::vector<uint8_t> bytes(text.begin(), text.end());
  auto fv = fvtest::ParseOrFail(bytes);
  if (!fv) return {};
  int deleted = 0;
  for (const emu::storage::FvFile& f : fv->Files()) {
    std::u16string name = fv->UiName(f);
    if (name.rfind(u"front_", 0) == 0 || name.rfind(u"boot_", 0) == 0 || name.rfind(u"back", 0) == 0) {
      bytes[f.offset + offsetof(EFI_FFS_FILE_HEADER, State)] &= uint8_t(~EFI_FILE_DELETED);
      ++deleted;
    }
  }
  EXPECT_EQ(deleted, 32);
  std::ofstream(dir.File("without-pictures.fv"), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return dir.File("without-pictures.fv");
}

constexpr uint32_t kTile = 0x2B2C2D, kHoveredTile = 0x3A3B3D, kFocusGold = 0xF2B700, kInk = 0x1CECFE;

// The front page at 1024 x 768 with the pointer over its fourth button:
// on the demo board each button shows its pictures (an icon in cyan ink
// on the tile, the focused one gold, the hovered one framed in cyan); on
// a board without them the same states show as the table's colours, the
// hovered button's ground lighter.
TEST(FrontPage, TheButtonsShowTheirPicturesOrWithoutThemTheirStateColours) {
  struct Case {
    const char* what;
    bool withoutPictures;
  } cases[] = {{"the demo board's volume", false}, {"a volume without the pictures", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fwtest::TempDir dir;
    std::string name = std::string("front-page-") + (c.withoutPictures ? "without-pictures" : "pictures");
    BoardSettings s;
    s.bootUi = false;
    if (c.withoutPictures) s.options.firmwareVolume = VolumeWithoutScreenPictures(dir);
    s.script = "at 300 key DEL\nat 2500 key ESC\nat 2800 key ENTER\nat 3300 pointer 683 600 none\nat 3800 frame " +
               name + "\n";
    s.consoles = [](emu::ConsoleOptions& o) { o.framesDir = Artifacts(); };
    s.deadline = 5 * emu::kUnitsPerSecond;
    Board board(s);
    board.Boot();
    Pixels f = fwtest::ReadPngPicture(Artifacts() + "/" + name + ".png");
    ASSERT_EQ(f.width, 1024u);
    // Buttons of 160 x 122 from (90, 555), 11 apart: the first focused,
    // the fourth under the pointer.
    auto left = [](int i) { return uint32_t(90 + 171 * i); };
    EXPECT_EQ(f.Count(left(0) + 5, 560, 150, 15, kFocusGold), 150 * 15);
    EXPECT_EQ(f.Count(left(1) + 5, 560, 150, 15, kTile), 150 * 15);
    EXPECT_EQ(f.Count(left(3) + 5, 560, 150, 15, kHoveredTile), 150 * 15);
    // The icon's place, above the caption; the hovered button's left edge.
    int ink = f.Count(left(1) + 50, 572, 60, 50, kInk);
    int edgeInk = f.Count(left(3), 560, 2, 100, kInk);
    if (c.withoutPictures) {
      EXPECT_EQ(f.Count(left(1) + 50, 572, 60, 50, kTile), 60 * 50) << "a flat tile";
      EXPECT_EQ(f.Count(left(3), 560, 2, 100, kHoveredTile), 2 * 100);
    } else {
      EXPECT_GT(ink, 100) << "the exit icon";
      EXPECT_EQ(edgeInk, 2 * 100) << "the hovered frame";
    }
    board.ExpectNoFaults();
  }
}

// Legacy (BBS) options of each device kind after the demo board's first
// option: at 1024 x 768 each line of the boot priority page shows the
// picture of its kind where the table puts it (the first one focused),
// pixel for pixel left of its text; at 1920 x 1080 the four icons stay
// apart from each other.
TEST(BootPriority, EachDeviceKindShowsItsPicture) {
  auto bbs = [](UINT16 device) {
    Bytes path{BBS_DEVICE_PATH, BBS_BBS_DP, 10, 0, UINT8(device), 0, 0, 0, 'D', 0, 0x7F, 0xFF, 4, 0};
    return path;
  };
  struct Case {
    uint32_t width, height;
  } cases[] = {{1024, 768}, {1920, 1080}};
  for (const Case& c : cases) {
    std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
    SCOPED_TRACE(size);
    float sx = c.width / 1024.0f, sy = c.height / 768.0f;
    auto at = [&](int x, int y) { return std::to_string(int(x * sx)) + " " + std::to_string(int(y * sy)); };
    BoardSettings s;
    s.bootUi = false;
    s.nvram = [&](emu::Nvram& nv) {
      nv.Put(u"Boot0004", kEfiGlobalVariableGuid, boottest::kNvBsRt, boottest::LoadOption(1, u"Floppy Drive", bbs(1)));
      nv.Put(u"Boot0005", kEfiGlobalVariableGuid, boottest::kNvBsRt, boottest::LoadOption(1, u"CD-ROM Drive", bbs(3)));
      nv.Put(u"Boot0006", kEfiGlobalVariableGuid, boottest::kNvBsRt, boottest::LoadOption(1, u"USB Key", bbs(5)));
      nv.Put(u"BootOrder", kEfiGlobalVariableGuid, boottest::kNvBsRt, boottest::Order({0, 4, 5, 6}));
    };
    s.script = "at 300 key DEL\nat 2500 key ESC\nat 2800 key ENTER\nat 3300 pointer " + at(683, 616) +
               " none\nat 3350 pointer " + at(683, 616) + " left\nat 3400 pointer " + at(683, 616) +
               " none\nat 3600 pointer " + at(1000, 740) + " none\nat 4200 frame boot-kinds-" + size + "\n";
    s.consoles = [c](emu::ConsoleOptions& o) {
      o.framesDir = Artifacts();
      if (c.width != 1024) {
        o.modes = {{800, 600}, {c.width, c.height}};
        o.initialMode = 1;
      }
    };
    s.deadline = 6 * emu::kUnitsPerSecond;
    Board board(s);
    board.Boot();
    Pixels f = fwtest::ReadPngPicture(Artifacts() + "/boot-kinds-" + size + ".png");
    ASSERT_EQ(f.width, c.width);
    // Entries of 530 x 50 from (340, 140), 60 apart; the icon's room is
    // their first 100 columns.
    const char* const looks[] = {"boot_disk_focused", "boot_floppy", "boot_optical", "boot_usb"};
    std::vector<std::vector<uint32_t>> icons;
    for (int line = 0; line < 4; ++line) {
      SCOPED_TRACE(looks[line]);
      uint32_t x0 = uint32_t(340 * sx), y0 = uint32_t((140 + 60 * line) * sy);
      uint32_t w = uint32_t(100 * sx), h = uint32_t(50 * sy);
      std::vector<uint32_t> icon;
      for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) icon.push_back(f.At(x0 + x, y0 + y));
      icons.push_back(icon);
      if (c.width == 1024) {
        Pixels picture = ReadScreenPicture(looks[line]);
        ASSERT_EQ(picture.width, 530u);
        std::vector<uint32_t> expected;
        for (uint32_t y = 0; y < h; ++y)
          for (uint32_t x = 0; x < w; ++x) expected.push_back(picture.At(x, y));
        EXPECT_EQ(icon, expected);
      }
    }
    for (int a = 1; a < 4; ++a)
      for (int b = a + 1; b < 4; ++b) EXPECT_NE(icons[a], icons[b]) << looks[a] << " and " << looks[b];
    board.ExpectNoFaults();
  }
}

// F8 on the KY mode page with byte 1 of "SIBoardItemControl" set opens
// the popup over the dimmed screen; its list leaves the disabled items
// out (Boot0000 made inactive here), so the second line boots the third
// item, Boot0002. Anywhere else, or with the byte clear, F8 does nothing.
TEST(BootMenuPopup, F8OnTheKyPageOpensItAndTheChosenLineBoots) {
  struct Case {
    const char* what;
    bool ky;
    UINT8 allowed;
    uint32_t width, height;
    bool opens;
  } cases[] = {
      {"KY page, 1024 x 768", true, 1, 1024, 768, true},
      {"KY page, 1920 x 1080", true, 1, 1920, 1080, true},
      {"the advanced frame", false, 1, 1024, 768, false},
      {"KY page, byte 1 clear", true, 0, 1024, 768, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string frame =
        "boot-menu-popup-" + std::to_string(c.width) + "x" + std::to_string(c.height) + (c.opens ? "" : "-closed");
    BoardSettings s;
    s.bootUi = false;
    s.script = "at 300 key DEL\nat 2500 key F8\nat 3000 frame " + frame + "\nat 3200 key DOWN\nat 3400 key ENTER\n";
    s.consoles = [c](emu::ConsoleOptions& o) {
      o.framesDir = Artifacts();
      if (c.width != 1024) {
        o.modes = {{800, 600}, {c.width, c.height}};
        o.initialMode = 1;
      }
    };
    s.deadline = 10 * emu::kUnitsPerSecond;
    s.nvram = [c](emu::Nvram& nv) {
      Bytes control(35, 0);
      control[1] = c.allowed;
      nv.Put(u"SIBoardItemControl", kBoardItemControlGuid, boottest::kNvBsRt, control);
      if (const emu::Variable* v = nv.Find(u"Boot0000", kEfiGlobalVariableGuid)) {
        Bytes option = v->data;
        uint32_t attributes = v->attributes;
        option[0] &= UINT8(~1u);  // not active
        nv.Put(u"Boot0000", kEfiGlobalVariableGuid, attributes, option);
      }
    };
    s.atBoot = [](emu::Machine&) {
      engine::BootFlowServices services = engine::GetBootFlowServices();
      services.RunGuiSession = &SessionWithKyStandIn;
      engine::AttachBootFlowServices(services);
    };
    gKyPage = c.ky;
    Board board(s);
    emu::EndReason end = board.Boot();
    float sy = c.height / 768.0f;
    uint32_t width = 0;
    // The band (0, 229, 1024 x 410) and the list's first line in it.
    int band = CountColour(Artifacts() + "/" + frame + ".png", 0, uint32_t(240 * sy), c.width, uint32_t(380 * sy),
                           0x2B2C2D, &width);
    EXPECT_EQ(width, c.width);
    if (c.opens) {
      EXPECT_EQ(end, emu::EndReason::OsBooted) << board.Log();
      EXPECT_TRUE(board->log().Contains("boot-current 0002")) << board.Log();
      EXPECT_GT(band, int(c.width * 380 * sy / 2)) << "the popup's band";
    } else {
      EXPECT_FALSE(board->log().Contains("os-loader")) << board.Log();
      EXPECT_LT(band, int(c.width * 380 * sy / 4)) << "no popup";
    }
    board.ExpectNoFaults();
  }
}

}  // namespace
