// The driver entry and the consoles' arrival: the POST screen is drawn
// exactly once, when the fourth of graphics output, console control, text
// input and text output arrives, in whatever order they come; a graphics
// output without a device path is passed over; OsIndications asks for
// setup; the entry's failure paths leave nothing half installed; and the
// engine's protocols are found where other modules look for them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "base/guid.h"
#include "engine/boot/boot_flow.h"
#include "engine/core/consoles.h"
#include "engine/core/strings.h"
#include "engine/entry/entry.h"
#include "engine/post/bgrt.h"
#include "support/engine_support.h"
#include "support/fake_text_output.h"
#include "support/post_engine.h"
#include "uefi/board/console_control.h"
#include "uefi/board/gui_pointer.h"
#include "uefi/fwsetup/boot_ui.h"
#include "uefi/fwsetup/post_key_service.h"
#include "uefi/fwsetup/variables.h"
#include "uefi/protocols/form_browser2.h"
#include "uefi/system_table.h"

namespace {

using posttest::Bytes;
using posttest::EngineTest;

// Each drawing of the text POST screen is expected to leave this one trace line, so counting it
// tells "not drawn" from "drawn once" and "drawn twice".
constexpr char kTextPost[] = "debug \"POST screen: text\"";

// One console protocol of the board, taken off its handle so that a test
// can bring it back when it likes.
struct Console {
  // The protocol's GUID, its handle and its interface pointer are kept together because
  // uninstalling needs all three to match, and bringing it back must restore the same three.
  EFI_GUID guid;
  EFI_HANDLE handle;
  void* iface;
};

// Starts with all four consoles installed. A test takes some away before it starts the engine,
// then brings them back on their old handle with BringBack or on a fresh one with Elsewhere.
class Entry : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    InstallConsoles();
    const EFI_HANDLE console = consoles->ConsoleHandle(), display = consoles->DisplayHandle();
    // The tests use these positions as numbers: 0 is graphics output, 1 console control, 2 text
    // input, 3 text output. Positions 0 and 3 are also compared with the same positions of
    // ConsoleRecords(), so the order must not change. Graphics sits on the display handle, the
    // other three on the console handle.
    board = {Console{kEfiGraphicsOutputProtocolGuid, display, consoles->Gop()},
             Console{kEfiConsoleControlProtocolGuid, console, consoles->ConsoleControl()},
             Console{kEfiSimpleTextInputProtocolGuid, console, consoles->TextIn()},
             Console{kEfiSimpleTextOutputProtocolGuid, console, consoles->TextOut()}};
  }
  // The ASSERT here returns only from this helper, not from the test that called it; the test goes
  // on with a recorded failure.
  void TakeAway(const Console& c) { ASSERT_EQ(m->handles().Uninstall(c.handle, c.guid, c.iface), EFI_SUCCESS); }
  void BringBack(const Console& c) {
    // InstallProtocolInterface takes writable pointers, so it gets copies. The handle is not null,
    // which puts the protocol back on its old handle next to whatever else is there, instead of
    // making a new one.
    EFI_HANDLE h = c.handle;
    EFI_GUID g = c.guid;
    ASSERT_EQ(m.bs()->InstallProtocolInterface(&h, &g, EFI_NATIVE_INTERFACE, c.iface), EFI_SUCCESS);
  }
  // A new handle with only that protocol (and, when asked, a device path).
  EFI_HANDLE Elsewhere(const Console& c, bool devicePath) {
    // A null handle asks the boot services for a new one. The first install fills h in, and a
    // second install then adds to that same handle.
    EFI_HANDLE h = nullptr;
    EFI_GUID g = c.guid;
    // The device path goes in before the console protocol. Installing the console protocol is what
    // signals its arrival, so the path must already be on the handle when the engine looks at it.
    if (devicePath) {
      paths.push_back(std::make_unique<enginetest::PathBuilder>());
      // The number of paths so far serves as the second PCI argument, so that each handle made by
      // one test gets a path of its own: (9, 1), then (9, 2).
      paths.back()->Pci(9, static_cast<uint8_t>(paths.size())).End();
      EXPECT_EQ(m.bs()->InstallProtocolInterface(&h, fw::GuidPtr(kEfiDevicePathProtocolGuid), EFI_NATIVE_INTERFACE,
                                                 paths.back()->Path()),
                EFI_SUCCESS);
    }
    EXPECT_EQ(m.bs()->InstallProtocolInterface(&h, &g, EFI_NATIVE_INTERFACE, c.iface), EFI_SUCCESS);
    return h;
  }
  std::array<Console, 4> board;
  // The handle database holds plain pointers into these builders, so they are kept here after
  // Elsewhere returns. Each is held by pointer so that a growing vector does not move it.
  std::vector<std::unique_ptr<enginetest::PathBuilder>> paths;
};

