// The variable caches and the access by index, on the demo board's setup
// data: the storage rule at its boundaries, attributes learned from
// NVRAM, reads and writes through configuration routing to the board's
// configuration driver (the routing's own checks are the forms engine's
// tests), ranges checked before any copy, the setup forms
// of the order and language entries, and the cache's build and failure.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/languages.h"
#include "engine/core/setup_data.h"
#include "engine/core/strings.h"
#include "engine/core/util_pool.h"
#include "engine/core/variable_cache.h"
#include "engine/forms/config_routing.h"
#include "platform/emu/board/parts.h"
#include "platform/emu/board/setup_board.h"
#include "platform/emu/hii/hii.h"
#include "support/engine_support.h"
#include "support/setup_data_loader.h"
#include "uefi/board/variables.h"
#include "uefi/fwsetup/variables.h"
#include "uefi/system_table.h"

namespace {

using Bytes = std::vector<uint8_t>;
using enginetest::PoolWatch;
namespace board = emu::board;
namespace setup = emu::board::setup;

const EFI_GUID kEngineVars = {0x943BD82C, 0x885F, 0x4793, {0x94, 0x47, 0x4E, 0x45, 0xBF, 0xB4, 0x3A, 0x58}};
constexpr uint32_t kBs = EFI_VARIABLE_BOOTSERVICE_ACCESS;
constexpr uint32_t kNvBs = EFI_VARIABLE_NON_VOLATILE | kBs;
constexpr uint32_t kNvBsRt = kNvBs | EFI_VARIABLE_RUNTIME_ACCESS;

Bytes U16s(std::initializer_list<uint16_t> values) {
  Bytes out;
  for (uint16_t v : values) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
  }
  return out;
}

Bytes Entry(const engine::VariableCacheTable& cache, size_t index) {
  const engine::VariableCacheEntry& e = cache.entries[index];
  return e.Data ? Bytes(e.Data, e.Data + e.Size) : Bytes();
}

Bytes Taken(UINT8* data, UINTN size) {
  Bytes out = data ? Bytes(data, data + size) : Bytes();
  engine::FreePoolAndNull(&data);
  return out;
}

// The demo board: its setup data, its NVRAM at first boot, and its
// configuration driver started.
class BoardCache : public sdtest::SetupDataTest {
 protected:
  void SetUp() override {
    sdtest::SetupDataTest::SetUp();
    board::PutBootOptions(m->nvram());
    board::PutSetupVariables(m->nvram());
    board::PutBootVariables(*m);
    ASSERT_EQ(board::ConfigDriverDefinition().entry(nullptr, m.st()), EFI_SUCCESS);
    driver = m->Get<board::ConfigDriverState>();
    ASSERT_TRUE(driver && driver->hiiHandle);
    // Routed variables go through the forms engine's routing, as the
    // driver entry attaches it.
    engine::AttachConfigRouting();
  }
  void Load(const Bytes& data = sdtest::BoardSetupData()) { LoadSetupData(data); }
  // What the IFR parser does when it meets the board's form set: the
  // routed variables get the package list that declares their store.
  void Bind(size_t index) { engine::VariableAt(index)->HiiHandle = driver->hiiHandle; }
  Bytes Nv(const std::u16string& name, const EFI_GUID& guid, uint32_t* attributes = nullptr) {
    const emu::Variable* v = m->nvram().Find(name, guid);
    if (v && attributes) *attributes = v->attributes;
    return v ? v->data : Bytes();
  }
  void PutNv(const std::u16string& name, const EFI_GUID& guid, uint32_t attributes, const Bytes& data) {
    m->nvram().Put(name, guid, attributes, data);
  }
  Bytes Read(size_t index) {
    UINTN size = 0;
    UINT8* data = engine::GetVariableByIndex(index, &size);
    return Taken(data, size);
  }
  board::ConfigDriverState* driver = nullptr;
};

TEST(StorageRule, TheIndexOrTheEfiStoreFlagMeansNvram) {
  struct Case {
    UINTN index;
    bool nvram;  // without the flag; with it, always
  } cases[] = {{0, false}, {1, true},   {9, true},   {15, true}, {16, false}, {21, false}, {22, true},
               {25, true}, {26, false}, {46, false}, {47, true}, {54, true},  {55, false}};
  engine::VariableInfo info{};
  for (const Case& c : cases) {
    info.Flags = 0;
    EXPECT_EQ(engine::UsesNvramStorage(c.index, info), c.nvram) << c.index;
    info.Flags = engine::kVariableEfiStore;
    EXPECT_TRUE(engine::UsesNvramStorage(c.index, info)) << c.index;
    info.Flags = engine::kVariableNameValue | engine::kVariableNeverWritten;
    EXPECT_EQ(engine::UsesNvramStorage(c.index, info), c.nvram) << c.index;
  }
}

