// Configuration routing: the configuration strings the engine builds for
// routed variables, reads and writes of the demo board's routed variables
// and of the HII sample driver's name/value entries, and responses from
// other drivers checked before a byte is used.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/setup_data.h"
#include "engine/core/util_pool.h"
#include "engine/core/variable_cache.h"
#include "engine/forms/callback_context.h"
#include "engine/forms/config_routing.h"
#include "platform/emu/board/parts.h"
#include "platform/emu/board/setup_board.h"
#include "platform/emu/device_path_text.h"
#include "platform/emu/hii/hii.h"
#include "platform/emu/hii/sample_driver.h"
#include "support/engine_support.h"
#include "support/setup_data_loader.h"
#include "uefi/board/variables.h"
#include "uefi/fwsetup/variables.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace board = emu::board;
namespace setup = emu::board::setup;

// Takes over a pool buffer: copies size bytes out, then frees it. The free nulls only this
// function's own copy of the pointer, so the caller's variable keeps the old address and must be
// set again before it is passed here a second time. A null buffer gives empty Bytes, which is what
// the failing cases compare with.
Bytes Taken(UINT8* data, UINTN size) {
  Bytes out = data ? Bytes(data, data + size) : Bytes();
  engine::FreePoolAndNull(&data);
  return out;
}

// A null string reads as empty. The cast works because CHAR16 and char16_t are both two bytes
// wide.
std::u16string Text(const CHAR16* s) { return s ? std::u16string(reinterpret_cast<const char16_t*>(s)) : u""; }

// The demo board: its setup data, its NVRAM at first boot, its
// configuration driver started and the routing attached.
class BoardRouting : public sdtest::SetupDataTest {
 protected:
  // The variables go into NVRAM before the configuration driver's entry point runs, and the
  // driver's state is looked up only after that entry point has created it. The routing is
  // attached last, once there is a driver handle for Bind to use.
  void SetUp() override {
    sdtest::SetupDataTest::SetUp();
    board::PutBootOptions(m->nvram());
    board::PutSetupVariables(m->nvram());
    board::PutBootVariables(*m);
    ASSERT_EQ(board::ConfigDriverDefinition().entry(nullptr, m.st()), EFI_SUCCESS);
    driver = m->Get<board::ConfigDriverState>();
    ASSERT_TRUE(driver && driver->hiiHandle);
    engine::AttachConfigRouting();
  }
  // Kept out of SetUp because the name/value test builds its VariableInfo records by hand and
  // needs no setup data. A test that uses VariableAt calls this first, then Bind.
  void Load(const Bytes& data = sdtest::BoardSetupData()) { LoadSetupData(data); }
  // What the IFR parser does when it meets the board's form set.
  void Bind(size_t index) { engine::VariableAt(index)->HiiHandle = driver->hiiHandle; }
  // A missing variable and one without data both come back as empty Bytes, so a comparison with
  // real contents fails for either.
  Bytes Nv(const std::u16string& name, const EFI_GUID& guid) {
    const emu::Variable* v = m->nvram().Find(name, guid);
    return v ? v->data : Bytes();
  }
  board::ConfigDriverState* driver = nullptr;
};

// A Config Routing ExtractConfig that answers what the test says and keeps
// the request it was given.
std::u16string gRequest;
// Set this before each extraction that goes through CannedExtract; gRequest holds just the latest
// request.
std::u16string gAnswer;
EFI_STATUS EFIAPI CannedExtract(CONST EFI_HII_CONFIG_ROUTING_PROTOCOL*, CONST EFI_STRING request, EFI_STRING* progress,
                                EFI_STRING* results) {
  gRequest = request;
  *progress = request;
  // The results string comes from the pool because the caller of ExtractConfig owns and frees it.
  // The size is in bytes: two for each character and two for the terminator, which c_str()
  // supplies to the copy below.
  auto* out = static_cast<CHAR16*>(engine::EngineAllocatePool((gAnswer.size() + 1) * 2));
  std::memcpy(out, gAnswer.c_str(), (gAnswer.size() + 1) * 2);
  *results = out;
  return EFI_SUCCESS;
}