// Nothing arrives after the start here: the engine has to find the four consoles by itself while
// its entry runs.
TEST_F(Entry, ConsolesPresentAtTheEntryDrawThePostScreenAtOnce) {
  ASSERT_EQ(StartEngine(), EFI_SUCCESS);
  EXPECT_EQ(Count(kTextPost), 1);
  // The comparison is for the whole mask, so an extra bit fails it as much as a missing one. The
  // pointer's bit is expected besides those the POST screen needs.
  EXPECT_EQ(engine::gConsolePresentMask, engine::kConsolesForPost | engine::kConsolePointer);
  EXPECT_EQ(engine::gEnginePostFlags.PostScreenShown, 1);
  EXPECT_EQ(engine::gEngineState, engine::kEngineTextPost);
  EXPECT_EQ(engine::gEngineGraphicsOutput, consoles->Gop());
  EXPECT_NE(engine::gPostKeyTimer, nullptr) << "the POST keys are polled";
}

// Tries each order of arrival on a new machine, since a screen already drawn or a console already
// recorded would spoil the next round.
TEST_F(Entry, ConsolesInAnyOrderDrawThePostScreenOnceWhenTheFourthArrives) {
  std::array<int, 4> order = {0, 1, 2, 3};
  int permutations = 0;
  // The order starts sorted, so the do-while runs 0123 first, and next_permutation returns false
  // after 3210. That makes 4 * 3 * 2 * 1 = 24 rounds, which the last check confirms.
  do {
    // A fresh machine for every order.
    TearDown();
    // The machine is a member of the fixture, so it is destroyed and built again in the same
    // storage. TearDown has to come first, while the old machine still exists.
    m.~TestMachine();
    new (&m) fwtest::TestMachine();
    // Rebuilding the machine does not touch the fixture's other members, so what the last round
    // left in them is dropped by hand.
    volume.reset();
    image = nullptr;
    loader.reset();
    published = false;
    // Pairs with the TearDown at the top of the next round or, after the last round, with the one
    // the test framework runs. It also refills board, whose handles and pointers belonged to the
    // old machine.
    SetUp();
    for (const Console& c : board) TakeAway(c);
    ASSERT_EQ(StartServicesOnly(), EFI_SUCCESS);
    EXPECT_EQ(Count(kTextPost), 0);
    for (int i = 0; i < 4; ++i) {
      BringBack(board[order[i]]);
      // For order 2031 the arrivals are text input, graphics, text output and console control: the
      // count stays 0 for the first three and becomes 1 with the fourth.
      EXPECT_EQ(Count(kTextPost), i == 3 ? 1 : 0) << "order " << order[0] << order[1] << order[2] << order[3];
    }
    // A second text output (another console) arrives: nothing more.
    Elsewhere(board[3], false);
    EXPECT_EQ(Count(kTextPost), 1);
    ++permutations;
  } while (std::next_permutation(order.begin(), order.end()));
  EXPECT_EQ(permutations, 24);
}

// The other three consoles are there from the start, so the graphics output alone decides whether
// the POST screen is drawn.
TEST_F(Entry, AGraphicsOutputWithoutADevicePathIsPassedOver) {
  TakeAway(board[0]);
  ASSERT_EQ(StartEngine(), EFI_SUCCESS);
  Elsewhere(board[0], false);  // a console splitter's screen, say
  EXPECT_EQ(engine::gEngineGraphicsOutput, nullptr);
  EXPECT_EQ(engine::gConsolePresentMask & engine::kConsoleGraphics, 0u);
  EXPECT_EQ(Count(kTextPost), 0);
  // Both handles carry the same interface pointer. The recorded handle is therefore what shows
  // that the engine took the one with the path and not the earlier one.
  EFI_HANDLE withPath = Elsewhere(board[0], true);
  EXPECT_EQ(engine::gEngineGraphicsOutput, consoles->Gop());
  EXPECT_EQ(engine::ConsoleRecords()[0].Handle, withPath);
  EXPECT_EQ(Count(kTextPost), 1);
}

