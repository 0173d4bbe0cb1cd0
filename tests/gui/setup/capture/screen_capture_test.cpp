// The screen capture on the demo board, as its user takes one: DEL opens
// setup, F12 lists the USB stick over the dimmed page, Enter writes the
// BMP and a box names it, Ok brings the page back. The file is the screen
// as it was at F12 (compared with the frame of that moment), at 1920 x
// 1080 and then at 1024 x 768 onto the same stick at the same time of day:
// the second, smaller file of that name is all the file holds. Escape and
// Cancel write nothing; without a USB stick a box says so; a stick that
// takes part of the file keeps none of it and the box says it is out of
// resources; while the password dialog is open F12 does nothing; over a
// message box the capture is taken and the box comes back with its own
// texts and command; the flash utility under a capture keeps its volumes.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/guid.h"
#include "engine/boot/boot_flow.h"
#include "engine/core/hooks.h"
#include "engine/core/key_map.h"
#include "gui/framework/runtime/application.h"
#include "gui/setup/capture/screen_capture.h"
#include "gui/setup/dialogs/dialog_pages.h"
#include "gui/setup/dialogs/message_box.h"
#include "gui/setup/dialogs/password_dialog.h"
#include "gui/setup/entry/boot_menu_popup.h"
#include "gui/setup/entry/gui_entry.h"
#include "gui/setup/entry/screens.h"
#include "gui/setup/events/node_events.h"
#include "gui/setup/files/usb_volumes.h"
#include "gui/setup/tree/ui_tree.h"
#include "resources/strings/string_ids.h"
#include "support/boot_board.h"
#include "support/capture_files.h"
#include "support/test_machine.h"
#include "uefi/fwsetup/variables.h"
#include "uefi/protocols/simple_file_system.h"

