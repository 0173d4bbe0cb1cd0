// The front page's pages on the demo board: which stored button orders
// count, what the boot priority list makes of BootOrder (each option once,
// at most as many as the list holds, the rest kept behind them when the
// order is stored), the device kind of a boot option, and the boot menu
// popup (F8 on the KY mode page) booting the item the user chose while
// disabled items are left out.
#include "gui/setup/entry/front_page.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <filesystem>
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
#include "support/boot_board.h"
#include "support/dialog_session.h"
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

// How many pixels of a PNG frame's rectangle have the colour (0xRRGGBB).
int CountColour(const std::string& path, uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t rgb,
                uint32_t* width = nullptr) {
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return -1;
  image.format = PNG_FORMAT_BGRA;
  std::vector<uint32_t> px(size_t(image.width) * image.height);
  if (!png_image_finish_read(&image, nullptr, px.data(), 0, nullptr)) return -1;
  if (width) *width = image.width;
  int n = 0;
  for (uint32_t j = y; j < y + h && j < image.height; ++j)
    for (uint32_t i = x; i < x + w && i < image.width; ++i) n += (px[size_t(j) * image.width + i] & 0xFFFFFF) == rgb;
  return n;
}

// The boot priority and boot override pages at 1024 x 768 and at 1920 x
// 1080 (no 1024-wide mode): the four boot options' lines lie where the
// table puts them, scaled, the first one focused, all inside the screen.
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
      }
    }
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
