// The setup service on the demo board's engine state: installed by the
// setup's late start hook and announced, uninstalled at the GUI's exit
// (the user-interface members refuse then); variables by name and by
// index from the live working cache, the password record and the HDD
// view refused everywhere; the message box through the boot-UI protocol;
// the front end's members forwarded or unsupported.
#include "gui/setup/service/setup_service.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/guid.h"
#include "engine/core/hooks.h"
#include "engine/core/setup_data.h"
#include "engine/core/strings.h"
#include "engine/core/util_pool.h"
#include "engine/core/variable_cache.h"
#include "gui/framework/controls/edit_control.h"
#include "platform/emu/board/parts.h"
#include "platform/emu/board/setup_board.h"
#include "platform/emu/hii/hii.h"
#include "support/engine_support.h"
#include "support/setup_data_loader.h"
#include "uefi/board/variables.h"
#include "uefi/fwsetup/boot_ui.h"
#include "uefi/fwsetup/signals.h"
#include "uefi/fwsetup/variables.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace board = emu::board;

// Goes with the name IDESecDev below. FindVariable must refuse the pair, and the board's NVRAM
// must hold no such variable even after a write by index was tried.
constexpr EFI_GUID kHddSecurityGuid = {0x3DD0DE67, 0x02D7, 0x4129, {0x91, 0x4A, 0x9F, 0x37, 0x7C, 0xC3, 0x4B, 0x0D}};

// A global because the notify function is a plain callback and its event is created with a null
// context. It keeps its value between uses, so a test sets it to zero before counting.
int gSignals;
void EFIAPI CountSignal(EFI_EVENT, VOID*) { ++gSignals; }

// Gives each test a loaded variable cache and the service's interface, but leaves the protocol
// uninstalled. A test that needs the user-interface members has to install it first, by the hook
// or directly.
class SetupServiceTest : public sdtest::SetupDataTest {
 protected:
  void SetUp() override {
    sdtest::SetupDataTest::SetUp();
    // The board's variables go into NVRAM before the cache is loaded, because the tests expect to
    // find them in its entries.
    board::PutSetupVariables(m->nvram());
    LoadSetupData(sdtest::BoardSetupData());
    ASSERT_EQ(engine::LoadVariableCache(&engine::gVariableCache, nullptr), EFI_SUCCESS);
    // Taken directly rather than located, so members can be called before the install and after
    // the uninstall.
    service = gui::SetupService();
  }
  void TearDown() override {
    // Runs after every test, including those that never installed the protocol, so the uninstall
    // has to accept that state.
    gui::UninstallSetupServiceProtocol();
    // Drops the front-end table a test may have set, so the next test starts with those members
    // unsupported again.
    gui::SetSetupServiceFrontEnd(nullptr);
    sdtest::SetupDataTest::TearDown();
  }
  // Turns any lookup error into null, so a test can check for absence and for the expected
  // interface with the same comparison.
  SetupServiceProtocol* Located() {
    VOID* p = nullptr;
    if (EFI_ERROR(m.bs()->LocateProtocol(fw::GuidPtr(kSetupServiceProtocolGuid), nullptr, &p))) return nullptr;
    return static_cast<SetupServiceProtocol*>(p);
  }
  SetupServiceProtocol* service = nullptr;
};