namespace {

namespace fs = std::filesystem;

std::string Artifacts() {
  std::string dir = std::string(FWSETUP_TEST_ARTIFACTS) + "/capture";
  fs::create_directories(dir);
  return dir;
}

using capturetest::Bmps;
using capturetest::Differences;
using capturetest::Picture;
using capturetest::ReadBmp;
using capturetest::ReadPng;

struct CaptureRun {
  uint32_t width = 1024, height = 768;
  std::string name;                              // the frames' prefix
  std::string script;                            // after DEL at 300 (setup is up at 3000)
  std::function<void(boottest::Board&)> before;  // the stick filled, ...
  std::function<void(emu::Nvram&)> nvram;
  void (*atBoot)(emu::Machine&) = nullptr;  // the board's last setup step
};

// The test's own key (F11) runs this inside the graphical setup.
std::function<void()> gOnF11;

UINT32 MapKeyWithTestF11(KeyRecord* record) {
  UINT32 action = engine::MapKeyWithKeyTable(record);
  if (!record || record->ScanCode != SCAN_F11 || !gOnF11) return action;
  gOnF11();
  return UINT32(engine::KeyAction::None);
}

EFI_STATUS SessionWithTestF11(EFI_HANDLE image, EFI_SYSTEM_TABLE* systemTable) {
  EXPECT_EQ(engine::AttachHookFunction(engine::HookFunction::MapKeyWithKeyTable, &MapKeyWithTestF11), EFI_SUCCESS);
  gui::AttachNodeEvents(&gui::OnBootMenuPopupKey);
  EFI_STATUS status = gui::RunGuiSession(image, systemTable);
  gui::DetachNodeEvents();
  return status;
}

void AttachTestF11(emu::Machine&) {
  engine::BootFlowServices services = engine::GetBootFlowServices();
  services.RunGuiSession = &SessionWithTestF11;
  engine::AttachBootFlowServices(services);
}

// The handle of the USB stick's file system and its interface (null
// when the board has none).
std::pair<EFI_HANDLE, EFI_SIMPLE_FILE_SYSTEM_PROTOCOL*> TheStick(emu::Machine& m) {
  EFI_BOOT_SERVICES* bs = m.BootServices();
  UINTN count = 0;
  EFI_HANDLE* handles = nullptr;
  std::pair<EFI_HANDLE, EFI_SIMPLE_FILE_SYSTEM_PROTOCOL*> stick = {nullptr, nullptr};
  if (EFI_ERROR(
          bs->LocateHandleBuffer(ByProtocol, fw::GuidPtr(kEfiSimpleFileSystemProtocolGuid), nullptr, &count, &handles)))
    return stick;
  for (UINTN i = 0; i < count; ++i) {
    VOID* path = nullptr;
    VOID* fs = nullptr;
    if (!EFI_ERROR(bs->HandleProtocol(handles[i], fw::GuidPtr(kEfiDevicePathProtocolGuid), &path)) &&
        gui::IsUsbFlashDrivePath(static_cast<EFI_DEVICE_PATH_PROTOCOL*>(path)) &&
        !EFI_ERROR(bs->HandleProtocol(handles[i], fw::GuidPtr(kEfiSimpleFileSystemProtocolGuid), &fs)))
      stick = {handles[i], static_cast<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL*>(fs)};
  }
  bs->FreePool(handles);
  return stick;
}

// The USB stick's file system goes (the drive is not plugged in).
void UnplugTheStick(emu::Machine& m) {
  auto [handle, fs] = TheStick(m);
  ASSERT_NE(fs, nullptr);
  EXPECT_EQ(m.BootServices()->UninstallProtocolInterface(handle, fw::GuidPtr(kEfiSimpleFileSystemProtocolGuid), fs),
            EFI_SUCCESS);
}

std::unique_ptr<boottest::Board> Boot(const CaptureRun& r) {
  boottest::BoardSettings s;
  s.bootUi = false;
  s.script = "at 300 key DEL\n" + r.script;
  s.deadline = 9 * emu::kUnitsPerSecond;
  const uint32_t w = r.width, h = r.height;
  s.consoles = [w, h](emu::ConsoleOptions& o) {
    o.framesDir = Artifacts();
    if (w != 1024) {
      o.modes = {{800, 600}, {w, h}};
      o.initialMode = 1;
    }
  };
  if (r.atBoot) s.atBoot = r.atBoot;
  s.nvram = r.nvram;
  auto board = std::make_unique<boottest::Board>(s);
  if (r.before) r.before(*board);
  EXPECT_EQ(board->Boot(), emu::EndReason::Timeout) << board->Log();
  board->ExpectNoFaults();
  return board;
}

std::string Frame(const std::string& name) { return Artifacts() + "/" + name + ".png"; }

// F12 at 3100 (the frame of that moment first), Enter on the drive at
// 3500, Ok at 4200.
std::string CaptureScript(const std::string& name) {
  return "at 3100 frame " + name + "-before\nat 3100 key F12\nat 3400 frame " + name +
         "-list\nat 3500 key ENTER\nat 4000 frame " + name + "-saved\nat 4200 key ENTER\nat 4600 frame " + name +
         "-after\n";
}

TEST(ScreenCapture, TheFileIsTheScreenAtF12AndASecondOfThatNameReplacesItWhole) {
  std::string kept;      // the first run's file
  std::string keptName;  // and its name
  for (auto [w, h] : {std::pair{1920u, 1080u}, std::pair{1024u, 768u}}) {
    std::string name = "capture-" + std::to_string(w) + "x" + std::to_string(h);
    SCOPED_TRACE(name);
    CaptureRun r;
    r.width = w;
    r.height = h;
    r.script = CaptureScript(name);
    r.before = [&](boottest::Board& b) {
      if (!kept.empty()) std::ofstream(b.disks().File("usb0/" + keptName), std::ios::binary) << kept;
    };
    auto board = Boot(r);
    std::vector<fs::path> files = Bmps(board->disks().File("usb0"));
    ASSERT_EQ(files.size(), 1u);
    const std::string leaf = files[0].filename().string();
    // The board's clock: 14 November 2019, 08:00 and a few seconds.
    EXPECT_EQ(leaf.size(), 16u);
    EXPECT_EQ(leaf.substr(0, 10), "1911140800") << leaf;
    EXPECT_EQ(leaf.find_first_not_of("0123456789"), 12u);
    if (!keptName.empty()) {
      EXPECT_EQ(leaf, keptName) << "the same second of the day: the same name";
    }
    const std::string bytes = fwtest::ReadFile(files[0].string());
    EXPECT_EQ(bytes.size(), 54u + size_t(w) * h * 4) << "the file holds this capture and nothing after it";
    Picture shot = ReadBmp(bytes);
    ASSERT_EQ(shot.width, w);
    ASSERT_EQ(shot.height, h);
    Picture before = ReadPng(Frame(name + "-before"));
    ASSERT_EQ(before.width, w);
    EXPECT_EQ(Differences(shot, before), 0u) << "the screen as it was at F12";
    // The list and the box were on the screen, and are gone: the page is
    // back (its clock's seconds may have moved on).
    Picture list = ReadPng(Frame(name + "-list")), saved = ReadPng(Frame(name + "-saved")),
            after = ReadPng(Frame(name + "-after"));
    EXPECT_GT(Differences(list, before), before.pixels.size() / 4);
    EXPECT_GT(Differences(saved, before), before.pixels.size() / 4);
    EXPECT_LT(Differences(after, before), before.pixels.size() / 200);
    if (kept.empty()) {
      kept = bytes;
      keptName = leaf;
    } else {
      EXPECT_LT(bytes.size(), kept.size());
    }
  }
}

TEST(ScreenCapture, NothingIsWrittenWithoutAChosenDrive) {
  struct Case {
    const char* what;
    std::string keys;  // after F12 at 3100
    bool stick = true;
  } cases[] = {
      {"Escape on the drive list", "at 3500 key ESC\n"},
      {"a click on Cancel",
       "at 3500 pointer 702 610 none\nat 3550 pointer 702 610 left\nat 3600 pointer 702 610 none\n"},
      {"no USB stick", "at 3500 frame capture-no-stick\nat 3700 key ENTER\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string name = std::string("capture-none-") + std::to_string(&c - cases);
    CaptureRun r;
    r.script = "at 3100 frame " + name + "-before\nat 3100 key F12\n" + c.keys + "at 4600 frame " + name + "-after\n";
    if (!c.stick) r.atBoot = &UnplugTheStick;
    auto board = Boot(r);
    if (c.stick) {
      EXPECT_TRUE(Bmps(board->disks().File("usb0")).empty());
    }
    Picture before = ReadPng(Frame(name + "-before")), after = ReadPng(Frame(name + "-after"));
    EXPECT_LT(Differences(after, before), before.pixels.size() / 200) << "the page is back";
    if (!c.stick) {
      Picture box = ReadPng(Frame("capture-no-stick"));
      EXPECT_GT(Differences(box, before), before.pixels.size() / 4) << "a box says why";
    }
  }
}

}  // namespace

namespace {

// The Security tab (a click), its first row (the supervisor password)
// opened, a text typed.
constexpr char kOpenPasswordDialog[] =
    "at 2500 pointer 758 93 none\nat 2550 pointer 758 93 left\nat 2600 pointer 758 93 none\n"
    "at 3500 key ENTER\nat 4000 text Secret1\n";

TEST(ScreenCapture, NoCaptureIsTakenWhileThePasswordDialogIsOpen) {
  // F11 runs the capture's F12 entry wherever the focus is, as a key that
  // reached it from any control of the dialog would.
  struct F11Record {
    bool passwordDialogOpen;
    bool listShown;
  };
  std::vector<F11Record> seen;
  gOnF11 = [&] {
    const bool open = gui::PasswordDialogOpen();
    gui::OnCaptureKey();
    seen.push_back({open, gui::CapturePopupRoot && gui::CurrentPage == gui::CapturePopupRoot});
  };
  CaptureRun r;
  r.script = std::string(kOpenPasswordDialog) +
             "at 4500 key F12\nat 4800 key F11\nat 5100 frame capture-password\n"
             // Closed, the same key lists the drive; Escape closes the list.
             "at 5300 key ESC\nat 5800 key F11\nat 6200 key ESC\n";
  r.atBoot = &AttachTestF11;
  auto board = Boot(r);
  gOnF11 = nullptr;
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen[0].passwordDialogOpen);
  EXPECT_FALSE(seen[0].listShown) << "no drive list over the password dialog";
  EXPECT_FALSE(seen[1].passwordDialogOpen);
  EXPECT_TRUE(seen[1].listShown) << "the key works once the dialog is closed";
  EXPECT_TRUE(Bmps(board->disks().File("usb0")).empty());
  Picture dialog = ReadPng(Frame("capture-password"));
  EXPECT_GT(dialog.pixels.size(), 0u);
}

TEST(ScreenCapture, OverAMessageBoxTheBoxComesBackWithItsOwnTextsAndCommand) {
  CaptureRun r;
  // Escape on the top page asks whether to leave without saving; after
  // the capture its Ok still leaves (to the front page).
  r.script =
      "at 2800 key ESC\nat 3100 frame capture-box-before\nat 3100 key F12\nat 3500 key ENTER\n"
      "at 4000 frame capture-box-saved\nat 4200 key ENTER\nat 4600 frame capture-box-after\n"
      "at 4800 key ENTER\nat 5600 key F11\n";
  bool left = false;
  gOnF11 = [&] { left = gui::CurrentPage && gui::CurrentPage == gui::FrontPageRoot; };
  r.atBoot = &AttachTestF11;
  auto board = Boot(r);
  gOnF11 = nullptr;
  EXPECT_TRUE(left) << "the box's own command ran";
  std::vector<fs::path> files = Bmps(board->disks().File("usb0"));
  ASSERT_EQ(files.size(), 1u);
  Picture before = ReadPng(Frame("capture-box-before")), after = ReadPng(Frame("capture-box-after")),
          saved = ReadPng(Frame("capture-box-saved"));
  EXPECT_EQ(Differences(ReadBmp(fwtest::ReadFile(files[0].string())), before), 0u);
  EXPECT_GT(Differences(saved, before), 1000u) << "the capture's own box";
  // The box's band (the page's clock behind the dimming may have moved on).
  EXPECT_EQ(Differences(after, before, 229, 639), 0u) << "the question is back as it was";
}

}  // namespace