// The choice follows the order of the handles, not the order of arrival, so a late screen must not
// move the engine's drawing elsewhere.
TEST_F(Entry, TheEngineDrawsOnTheFirstScreenWithADevicePathWhateverArrivedLast) {
  ASSERT_EQ(StartEngine(), EFI_SUCCESS);
  ASSERT_EQ(engine::gEngineGraphicsOutput, consoles->Gop());
  // Another screen with a device path arrives later: the board's display
  // (the first handle) stays the engine's.
  static EFI_GRAPHICS_OUTPUT_PROTOCOL other = *consoles->Gop();
  // The other screen is a copy with its own address, which lets the pointer comparisons tell the
  // two apart. The null handle in this Console is never read, as Elsewhere uses only the GUID and
  // the interface.
  Elsewhere(Console{kEfiGraphicsOutputProtocolGuid, nullptr, &other}, true);
  EXPECT_EQ(engine::gEngineGraphicsOutput, consoles->Gop());
  // Making the choice again with both screens present must give the same answer as before.
  engine::SelectGraphicsOutput();
  EXPECT_EQ(engine::gEngineGraphicsOutput, consoles->Gop());
}

// An installed text input protocol is not enough for the engine: while ConIn is null, the arrival
// is not counted and the POST screen waits.
TEST_F(Entry, TextInputWaitsForTheSystemTablesConsoleIn) {
  TakeAway(board[2]);
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL* conIn = m.st()->ConIn;
  m.st()->ConIn = nullptr;
  ASSERT_EQ(StartEngine(), EFI_SUCCESS);
  BringBack(board[2]);
  EXPECT_EQ(engine::gConsolePresentMask & engine::kConsoleTextIn, 0u);
  EXPECT_EQ(Count(kTextPost), 0);
  m.st()->ConIn = conIn;
  // Writing ConIn back signals nothing by itself. Another install of the protocol is needed to
  // make the engine look again, and this time the text input counts as the fourth console.
  Elsewhere(board[2], false);
  EXPECT_NE(engine::gConsolePresentMask & engine::kConsoleTextIn, 0u);
  EXPECT_EQ(Count(kTextPost), 1);
  // The last text input arrived on a new handle, yet ConsoleInHandle must still name the board's
  // console.
  EXPECT_EQ(m.st()->ConsoleInHandle, consoles->ConsoleHandle()) << "the system table is never changed";
}

// Text output is the one console missing at the start, so its return would normally complete the
// four and draw the screen. The state set by hand in between is what has to prevent that.
TEST_F(Entry, OnceSetupRunsConsoleArrivalsChangeNothing) {
  TakeAway(board[3]);
  ASSERT_EQ(StartEngine(), EFI_SUCCESS);
  engine::gEngineState = engine::kEngineSetup;
  // Taken after the start and before the arrivals, so the comparison shows the effect of the
  // arrivals alone.
  UINT32 mask = engine::gConsolePresentMask;
  BringBack(board[3]);
  Elsewhere(board[0], true);
  EXPECT_EQ(engine::gConsolePresentMask, mask);
  // Record 3 was empty at the start because text output was missing then, and it must still be
  // empty although the protocol is back.
  EXPECT_EQ(engine::ConsoleRecords()[3].Interface, nullptr);
  EXPECT_EQ(Count(kTextPost), 0);
}