TEST_F(SetupServiceTest, TheLateStartHookInstallsItOnceAndTheGuiExitRemovesIt) {
  EFI_EVENT event = nullptr;
  ASSERT_EQ(m.bs()->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &CountSignal, nullptr, &event), EFI_SUCCESS);
  void* registration = nullptr;
  // The event is signalled each time an interface with the ready GUID is installed, so the counter
  // shows how often the service was announced.
  ASSERT_EQ(m.bs()->RegisterProtocolNotify(fw::GuidPtr(kSetupServiceReadyGuid), event, &registration), EFI_SUCCESS);
  gSignals = 0;

  EXPECT_EQ(Located(), nullptr);
  ASSERT_EQ(gui::AttachSetupServiceHookMembers(), EFI_SUCCESS);
  engine::RunHook(engine::HookId::SetupStartLateHook);
  EXPECT_EQ(Located(), service);
  EXPECT_EQ(gSignals, 1);
  // A second run of the hook while installed changes nothing.
  engine::RunHook(engine::HookId::SetupStartLateHook);
  UINTN count = 0;
  EFI_HANDLE* handles = nullptr;
  // Counts the handles carrying the protocol. LocateProtocol returns just one interface and would
  // not reveal a duplicate install. The returned buffer belongs to the caller and is freed below.
  ASSERT_EQ(m.bs()->LocateHandleBuffer(ByProtocol, fw::GuidPtr(kSetupServiceProtocolGuid), nullptr, &count, &handles),
            EFI_SUCCESS);
  EXPECT_EQ(count, 1u);
  m.bs()->FreePool(handles);
  EXPECT_EQ(gSignals, 1);

  gui::UninstallSetupServiceProtocol();
  EXPECT_EQ(Located(), nullptr);
  // A caller that kept the interface: the variables still answer, the
  // user interface is gone.
  VOID* data = nullptr;
  UINTN size = 0;
  EXPECT_EQ(service->FindVariable(u"Setup", &kSetupVariableGuid, &data, &size), EFI_SUCCESS);
  // After the uninstall the status is EFI_NOT_READY. While installed without a front end, the same
  // call gives EFI_UNSUPPORTED, as the last test shows.
  EXPECT_EQ(service->ShowTextInputDialog(nullptr, 1, 2, nullptr, 0), EFI_NOT_READY);
  EXPECT_EQ(service->LaunchUserProfile(nullptr), EFI_NOT_READY);
  MessageBoxRecord record{};
  // This member returns a button value instead of an EFI_STATUS, so failure has its own value,
  // kMessageBoxFailed.
  EXPECT_EQ(service->ShowRecordMessageBox(&record, kMessageBoxOk), kMessageBoxFailed);

  // The next GUI start installs it again.
  engine::RunHook(engine::HookId::SetupStartLateHook);
  EXPECT_EQ(Located(), service);
  // Two real installs give two announcements; the repeated hook run in between added none.
  EXPECT_EQ(gSignals, 2);
  m.bs()->CloseEvent(event);
}

