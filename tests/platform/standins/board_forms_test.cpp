// The stand-in for the board's setup driver: the board's forms and stores
// as fc.py compiled them, served as the demo board's configuration driver
// serves them (the same answers, the same variables), missing variables
// created once, configurations checked whole, and everything taken back.
#include "platform/standins/board_forms.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/guid.h"
#include "platform/emu/board/setup_board.h"
#include "platform/emu/hii/config_string.h"
#include "platform/emu/hii/forms_driver.h"
#include "support/test_machine.h"
#include "uefi/fwsetup/variables.h"
#include "uefi/protocols/hii_config.h"
#include "uefi/system_table.h"

extern const unsigned char kBoardFormsPackageList[];
extern const size_t kBoardFormsPackageListSize;
extern const BoardFormsStore kBoardFormsStores[];
extern const UINTN kBoardFormsStoresCount;

namespace {

using emu::hii::FormsStore;
namespace cfg = emu::hii::cfg;
using Bytes = std::vector<uint8_t>;

// Variables under these GUIDs belong to the platform, and the driver must not create them.
// IsPlatformStore names the same two for the demo board's driver; if the lists differed, the two
// boards would no longer be comparable.
const EFI_GUID kPlatformStores[] = {kEfiGlobalVariableGuid, kPasswordRecordGuid};
// Sixteen different bytes, so that a shifted or cut copy shows.
const uint8_t kReadings[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const BoardFormsValue kBootValues[] = {
    {u"HwMonitor", &kHwMonitorVariableGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS, kReadings, sizeof kReadings}};

BoardForms Forms() {
  BoardForms f{};
  f.packageList = kBoardFormsPackageList;
  f.packageListSize = kBoardFormsPackageListSize;
  f.stores = kBoardFormsStores;
  f.storeCount = kBoardFormsStoresCount;
  f.devicePathGuid = kBoardSetupDriverPathGuid;
  f.platformStores = kPlatformStores;
  // This count and bootValueCount are written by hand and must follow the lengths of their arrays.
  f.platformStoreCount = 2;
  f.bootValues = kBootValues;
  f.bootValueCount = 1;
  return f;
}

bool IsPlatformStore(const EFI_GUID& g) { return g == kEfiGlobalVariableGuid || g == kPasswordRecordGuid; }

// Null becomes an empty string, so a call that returned no results can still be compared.
std::u16string Text(const CHAR16* s) { return s ? std::u16string(s) : std::u16string(); }

// The driver's device path, VenHw(the board's GUID), as headers give it.
std::vector<uint8_t> DriverPath() {
  // The node is 20 bytes long, a 4-byte header and the 16-byte GUID, with the length stored low
  // byte first. The end node adds 4 more, giving 24 in all.
  std::vector<uint8_t> p = {HARDWARE_DEVICE_PATH, HW_VENDOR_DP, 20, 0};
  const auto* g = reinterpret_cast<const uint8_t*>(&kBoardSetupDriverPathGuid);
  p.insert(p.end(), g, g + 16);
  p.insert(p.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
  return p;
}

std::u16string Header(const EFI_GUID& guid, const std::u16string& name) {
  return cfg::Header(guid, name, DriverPath());
}

// What one board's driver answered: statuses, texts and the variables.
struct Answers {
  // Entries follow the order of the requests, so the same index in two Answers means the same
  // request.
  std::vector<std::pair<EFI_STATUS, std::u16string>> extracts;
  std::vector<EFI_STATUS> routes;
  std::vector<std::pair<std::u16string, Bytes>> variables;
};

class BoardFormsTest : public fwtest::MachineTest {
 protected:
  EFI_HII_CONFIG_ROUTING_PROTOCOL* Routing() {
    void* p = nullptr;
    m.bs()->LocateProtocol(fw::GuidPtr(kEfiHiiConfigRoutingProtocolGuid), nullptr, &p);
    return static_cast<EFI_HII_CONFIG_ROUTING_PROTOCOL*>(p);
  }
  // Taken from the driver's own handle, this skips the routing, so a test can pass a null request
  // or see how the driver treats several sections at once.
  EFI_HII_CONFIG_ACCESS_PROTOCOL* Access(BoardFormsStandIn* d) {
    void* p = nullptr;
    m.bs()->HandleProtocol(BoardFormsDriverHandle(d), fw::GuidPtr(kEfiHiiConfigAccessProtocolGuid), &p);
    return static_cast<EFI_HII_CONFIG_ACCESS_PROTOCOL*>(p);
  }
  // Reads the store directly instead of through the runtime services. A missing variable and an
  // empty one both give empty bytes.
  Bytes Var(const std::u16string& name, const EFI_GUID& guid) {
    const emu::Variable* v = m->nvram().Find(name, guid);
    return v ? v->data : Bytes{};
  }
  EFI_STATUS Extract(const std::u16string& request, std::u16string* out, size_t* progress = nullptr) {
    // The protocol takes a writable string and reports progress as a pointer into it. The pointer
    // is turned into a character offset before this copy goes away; a null one becomes the largest
    // size_t.
    std::u16string r = request;
    CHAR16* prog = nullptr;
    CHAR16* results = nullptr;
    EFI_STATUS s = Routing()->ExtractConfig(Routing(), r.data(), &prog, &results);
    if (progress) *progress = prog ? size_t(prog - r.data()) : ~size_t(0);
    *out = Text(results);
    // The results are pool memory that the caller must free, so the text is copied out first.
    if (results) m.bs()->FreePool(results);
    return s;
  }
  EFI_STATUS Route(const std::u16string& config, size_t* progress = nullptr) {
    std::u16string c = config;
    CHAR16* prog = nullptr;
    EFI_STATUS s = Routing()->RouteConfig(Routing(), c.data(), &prog);
    if (progress) *progress = prog ? size_t(prog - c.data()) : ~size_t(0);
    return s;
  }
};

TEST_F(BoardFormsTest, TheStoresAreTheOnesTheDemoBoardReadsFromTheSamePackage) {
  const auto& stores = emu::board::BoardForms().stores;
  // The loop indexes both tables with i, so a difference in count has to stop the test here.
  ASSERT_EQ(stores.size(), kBoardFormsStoresCount);
  for (size_t i = 0; i < stores.size(); ++i) {
    const FormsStore& want = stores[i];
    const BoardFormsStore& got = kBoardFormsStores[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(got.kind, want.kind == FormsStore::Kind::Buffer ? kBoardStoreBuffer
                        : want.kind == FormsStore::Kind::Efi  ? kBoardStoreEfi
                                                              : kBoardStoreNameValue);
    EXPECT_EQ(got.id, want.id);
    EXPECT_TRUE(got.guid == want.guid);
    EXPECT_EQ(Text(got.name), want.name);
    EXPECT_EQ(got.attributes, want.attributes);
    EXPECT_EQ(got.size, want.size);
    EXPECT_EQ(Bytes(got.defaults, got.defaults + got.size), want.defaults);
    ASSERT_EQ(got.nameCount, want.names.size());
    for (size_t k = 0; k < want.names.size(); ++k) {
      EXPECT_EQ(Text(got.names[k].name), want.names[k].name);
      EXPECT_EQ(got.names[k].width, want.names[k].width);
      // The width is a count of bytes, and exactly that many are read from the defaults.
      EXPECT_EQ(Bytes(got.names[k].defaults, got.names[k].defaults + got.names[k].width), want.names[k].value);
    }
  }
  // Not a table of zeros: "Setup" carries the forms' defaults.
  EXPECT_EQ(Bytes(kBoardFormsStores[0].defaults, kBoardFormsStores[0].defaults + 456),
            emu::board::setup::SetupDefaults());
}

// The same requests and configurations through the firmware's routing, to
// the stand-in and to the demo board's own driver on a machine of its
// own: the same statuses, answers and variables.
TEST(BoardForms, ItAnswersAsTheDemoBoardsConfigurationDriver) {
  const std::u16string secure = Header(emu::board::setup::kSecureBootGuid, u"SecureBootSetup");
  const std::u16string amd = Header(kAmdSetupGuid, u"AmdSetup");
  // The name is empty because this store is found by its GUID alone; its values are then asked for
  // one by one, as in "&WakeDelay".
  const std::u16string names =
      Header({0x6B3A8C1E, 0x52D4, 0x4F07, {0xA9, 0xE6, 0x1C, 0x0D, 0x87, 0xB2, 0xF3, 0x45}}, u"");
  const std::u16string setup = Header(kSetupVariableGuid, u"Setup");
  // Offsets and widths are hexadecimal: WIDTH=20 is 32 bytes, and OFFSET=1c8 is 456, the first
  // byte past the end of the 456-byte "Setup".
  const std::u16string requests[] = {
      secure,
      secure + u"&OFFSET=2&WIDTH=3",
      amd + u"&OFFSET=0&WIDTH=20&" + secure + u"&OFFSET=0&WIDTH=8",
      names,
      names + u"&WakeDelay&AssetTag",
      setup + u"&OFFSET=1c8&WIDTH=2",
      names + u"&NoSuchName",
      Header(kSetupVariableGuid, u"NoSuchStore"),
      secure + u"&OFFSET=7&WIDTH=4",
  };
  // The order matters, since the expected statuses below are listed by position. WakeDelay takes
  // the four digits 001e but is refused with the six digits 123456.
  const std::u16string configs[] = {
      secure + u"&OFFSET=0&WIDTH=2&VALUE=0102",
      names + u"&WakeDelay=001e&AssetTag=" + cfg::EncodeChars(u"Bench 7") + u"&",
      // The routing hands each section on by itself: the sound first one
      // is written, the second refused.
      amd + u"&OFFSET=0&WIDTH=1&VALUE=55&" + names + u"&WakeDelay=123456",
      secure + u"&OFFSET=6&WIDTH=4&VALUE=01020304",
      Header(kSetupVariableGuid, u"NoSuchStore") + u"&OFFSET=0&WIDTH=1&VALUE=01",
  };
  auto run = [&](bool standIn) {
    Answers a;
    // Each run gets a machine of its own, so nothing one driver writes can reach the other's
    // answers.
    fwtest::TestMachine m;
    // Stays null in the demo board's run, which still passes it to RemoveBoardFormsStandIn at the
    // end, so that function has to accept null.
    BoardFormsStandIn* driver = nullptr;
    if (standIn) {
      // This description is gone before the first request, so after installation the driver may
      // rely only on the static tables it points to.
      BoardForms f = Forms();
      EXPECT_EQ(InstallBoardFormsStandIn(m.st(), &f, &driver, nullptr), EFI_SUCCESS);
    } else {
      EXPECT_EQ(emu::hii::StartFormsDriver(
                    *m, emu::board::BoardPackageList(), kBoardSetupDriverPathGuid, "board",
                    [](const FormsStore& s) { return !IsPlatformStore(s.guid); }, nullptr),
                EFI_SUCCESS);
    }
    void* p = nullptr;
    m.bs()->LocateProtocol(fw::GuidPtr(kEfiHiiConfigRoutingProtocolGuid), nullptr, &p);
    auto* routing = static_cast<EFI_HII_CONFIG_ROUTING_PROTOCOL*>(p);
    for (const std::u16string& r : requests) {
      std::u16string text = r;
      CHAR16* prog = nullptr;
      CHAR16* out = nullptr;
      EFI_STATUS s = routing->ExtractConfig(routing, text.data(), &prog, &out);
      a.extracts.push_back({s, Text(out)});
      if (out) m.bs()->FreePool(out);
    }
    for (const std::u16string& c : configs) {
      std::u16string text = c;
      CHAR16* prog = nullptr;
      a.routes.push_back(routing->RouteConfig(routing, text.data(), &prog));
    }
    // Taken after all configurations and before removal, so the list includes what they wrote.
    for (const emu::Variable& v : m->nvram().All()) a.variables.push_back({v.name, v.data});
    RemoveBoardFormsStandIn(driver);
    return a;
  };
  Answers board = run(false);
  Answers standIn = run(true);
  ASSERT_EQ(standIn.extracts.size(), board.extracts.size());
  for (size_t i = 0; i < board.extracts.size(); ++i) {
    SCOPED_TRACE(std::string(requests[i].begin(), requests[i].end()));
    EXPECT_EQ(standIn.extracts[i].first, board.extracts[i].first);
    EXPECT_EQ(standIn.extracts[i].second, board.extracts[i].second);
  }
  EXPECT_EQ(standIn.routes, board.routes);
  // Comparing the two boards alone would pass if both were wrong in the same way, so the statuses
  // are also spelled out.
  EXPECT_EQ(board.routes, (std::vector<EFI_STATUS>{EFI_SUCCESS, EFI_SUCCESS, EFI_INVALID_PARAMETER,
                                                   EFI_INVALID_PARAMETER, EFI_NOT_FOUND}));
  // The readings are the boot values' (the demo board's monitor writes
  // them before its driver starts); else the variables agree.
  for (Answers* a : {&board, &standIn})
    std::erase_if(a->variables, [](const auto& v) { return v.first == u"HwMonitor"; });
  // Vector equality covers the order of the variables as well as their names and bytes.
  EXPECT_EQ(standIn.variables, board.variables);
}

TEST_F(BoardFormsTest, MissingVariablesAreCreatedOnceAndWhatIsThereStays) {
  // As long as the real "Setup" but filled with one value, so an overwrite with the defaults would
  // show. It has to be stored before the driver is installed.
  Bytes mine(456, 0x5A);
  ASSERT_EQ(
      m.rt()->SetVariable(const_cast<CHAR16*>(u"Setup"), fw::GuidPtr(kSetupVariableGuid), 7, mine.size(), mine.data()),
      EFI_SUCCESS);
  BoardForms f = Forms();
  BoardFormsStandIn* driver = nullptr;
  UINTN created = 0;
  ASSERT_EQ(InstallBoardFormsStandIn(m.st(), &f, &driver, &created), EFI_SUCCESS);
  ASSERT_NE(driver, nullptr);
  // The board's stores but "Setup"; none of the platform's; the readings.
  EXPECT_EQ(created, 9u);
  EXPECT_EQ(Var(u"Setup", kSetupVariableGuid), mine);
  // "VFan" shares its GUID with "Setup", so finding one must not be taken for finding the other.
  EXPECT_EQ(Var(u"VFan", kSetupVariableGuid), emu::board::BoardStoreDefaults(u"VFan", kSetupVariableGuid));
  EXPECT_EQ(Var(u"AmdSetup", kAmdSetupGuid), emu::board::setup::AmdSetupDefaults());
  EXPECT_EQ(Var(u"HwMonitor", kHwMonitorVariableGuid), Bytes(kReadings, kReadings + 16));
  EXPECT_TRUE(Var(u"Timeout", kEfiGlobalVariableGuid).empty());
  EXPECT_TRUE(Var(u"ORLQVSSetup", kPasswordRecordGuid).empty());
  // The list is published on the driver's handle.
  void* p = nullptr;
  m.bs()->LocateProtocol(fw::GuidPtr(kEfiHiiDatabaseProtocolGuid), nullptr, &p);
  auto* db = static_cast<EFI_HII_DATABASE_PROTOCOL*>(p);
  EFI_HANDLE owner = nullptr;
  ASSERT_EQ(db->GetPackageListHandle(db, BoardFormsHiiHandle(driver), &owner), EFI_SUCCESS);
  EXPECT_EQ(owner, BoardFormsDriverHandle(driver));
  // A second driver for the same list steps aside.
  BoardFormsStandIn* second = nullptr;
  // created still holds 9 from the first installation, so the 0 expected below proves that a
  // refused one sets it too.
  EXPECT_EQ(InstallBoardFormsStandIn(m.st(), &f, &second, &created), EFI_ALREADY_STARTED);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(created, 0u);

  // Removed, the list and the driver are gone: nothing answers for the store.
  EFI_HII_HANDLE hii = BoardFormsHiiHandle(driver);
  RemoveBoardFormsStandIn(driver);
  UINTN size = 0;
  // With size 0, a list that is still published would answer EFI_BUFFER_TOO_SMALL, so any other
  // status means it is gone.
  EXPECT_NE(db->ExportPackageLists(db, hii, &size, nullptr), EFI_BUFFER_TOO_SMALL);
  std::u16string out;
  EXPECT_NE(Extract(Header(kSetupVariableGuid, u"Setup") + u"&OFFSET=0&WIDTH=1", &out), EFI_SUCCESS);
}

// Called directly: a null request is every store; progress and faults.
TEST_F(BoardFormsTest, ConfigAccessAnswersANullRequestAndPointsAtFaults) {
  BoardForms f = Forms();
  BoardFormsStandIn* driver = nullptr;
  ASSERT_EQ(InstallBoardFormsStandIn(m.st(), &f, &driver, nullptr), EFI_SUCCESS);
  EFI_HII_CONFIG_ACCESS_PROTOCOL* access = Access(driver);
  ASSERT_NE(access, nullptr);
  CHAR16* progress = nullptr;
  CHAR16* results = nullptr;
  ASSERT_EQ(access->ExtractConfig(access, nullptr, &progress, &results), EFI_SUCCESS);
  std::u16string all = Text(results);
  m.bs()->FreePool(results);
  for (UINTN i = 0; i < kBoardFormsStoresCount; ++i) {
    const BoardFormsStore& s = kBoardFormsStores[i];
    // s.name goes straight into a string, so the table must give even the nameless store an empty
    // text and not null.
    EXPECT_NE(all.find(Header(s.guid, s.name)), std::u16string::npos) << i;
  }
  EXPECT_NE(all.find(u"&WakeDelay="), std::u16string::npos);

  struct Case {
    std::u16string text;
    EFI_STATUS extract;  // as a request (success: not asked)
    EFI_STATUS route;    // as a configuration, with its progress
    size_t at;
  };
  const std::u16string secure = Header(emu::board::setup::kSecureBootGuid, u"SecureBootSetup");
  const std::u16string names =
      Header({0x6B3A8C1E, 0x52D4, 0x4F07, {0xA9, 0xE6, 0x1C, 0x0D, 0x87, 0xB2, 0xF3, 0x45}}, u"");
  // Progress points at the place of the fault. In the third case "&OFFSET=0&WIDTH=1&VALUE=01&" is
  // 27 characters, so it lands on the second header. In the last two "&WakeDelay=0001" is 15, so
  // it lands on the "&" before the bad element. A text without a sound header fails at 0.
  const Case cases[] = {
      {u"OFFSET=0&WIDTH=1", EFI_INVALID_PARAMETER, EFI_INVALID_PARAMETER, 0},
      {secure.substr(0, 20), EFI_INVALID_PARAMETER, EFI_INVALID_PARAMETER, 0},
      {secure + u"&OFFSET=0&WIDTH=1&VALUE=01&" + Header(kSetupVariableGuid, u"Nope") + u"&OFFSET=0&WIDTH=1&VALUE=01",
       EFI_SUCCESS, EFI_NOT_FOUND, secure.size() + 27},
      {names + u"&WakeDelay=0001&Nope=01", EFI_NOT_FOUND, EFI_NOT_FOUND, names.size() + 15},
      {names + u"&WakeDelay=0001&AssetTag=00410", EFI_NOT_FOUND, EFI_INVALID_PARAMETER, names.size() + 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    std::u16string text = c.text;
    // Cleared for each case, so that a pointer left by the one before cannot pass for an answer.
    progress = nullptr;
    results = nullptr;
    if (c.extract != EFI_SUCCESS) {
      EXPECT_EQ(access->ExtractConfig(access, text.data(), &progress, &results), c.extract);
      // A failed request must return no results, which also means there is nothing to free.
      EXPECT_EQ(results, nullptr);
    }
    EXPECT_EQ(access->RouteConfig(access, text.data(), &progress), c.route);
    // This is the progress of RouteConfig, which has replaced any that ExtractConfig reported.
    EXPECT_EQ(size_t(progress - text.data()), c.at);
  }
  // None of these wrote anything.
  EXPECT_EQ(Var(u"SecureBootSetup", emu::board::setup::kSecureBootGuid), emu::board::setup::SecureBootDefaults());
  // Each name of this store is a variable of its own under the shared GUID. The index 6 depends on
  // the order of the stores in the package.
  for (const auto& n : emu::board::BoardForms().stores[6].names)
    EXPECT_EQ(Var(n.name, {0x6B3A8C1E, 0x52D4, 0x4F07, {0xA9, 0xE6, 0x1C, 0x0D, 0x87, 0xB2, 0xF3, 0x45}}), n.value);
  // The callback takes every change and leaves the defaults to the browser.
  EFI_BROWSER_ACTION_REQUEST request = EFI_BROWSER_ACTION_REQUEST_NONE;
  // The value pointer is null, so the callback has to answer from the action without reading a
  // value.
  EXPECT_EQ(access->Callback(access, EFI_BROWSER_ACTION_CHANGED, 0x1000, 0, nullptr, &request), EFI_SUCCESS);
  EXPECT_EQ(access->Callback(access, EFI_BROWSER_ACTION_DEFAULT_STANDARD, 0x1000, 0, nullptr, &request),
            EFI_UNSUPPORTED);
  RemoveBoardFormsStandIn(driver);
}

}  // namespace