// Bit 0 of OsIndications is the UEFI request to boot into the firmware's user interface. The entry
// has to answer and clear that bit only, and leave other bits and the variable's attributes as
// they were.
TEST_F(Entry, OsIndicationsAskForSetup) {
  struct Case {
    const char* name;
    bool present;
    uint64_t value;
    uint32_t attributes;
    bool setupRequested;
    // The value expected after the entry. Only bit 0 is taken out: 0x5 becomes 0x4, 0x4 stays 0x4,
    // and 0x1 becomes 0.
    uint64_t after;
  } cases[] = {
      {"absent: created as 0", false, 0, kNvBsRt, false, 0},
      {"boot to firmware UI", true, 0x5, kNvBsRt, true, 0x4},
      {"another request only", true, 0x4, kNvBsRt, false, 0x4},
      {"volatile, written back as it was", true, 0x1, EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS,
       true, 0x0},
  };
  for (const Case& c : cases) {
    // A new machine for each case, so that neither OsIndications nor BootFlow is carried over from
    // the case before.
    NewMachine();
    InstallConsoles();
    if (c.present)
      SetVariable(u"OsIndications", kEfiGlobalVariableGuid, c.attributes,
                  Bytes(reinterpret_cast<const uint8_t*>(&c.value), reinterpret_cast<const uint8_t*>(&c.value) + 8));
    ASSERT_EQ(StartEngine(), EFI_SUCCESS) << c.name;
    const emu::Variable* indications = m->nvram().Find(u"OsIndications", kEfiGlobalVariableGuid);
    ASSERT_NE(indications, nullptr) << c.name;
    uint64_t value = 0;
    // Copies at most 8 bytes, so a shorter variable is not read past its end; the missing upper
    // bytes then count as 0.
    std::memcpy(&value, indications->data.data(), std::min<size_t>(8, indications->data.size()));
    EXPECT_EQ(value, c.after) << c.name;
    EXPECT_EQ(indications->attributes, c.attributes) << c.name;
    const emu::Variable* flow = m->nvram().Find(u"BootFlow", kBootFlowVariableGuid);
    // BootFlow must exist exactly when setup was asked for. Its mere presence in the other cases
    // would be a failure.
    EXPECT_EQ(flow != nullptr, c.setupRequested) << c.name;
    if (flow) {
      ASSERT_EQ(flow->data.size(), 4u);
      EXPECT_EQ(flow->data[0], 4) << c.name;
      // Boot service access alone: the variable is neither kept over a reset nor visible to the
      // operating system at runtime.
      EXPECT_EQ(flow->attributes, static_cast<uint32_t>(EFI_VARIABLE_BOOTSERVICE_ACCESS));
    }
    const emu::Variable* supported = m->nvram().Find(u"OsIndicationsSupported", kEfiGlobalVariableGuid);
    ASSERT_NE(supported, nullptr);
    // The 64-bit value 1 with its lowest byte first: bit 0, the boot to the firmware's user
    // interface, is the one request announced as supported.
    EXPECT_EQ(supported->data, Bytes({1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(supported->attributes,
              static_cast<uint32_t>(EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS));
  }
}

TEST_F(Entry, TheProtocolsAreFoundAndShareOneHandle) {
  ASSERT_EQ(StartEngine(), EFI_SUCCESS);
  // A failed lookup gives null whatever the service left in p, so the checks below need only
  // compare pointers.
  auto locate = [&](const EFI_GUID& guid) {
    EFI_GUID g = guid;
    VOID* p = nullptr;
    return EFI_ERROR(m.bs()->LocateProtocol(&g, nullptr, &p)) ? nullptr : p;
  };
  auto* bootUi = static_cast<BootUiProtocol*>(locate(kBootUiProtocolGuid));
  ASSERT_EQ(bootUi, engine::EngineBootUi());
  auto* invalidate = static_cast<BootLogoInvalidateProtocol*>(locate(kBootLogoInvalidateProtocolGuid));
  ASSERT_NE(invalidate, nullptr);
  EXPECT_EQ(invalidate->InvalidateBootLogo(), EFI_SUCCESS);
  auto* keys = static_cast<PostKeyServiceProtocol*>(locate(kPostKeyServiceProtocolGuid));
  ASSERT_NE(keys, nullptr);
  // Reading the handle directly shows that both interfaces sit on the engine's own handle;
  // LocateProtocol alone would not tell where they were found.
  EXPECT_EQ(m->handles().Get(engine::gEngineHandle, kBootUiProtocolGuid), bootUi);
  EXPECT_EQ(m->handles().Get(engine::gEngineHandle, kBootLogoInvalidateProtocolGuid), invalidate);
  EXPECT_EQ(bootUi->GetEngineState(), 1u);
  // Both start at 9 so that the zeros below prove the call writes its outputs even when it answers
  // EFI_NOT_READY.
  UINT8 setup = 9;
  UINT32 flow = 9;
  EXPECT_EQ(keys->PollPostHotKeys(&setup, &flow), EFI_NOT_READY);
  EXPECT_EQ(setup, 0);
  EXPECT_EQ(flow, 0u);
  // No HDD-security driver on this machine: nothing to freeze.
  EXPECT_EQ(keys->RunHddSecurityOnce(), EFI_SUCCESS);
  EXPECT_EQ(bootUi->RunBootFlow, &engine::RunBootFlow) << "member 0 is the boot flow";
}

// Form Browser 2: without the engine's own SendForm the platform's browser
// stays; once the engine installs one, every other instance goes.
TEST_F(Entry, TheEnginesBrowserReplacesEveryOtherOne) {
  // Plain storage is enough, since these browsers are only told apart by address. It is static
  // because the handle database keeps the pointers.
  static UINT64 foreign1[2], foreign2[2];
  EFI_HANDLE a = nullptr, b = nullptr;
  ASSERT_EQ(
      m.bs()->InstallProtocolInterface(&a, fw::GuidPtr(kEfiFormBrowser2ProtocolGuid), EFI_NATIVE_INTERFACE, foreign1),
      EFI_SUCCESS);
  ASSERT_EQ(
      m.bs()->InstallProtocolInterface(&b, fw::GuidPtr(kEfiFormBrowser2ProtocolGuid), EFI_NATIVE_INTERFACE, foreign2),
      EFI_SUCCESS);
  ASSERT_EQ(StartEngine(), EFI_SUCCESS);
  ASSERT_NE(engine::EngineFormBrowser(), nullptr);
  EXPECT_EQ(m->handles().Get(a, kEfiFormBrowser2ProtocolGuid), nullptr) << "the platform's browsers are gone";
  EXPECT_EQ(m->handles().Get(b, kEfiFormBrowser2ProtocolGuid), nullptr);
  // The entry has already removed the foreign ones, so a second pass finds none, and the engine's
  // own browser is not counted among them.
  EXPECT_EQ(engine::RemoveForeignFormBrowsers(), 0u);
  UINTN count = 0;
  EFI_HANDLE* handles = nullptr;
  ASSERT_EQ(
      m.bs()->LocateHandleBuffer(ByProtocol, fw::GuidPtr(kEfiFormBrowser2ProtocolGuid), nullptr, &count, &handles),
      EFI_SUCCESS);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(handles[0], engine::gEngineHandle);
  // LocateHandleBuffer allocates the array from the pool and leaves it to the caller to free.
  m.bs()->FreePool(handles);
  VOID* found = nullptr;
  ASSERT_EQ(m.bs()->LocateProtocol(fw::GuidPtr(kEfiFormBrowser2ProtocolGuid), nullptr, &found), EFI_SUCCESS);
  EXPECT_EQ(found, engine::EngineFormBrowser());
}

// The real allocator, for RefuseProgressBarState to pass requests on to. It is a global because a
// boot service replacement is a plain function without any context of its own.
EFI_ALLOCATE_POOL gAllocate;

// The entry's failure paths.
class EntryFailure : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    InstallConsoles();
    // Copies the whole table of boot services, so a test may replace any entry and TearDown puts
    // them all back at once.
    original = *m.bs();
    current = this;
  }
  // The real services return before the base class tears down, so its cleanup does not run through
  // a test's replacement.
  void TearDown() override {
    *m.bs() = original;
    current = nullptr;
    EngineTest::TearDown();
  }
  bool Installed(const EFI_GUID& guid) {
    EFI_GUID g = guid;
    VOID* p = nullptr;
    // Asks the saved service and not the table's, so the answer holds even while a test has
    // LocateProtocol replaced.
    return !EFI_ERROR(original.LocateProtocol(&g, nullptr, &p));
  }
  // Hides the HII font protocol alone; other lookups go to the real service.
  static EFI_STATUS EFIAPI LocateFailingHii(EFI_GUID* guid, VOID* registration, VOID** iface) {
    if (*guid == kEfiHiiFontProtocolGuid) return EFI_NOT_FOUND;
    return current->original.LocateProtocol(guid, registration, iface);
  }
  static EFI_STATUS EFIAPI RegisterFailingForGop(EFI_GUID* guid, EFI_EVENT event, VOID** registration) {
    if (*guid == kEfiGraphicsOutputProtocolGuid) return EFI_OUT_OF_RESOURCES;
    return current->original.RegisterProtocolNotify(guid, event, registration);
  }
  static EFI_STATUS EFIAPI InstallRefused(EFI_HANDLE*, ...) { return EFI_OUT_OF_RESOURCES; }
  EFI_BOOT_SERVICES original{};
  // The way from the static replacements to the running test's saved services. It is set after
  // original is filled and cleared in TearDown.
  static inline EntryFailure* current = nullptr;
};

TEST_F(EntryFailure, WithoutTheHiiProtocolsTheEntryStopsBeforeAnythingIsMade) {
  // One missing HII protocol is enough to end the entry, and its status is passed on unchanged.
  m.bs()->LocateProtocol = &LocateFailingHii;
  EXPECT_EQ(RunEntry(), EFI_NOT_FOUND);
  EXPECT_EQ(engine::TextScreen(), nullptr);
  EXPECT_FALSE(Installed(kBootUiProtocolGuid));
  EXPECT_FALSE(Installed(kPostKeyServiceProtocolGuid));
}

TEST_F(EntryFailure, TextScreensThatCannotBeAllocatedFailTheEntry) {
  enginetest::PoolInterposer pool(m.bs());
  // With no allocation allowed, the entry cannot get memory for its text screens.
  pool.allowedAllocations = 0;
  EXPECT_EQ(RunEntry(), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(engine::TextScreen(), nullptr);
  EXPECT_FALSE(Installed(kBootUiProtocolGuid));
}

TEST_F(EntryFailure, WithoutSetupDataTheEntryStopsAndResetsTheConsoleOnce) {
  PublishWithoutSetupData();
  // Taken just before the entry, because the clears are compared as a difference and earlier ones
  // must not count.
  uint64_t clears = consoles->stats().clearScreenCalls;
  EFI_STATUS status = RunEntry();
  EXPECT_EQ(status, EFI_NOT_FOUND);
  // The teardown ran once: one reset and clear of the console.
  EXPECT_EQ(consoles->stats().clearScreenCalls, clears + 1);
  EXPECT_FALSE(Installed(kBootUiProtocolGuid));
  EXPECT_EQ(Count(kTextPost), 0);
  EXPECT_EQ(engine::gVariableCache.entries, nullptr);
  EXPECT_NE(engine::EngineHiiHandle(), nullptr) << "the driver's strings were registered";
  // The text stops before the status name, so it counts the message whatever the status is.
  EXPECT_EQ(Count("debug \"fwsetup: setup data not loaded: "), 1);
}

TEST_F(EntryFailure, SetupDataWithoutVariablesFailsTheCacheAndTheEntry) {
  // The setup data itself is sound here and only its variable count is 0. Loading it succeeds, and
  // the entry fails one step later, in the cache, with a status and a message different from those
  // for missing data.
  setupData = sdtest::BoardSetupData();
  sdtest::SetVariableCount(setupData, 0);
  EXPECT_EQ(RunEntry(), EFI_LOAD_ERROR);
  EXPECT_FALSE(Installed(kBootUiProtocolGuid));
  EXPECT_EQ(Count("debug \"fwsetup: variable cache not loaded: EFI_LOAD_ERROR\""), 1);
}

// The progress bar's state (80 bytes) is allocated with the setup data.
EFI_STATUS EFIAPI RefuseProgressBarState(EFI_MEMORY_TYPE type, UINTN size, VOID** buffer) {
  // The request is recognised by its size alone, so another request of exactly this size would be
  // refused too.
  if (size == sizeof(engine::ProgressBarState)) {
    *buffer = nullptr;
    return EFI_OUT_OF_RESOURCES;
  }
  return gAllocate(type, size, buffer);
}

TEST_F(EntryFailure, AProgressBarStateThatCannotBeAllocatedFailsTheEntry) {
  // Has to be saved before the table is changed; otherwise the replacement would have nothing to
  // forward to, or would call itself.
  gAllocate = m.bs()->AllocatePool;
  m.bs()->AllocatePool = &RefuseProgressBarState;
  EXPECT_EQ(RunEntry(), EFI_OUT_OF_RESOURCES);
  m.bs()->AllocatePool = gAllocate;
  EXPECT_FALSE(Installed(kBootUiProtocolGuid));
  EXPECT_EQ(engine::EngineTables().base, nullptr) << "the setup data is let go again";
  EXPECT_EQ(Count("debug \"fwsetup: setup data not loaded: EFI_OUT_OF_RESOURCES\""), 1);
}

TEST_F(EntryFailure, WithTheSetupDataTheEntryReportsItsVariables) {
  ASSERT_EQ(RunEntry(), EFI_SUCCESS);
  EXPECT_EQ(Count("debug \"fwsetup: setup data: "), 1);
  EXPECT_NE(engine::gVariableCache.entries, nullptr);
  ASSERT_NE(engine::EngineTables().strings, nullptr);
  EXPECT_EQ(engine::EngineTables().strings->VersionStringId, 4);
  ASSERT_NE(engine::EngineTables().progressBar, nullptr);
  // Leaving setup frees the working cache; it is loaded again when needed.
  engine::ExitSetupEngine(EFI_SUCCESS);
  // Only the cached values go. The tables checked next stay loaded, so the cache can be filled
  // from them again.
  EXPECT_EQ(engine::gVariableCache.entries, nullptr);
  EXPECT_NE(engine::EngineTables().base, nullptr) << "the setup data stays";
}

TEST_F(EntryFailure, ConsoleNotificationsThatCannotBeRegisteredTakeTheProtocolsBack) {
  // Refuses the notification for graphics output alone. The entry must then end with neither
  // protocol findable and with its handle back at null.
  m.bs()->RegisterProtocolNotify = &RegisterFailingForGop;
  EXPECT_EQ(StartEngine(), EFI_OUT_OF_RESOURCES);
  EXPECT_FALSE(Installed(kBootUiProtocolGuid));
  EXPECT_FALSE(Installed(kBootLogoInvalidateProtocolGuid));
  EXPECT_EQ(engine::gEngineHandle, nullptr);
}

TEST_F(EntryFailure, ABootUiThatCannotBeInstalledLeavesTheConsoleWatchInPlace) {
  static UINT64 foreign[2];
  EFI_HANDLE a = nullptr;
  ASSERT_EQ(
      m.bs()->InstallProtocolInterface(&a, fw::GuidPtr(kEfiFormBrowser2ProtocolGuid), EFI_NATIVE_INTERFACE, foreign),
      EFI_SUCCESS);
  // Only the call that installs several protocols at once is refused; the single install used
  // above for the foreign browser stays real. The entry still reports success, because watching
  // the consoles does not depend on these protocols.
  m.bs()->InstallMultipleProtocolInterfaces = &InstallRefused;
  EXPECT_EQ(StartEngine(), EFI_SUCCESS);
  EXPECT_FALSE(Installed(kBootUiProtocolGuid));
  EXPECT_FALSE(Installed(kBootLogoInvalidateProtocolGuid));
  EXPECT_EQ(Count(kTextPost), 1) << "the consoles are still watched";
  EXPECT_EQ(m->handles().Get(a, kEfiFormBrowser2ProtocolGuid), foreign) << "the platform's browser is left alone";
}

TEST(ExitSetupEngine, ResetsTheConsoleAndReturnsTheStatus) {
  fwtest::TestMachine m;
  enginetest::FakeTextOutput out;
  out.Install(m.st());
  // Sets the counters to zero so that calls made while the fake was being installed are not
  // counted.
  out.ResetCounters();
  // An error status that the reset itself has no cause to return, so getting it back shows that
  // the argument is handed through.
  EXPECT_EQ(engine::ExitSetupEngine(EFI_VOLUME_CORRUPTED), EFI_VOLUME_CORRUPTED);
  EXPECT_EQ(out.resetCalls, 1);
  EXPECT_EQ(out.clearCalls, 1);
  EXPECT_FALSE(out.cursorVisible);
  m.st()->ConOut = nullptr;
  EXPECT_EQ(engine::ExitSetupEngine(EFI_SUCCESS), EFI_SUCCESS) << "no console: nothing to reset";
}

}  // namespace