TEST_F(BoardRouting, RoutedReadsAndWritesStayInsideTheVariable) {
  Load();
  // Routing needs the owning driver's HII handle in the variable's record. The parser that would
  // put it there does not run in this test, so it is bound by hand.
  Bind(21);
  engine::VariableInfo& amd = *engine::VariableAt(21);
  auto& access = *driver->access;
  // Ranges past the variable's end are refused before anything is asked.
  UINT8* value = nullptr;
  // The ranges are chosen around a variable of 32 bytes: 30 + 4 ends at 34, two bytes too far.
  EXPECT_EQ(engine::ExtractVariableConfig(amd, 30, 4, &value), EFI_INVALID_PARAMETER);
  // Offset plus width wraps here: the largest UINTN plus 2 is 1, which would pass a check that
  // only compared the sum with the size.
  EXPECT_EQ(engine::ExtractVariableConfig(amd, ~UINTN(0), 2, &value), EFI_INVALID_PARAMETER);
  EXPECT_EQ(engine::ExtractVariableConfig(amd, 0, 0, &value), EFI_INVALID_PARAMETER);
  // One byte more than the variable holds. The write must be refused as a whole, not cut down to
  // 32 bytes.
  Bytes tooLong(33, 1);
  EXPECT_EQ(engine::SetVariableByIndex(21, tooLong.data(), tooLong.size()), EFI_INVALID_PARAMETER);
  // The counters belong to the driver's own Config Access, so a sum of zero shows that the four
  // refusals came from the engine and not from the driver.
  EXPECT_EQ(access.extractCalls + access.routeCalls, 0);
  EXPECT_EQ(Nv(u"AmdSetup", kAmdSetupGuid), setup::AmdSetupDefaults());
  // A range inside it, and a whole write.
  ASSERT_EQ(engine::ExtractVariableConfig(amd, 1, 2, &value), EFI_SUCCESS);
  EXPECT_EQ(Taken(value, 2), (Bytes{1, 2}));
  Bytes changed = setup::AmdSetupDefaults();
  // The first and the last byte are changed, so a write that loses either end of the variable
  // shows in the comparison.
  changed[0] = 0;
  changed[31] = 0x5A;
  EXPECT_EQ(engine::SetVariableByIndex(21, changed.data(), changed.size()), EFI_SUCCESS);
  EXPECT_EQ(Nv(u"AmdSetup", kAmdSetupGuid), changed);

  // The driver's answer is outside input: checked, and decoded into the
  // bytes asked for only.
  auto* hii = emu::hii::Find(*m);
  // The function pointer is swapped inside the shared protocol and put back at the end of the
  // test. The checks in between are EXPECT, not ASSERT, because an early return would leave
  // CannedExtract in place.
  auto saved = hii->routingProtocol.ExtractConfig;
  hii->routingProtocol.ExtractConfig = CannedExtract;
  // VALUE is one number written high digit first, while the variable holds it low byte first, so
  // 0A0B0C0D becomes 0D 0C 0B 0A. The answers say OFFSET=0 although the loop asks for offset 4,
  // and the well-formed ones still succeed: the engine does not hold the answer's offset against
  // the one it asked for. What the refused rows break is the order of the elements, the presence
  // of header or value, or the width.
  struct Case {
    const char* what;
    std::u16string answer;
    EFI_STATUS status;
    Bytes value;
  } cases[] = {
      {"a value", u"GUID=x&NAME=y&PATH=z&OFFSET=0&WIDTH=4&VALUE=0A0B0C0D", EFI_SUCCESS, {0x0D, 0x0C, 0x0B, 0x0A}},
      {"fewer digits: high bytes zero", u"GUID=x&NAME=y&PATH=z&OFFSET=0&WIDTH=4&VALUE=102", EFI_SUCCESS, {2, 1, 0, 0}},
      {"leading zeros", u"GUID=x&NAME=y&PATH=z&OFFSET=0&WIDTH=4&VALUE=0000000001", EFI_SUCCESS, {1, 0, 0, 0}},
      {"more bytes than asked", u"GUID=x&NAME=y&PATH=z&OFFSET=0&WIDTH=4&VALUE=0102030405", EFI_NOT_FOUND, {}},
      {"no value", u"GUID=x&NAME=y&PATH=z&OFFSET=0&WIDTH=4", EFI_NOT_FOUND, {}},
      {"width before offset", u"GUID=x&NAME=y&PATH=z&WIDTH=4&OFFSET=0&VALUE=01", EFI_NOT_FOUND, {}},
      {"no header", u"OFFSET=0&WIDTH=4&VALUE=01", EFI_NOT_FOUND, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gAnswer = c.answer;
    // Taken leaves the freed address in value. Clearing it means a refused answer ends in null and
    // compares as empty, and no buffer is freed twice.
    value = nullptr;
    EXPECT_EQ(engine::ExtractVariableConfig(amd, 4, 4, &value), c.status);
    EXPECT_EQ(Taken(value, 4), c.value);
  }
  // The request: the header from the variable and the driver's device
  // path, lower case, then the range.
  std::u16string path;
  // Two digits a byte, high nibble first, with the bytes in memory order. This differs from VALUE,
  // whose bytes are reversed.
  for (uint8_t b : driver->forms->devicePath) {
    const char16_t* digits = u"0123456789abcdef";
    path += digits[b >> 4];
    path += digits[b & 15];
  }
  // gRequest still holds the last case's request; the cases all ask for the same range, so it does
  // not matter which one is left. The GUID is its 16 bytes in memory order, and the name takes
  // four digits a character, so 'A' is 0041.
  EXPECT_EQ(enginetest::U8(gRequest),
            enginetest::U8(u"GUID=0275993a7a64824c998e52ef9486a247&NAME=0041006d006400530065007400750070&PATH=" + path +
                           u"&OFFSET=4&WIDTH=4"));
  hii->routingProtocol.ExtractConfig = saved;
}

// Name/value entries (the stores other drivers declare with
// VARSTORE_NAME_VALUE) go to the owning driver's Config Access: the HII
// sample driver's "Brightness" (1 byte) and "Owner" (a text of 8
// characters).
TEST_F(BoardRouting, NameValueEntriesReadAndWriteThroughTheirDriver) {
  ASSERT_EQ(emu::hii::SampleDriverDefinition().entry(nullptr, m.st()), EFI_SUCCESS);
  auto* sample = m->Get<emu::hii::SampleDriverState>();
  ASSERT_TRUE(sample);
  // Builds a record that is in no variable table. The kVariableNameValue flag marks it as a
  // name/value entry, and the handle leads to the driver that answers for it. The name is copied
  // with its terminator and has to fit the record's Name array.
  auto entry = [&](const std::u16string& name, UINT16 size) {
    engine::VariableInfo v{};
    v.Guid = emu::hii::sample::kNameValueGuid;
    std::memcpy(v.Name, name.c_str(), (name.size() + 1) * 2);
    v.Flags = engine::kVariableNameValue;
    v.HiiHandle = sample->hiiHandle;
    v.Size = size;
    return v;
  };
  // Sizes are in bytes, so the owner's 8 characters need 16. That is also over the 8-byte limit
  // above which an entry travels as text; the brightness travels as a number.
  engine::VariableInfo brightness = entry(u"Brightness", 1), owner = entry(u"Owner", 16);
  UINT8* value = nullptr;
  ASSERT_EQ(engine::ExtractVariableConfig(brightness, 0, 1, &value), EFI_SUCCESS);
  EXPECT_EQ(Taken(value, 1), Bytes{50});
  ASSERT_EQ(engine::ExtractVariableConfig(owner, 0, 16, &value), EFI_SUCCESS);
  // Six characters fill 12 bytes, and the remaining 4 must come back as zeros rather than as
  // whatever the buffer held.
  Bytes nobody = {'N', 0, 'o', 0, 'b', 0, 'o', 0, 'd', 0, 'y', 0, 0, 0, 0, 0};
  EXPECT_EQ(Taken(value, 16), nobody);
  uint8_t sixty = 60;
  EXPECT_EQ(engine::RouteVariableConfig(brightness, &sixty, 1), EFI_SUCCESS);
  // Read from NVRAM directly and not through the engine, so this proves that the driver received
  // the value and stored it.
  EXPECT_EQ(Nv(u"Brightness", emu::hii::sample::kNameValueGuid), Bytes{60});
  Bytes alice = {'A', 0, 'l', 0, 'i', 0, 'c', 0, 'e', 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(engine::RouteVariableConfig(owner, alice.data(), alice.size()), EFI_SUCCESS);
  EXPECT_EQ(Nv(u"Owner", emu::hii::sample::kNameValueGuid), alice);
  // The network driver's variable is never written back.
  engine::VariableInfo undi = entry(u"UndiNVData", 4);
  // The handle is null, so there is no driver to route to, and the write must still report
  // success. The four bytes passed are filler.
  undi.Guid = {0xA31ABB16, 0xC627, 0x475B, {0x98, 0x8E, 0x7E, 0xE0, 0x77, 0x67, 0x40, 0xF3}};
  undi.HiiHandle = nullptr;
  EXPECT_EQ(engine::RouteVariableConfig(undi, alice.data(), 4), EFI_SUCCESS);
}

// ---------------------------------------------------------------------------
// The strings themselves, with a driver of our own: its device path is the
// end node alone, its Config Access (and the routing's) answer what the
// test says.

struct Canned {
  // One record serves both directions: a test sets answer and status before the call and reads the
  // other fields after it. The two "seen" fields are sampled during the call because the engine
  // puts its globals back before it returns.
  std::u16string request;  // what the engine sent
  std::u16string answer;   // what the driver answers
  EFI_STATUS status = EFI_SUCCESS;
  EFI_HII_HANDLE contextSeen = nullptr;
  UINT8 insideSeen = 0;
};
// Global because the protocol entries are plain functions with no room for a test's own data. It
// is reset before use so that nothing carries over between tests.
Canned gCanned;

// Both ExtractConfig entries end here, so a test reads the same record whether the engine asked
// the routing protocol or the driver's Config Access.
EFI_STATUS Answer(CONST EFI_STRING request, EFI_STRING* progress, EFI_STRING* results) {
  gCanned.request = Text(request);
  gCanned.contextSeen = engine::gCallbackFormSetHandle;
  gCanned.insideSeen = engine::gInsideDriverCall;
  *progress = request;
  *results = nullptr;
  // A refusal leaves the results null, so the engine has no string to parse or free.
  if (EFI_ERROR(gCanned.status)) return gCanned.status;
  // Pool memory again, since ownership of the results passes to the engine.
  auto* out = static_cast<CHAR16*>(engine::EngineAllocatePool((gCanned.answer.size() + 1) * 2));
  std::memcpy(out, gCanned.answer.c_str(), (gCanned.answer.size() + 1) * 2);
  *results = out;
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI AccessExtract(CONST EFI_HII_CONFIG_ACCESS_PROTOCOL*, CONST EFI_STRING request, EFI_STRING* progress,
                                EFI_STRING* results) {
  return Answer(request, progress, results);
}
EFI_STATUS EFIAPI RoutingExtract(CONST EFI_HII_CONFIG_ROUTING_PROTOCOL*, CONST EFI_STRING request, EFI_STRING* progress,
                                 EFI_STRING* results) {
  return Answer(request, progress, results);
}
// Stands in for the routing's write side. It keeps the whole configuration string, stores nothing,
// and returns the status the test chose.
EFI_STATUS EFIAPI RoutingRoute(CONST EFI_HII_CONFIG_ROUTING_PROTOCOL*, CONST EFI_STRING config, EFI_STRING* progress) {
  gCanned.request = Text(config);
  gCanned.insideSeen = engine::gInsideDriverCall;
  *progress = config;
  return gCanned.status;
}

class RoutingStrings : public fwtest::MachineTest {
 protected:
  void SetUp() override {
    gCanned = Canned{};
    hii = emu::hii::Find(*m);
    ASSERT_TRUE(hii);
    // An end node is four bytes: type 7f, subtype ff and the length 4 as a 16-bit number, low byte
    // first. That gives the PATH=7fff0400 of the expected headers.
    path = {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0};
    // The handle is null on this first install, so the call creates it; the second install adds
    // Config Access to the same handle. The protocol database keeps the interface pointers and not
    // copies, which is why path and access are members that live as long as the test.
    ASSERT_EQ(m.bs()->InstallProtocolInterface(&driver, fw::GuidPtr(kEfiDevicePathProtocolGuid), EFI_NATIVE_INTERFACE,
                                               path.data()),
              EFI_SUCCESS);
    // Only ExtractConfig is filled in. Writes in these tests, name/value ones included, therefore
    // have to go through the routing protocol's RouteConfig.
    access = {AccessExtract, nullptr, nullptr};
    ASSERT_EQ(m.bs()->InstallProtocolInterface(&driver, fw::GuidPtr(kEfiHiiConfigAccessProtocolGuid),
                                               EFI_NATIVE_INTERFACE, &access),
              EFI_SUCCESS);
    // The single string has no meaning for the tests. The package list exists so that
    // NewPackageList returns an HII handle tied to the driver handle, from which the engine finds
    // the device path and Config Access.
    emu::hii::StringPackageModel strings;
    strings.language = "en-US";
    strings.strings.push_back({true, u"S1", -1});
    Bytes list = emu::hii::MakePackageList({0x7E570001, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}},
                                           {emu::hii::EncodeStringPackage(strings)});
    ASSERT_EQ(hii->NewPackageList(reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER*>(list.data()), driver, &handle),
              EFI_SUCCESS);
    // Saved before the replacement below, so that TearDown can restore the real functions.
    savedExtract = hii->routingProtocol.ExtractConfig;
    savedRoute = hii->routingProtocol.RouteConfig;
    hii->routingProtocol.ExtractConfig = RoutingExtract;
    hii->routingProtocol.RouteConfig = RoutingRoute;
  }
  // The restore comes before the base class's TearDown because the protocol belongs to the
  // machine.
  void TearDown() override {
    hii->routingProtocol.ExtractConfig = savedExtract;
    hii->routingProtocol.RouteConfig = savedRoute;
    fwtest::MachineTest::TearDown();
  }
  // A record with a fixed GUID that does not enter the variable tables, so no setup data is
  // loaded. Without nameValue the flags are 0 and the variable is routed as a block with OFFSET
  // and WIDTH.
  engine::VariableInfo Variable(const std::u16string& name, UINT16 size, bool nameValue) {
    engine::VariableInfo v{};
    v.Guid = {0x00112233, 0x4455, 0x6677, {0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}};
    std::memcpy(v.Name, name.c_str(), (name.size() + 1) * 2);
    v.Flags = nameValue ? engine::kVariableNameValue : 0;
    v.HiiHandle = handle;
    v.Size = size;
    return v;
  }
  // The GUID's fields appear as they lie in memory: 0x00112233 becomes 33221100 and 0x4455 becomes
  // 5544, while the last eight bytes keep their order. The name "Ab" is 0041 then 0062. Tests that
  // compare with this header must use that name.
  static constexpr const char16_t* kHeader = u"GUID=33221100554477668899aabbccddeeff&NAME=00410062&PATH=7fff0400";
  // For a name/value entry NAME is empty, since the entry's name stands as an element of its own
  // after the header.
  static constexpr const char16_t* kNameValueHeader = u"GUID=33221100554477668899aabbccddeeff&NAME=&PATH=7fff0400";

  emu::hii::Hii* hii = nullptr;
  Bytes path;
  EFI_HANDLE driver = nullptr;
  EFI_HII_HANDLE handle = nullptr;
  EFI_HII_CONFIG_ACCESS_PROTOCOL access{};
  EFI_HII_EXTRACT_CONFIG savedExtract = nullptr;
  EFI_HII_ROUTE_CONFIG savedRoute = nullptr;
};

TEST_F(RoutingStrings, RequestsAndWritesCarryTheHeaderAndTheRange) {
  engine::VariableInfo ab = Variable(u"Ab", 8, false);
  gCanned.answer = std::u16string(kHeader) + u"&OFFSET=0&WIDTH=4&VALUE=0a0b0c0d";
  UINT8* value = nullptr;
  ASSERT_EQ(engine::ExtractVariableConfig(ab, 0, 4, &value), EFI_SUCCESS);
  EXPECT_EQ(enginetest::U8(gCanned.request), enginetest::U8(std::u16string(kHeader) + u"&OFFSET=0&WIDTH=4"));
  EXPECT_EQ(Taken(value, 4), (Bytes{0x0D, 0x0C, 0x0B, 0x0A}));
  // The driver is called with the variable's form set as the callback
  // context and the engine inside a driver call; both are back afterwards.
  EXPECT_EQ(gCanned.contextSeen, handle);
  EXPECT_EQ(gCanned.insideSeen, 1);
  // Null and 0 are the values from before the call, as this test pushed no context of its own.
  EXPECT_EQ(engine::gCallbackFormSetHandle, nullptr);
  EXPECT_EQ(engine::gInsideDriverCall, 0);

  // A write covers the whole variable, so the size of 2 is what gives WIDTH=2. The bytes 34 12 are
  // the number 0x1234 and are sent as 1234.
  engine::VariableInfo two = Variable(u"Ab", 2, false);
  Bytes v1234 = {0x34, 0x12};
  ASSERT_EQ(engine::RouteVariableConfig(two, v1234.data(), 2), EFI_SUCCESS);
  EXPECT_EQ(enginetest::U8(gCanned.request), enginetest::U8(std::u16string(kHeader) + u"&OFFSET=0&WIDTH=2&VALUE=1234"));
  EXPECT_EQ(gCanned.insideSeen, 1);
  EXPECT_EQ(engine::gInsideDriverCall, 0);

  // Name/value entries: a read names the entry, a value wider than 8 bytes
  // is written as its text.
  engine::VariableInfo entry = Variable(u"Ab", 12, true);
  // Twelve bytes hold "AB" and padding. The write sends the two characters, 0041 and 0042, without
  // the zeros, and the read below has to restore them up to the full 12 bytes.
  Bytes ab12 = {'A', 0, 'B', 0, 0, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_EQ(engine::RouteVariableConfig(entry, ab12.data(), ab12.size()), EFI_SUCCESS);
  EXPECT_EQ(enginetest::U8(gCanned.request), enginetest::U8(std::u16string(kNameValueHeader) + u"&Ab=00410042&"));
  gCanned.answer = std::u16string(kNameValueHeader) + u"&Ab=00410042";
  ASSERT_EQ(engine::ExtractVariableConfig(entry, 0, 12, &value), EFI_SUCCESS);
  // The read names the entry without an equals sign, whereas the write above gives "=", the digits
  // and a closing "&".
  EXPECT_EQ(enginetest::U8(gCanned.request), enginetest::U8(std::u16string(kNameValueHeader) + u"&Ab"));
  EXPECT_EQ(Taken(value, 12), ab12);

  // The driver's refusal comes back as it is.
  gCanned.status = EFI_DEVICE_ERROR;
  EXPECT_EQ(engine::ExtractVariableConfig(ab, 0, 4, &value), EFI_DEVICE_ERROR);
  // value still held the address freed by the last Taken, so null here shows that a failed
  // extraction clears the caller's pointer.
  EXPECT_EQ(value, nullptr);
  EXPECT_EQ(engine::gInsideDriverCall, 0);
  // The callback context is popped on the error path too; a missing pop would leave the depth at
  // 1.
  EXPECT_EQ(engine::CallbackContextDepth(), 0u);
}

// A name/value entry's value is the element "&<name>=" after the header:
// never a word of the header, never part of another name.
TEST_F(RoutingStrings, NameValueAnswersAreTakenOnlyWhereTheNameStands) {
  // The width decides how the digits are read: up to 8 bytes as a number, low byte first, and
  // above that as text of four digits a character. So 0102 in two bytes gives 02 01, while 0041 in
  // ten bytes gives 'A' and eight zero bytes. In the PATH row the header has its own
  // "&PATH=7fff0400", and only the 07 after the header may be taken.
  struct Case {
    const char* what;
    std::u16string name;
    UINT16 width;
    std::u16string body;  // after the header
    EFI_STATUS status;
    Bytes value;
  } cases[] = {
      {"one entry", u"Ab", 2, u"&Ab=0102", EFI_SUCCESS, {0x02, 0x01}},
      {"a name that is a word of the header", u"PATH", 1, u"&PATH=07", EFI_SUCCESS, {0x07}},
      {"a name inside a longer one", u"Vol", 1, u"&Volume=0102&Vol=05", EFI_SUCCESS, {0x05}},
      {"among other entries", u"Ab", 1, u"&Xy=01&Ab=09&Zz=02", EFI_SUCCESS, {0x09}},
      {"missing", u"Ab", 1, u"&Abc=01", EFI_NOT_FOUND, {}},
      {"no digits", u"Ab", 1, u"&Ab=", EFI_NOT_FOUND, {}},
      {"wider than asked", u"Ab", 1, u"&Ab=0102", EFI_NOT_FOUND, {}},
      {"a text of half a character", u"Ab", 12, u"&Ab=004100", EFI_NOT_FOUND, {}},
      {"a text longer than the entry", u"Ab", 10, u"&Ab=004100420043004400450046", EFI_NOT_FOUND, {}},
      {"a shorter text is zero-filled", u"Ab", 10, u"&Ab=0041", EFI_SUCCESS, {'A', 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The name changes from row to row, but the header stays the same because it does not contain
    // the name.
    engine::VariableInfo v = Variable(c.name, c.width, true);
    gCanned.answer = std::u16string(kNameValueHeader) + c.body;
    UINT8* value = nullptr;
    EXPECT_EQ(engine::ExtractVariableConfig(v, 0, c.width, &value), c.status);
    EXPECT_EQ(Taken(value, c.width), c.value);
  }
}

TEST(RoutingHex, ValuesDecodeIntoExactlyTheirWidth) {
  // Both decoders are called directly, without a machine or driver. Digits count from the right:
  // 123 in two bytes is 0x0123, stored as 23 01. Leading zeros do not count towards the width, so
  // 000012 fits one byte and 0112 does not. The refused rows expect 0xEE, which means that a
  // failure leaves the output untouched.
  struct Case {
    const char* what;
    const char16_t* digits;
    UINTN width;
    bool nameValue;
    EFI_STATUS status;
    Bytes value;
  } cases[] = {
      {"a number, last byte first", u"0a0b0c0d", 4, false, EFI_SUCCESS, {0x0D, 0x0C, 0x0B, 0x0A}},
      {"upper case", u"ABCD", 2, false, EFI_SUCCESS, {0xCD, 0xAB}},
      {"an odd digit fills the last byte's low nibble", u"123", 2, false, EFI_SUCCESS, {0x23, 0x01}},
      {"the digits end at a non-digit", u"12&OFFSET=0", 2, false, EFI_SUCCESS, {0x12, 0x00}},
      {"leading zeros past the width", u"000012", 1, false, EFI_SUCCESS, {0x12}},
      {"too wide", u"0112", 1, false, EFI_NOT_FOUND, {0xEE}},
      {"no digits", u"&x", 2, false, EFI_NOT_FOUND, {0xEE, 0xEE}},
      {"name/value numbers as block numbers", u"2c01", 2, true, EFI_SUCCESS, {0x01, 0x2C}},
      {"name/value text", u"00410042", 10, true, EFI_SUCCESS, {'A', 0, 'B', 0, 0, 0, 0, 0, 0, 0}},
      {"name/value text of a partial character", u"00410", 10, true, EFI_NOT_FOUND, Bytes(10, 0xEE)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Two bytes longer than the width the decoder is told, so a write past the end changes a guard
    // byte instead of memory outside the vector.
    Bytes out(c.width + 2, 0xEE);  // the guard bytes stay
    EFI_STATUS status =
        c.nameValue ? engine::NameValueHexToBuffer(reinterpret_cast<const CHAR16*>(c.digits), out.data(), c.width)
                    : engine::ConfigHexToBuffer(reinterpret_cast<const CHAR16*>(c.digits), out.data(), c.width);
    EXPECT_EQ(status, c.status);
    if (!c.value.empty()) {
      EXPECT_EQ(Bytes(out.begin(), out.begin() + c.width), c.value);
    }
    EXPECT_EQ(out[c.width], 0xEE);
    EXPECT_EQ(out[c.width + 1], 0xEE);
  }
}

TEST_F(RoutingStrings, RequestsGrowAndResultsBecomeRequests) {
  // Sixteen bytes hold "GUID=1" and its terminator (14 bytes) with room for one more character.
  // Appending must therefore reallocate, which is why the pointer and the size are both passed by
  // address.
  UINTN size = 16;
  auto* request = static_cast<CHAR16*>(engine::EngineAllocateZeroPool(size));
  std::memcpy(request, u"GUID=1", 14);
  // Numbers are written in lower-case hex without prefix or padding: 0x1A becomes 1a. The result
  // has 24 characters, so the new size must be at least 50 bytes.
  ASSERT_EQ(engine::AppendOffsetWidth(&request, &size, 0x1A, 4), EFI_SUCCESS);
  EXPECT_EQ(enginetest::U8(Text(request)), "GUID=1&OFFSET=1a&WIDTH=4");
  EXPECT_GE(size, (Text(request).size() + 1) * 2);
  engine::FreePoolAndNull(&request);

  struct Case {
    const char* what;
    std::u16string text, request;
  } cases[] = {
      {"one block", u"GUID=0&NAME=0&PATH=00&OFFSET=0&WIDTH=2&VALUE=1234", u"GUID=0&NAME=0&PATH=00&OFFSET=0&WIDTH=2"},
      {"two blocks", u"OFFSET=0&WIDTH=1&VALUE=01&OFFSET=4&WIDTH=2&VALUE=0203", u"OFFSET=0&WIDTH=1&OFFSET=4&WIDTH=2"},
      {"nothing to strip", u"GUID=0&NAME=0", u"GUID=0&NAME=0"},
      {"a value at the end", u"A&VALUE=", u"A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The values are stripped in place, so each case works on a copy. The size passed is in bytes
    // and includes the terminator.
    std::u16string text = c.text;
    engine::StripConfigValues(reinterpret_cast<CHAR16*>(text.data()), (text.size() + 1) * 2);
    // The string object keeps its old length after the strip. Text reads up to the new terminator,
    // so the leftover characters behind it are not compared.
    EXPECT_EQ(enginetest::U8(Text(reinterpret_cast<const CHAR16*>(text.c_str()))), enginetest::U8(c.request));
  }
}

// A driver whose answer is malformed or short gets an error, and not a
// byte of the working cache changes.
TEST_F(BoardRouting, AMalformedAnswerChangesNothing) {
  Load();
  Bind(21);
  ASSERT_EQ(engine::LoadVariableCache(&engine::gVariableCache, nullptr), EFI_SUCCESS);
  // This refresh still uses the real routing, so the bytes saved below are a good answer from the
  // driver and not just the cache's first contents.
  engine::RefreshVariableCacheEntry(21);
  // Held by reference, so that Data and Size are read afresh after each refresh, even if the
  // entry's buffer was replaced.
  const engine::VariableCacheEntry& e = engine::gVariableCache.entries[21];
  ASSERT_TRUE(e.Data);
  Bytes before(e.Data, e.Data + e.Size);
  auto* hii = emu::hii::Find(*m);
  auto saved = hii->routingProtocol.ExtractConfig;
  hii->routingProtocol.ExtractConfig = RoutingExtract;
  // Seventy digits make 35 bytes, three more than the variable holds, and none of them is a
  // leading zero that could be dropped.
  const std::u16string answers[] = {
      u"GUID=x&NAME=y&PATH=z&OFFSET=0&WIDTH=32",                                    // no value
      u"GUID=x&NAME=y&PATH=z&OFFSET=0&WIDTH=32&VALUE=" + std::u16string(70, u'1'),  // too long
      u"NAME=y&PATH=z&OFFSET=0&WIDTH=32&VALUE=01",                                  // no header
  };
  for (const std::u16string& answer : answers) {
    SCOPED_TRACE(enginetest::U8(answer));
    gCanned = Canned{};
    gCanned.answer = answer;
    engine::RefreshVariableCacheEntry(21);
    EXPECT_EQ(Bytes(e.Data, e.Data + e.Size), before);
  }
  hii->routingProtocol.ExtractConfig = saved;
}

TEST(CallbackContext, PushesAndPopsStayPairedPastTheStack) {
  // Handles made from small numbers; they are compared and never dereferenced.
  auto h = [](uintptr_t n) { return reinterpret_cast<EFI_HII_HANDLE>(n); };
  engine::PopCallbackContext();  // on an empty stack: nothing
  EXPECT_EQ(engine::gCallbackFormSetHandle, nullptr);
  EXPECT_EQ(engine::CallbackContextDepth(), 0u);
  // Two pushes more than the stack has entries. They store no context but still have to be
  // counted, or the pops below would remove entries that belong to earlier pushes.
  for (uintptr_t i = 1; i <= 12; ++i) engine::PushCallbackContext(h(i), static_cast<UINT32>(i));
  // Past ten entries the context is unknown rather than another's.
  EXPECT_EQ(engine::gCallbackFormSetHandle, nullptr);
  // These two pops match pushes 11 and 12, so the tenth context comes back with its handle and its
  // variable index.
  engine::PopCallbackContext();
  engine::PopCallbackContext();
  EXPECT_EQ(engine::gCallbackFormSetHandle, h(10));
  EXPECT_EQ(engine::gCallbackVariableIndex, 10u);
  // Nine pops lead from entry 10 down to entry 1. The one after them empties the stack and clears
  // both globals.
  for (int i = 0; i < 9; ++i) engine::PopCallbackContext();
  EXPECT_EQ(engine::gCallbackFormSetHandle, h(1));
  engine::PopCallbackContext();
  EXPECT_EQ(engine::gCallbackFormSetHandle, nullptr);
  EXPECT_EQ(engine::gCallbackVariableIndex, 0u);
}

}  // namespace