namespace {

TEST(ScreenCapture, ThePageBelowKeepsItsVolumes) {
  // The flash utility (asked for by "EnterKyUpdate") lists the volumes it
  // reads files from; a capture taken on it leaves that list as it was.
  std::vector<UINT64> counts;
  gOnF11 = [&] {
    counts.push_back(gui::gUsbVolumes.volumeCount);
    counts.push_back(gui::gUsbVolumes.usbCount);
  };
  CaptureRun r;
  r.nvram = [](emu::Nvram& nv) { nv.Put(u"EnterKyUpdate", kEnterKyUpdateGuid, 3, {1}); };
  r.script =
      "at 3000 key F11\nat 3100 frame capture-flash-before\nat 3100 key F12\nat 3500 key ENTER\n"
      "at 4200 key ENTER\nat 4600 frame capture-flash-after\nat 4800 key F11\n";
  r.atBoot = &AttachTestF11;
  auto board = Boot(r);
  gOnF11 = nullptr;
  ASSERT_EQ(counts.size(), 4u);
  EXPECT_GT(counts[0], 1u);
  EXPECT_EQ(counts[1], 1u);
  EXPECT_EQ(counts[2], counts[0]) << "the utility's volumes";
  EXPECT_EQ(counts[3], counts[1]);
  std::vector<fs::path> files = Bmps(board->disks().File("usb0"));
  ASSERT_EQ(files.size(), 1u);
  Picture before = ReadPng(Frame("capture-flash-before"));
  EXPECT_EQ(Differences(ReadBmp(fwtest::ReadFile(files[0].string())), before), 0u);
  EXPECT_LT(Differences(ReadPng(Frame("capture-flash-after")), before), before.pixels.size() / 200);
}

}  // namespace