TEST_F(BoardCache, IndexNineIsNvramAndSixteenIsRouted) {
  Load();
  auto& access = *driver->access;
  // Index 9 (no flag): NVRAM by the index rule.
  EXPECT_EQ(engine::SetVariableByIndex(9, U16s({3}).data(), 2), EFI_SUCCESS);
  uint32_t attributes = 0;
  EXPECT_EQ(Nv(u"DeleteBootOption", kEngineVars, &attributes), U16s({3}));
  EXPECT_EQ(attributes, kBs);
  EXPECT_EQ(Read(9), U16s({3}));
  EXPECT_EQ(access.extractCalls + access.routeCalls, 0);

  // Index 16 (no flag): the driver's Config Access, through routing.
  Bind(16);
  int extracts = access.extractCalls;
  EXPECT_EQ(Read(16), setup::SecureBootDefaults());
  EXPECT_EQ(access.extractCalls, extracts + 1);
  Bytes enabled = {1, 1, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(engine::SetVariableByIndex(16, enabled.data(), enabled.size()), EFI_SUCCESS);
  EXPECT_EQ(access.routeCalls, 1);
  EXPECT_EQ(Nv(u"SecureBootSetup", setup::kSecureBootGuid), enabled);
  // The write built a working cache and refreshed the entry from storage.
  ASSERT_NE(engine::gVariableCache.entries, nullptr);
  EXPECT_EQ(Entry(engine::gVariableCache, 16), enabled);

  // Index 17 carries the flag: NVRAM although it is in the routed range;
  // it is never written, so a write changes nothing in storage.
  int before = access.extractCalls;
  EXPECT_EQ(Read(17), setup::BoardItemsDefaults());
  EXPECT_EQ(access.extractCalls, before);
  Bytes other(35, 9);
  EXPECT_EQ(engine::SetVariableByIndex(17, other.data(), other.size()), EFI_SUCCESS);
  EXPECT_EQ(Nv(u"SIBoardItemControl", kBoardItemControlGuid), setup::BoardItemsDefaults());

  // A routed variable whose form set was not parsed yet has no owner:
  // nothing is read.
  EXPECT_EQ(Read(21), Bytes());
  EXPECT_EQ(Read(36), Bytes()) << "past the list";
  EXPECT_EQ(engine::SetVariableByIndex(36, enabled.data(), 2), EFI_INVALID_PARAMETER);
  EXPECT_EQ(engine::SetVariableByIndex(9, nullptr, 2), EFI_INVALID_PARAMETER);
  EXPECT_EQ(engine::SetVariableByIndex(9, enabled.data(), 0), EFI_INVALID_PARAMETER) << "would delete it";
  EXPECT_FALSE(Nv(u"DeleteBootOption", kEngineVars).empty());
}

TEST_F(BoardCache, AttributesAreLearnedFromStorageAndNeverGuessed) {
  Bytes data = sdtest::BoardSetupData();
  sdtest::SetAttributes(data, 9, 0);
  sdtest::SetAttributes(data, 24, 0);
  Load(data);
  // Not yet known: the read takes what GetVariable reports.
  PutNv(u"DeleteBootOption", kEngineVars, kBs | EFI_VARIABLE_RUNTIME_ACCESS, U16s({1}));
  EXPECT_EQ(Read(9), U16s({1}));
  EXPECT_EQ(engine::VariableAt(9)->Attributes, kBs | EFI_VARIABLE_RUNTIME_ACCESS);
  // A read that finds nothing leaves them unknown, and the write that
  // creates the variable keeps it from the OS: non-volatile, boot services.
  EXPECT_EQ(Read(24), Bytes());
  EXPECT_EQ(engine::VariableAt(24)->Attributes, 0u);
  Bytes flow = {4, 0, 0, 0};
  EXPECT_EQ(engine::SetVariableByIndex(24, flow.data(), flow.size()), EFI_SUCCESS);
  uint32_t stored = 0;
  EXPECT_EQ(Nv(u"BootFlow", kBootFlowVariableGuid, &stored), flow);
  EXPECT_EQ(stored, kNvBs);
  EXPECT_EQ(engine::VariableAt(24)->Attributes, kNvBs) << "the refresh read them back";

  // An explicit record takes the stored attributes too, except the secret
  // entries: a password record someone stored with runtime access is not
  // adopted (the secret entries are replaced when written, see below).
  PutNv(u"ORLQVSSetup", kPasswordRecordGuid, kNvBsRt, Bytes(81, 0));
  EXPECT_EQ(Read(5).size(), 81u);
  EXPECT_EQ(engine::VariableAt(5)->Attributes, kNvBs);
  PutNv(u"Timeout", kEfiGlobalVariableGuid, kNvBs, U16s({3}));
  EXPECT_EQ(Read(2), U16s({3}));
  EXPECT_EQ(engine::VariableAt(2)->Attributes, kNvBs);
}

// The store refuses to rewrite a variable with other attributes; a
// password record stored with runtime access (by another firmware, say)
// is replaced by one with the record's own attributes. When the new one
// cannot be written, the old one is put back as it was.
EFI_SET_VARIABLE gSetVariable;
bool gRefuseSecretWrites;
EFI_STATUS EFIAPI RefuseSecretWrites(CHAR16* name, EFI_GUID* guid, UINT32 attributes, UINTN size, VOID* data) {
  if (gRefuseSecretWrites && size && attributes == (EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS))
    return EFI_OUT_OF_RESOURCES;
  return gSetVariable(name, guid, attributes, size, data);
}

TEST_F(BoardCache, APasswordRecordStoredWithOtherAttributesIsReplaced) {
  Load();
  ASSERT_EQ(engine::VariableAt(5)->Attributes, kNvBs);
  struct Case {
    const char* what;
    bool refused;
    EFI_STATUS status;
    Bytes stored;
    uint32_t attributes;
  } cases[] = {
      {"replaced", false, EFI_SUCCESS, Bytes(81, 0x41), kNvBs},
      {"the new one cannot be written: the old one stays", true, EFI_OUT_OF_RESOURCES, Bytes(81, 0), kNvBsRt},
  };
  gSetVariable = m.rt()->SetVariable;
  m.rt()->SetVariable = &RefuseSecretWrites;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PutNv(u"ORLQVSSetup", kPasswordRecordGuid, kNvBsRt, Bytes(81, 0));
    gRefuseSecretWrites = c.refused;
    Bytes record(81, 0x41);
    EXPECT_EQ(engine::SetVariableByIndex(5, record.data(), record.size()), c.status);
    uint32_t attributes = 0;
    EXPECT_EQ(Nv(u"ORLQVSSetup", kPasswordRecordGuid, &attributes), c.stored);
    EXPECT_EQ(attributes, c.attributes);
  }
  gRefuseSecretWrites = false;
  m.rt()->SetVariable = gSetVariable;
  // A record stored with its own attributes is written in place.
  Bytes record(81, 0x42);
  EXPECT_EQ(engine::SetVariableByIndex(5, record.data(), record.size()), EFI_SUCCESS);
  EXPECT_EQ(Nv(u"ORLQVSSetup", kPasswordRecordGuid), record);
}

