// Launching boot options on the demo board: LoadImage through device
// paths, short-form hard-drive and USB paths, the removable-media file,
// firmware-volume files, the status codes, the ReadyToBoot group, the
// engine state and the task priority around a launch, the legacy BIOS and
// the single-boot service.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/guid.h"
#include "engine/boot/legacy_boot.h"
#include "engine/core/boot_requests.h"
#include "engine/core/engine_state.h"
#include "engine/core/text_screen.h"
#include "engine/core/util_pool.h"
#include "platform/emu/storage/dxe_core.h"
#include "support/boot_board.h"
#include "uefi/fwsetup/firmware_files.h"
#include "uefi/system_table.h"

namespace {

using namespace boottest;
using enginetest::PathBuilder;

// Fixture for launches on one board per test. A test calls Make, prepares files, options or
// globals, then passes the launch to Run, whose end reason tells whether an OS took over
// (OsBooted) or the body came back (None). Afterwards it checks the returned status, the text of
// Log and the globals. The engine state and the counters at file scope live outside the board, so
// a test sets the ones it depends on before it launches.
class Launch : public ::testing::Test {
 protected:
  void Make(BoardSettings s = {}) {
    // Set after the caller's settings arrive, so a test cannot turn the boot UI on through them.
    s.bootUi = false;
    board = std::make_unique<Board>(std::move(s));
    board->SetUp();
  }
  // The fault check needs the live board, so it comes before the reset. The pointer is null when a
  // test ends without having called Make.
  void TearDown() override {
    if (board) board->ExpectNoFaults();
    board.reset();
  }
  emu::EndReason Run(const std::function<void()>& body) { return board->test().Run(body); }
  std::string Log() { return board->Log(); }
  // Puts a marker for a registered image where the board's disk keeps its files, so loading that
  // file starts the image's entry function. The name must match one registered at boot, such as
  // "recording". The stream is a temporary: it is flushed and closed by the end of the statement,
  // before a launch can read the file.
  void PutApp(const std::string& file, const std::string& image) {
    auto marker = emu::MakeImageMarker(image);
    std::filesystem::create_directories(std::filesystem::path(board->disks().File(file)).parent_path());
    std::ofstream(board->disks().File(file), std::ios::binary)
        .write(reinterpret_cast<const char*>(marker.data()), std::streamsize(marker.size()));
  }
  // Counts the handles that carry the loaded-image protocol. Comparing the count before and after
  // a call shows whether an image was left loaded.
  size_t LoadedImages() {
    std::vector<EFI_HANDLE> h;
    (*board)->handles().Locate(ByProtocol, fw::GuidPtr(kEfiLoadedImageProtocolGuid), nullptr, h);
    return h.size();
  }
  std::unique_ptr<Board> board;
};

// Picks the first disk whose name starts with the prefix; rfind with position 0 tests just the
// start of the string. A prefix that matches nothing yields the first row, not an error.
const emu::board::DiskRow& Row(const char* prefix) {
  for (const auto& d : emu::board::Disks())
    if (std::string(d.name).rfind(prefix, 0) == 0) return d;
  return emu::board::Disks()[0];
}

// Copies the device's nodes and adds a file-path node behind them. A full partition path gives a
// full path to the file, a lone partition node gives the short form.
Bytes WithFile(const Bytes& device, const std::u16string& file) {
  return emu::DevicePathBuilder()
      .Append(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(device.data()))
      .FilePath(file)
      .Build();
}

// A view into the buffer, not a copy: it holds as long as the vector lives and is not resized.
EFI_DEVICE_PATH_PROTOCOL* P(Bytes& b) { return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(b.data()); }

// An application that records what it saw of the engine, and returns a
// status of the test's choice.
struct AppRecord {
  int runs = 0;
  UINT64 engineState = 0;
  EFI_TPL tpl = 0;
  std::string options;
  UINT32 width = 0, height = 0;  // the screen's mode when it started
  EFI_STATUS result = EFI_SUCCESS;
};
// Global because the entry function is a plain function pointer and cannot capture the test. Tests
// assign a fresh record before a launch so that counts and options of an earlier run don't carry
// over.
AppRecord gApp;
EFI_STATUS EFIAPI RecordingApp(EFI_HANDLE image, EFI_SYSTEM_TABLE* st) {
  ++gApp.runs;
  gApp.engineState = engine::gEngineState;
  // Boot services have no call that just reads the priority. RaiseTPL returns the previous level,
  // and raising to the highest level is valid from any other, so raising and restoring at once
  // reads it without a lasting change.
  gApp.tpl = st->BootServices->RaiseTPL(TPL_HIGH_LEVEL);
  st->BootServices->RestoreTPL(gApp.tpl);
  EFI_LOADED_IMAGE_PROTOCOL* loaded = nullptr;
  st->BootServices->HandleProtocol(image, fw::GuidPtr(kEfiLoadedImageProtocolGuid), reinterpret_cast<VOID**>(&loaded));
  // Copied by size, since the options are raw bytes that need no terminator. Without options the
  // string stays empty.
  if (loaded && loaded->LoadOptions)
    gApp.options.assign(static_cast<const char*>(loaded->LoadOptions), loaded->LoadOptionsSize);
  EFI_GRAPHICS_OUTPUT_PROTOCOL* gop = nullptr;
  // Without a graphics output the recorded size stays 0 x 0.
  if (!EFI_ERROR(st->BootServices->LocateProtocol(fw::GuidPtr(kEfiGraphicsOutputProtocolGuid), nullptr,
                                                  reinterpret_cast<VOID**>(&gop)))) {
    gApp.width = gop->Mode->Info->HorizontalResolution;
    gApp.height = gop->Mode->Info->VerticalResolution;
  }
  return gApp.result;
}

int gReadyToBoot;
VOID EFIAPI CountReadyToBoot(EFI_EVENT, VOID*) { ++gReadyToBoot; }

TEST_F(Launch, AShortFormHardDrivePathBootsThePartitionWithItsSignature) {
  Make();
  const auto& sata = Row("SATA6G_1");
  // The path starts at the partition's own node, with no PCI or SATA nodes before it. The
  // expansion has to find the disk and supply them, as the expected text below shows.
  Bytes shortForm =
      WithFile(emu::board::PartitionNodePath(sata, sata.partitions[0]), u"\\EFI\\Microsoft\\Boot\\bootmgfw.efi");
  EFI_DEVICE_PATH_PROTOCOL* full = engine::ExpandHardDrivePath(P(shortForm), shortForm.size());
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(emu::DevicePathToText(full),
            "PciRoot(0x0)/Pci(0x1,0x3)/Pci(0x0,0x1)/Sata(0x0,0xFFFF,0x0)/"
            "HD(1,GPT,2B10C00F-EAE3-4668-A0D5-518E79F81087,0x800,0x100000)/\\EFI\\Microsoft\\Boot\\bootmgfw.efi");
  // The expanded path is a pool allocation that belongs to the caller.
  engine::FreePoolAndNull(&full);
  // Another signature finds nothing.
  Bytes other = shortForm;
  // Offset 24 is the first byte of the signature: 4 bytes of node header, 4 of partition number, 8
  // of start and 8 of size come before it. Number, start and size still match, so a null result
  // shows that the signature decides.
  other[4 + 4 + 8 + 8] ^= 0xFF;
  EXPECT_EQ(engine::ExpandHardDrivePath(P(other), other.size()), nullptr);

  EFI_GUID group = EFI_EVENT_GROUP_READY_TO_BOOT;
  EFI_EVENT listener = nullptr;
  gReadyToBoot = 0;
  ASSERT_EQ(
      board->test().bs()->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountReadyToBoot, nullptr, &group, &listener),
      EFI_SUCCESS);
  // The OS takes over inside the call, so there is no returned status to check; the end reason
  // stands for it.
  EXPECT_EQ(Run([&] { engine::LaunchBootOption(P(shortForm), nullptr, 0, TRUE); }), emu::EndReason::OsBooted);
  EXPECT_EQ(gReadyToBoot, 1);
  EXPECT_NE(Log().find("status-code progress 0x3051001"), std::string::npos);
  // The launch was given a path and no option number, hence no current boot option.
  EXPECT_NE(Log().find("os-loader \"Windows Boot Manager\" boot-current none"), std::string::npos) << Log();
}