TEST_F(SetupServiceTest, FindVariableHandsOutTheLiveBufferAndRefusesTheSecrets) {
  struct Case {
    const char16_t* name;
    const EFI_GUID* guid;
    EFI_STATUS status;
  } cases[] = {
      {u"Setup", &kSetupVariableGuid, EFI_SUCCESS},
      {u"Timeout", &kEfiGlobalVariableGuid, EFI_SUCCESS},
      {u"Setup", &kEfiGlobalVariableGuid, EFI_NOT_FOUND},  // the name with another GUID
      {u"setup", &kSetupVariableGuid, EFI_NOT_FOUND},      // names are exact
      {u"Setu", &kSetupVariableGuid, EFI_NOT_FOUND},       // no prefix match
      {u"SetupX", &kSetupVariableGuid, EFI_NOT_FOUND},     // nor a longer name
      {u"ORLQVSSetup", &kPasswordRecordGuid, EFI_ACCESS_DENIED},
      {u"IDESecDev", &kHddSecurityGuid, EFI_ACCESS_DENIED},
  };
  for (const Case& c : cases) {
    VOID* data = nullptr;
    UINTN size = 0;
    // The failure message carries the name's length, as a char16_t string can't be written to a
    // narrow stream directly.
    EXPECT_EQ(service->FindVariable(c.name, c.guid, &data, &size), c.status) << std::u16string(c.name).size();
    if (c.status != EFI_SUCCESS) {
      // Both refusals, not found and access denied, must leave the caller's pointer as it was,
      // here null.
      EXPECT_EQ(data, nullptr);
    }
  }

  // "Setup" is index 0: the same working buffer on every call, and a byte
  // written through it is the value setup reads.
  VOID* first = nullptr;
  VOID* again = nullptr;
  UINTN size = 0;
  ASSERT_EQ(service->FindVariable(u"Setup", &kSetupVariableGuid, &first, &size), EFI_SUCCESS);
  ASSERT_EQ(service->FindVariable(u"Setup", &kSetupVariableGuid, &again, &size), EFI_SUCCESS);
  EXPECT_EQ(first, engine::gVariableCache.entries[engine::kVarMainSetup].Data);
  EXPECT_EQ(first, again);
  EXPECT_EQ(size, engine::gVariableCache.entries[engine::kVarMainSetup].Size);
  // Byte 7 is written through the pointer and read back with offset 7 and length 1 through the
  // engine, which proves there is no private copy in between.
  static_cast<UINT8*>(first)[7] = 0x5A;
  UINT8 read = 0;
  ASSERT_EQ(engine::ReadVariableValue(engine::kVarMainSetup, 7, 1, &read, FALSE), EFI_SUCCESS);
  EXPECT_EQ(read, 0x5A);

  VOID* data = nullptr;
  // Each pointer argument is null in turn while the others stay valid, so every check is exercised
  // by itself.
  EXPECT_EQ(service->FindVariable(nullptr, &kSetupVariableGuid, &data, &size), EFI_INVALID_PARAMETER);
  EXPECT_EQ(service->FindVariable(u"Setup", nullptr, &data, &size), EFI_INVALID_PARAMETER);
  EXPECT_EQ(service->FindVariable(u"Setup", &kSetupVariableGuid, nullptr, &size), EFI_INVALID_PARAMETER);
  EXPECT_EQ(service->FindVariable(u"Setup", &kSetupVariableGuid, &data, nullptr), EFI_INVALID_PARAMETER);
  // Comes last because the checks above need the loaded cache. Without it the answer is
  // EFI_NOT_READY, which a caller can tell from an unknown name.
  engine::FreeVariableCache(&engine::gVariableCache);
  EXPECT_EQ(service->FindVariable(u"Setup", &kSetupVariableGuid, &data, &size), EFI_NOT_READY);
}

TEST_F(SetupServiceTest, ByIndexAndInTheTablesThePasswordRecordAndTheHddViewStayInside) {
  // A copy taken by value, so the comparison after the refused writes is against the old bytes and
  // not the record itself.
  const Bytes passwordsBefore = m->nvram().Find(u"ORLQVSSetup", kPasswordRecordGuid)->data;
  for (UINTN index : {engine::kVarPasswords, engine::kVarHddSecurity}) {
    // Starts at 99 so that the zero below can only come from the call, which must clear the size
    // when it refuses.
    UINTN size = 99;
    EXPECT_EQ(service->GetVariableByIndex(index, &size), nullptr) << index;
    EXPECT_EQ(size, 0u);
    UINT8 bytes[81] = {1, 2, 3};
    EXPECT_EQ(service->SetVariableByIndex(index, bytes, sizeof bytes), EFI_ACCESS_DENIED) << index;
  }
  EXPECT_EQ(m->nvram().Find(u"ORLQVSSetup", kPasswordRecordGuid)->data, passwordsBefore);
  EXPECT_EQ(m->nvram().Find(u"IDESecDev", kHddSecurityGuid), nullptr);

  // Other indices are the engine's operations.
  UINT16 timeout = 17;
  ASSERT_EQ(service->SetVariableByIndex(engine::kVarBootTimeout, &timeout, sizeof timeout), EFI_SUCCESS);
  UINTN size = 0;
  UINT8* stored = service->GetVariableByIndex(engine::kVarBootTimeout, &size);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(size, 2u);
  // The value is stored low byte first: 17 is 0x0011, so the two bytes are 0x11 and 0x00.
  EXPECT_EQ(stored[0], 17);
  // The buffer from GetVariableByIndex is the caller's to free, unlike the pointer from
  // FindVariable, which is the cache's own buffer.
  engine::FreePoolAndNull(&stored);
  EXPECT_EQ(service->SetVariableByIndex(engine::kVarBootTimeout, nullptr, 2), EFI_INVALID_PARAMETER);

  // The tables: a copy of the cache with both entries empty, the engine's
  // own entries and buffers untouched.
  SetupServiceTables tables{};
  ASSERT_EQ(service->GetVariableTables(&tables), EFI_SUCCESS);
  EXPECT_EQ(tables.VariableList, engine::EngineTables().variableList);
  ASSERT_NE(tables.VariableCache, nullptr);
  // Only the array of entries is copied. For ordinary variables the Data pointers equal the live
  // ones, so a write through them changes the working values.
  EXPECT_NE(static_cast<void*>(tables.VariableCache), static_cast<void*>(engine::gVariableCache.entries));
  for (UINTN i = 0; i < engine::VariableCount(); ++i) {
    const engine::VariableCacheEntry& live = engine::gVariableCache.entries[i];
    if (engine::IsSecretIndex(i)) {
      EXPECT_EQ(tables.VariableCache[i].Data, nullptr) << i;
      EXPECT_EQ(tables.VariableCache[i].Size, 0u) << i;
    } else {
      EXPECT_EQ(tables.VariableCache[i].Data, live.Data) << i;
      EXPECT_EQ(tables.VariableCache[i].Size, live.Size) << i;
    }
  }
  // The live password entry still has its data, so the blanking was done on the copy.
  EXPECT_NE(engine::gVariableCache.entries[engine::kVarPasswords].Data, nullptr);
  EXPECT_EQ(service->GetVariableTables(nullptr), EFI_INVALID_PARAMETER);
  engine::FreeVariableCache(&engine::gVariableCache);
  // With the cache freed the call still succeeds but replaces the earlier pointer with null, so a
  // caller must test VariableCache as well as the status.
  ASSERT_EQ(service->GetVariableTables(&tables), EFI_SUCCESS);
  EXPECT_EQ(tables.VariableCache, nullptr);
}