TEST_F(BoardCache, CacheRangesAreCheckedAndEntriesGrow) {
  Load();
  ASSERT_EQ(engine::LoadVariableCache(&engine::gVariableCache, nullptr), EFI_SUCCESS);
  engine::VariableCacheTable& cache = engine::gVariableCache;
  auto put = [&](size_t index, const Bytes& bytes) {
    engine::VariableCacheEntry& e = cache.entries[index];
    engine::FreePoolAndNull(&e.Data);
    e.Data = static_cast<UINT8*>(engine::EngineAllocatePool(bytes.size()));
    std::memcpy(e.Data, bytes.data(), bytes.size());
    e.Size = bytes.size();
  };
  uint8_t buffer[8];
  put(0, Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  EXPECT_EQ(engine::AccessVariableCache(engine::kCacheRead, &cache, 0, 10, 4, buffer), EFI_SUCCESS);
  EXPECT_EQ(Bytes(buffer, buffer + 4), (Bytes{11, 12, 0, 0}));
  EXPECT_EQ(engine::AccessVariableCache(engine::kCacheRead, &cache, 0, 12, 4, buffer), EFI_SUCCESS);
  EXPECT_EQ(Bytes(buffer, buffer + 4), Bytes(4, 0)) << "at the end: zeros";
  put(0, Bytes(8, 7));
  uint8_t two[2] = {0xAB, 0xCD};
  EXPECT_EQ(engine::AccessVariableCache(engine::kCacheWrite, &cache, 0, 20, 2, two), EFI_SUCCESS);
  Bytes grown(8, 7);
  grown.resize(20, 0);
  grown.push_back(0xAB);
  grown.push_back(0xCD);
  EXPECT_EQ(Entry(cache, 0), grown);

  struct Refused {
    const char* what;
    engine::VariableCacheTable* cache;
    UINTN index, offset, size;
    void* buffer;
  } refused[] = {
      {"no buffer", &cache, 0, 0, 2, nullptr},
      {"no size", &cache, 0, 0, 0, buffer},
      {"an index past the list", &cache, 36, 0, 2, buffer},
      {"an offset that wraps", &cache, 0, ~UINTN(0), 2, buffer},
      {"no cache", nullptr, 0, 0, 2, buffer},
  };
  for (const Refused& r : refused) {
    EXPECT_EQ(engine::AccessVariableCache(engine::kCacheWrite, r.cache, r.index, r.offset, r.size, r.buffer),
              EFI_INVALID_PARAMETER)
        << r.what;
    EXPECT_EQ(engine::AccessVariableCache(engine::kCacheRead, r.cache, r.index, r.offset, r.size, r.buffer),
              EFI_INVALID_PARAMETER)
        << r.what;
  }
  engine::VariableCacheTable shorter{cache.entries, 3};
  EXPECT_EQ(engine::AccessVariableCache(engine::kCacheRead, &shorter, 5, 0, 2, buffer), EFI_INVALID_PARAMETER)
      << "an index past the cache";

  // Empty entries: no buffer takes a write as a new value; a buffer of no
  // bytes is filled from storage first; a read of an entry storage does
  // not have fails.
  ASSERT_EQ(Entry(cache, 24), Bytes()) << "BootFlow is absent";
  EXPECT_EQ(engine::AccessVariableCache(engine::kCacheRead, &cache, 24, 0, 4, buffer), EFI_INVALID_PARAMETER);
  EXPECT_EQ(engine::AccessVariableCache(engine::kCacheWrite, &cache, 24, 2, 2, two), EFI_SUCCESS);
  EXPECT_EQ(Entry(cache, 24), (Bytes{0, 0, 0xAB, 0xCD}));
  cache.entries[2].Size = 0;  // the buffer stays; Timeout is 5 in storage
  EXPECT_EQ(engine::AccessVariableCache(engine::kCacheWrite, &cache, 2, 2, 2, two), EFI_SUCCESS);
  EXPECT_EQ(Entry(cache, 2), (Bytes{5, 0, 0xAB, 0xCD}));
  cache.entries[9].Data = static_cast<UINT8*>(engine::EngineAllocatePool(1));
  cache.entries[9].Size = 0;  // DeleteBootOption is absent from storage
  EXPECT_EQ(engine::AccessVariableCache(engine::kCacheWrite, &cache, 9, 0, 2, two), EFI_INVALID_PARAMETER);
}

TEST_F(BoardCache, TheWorkingCacheHoldsTheStoredValuesAndTheDefaultsFillItsGaps) {
  Load();
  PoolWatch watch(*m);
  ASSERT_EQ(engine::LoadVariableCache(&engine::gVariableCache, nullptr), EFI_SUCCESS);
  engine::VariableCacheTable& cache = engine::gVariableCache;
  ASSERT_EQ(cache.count, 36u);
  EXPECT_EQ(Entry(cache, 0), setup::SetupDefaults());
  EXPECT_EQ(Entry(cache, 1), (Bytes{'e', 'n', '-', 'U', 'S', 0}));
  EXPECT_EQ(Entry(cache, 2), U16s({setup::kBootTimeoutSeconds}));
  EXPECT_EQ(Entry(cache, 5), setup::PasswordRecordDefaults());
  EXPECT_EQ(Entry(cache, 17), setup::BoardItemsDefaults());
  EXPECT_EQ(Entry(cache, 7), U16s({0, 1, 2, 3}));
  EXPECT_EQ(Entry(cache, 16), Bytes()) << "routed, not bound yet";
  EXPECT_EQ(Entry(cache, 6), Bytes()) << "IDESecDev does not exist yet";
  UINTN index = 0;
  ASSERT_NE(engine::FindValuesChangedVariable(&index), nullptr);
  EXPECT_EQ(index, 26u);

  // A defaults cache fills the gaps of a new working cache.
  ASSERT_EQ(engine::CreateVariableCache(&engine::gStdDefaultsCache), EFI_SUCCESS);
  engine::VariableCacheEntry& d = engine::gStdDefaultsCache.entries[6];
  d.Data = static_cast<UINT8*>(engine::EngineAllocateZeroPool(146));
  d.Size = 146;
  d.Data[0] = 2;
  PutNv(u"Timeout", kEfiGlobalVariableGuid, kNvBsRt, U16s({9}));
  ASSERT_EQ(engine::LoadVariableCache(&cache, &engine::gStdDefaultsCache), EFI_SUCCESS);
  EXPECT_EQ(Entry(cache, 6).size(), 146u);
  EXPECT_EQ(Entry(cache, 6)[0], 2);
  EXPECT_EQ(Entry(cache, 2), U16s({9})) << "storage read afresh";

  // While the graphical setup runs a snapshot of the right size is reused.
  engine::gEngineState = engine::kEngineGraphicalSetup;
  PutNv(u"Timeout", kEfiGlobalVariableGuid, kNvBsRt, U16s({11}));
  ASSERT_EQ(engine::CreateVariableCache(&engine::gMfgDefaultsCache), EFI_SUCCESS);
  EXPECT_EQ(Entry(engine::gMfgDefaultsCache, 2), U16s({9}));
  engine::gEngineState = engine::kEngineSetup;
  ASSERT_EQ(engine::CreateVariableCache(&engine::gMfgDefaultsCache), EFI_SUCCESS);
  EXPECT_EQ(Entry(engine::gMfgDefaultsCache, 2), U16s({11}));

  // Copies of working entries: the bytes wanted, 0 for all, cut to the entry.
  auto copy = [](UINTN i, UINT64 want) {
    UINT8* data = engine::CopyVariableFromCache(i, &want);
    return Taken(data, size_t(want));
  };
  EXPECT_EQ(copy(2, 0), U16s({9}));
  EXPECT_EQ(copy(0, 1), Bytes{0});
  EXPECT_EQ(copy(0, 5000).size(), 456u);
  UINT64 size = 7;
  EXPECT_EQ(engine::CopyVariableFromCache(16, &size), nullptr);
  EXPECT_EQ(size, 0u);
  auto cachedOrStored = [](UINTN i) {
    UINTN got = 0;
    UINT8* data = engine::GetVariableCachedOrStored(i, nullptr, nullptr, &got);
    return Taken(data, got);
  };
  EXPECT_EQ(cachedOrStored(2), U16s({9}));
  EXPECT_EQ(cachedOrStored(9), Bytes());

  engine::FreeVariableCache(&engine::gVariableCache);
  engine::FreeVariableCache(&engine::gStdDefaultsCache);
  engine::FreeVariableCache(&engine::gMfgDefaultsCache);
  engine::FreeVariableSnapshot();
  EXPECT_EQ(watch.Leaked(), 0u);
}

TEST_F(BoardCache, AnEmptyVariableListFailsTheBuildWithAStatus) {
  Bytes data = sdtest::BoardSetupData();
  sdtest::SetVariableCount(data, 0);
  Load(data);
  EXPECT_EQ(engine::LoadVariableCache(&engine::gVariableCache, nullptr), EFI_LOAD_ERROR);
  EXPECT_EQ(engine::gVariableCache.entries, nullptr);
  // What needs the cache gives up as well.
  engine::RefreshVariableCacheEntry(0);
  EXPECT_EQ(engine::gVariableCache.entries, nullptr);
  uint8_t b[2] = {1, 2};
  EXPECT_EQ(engine::WriteVariableValue(0, 0, 2, b), EFI_NOT_READY);
  EXPECT_EQ(engine::ReadVariableValue(0, 0, 2, b, FALSE), EFI_NOT_READY);
}

// Boot and driver options as the boot-option code registers them.
struct Option {
  uint16_t number;
  uint32_t attributes;
};
std::vector<Option> gOptions;
uint16_t gMarker = 0xFFFE;
bool gSelected = false;
uint64_t gGroup = 0;
uint16_t gDevices = 0;
const engine::LoadOptionSource kOptions = {
    [] { return !gOptions.empty(); },
    [](UINT16 number, UINT32* attributes) {
      for (const Option& o : gOptions)
        if (o.number == number) {
          *attributes = o.attributes;
          return true;
        }
      return false;
    },
    [] { return UINTN(gOptions.size()); },
    [] { return gMarker; },
    [](UINT64* group, UINT16* devices) {
      *group = gGroup;
      *devices = gDevices;
      return gSelected;
    },
};

TEST_F(BoardCache, OrderListsShowDisabledOptionsAsTheMarker) {
  constexpr uint32_t kActive = engine::kLoadOptionActive, kHidden = engine::kLoadOptionHidden;
  gOptions = {{1, kActive}, {2, 0}, {3, kActive}, {4, kHidden}, {5, kActive | kHidden}};
  gMarker = 0xFFFE;
  engine::SetLoadOptionSources(&kOptions, &kOptions);
  PutNv(u"BootOrder", kEfiGlobalVariableGuid, kNvBsRt, U16s({1, 2, 3, 4, 9}));
  PutNv(u"DriverOrder", kEfiGlobalVariableGuid, kNvBsRt, U16s({2, 5}));
  struct Legacy {
    const char* what;
    Bytes stored, shown;
  } legacy[] = {
      {"two groups",
       {2, 0, 0, 0, 6, 0, 0x00, 0x01, 0x03, 0xFF, 5, 0, 0, 0, 4, 0, 0x10, 0x00, 0x07, 0x00},
       {2, 0, 0, 0, 6, 0, 0xFE, 0xFF, 0xFE, 0xFF, 5, 0, 0, 0, 4, 0, 0x10, 0x00, 0x07, 0x00}},
      {"a group running past the end",
       {2, 0, 0, 0, 4, 0, 0x01, 0x01, 3, 0, 0, 0, 8, 0, 0x01, 0xFF},
       {2, 0, 0, 0, 4, 0, 0xFE, 0xFF, 3, 0, 0, 0, 8, 0, 0x01, 0xFF}},
      {"an odd length", {2, 0, 0, 0, 5, 0, 0x01, 0x01, 0x01}, {2, 0, 0, 0, 5, 0, 0x01, 0x01, 0x01}},
      {"a length of 0", {2, 0, 0, 0, 0, 0, 0x01, 0x01}, {2, 0, 0, 0, 0, 0, 0x01, 0x01}},
      {"a cut header", {2, 0, 0, 0, 4, 0, 0x01, 0x01, 7, 0, 0}, {2, 0, 0, 0, 4, 0, 0xFE, 0xFF, 7, 0, 0}},
  };
  Load();
  for (const Legacy& l : legacy) {
    SCOPED_TRACE(l.what);
    PutNv(u"LegacyDevOrder", kLegacyDevOrderGuid, kNvBsRt, l.stored);
    ASSERT_EQ(engine::LoadVariableCache(&engine::gVariableCache, nullptr), EFI_SUCCESS);
    EXPECT_EQ(Entry(engine::gVariableCache, 8), l.shown);
  }
  // Inactive and not hidden: the marker, in place; unknown numbers stay.
  EXPECT_EQ(Entry(engine::gVariableCache, 7), U16s({1, 0xFFFE, 3, 4, 9}));
  EXPECT_EQ(Entry(engine::gVariableCache, 23), U16s({0xFFFE, 5}));
  // Without the option arrays the orders stay as stored.
  engine::SetLoadOptionSources(nullptr, nullptr);
  ASSERT_EQ(engine::LoadVariableCache(&engine::gVariableCache, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Entry(engine::gVariableCache, 7), U16s({1, 2, 3, 4, 9}));
}

TEST(OrderEdit, TheRuleOnListsOfSlots) {
  constexpr uint16_t M = 0xFFFF;
  struct Case {
    std::vector<uint16_t> list;
    UINTN position;
    uint16_t value;
    std::vector<uint16_t> result;
  } cases[] = {
      {{1, 2, 3}, 1, 2, {1, 2, 3}},                                      // the same value
      {{1, 2, 3}, 0, M, {2, 3, M}},                                      // disable: the rest moves up
      {{1, 2, 3}, 1, M, {1, 3, M}},       {{1, 3, M}, 2, 2, {1, 3, 2}},  // enable an option not in the list
      {{1, 2, 3}, 0, 3, {3, 2, 1}},                                      // swap
      {{3, 1, M, M}, 2, 3, {1, 3, M, M}},                                // enable one already listed: it goes last
      {{1, 2, M, 3}, 2, 1, {2, 1, M, 3}},                                // up to the first marker after it
      {{1, 2, 3}, 0, 7, {7, 2, 3}},                                      // a new value replaces
  };
  for (const Case& c : cases) {
    std::vector<uint16_t> list = c.list;
    EXPECT_TRUE(engine::ApplyOrderEdit(list.data(), list.size(), c.position, c.value, M));
    EXPECT_EQ(list, c.result) << "position " << c.position << " value " << c.value;
  }
  std::vector<uint16_t> list = {1, 2};
  EXPECT_FALSE(engine::ApplyOrderEdit(list.data(), list.size(), 2, 1, M));
  EXPECT_EQ(list, (std::vector<uint16_t>{1, 2}));
}

TEST_F(BoardCache, SlotWritesEditTheWholeOrder) {
  gOptions = {{1, engine::kLoadOptionActive}, {2, engine::kLoadOptionActive}, {3, engine::kLoadOptionActive}};
  gMarker = 0xFFFF;
  engine::SetLoadOptionSources(&kOptions, nullptr);
  PutNv(u"BootOrder", kEfiGlobalVariableGuid, kNvBsRt, U16s({1, 2, 3}));
  // One group of three devices after a group of one.
  PutNv(u"LegacyDevOrder", kLegacyDevOrderGuid, kNvBsRt, {5, 0, 0, 0, 4, 0, 9, 0, 2, 0, 0, 0, 8, 0, 1, 0, 2, 0, 3, 0});
  Load();
  ASSERT_EQ(engine::LoadVariableCache(&engine::gVariableCache, nullptr), EFI_SUCCESS);
  Bytes bootOrder = Nv(u"BootOrder", kEfiGlobalVariableGuid);
  uint16_t v = 0xFFFF;
  EXPECT_EQ(engine::WriteVariableValue(7, 0, 2, &v), EFI_SUCCESS);
  EXPECT_EQ(Entry(engine::gVariableCache, 7), U16s({2, 3, 0xFFFF}));
  v = 3;
  EXPECT_EQ(engine::WriteVariableValue(7, 0, 2, &v), EFI_SUCCESS);
  EXPECT_EQ(Entry(engine::gVariableCache, 7), U16s({3, 2, 0xFFFF}));
  EXPECT_EQ(engine::WriteVariableValue(7, 6, 2, &v), EFI_INVALID_PARAMETER) << "past the list";
  EXPECT_EQ(engine::WriteVariableValue(7, 1, 2, &v), EFI_INVALID_PARAMETER) << "not a slot";
  EXPECT_EQ(Nv(u"BootOrder", kEfiGlobalVariableGuid), bootOrder) << "setup edits the cache only";
  // Fewer options than slots: the list is the options' part.
  gOptions.pop_back();
  EXPECT_EQ(engine::WriteVariableValue(7, 4, 2, &v), EFI_INVALID_PARAMETER);

  // LegacyDevOrder: a device of the selected option's group.
  v = 3;
  EXPECT_EQ(engine::WriteVariableValue(8, 14, 2, &v), EFI_INVALID_PARAMETER) << "no option selected";
  gSelected = true;
  gGroup = 8;
  gDevices = 3;
  EXPECT_EQ(engine::WriteVariableValue(8, 14, 2, &v), EFI_SUCCESS);
  EXPECT_EQ(Entry(engine::gVariableCache, 8), (Bytes{5, 0, 0, 0, 4, 0, 9, 0, 2, 0, 0, 0, 8, 0, 3, 0, 2, 0, 1, 0}));
  EXPECT_EQ(engine::WriteVariableValue(8, 20, 2, &v), EFI_INVALID_PARAMETER) << "past the group";
  EXPECT_EQ(engine::WriteVariableValue(8, 6, 2, &v), EFI_INVALID_PARAMETER) << "before the group";
  gDevices = 4;
  EXPECT_EQ(engine::WriteVariableValue(8, 14, 2, &v), EFI_INVALID_PARAMETER) << "a group past the entry";
  gSelected = false;
  // Writes of whole lists are stored as they come.
  Bytes whole = U16s({1, 2, 3});
  EXPECT_EQ(engine::WriteVariableValue(7, 0, whole.size(), whole.data()), EFI_SUCCESS);
  EXPECT_EQ(Entry(engine::gVariableCache, 7), whole);
}

TEST_F(BoardCache, TheLanguageIsAnIndexToControlsAndACodeInStorage) {
  Load();
  engine::BuildLanguageList();
  UINTN languages = 0;
  ASSERT_NE(engine::EngineLanguages(&languages), nullptr);
  ASSERT_EQ(languages, 9u);
  ASSERT_EQ(engine::LoadVariableCache(&engine::gVariableCache, nullptr), EFI_SUCCESS);
  uint16_t n = 0xAAAA;
  EXPECT_EQ(engine::ReadVariableValue(1, 0, 2, &n, FALSE), EFI_SUCCESS);
  EXPECT_EQ(n, 0);
  n = 5;  // zh-Hans: written at once
  EXPECT_EQ(engine::WriteVariableValue(1, 0, 2, &n), EFI_SUCCESS);
  EXPECT_EQ(Nv(u"PlatformLang", kEfiGlobalVariableGuid), (Bytes{'z', 'h', '-', 'H', 'a', 'n', 's', 0}));
  n = 0;
  EXPECT_EQ(engine::ReadVariableValue(1, 0, 2, &n, FALSE), EFI_SUCCESS);
  EXPECT_EQ(n, 5);
  EXPECT_EQ(engine::gSetupValueWritten, 1);
  // A shorter code leaves no tail of the longer one.
  n = 1;
  EXPECT_EQ(engine::WriteVariableValue(1, 0, 2, &n), EFI_SUCCESS);
  Bytes french = {'f', 'r', '-', 'F', 'R', 0};
  EXPECT_EQ(Entry(engine::gVariableCache, 1), french);
  EXPECT_EQ(Nv(u"PlatformLang", kEfiGlobalVariableGuid), french);
  EXPECT_EQ(engine::ReadVariableValue(1, 0, 2, &n, FALSE), EFI_SUCCESS);
  EXPECT_EQ(n, 1);
  // An index at the count changes neither the cache nor storage.
  n = 9;
  EXPECT_EQ(engine::WriteVariableValue(1, 0, 2, &n), EFI_INVALID_PARAMETER);
  EXPECT_EQ(engine::StoreVariableValue(1, 0, 2, &n), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Entry(engine::gVariableCache, 1), french);
  EXPECT_EQ(Nv(u"PlatformLang", kEfiGlobalVariableGuid), french);
  // StoreVariableValue converts and stores in the cache only.
  n = 2;
  EXPECT_EQ(engine::StoreVariableValue(1, 0, 2, &n), EFI_SUCCESS);
  EXPECT_EQ(Entry(engine::gVariableCache, 1), (Bytes{'d', 'e', '-', 'D', 'E', 0}));
  EXPECT_EQ(Nv(u"PlatformLang", kEfiGlobalVariableGuid), french);

  // The defaults are read with the working cache's language...
  ASSERT_EQ(engine::CreateVariableCache(&engine::gStdDefaultsCache), EFI_SUCCESS);
  EXPECT_EQ(engine::ReadVariableValue(1, 0, 2, &n, TRUE), EFI_SUCCESS);
  EXPECT_EQ(n, 2);
  // ...and without a working cache with their own.
  engine::FreeVariableCache(&engine::gVariableCache);
  EXPECT_EQ(engine::ReadVariableValue(1, 0, 2, &n, FALSE), EFI_SUCCESS);
  EXPECT_EQ(n, 1);
  // A code that is no language stays as read.
  engine::VariableCacheEntry& d = engine::gStdDefaultsCache.entries[1];
  std::memcpy(d.Data, "xx", 2);
  EXPECT_EQ(engine::ReadVariableValue(1, 0, 2, &n, FALSE), EFI_SUCCESS);
  EXPECT_EQ(n, 'x' | 'x' << 8);
}

TEST_F(BoardCache, OnlyUserChangesRaiseTheWrittenFlag) {
  Load();
  ASSERT_EQ(engine::LoadVariableCache(&engine::gVariableCache, nullptr), EFI_SUCCESS);
  uint8_t one = 1;
  for (UINTN index : {4u, 9u, 15u, 17u, 20u, 22u, 24u, 26u}) {
    EXPECT_EQ(engine::WriteVariableValue(index, 0, 1, &one), EFI_SUCCESS) << index;
    EXPECT_EQ(engine::gSetupValueWritten, 0) << index;
  }
  EXPECT_EQ(engine::StoreVariableValue(0, 0, 1, &one), EFI_SUCCESS);
  EXPECT_EQ(engine::gSetupValueWritten, 0);
  EXPECT_EQ(engine::WriteVariableValue(0, 3, 1, &one), EFI_SUCCESS);
  EXPECT_EQ(engine::gSetupValueWritten, 1);
  EXPECT_EQ(Entry(engine::gVariableCache, 0)[3], 1);
  // The memory-only entry lives in the cache alone.
  EXPECT_EQ(Read(15), (Bytes{1}));
  EXPECT_EQ(Nv(u"LegacyDevCount", kEngineVars), Bytes());
  // Setup edits the cache only.
  EXPECT_EQ(Nv(u"Setup", kSetupVariableGuid), setup::SetupDefaults());
  EXPECT_EQ(engine::WriteVariableValue(36, 0, 1, &one), EFI_INVALID_PARAMETER);
}

}  // namespace