TEST_F(Launch, AroundALaunchTheEngineIsBootingAtApplicationPriorityAndBothComeBack) {
  BoardSettings s;
  s.atBoot = [](emu::Machine& m) {
    m.images().Register({"recording", "recording app", emu::ImageKind::Application, RecordingApp});
  };
  Make(s);
  PutApp("sata0-esp/app.efi", "recording");
  Bytes path = WithFile(emu::board::PartitionPath(Row("SATA6G_1"), Row("SATA6G_1").partitions[0]), u"\\app.efi");
  // The whole record is replaced first and the result set after it; the other way round the result
  // would be EFI_SUCCESS again.
  gApp = AppRecord{};
  gApp.result = EFI_DEVICE_ERROR;
  engine::gEngineState = engine::kEngineBootFlow;
  ASSERT_EQ(engine::AllocateTextScreens(), EFI_SUCCESS);
  // A mark in the shadow copy, so that its clearing after the failed image can be seen.
  engine::ShadowScreen()->Cells[5] = u'x';
  const char options[] = "quiet splash";
  EFI_TPL after = 0;
  EFI_STATUS status = EFI_SUCCESS;
  EXPECT_EQ(Run([&] {
              // The launch is entered above application priority. It therefore has to lower the
              // priority for the image and raise it again, which a call from TPL_APPLICATION would
              // not show.
              EFI_TPL before = board->test().bs()->RaiseTPL(TPL_CALLBACK);
              status = engine::LaunchBootOption(P(path), options, sizeof options - 1, TRUE);
              // Reads the priority the launch left behind, by the same raise and restore as in the
              // application. The last restore then undoes the raise made before the launch.
              after = board->test().bs()->RaiseTPL(TPL_HIGH_LEVEL);
              board->test().bs()->RestoreTPL(after);
              board->test().bs()->RestoreTPL(before);
            }),
            emu::EndReason::None);
  // The image's own status comes back through the launch.
  EXPECT_EQ(status, EFI_DEVICE_ERROR);
  EXPECT_EQ(gApp.runs, 1);
  EXPECT_EQ(gApp.engineState, engine::kEngineBooting);
  EXPECT_EQ(gApp.tpl, TPL_APPLICATION);
  EXPECT_EQ(gApp.options, "quiet splash");
  EXPECT_EQ(after, TPL_CALLBACK);
  EXPECT_EQ(engine::gEngineState, engine::kEngineBootFlow);
  // The image failed: reported, and the next flush repaints every cell.
  EXPECT_NE(Log().find("status-code error 0x3051003 severity=0x80000000"), std::string::npos) << Log();
  EXPECT_EQ(engine::ShadowScreen()->Cells[5], 0);
  EXPECT_EQ(engine::gDirtyFirstRow, 0u);
  engine::FreeTextScreens();
}