// The boot-UI message box the service calls, recording what it was given.
struct ShownBox {
  // Title and message are kept as own strings, so they can be checked after the call has returned.
  // The answer and status fields go the other way: the test sets them for RecordBox to give back.
  std::u16string title, message;
  UINT8 type = 0;
  UINT8 answer = 0;
  EFI_STATUS status = EFI_SUCCESS;
} gBox;
EFI_STATUS EFIAPI RecordBox(const CHAR16* title, const CHAR16* message, UINT8 type, UINT8* selection) {
  gBox.title = title;
  gBox.message = message;
  gBox.type = type;
  *selection = gBox.answer;
  return gBox.status;
}

struct FrontEndCalls {
  int text = 0, profile = 0, defaults = 0;
  UINT64 maxLength = 0;
} gCalls;
EFI_STATUS TextInput(EFI_HII_HANDLE, UINT16, UINT16, CHAR16*, UINT64 maxLength) {
  ++gCalls.text;
  gCalls.maxLength = maxLength;
  return EFI_SUCCESS;
}
// Returns an error on purpose: seeing EFI_LOAD_ERROR at the caller shows that the front end's own
// status is passed through.
EFI_STATUS Profile(ProfileHandler) {
  ++gCalls.profile;
  return EFI_LOAD_ERROR;
}
void Defaults() { ++gCalls.defaults; }