namespace {

// A stick that opens and creates files but takes only half of what a
// write gives it, and says nothing more than how much it took (success):
// the USB volume's file system wrapped.
struct FullFile {
  EFI_FILE_PROTOCOL protocol;
  EFI_FILE_PROTOCOL* real;
};
struct FullStick {
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL protocol;
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* real;
};
std::vector<std::unique_ptr<FullFile>> gFullFiles;
FullStick gFullStick;

EFI_FILE_PROTOCOL* Real(EFI_FILE_PROTOCOL* p) { return reinterpret_cast<FullFile*>(p)->real; }
EFI_FILE_PROTOCOL* WrapFile(EFI_FILE_PROTOCOL* real);

EFI_STATUS EFIAPI FullOpen(EFI_FILE_PROTOCOL* p, EFI_FILE_PROTOCOL** out, CHAR16* name, UINT64 mode, UINT64 attr) {
  EFI_STATUS s = Real(p)->Open(Real(p), out, name, mode, attr);
  if (!EFI_ERROR(s)) *out = WrapFile(*out);
  return s;
}
EFI_STATUS EFIAPI FullClose(EFI_FILE_PROTOCOL* p) { return Real(p)->Close(Real(p)); }
EFI_STATUS EFIAPI FullDelete(EFI_FILE_PROTOCOL* p) { return Real(p)->Delete(Real(p)); }
EFI_STATUS EFIAPI FullRead(EFI_FILE_PROTOCOL* p, UINTN* n, VOID* b) { return Real(p)->Read(Real(p), n, b); }
EFI_STATUS EFIAPI FullWrite(EFI_FILE_PROTOCOL* p, UINTN* n, VOID* b) {
  *n /= 2;
  return Real(p)->Write(Real(p), n, b);
}
EFI_STATUS EFIAPI FullGetPosition(EFI_FILE_PROTOCOL* p, UINT64* at) { return Real(p)->GetPosition(Real(p), at); }
EFI_STATUS EFIAPI FullSetPosition(EFI_FILE_PROTOCOL* p, UINT64 at) { return Real(p)->SetPosition(Real(p), at); }
EFI_STATUS EFIAPI FullGetInfo(EFI_FILE_PROTOCOL* p, EFI_GUID* g, UINTN* n, VOID* b) {
  return Real(p)->GetInfo(Real(p), g, n, b);
}
EFI_STATUS EFIAPI FullSetInfo(EFI_FILE_PROTOCOL* p, EFI_GUID* g, UINTN n, VOID* b) {
  return Real(p)->SetInfo(Real(p), g, n, b);
}
EFI_STATUS EFIAPI FullFlush(EFI_FILE_PROTOCOL* p) { return Real(p)->Flush(Real(p)); }

EFI_FILE_PROTOCOL* WrapFile(EFI_FILE_PROTOCOL* real) {
  auto f = std::make_unique<FullFile>();
  f->protocol = {EFI_FILE_PROTOCOL_REVISION,
                 FullOpen,
                 FullClose,
                 FullDelete,
                 FullRead,
                 FullWrite,
                 FullGetPosition,
                 FullSetPosition,
                 FullGetInfo,
                 FullSetInfo,
                 FullFlush,
                 nullptr,
                 nullptr,
                 nullptr,
                 nullptr};
  f->real = real;
  gFullFiles.push_back(std::move(f));
  return &gFullFiles.back()->protocol;
}

EFI_STATUS EFIAPI FullOpenVolume(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL*, EFI_FILE_PROTOCOL** root) {
  EFI_STATUS s = gFullStick.real->OpenVolume(gFullStick.real, root);
  if (!EFI_ERROR(s)) *root = WrapFile(*root);
  return s;
}

void FillTheStick(emu::Machine& m) {
  auto [handle, fs] = TheStick(m);
  ASSERT_NE(fs, nullptr);
  gFullStick.real = fs;
  gFullStick.protocol = *fs;
  gFullStick.protocol.OpenVolume = FullOpenVolume;
  EXPECT_EQ(m.BootServices()->ReinstallProtocolInterface(handle, fw::GuidPtr(kEfiSimpleFileSystemProtocolGuid), fs,
                                                         &gFullStick.protocol),
            EFI_SUCCESS);
}

TEST(ScreenCapture, AStickThatTakesPartOfTheFileGetsNoFileAndTheUserIsTold) {
  gui::MessageBoxContent shown = {};
  gOnF11 = [&] { gui::SaveMessageBoxContent(&shown); };
  CaptureRun r;
  r.script = "at 3100 key F12\nat 3500 key ENTER\nat 4000 frame capture-full\nat 4100 key F11\nat 4200 key ENTER\n";
  r.atBoot = [](emu::Machine& m) {
    AttachTestF11(m);
    FillTheStick(m);
  };
  auto board = Boot(r);
  gOnF11 = nullptr;
  EXPECT_EQ(shown.title, fw::str::kStrCaptureFailedTitle);
  EXPECT_EQ(shown.message, fw::str::kStrCaptureOutOfResources);
  EXPECT_TRUE(Bmps(board->disks().File("usb0")).empty()) << "no part of an image stays on the stick";
  gFullFiles.clear();
  gFullStick = {};
}

}  // namespace