// The graphics mode of the POST screen (or setup) is put back before an
// image starts; without one recorded the mode stays as it is.
TEST_F(Launch, TheRecordedGraphicsModeIsRestoredBeforeAnImageStarts) {
  BoardSettings s;
  s.atBoot = [](emu::Machine& m) {
    m.images().Register({"recording", "recording app", emu::ImageKind::Application, RecordingApp});
  };
  Make(s);
  PutApp("sata0-esp/app.efi", "recording");
  Bytes path = WithFile(emu::board::PartitionPath(Row("SATA6G_1"), Row("SATA6G_1").partitions[0]), u"\\app.efi");
  EFI_GRAPHICS_OUTPUT_PROTOCOL* gop = (*board)->Get<emu::ConsoleSystem>()->Gop();
  struct Case {
    UINT32 width, height;  // recorded (0 x 0: none)
    // The mode the application should find. The 0 x 0 case follows 1280 x 1024, so it also shows
    // that recording zeros drops the earlier mode.
    UINT32 atStart[2];
  } cases[] = {{800, 600, {800, 600}}, {1280, 1024, {1280, 1024}}, {0, 0, {640, 480}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    engine::RecordBootGraphicsMode(c.width, c.height);
    // A common starting point for the cases. Without it the last one would find the 1280 x 1024
    // left by the case before, not 640 x 480.
    ASSERT_EQ(gop->SetMode(gop, 0), EFI_SUCCESS);  // 640 x 480
    gApp = AppRecord{};
    EXPECT_EQ(Run([&] { engine::LaunchBootOption(P(path), nullptr, 0, FALSE); }), emu::EndReason::None);
    ASSERT_EQ(gApp.runs, 1);
    EXPECT_EQ(gApp.width, c.atStart[0]);
    EXPECT_EQ(gApp.height, c.atStart[1]);
  }
}

TEST_F(Launch, LoadFailuresAreReportedWhenAskedAndTheStateComesBack) {
  Make();
  Bytes missing = WithFile(emu::board::PartitionPath(Row("SATA6G_1"), Row("SATA6G_1").partitions[0]), u"\\none.efi");
  engine::gEngineState = engine::kEngineBootFlow;
  EFI_STATUS status = EFI_SUCCESS;
  // The launch without reporting goes first, so the search of the log below cannot meet a line
  // from the reporting one.
  Run([&] { status = engine::LaunchBootOption(P(missing), nullptr, 0, FALSE); });
  EXPECT_EQ(status, EFI_NOT_FOUND);
  EXPECT_EQ(Log().find("status-code error"), std::string::npos);
  Run([&] { status = engine::LaunchBootOption(P(missing), nullptr, 0, TRUE); });
  EXPECT_EQ(status, EFI_NOT_FOUND);
  EXPECT_NE(Log().find("status-code error 0x3051002 severity=0x80000000"), std::string::npos);
  EXPECT_EQ(engine::gEngineState, engine::kEngineBootFlow);
  // The ReadyToBoot event cannot be created: the launch stops there, with
  // the engine state back.
  auto create = board->test().bs()->CreateEventEx;
  // Replaces the service in the table itself, so the engine's next call gets the failure. The real
  // function goes back right after the launch, before the checks and the teardown.
  board->test().bs()->CreateEventEx = [](UINT32, EFI_TPL, EFI_EVENT_NOTIFY, const VOID*, const EFI_GUID*,
                                         EFI_EVENT*) -> EFI_STATUS EFIAPI { return EFI_OUT_OF_RESOURCES; };
  Run([&] { status = engine::LaunchBootOption(P(missing), nullptr, 0, TRUE); });
  board->test().bs()->CreateEventEx = create;
  // The file is missing too, and loading it would give EFI_NOT_FOUND. This status shows that the
  // launch ended before the load.
  EXPECT_EQ(status, EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(engine::gEngineState, engine::kEngineBootFlow);
}

TEST_F(Launch, UsbShortFormPathsBootTheStickThatMatches) {
  Make();
  // Data of a USB class node: vendor at 0, product at 2, then class, subclass and protocol at 4, 5
  // and 6. 0xFFFF for an ID and 0xFF for a class byte match anything, so subclass and protocol
  // play no part here.
  auto usbClass = [](uint16_t vendor, uint16_t product, uint8_t cls) {
    Bytes d(7);
    std::memcpy(d.data(), &vendor, 2);
    std::memcpy(d.data() + 2, &product, 2);
    d[4] = cls, d[5] = 0xFF, d[6] = 0xFF;
    return PathBuilder().Node(3, 15, d).End().Bytes();
  };
  // Data of a USB WWID node: the interface number at 0 (left zero), vendor at 2, product at 4,
  // then the serial number as UTF-16 without a terminator.
  auto wwid = [](uint16_t vendor, uint16_t product, const std::u16string& serial) {
    Bytes d(6);
    std::memcpy(d.data() + 2, &vendor, 2);
    std::memcpy(d.data() + 4, &product, 2);
    for (char16_t c : serial) Put16(d, c);
    return PathBuilder().Node(3, 16, d).End().Bytes();
  };
  const uint16_t v = emu::board::UsbStick::kVendor, p = emu::board::UsbStick::kProduct;
  // A refused case differs from the stick in one respect. "Another vendor" leaves the class open
  // so that the vendor alone can rule it out, and the other serial number differs in its last
  // digit.
  struct Case {
    const char* what;
    Bytes path;
    bool found;
  } cases[] = {
      {"class node", usbClass(v, p, 8), true},
      {"any device of the class", usbClass(0xFFFF, 0xFFFF, 8), true},
      {"another class", usbClass(0xFFFF, 0xFFFF, 3), false},
      {"another vendor", usbClass(0x1234, p, 0xFF), false},
      {"serial number", wwid(v, p, u"4C530001230112115253"), true},
      {"another serial number", wwid(v, p, u"4C530001230112115254"), false},
      {"no serial number", wwid(v, p, u""), false},
  };
  const size_t images = LoadedImages();
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    EFI_HANDLE h = engine::FindUsbBootHandle(P(c.path), c.path.size(), nullptr);
    EXPECT_EQ(h != nullptr, c.found);
    if (h) {
      auto* path = static_cast<EFI_DEVICE_PATH_PROTOCOL*>((*board)->handles().Get(h, kEfiDevicePathProtocolGuid));
      // The handle is that of the stick's first MBR partition, not of the whole stick.
      EXPECT_NE(emu::DevicePathToText(path).find("USB(0x5,0x0)/HD(1,MBR"), std::string::npos);
    }
    // The trial load leaves no image behind.
    EXPECT_EQ(LoadedImages(), images);
  }
  // Launched, the short form boots the stick's removable-media file.
  EXPECT_EQ(Run([&] { engine::LaunchBootOption(P(cases[0].path), nullptr, 0, TRUE); }), emu::EndReason::OsBooted);
  EXPECT_NE(Log().find("os-loader \"USB installer\""), std::string::npos) << Log();
}

TEST_F(Launch, FirmwareVolumeFilesAndTheShellWatch) {
  Make();
  auto* consoles = (*board)->Get<emu::ConsoleSystem>();
  ASSERT_TRUE(consoles);
  // Taken before the launch and compared with "greater than", because the board's start may have
  // cleared the screen already.
  uint64_t clears = consoles->stats().clearScreenCalls;
  EFI_STATUS status = EFI_NOT_STARTED;
  EXPECT_EQ(Run([&] { status = engine::LaunchFvFile(kBuiltInShellFile); }), emu::EndReason::None);
  EXPECT_EQ(status, EFI_SUCCESS);
  EXPECT_NE(Log().find("image-start \"UEFI Shell\" Fv(83E7AD17-3188-4CBD-92BD-DD9A8729E9FF)/"
                       "FvFile(C57AD6B7-0515-40A8-9D21-551652854E37)"),
            std::string::npos)
      << Log();
  // The shell's start cleared the screen for it.
  EXPECT_GT(consoles->stats().clearScreenCalls, clears);
  // A file no volume has.
  EFI_GUID none = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  Run([&] { status = engine::LaunchFvFile(none); });
  EXPECT_TRUE(EFI_ERROR(status));
}

TEST_F(Launch, LegacyPathsGoToTheLegacyBios) {
  BoardSettings s;
  s.options.legacyBios = true;
  Make(s);
  // Boot by number looks in the enumerated list, so this has to come first.
  ASSERT_EQ(engine::EnumerateBootOptions(), EFI_SUCCESS);
  auto* bios = (*board)->Get<emu::board::LegacyBiosStandIn>();
  // The CD/DVD option: priorities for it, then the BIOS boots the first
  // bootable device by priority.
  EXPECT_EQ(Run([&] { engine::BootOptionByNumber(5, nullptr, 0); }), emu::EndReason::OsBooted);
  EXPECT_EQ(bios->bootCalls, 1);
  EXPECT_EQ(bios->deviceTypeAtBoot, BBS_TYPE_CDROM);
  // One entry per device of the BBS table. The DVD drive, at index 3, has priority 0; the five
  // devices outside the chosen option hold 0xFFFE. The log names the same index.
  EXPECT_EQ(bios->prioritiesAtBoot, (std::vector<uint16_t>{0xFFFE, 0xFFFE, 0xFFFE, 0, 0xFFFE, 0xFFFE}));
  EXPECT_NE(Log().find("legacy-boot 3 \"P2: HL-DT-ST DVDRAM GH24NSD1\""), std::string::npos) << Log();
}

TEST_F(Launch, AFailedLegacyBootRestoresTheEngineState) {
  BoardSettings s;
  s.options.legacyBios = true;
  Make(s);
  ASSERT_EQ(engine::EnumerateBootOptions(), EFI_SUCCESS);
  engine::gEngineState = engine::kEngineBootFlow;
  EFI_STATUS status = EFI_SUCCESS;
  // The network device is not bootable.
  EXPECT_EQ(Run([&] { status = engine::BootOptionByNumber(7, nullptr, 0); }), emu::EndReason::None);
  EXPECT_EQ(status, EFI_NOT_FOUND);
  EXPECT_EQ(engine::gEngineState, engine::kEngineBootFlow);
  // A boot that failed leaves no BootCurrent behind.
  EXPECT_EQ((*board)->nvram().Find(u"BootCurrent", kEfiGlobalVariableGuid), nullptr);
}

TEST_F(Launch, BootMenuItems) {
  BoardSettings s;
  s.options.legacyBios = true;
  Make(s);
  EXPECT_EQ(engine::LaunchBootMenuItem(0), EFI_NOT_FOUND);  // no options read yet
  ASSERT_EQ(engine::EnumerateBootOptions(), EFI_SUCCESS);
  // Items count from 0, so the count itself is the first number past the list.
  EXPECT_EQ(engine::LaunchBootMenuItem(engine::CountBootMenuItems()), EFI_OUT_OF_RESOURCES);
  // Item 6 is the third hard-disk device, the legacy-only drive: first in
  // the priorities (it is not bootable, so the BIOS goes on to the next).
  auto* bios = (*board)->Get<emu::board::LegacyBiosStandIn>();
  EXPECT_EQ(Run([&] { engine::LaunchBootMenuItem(6); }), emu::EndReason::OsBooted);
  // Items 0 to 3 are the UEFI options and the hard disks start at item 4, so item 6 is device 6 -
  // 4 = 2 of that group. It gets priority 0 and the first disk moves to 1.
  EXPECT_EQ(bios->prioritiesAtBoot[2], 0);
  EXPECT_EQ(bios->prioritiesAtBoot[0], 1);
}

TEST_F(Launch, TheSingleBootFlowLeavesTheBootToTheService) {
  Make();
  Bytes path = WithFile(emu::board::PartitionPath(Row("SATA6G_1"), Row("SATA6G_1").partitions[0]),
                        u"\\EFI\\Microsoft\\Boot\\bootmgfw.efi");
  // With this request set, the launch hands the path to the single-boot service and does not load
  // the image itself.
  engine::gBootFlowRequest = engine::kBootFlowSingleBoot;
  EFI_STATUS status = EFI_SUCCESS;
  Run([&] { status = engine::LaunchBootOption(P(path), nullptr, 0, TRUE); });
  EXPECT_EQ(status, EFI_UNSUPPORTED);  // no service on this board
  // The service is given a status different from the one seen without it, so the next check shows
  // that its answer is passed on.
  auto* service = emu::board::InstallSingleBootService(**board, EFI_ABORTED);
  Run([&] { status = engine::LaunchBootOption(P(path), nullptr, 0, TRUE); });
  EXPECT_EQ(status, EFI_ABORTED);
  EXPECT_EQ(service->calls, 1);
  // Unlike after a failed load, the state stays at booting once the service has been called, even
  // though it returned an error.
  EXPECT_EQ(engine::gEngineState, engine::kEngineBooting);
  EXPECT_EQ(Log().find("image-start \"Windows"), std::string::npos);
}

}  // namespace