TEST_F(SetupServiceTest, TheUserInterfaceMembersReachTheBootUiAndTheFrontEnd) {
  gui::InstallSetupServiceProtocol();
  MessageBoxRecord record{};
  // String ids count from 1, so 1 and 2 pick the first and second text below. The two differ by
  // the question mark, which would expose a swapped title and message.
  record.TitleStringId = 1;
  record.MessageStringId = 2;
  emu::hii::StringPackageModel strings;
  strings.language = "en-US";
  strings.strings = {{true, u"Load Optimized Defaults", -1}, {true, u"Load Optimized Defaults?", -1}};
  const EFI_GUID listGuid = {0x5E7B1C00, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 10}};
  Bytes list = emu::hii::MakePackageList(listGuid, {emu::hii::EncodeStringPackage(strings)});
  auto* hii = emu::hii::Find(*m);
  ASSERT_NE(hii, nullptr);
  // Registers the texts and fills the record's HiiHandle, which the service needs to resolve the
  // two ids.
  ASSERT_EQ(hii->databaseProtocol.NewPackageList(&hii->databaseProtocol,
                                                 reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER*>(list.data()),
                                                 nullptr, &record.HiiHandle),
            EFI_SUCCESS);

  // No boot-UI protocol: no box.
  EXPECT_EQ(service->ShowRecordMessageBox(&record, kMessageBoxYesNo), kMessageBoxFailed);
  BootUiProtocol ui{};
  ui.ShowMessageBox = &RecordBox;
  EFI_HANDLE uiHandle = nullptr;
  ASSERT_EQ(m.bs()->InstallProtocolInterface(&uiHandle, fw::GuidPtr(kBootUiProtocolGuid), EFI_NATIVE_INTERFACE, &ui),
            EFI_SUCCESS);
  struct Case {
    UINT8 answer;
    EFI_STATUS status;
    // The third case answers 0 with EFI_ABORTED. The first shows 0 to be a valid choice, so the
    // service must go by the status and return kMessageBoxFailed.
    UINT8 expected;
  } cases[] = {{0, EFI_SUCCESS, 0}, {1, EFI_SUCCESS, 1}, {0, EFI_ABORTED, kMessageBoxFailed}};
  for (const Case& c : cases) {
    // Cleared for each case, so the texts checked below come from this call and not the one
    // before.
    gBox = {};
    gBox.answer = c.answer;
    gBox.status = c.status;
    EXPECT_EQ(service->ShowRecordMessageBox(&record, kMessageBoxYesNo), c.expected);
    EXPECT_EQ(gBox.title, u"Load Optimized Defaults");
    EXPECT_EQ(gBox.message, u"Load Optimized Defaults?");
    EXPECT_EQ(gBox.type, kMessageBoxYesNo);
  }
  EXPECT_EQ(service->ShowRecordMessageBox(nullptr, kMessageBoxOk), kMessageBoxFailed);

  // The front end's members: unsupported until it fills its table.
  gCalls = {};
  CHAR16 text[8] = {};
  EXPECT_EQ(service->ShowTextInputDialog(nullptr, 1, 2, text, 7), EFI_UNSUPPORTED);
  EXPECT_EQ(service->LaunchUserProfile(nullptr), EFI_UNSUPPORTED);
  service->LoadOptimizedDefaults();
  // Static because the service is given its address and TearDown clears that only after the test
  // body has ended.
  static const gui::SetupServiceFrontEnd kFrontEnd = {&TextInput, &Profile, &Defaults};
  gui::SetSetupServiceFrontEnd(&kFrontEnd);
  EXPECT_EQ(service->ShowTextInputDialog(nullptr, 1, 2, text, 7), EFI_SUCCESS);
  // The limit arrives unchanged: 7 characters for a buffer of 8, which leaves room for the
  // terminator.
  EXPECT_EQ(gCalls.maxLength, 7u);
  EXPECT_EQ(service->LaunchUserProfile(nullptr), EFI_LOAD_ERROR);
  service->LoadOptimizedDefaults();
  EXPECT_EQ(gCalls.text, 1);
  EXPECT_EQ(gCalls.profile, 1);
  EXPECT_EQ(gCalls.defaults, 1);

  gui::EditCommitFlags = gui::kEditCommitMinus;
  EXPECT_EQ(service->GetEditCommitFlags(), gui::kEditCommitMinus);
  // The flags are a global, so they are put back to zero for later tests.
  gui::EditCommitFlags = 0;
  EXPECT_EQ(service->Reserved(), 0u);
  // The interface structure lives on this function's stack and must leave the protocol database
  // before the function returns.
  m.bs()->UninstallProtocolInterface(uiHandle, fw::GuidPtr(kBootUiProtocolGuid), &ui);
}

}  // namespace
