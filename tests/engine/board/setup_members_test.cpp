// The engine's members at setup start, defaults, save and the setup reset
// on the demo board: the CSM check before a save and the TPM fields after
// defaults with "Setup" copies of every length (another board's data can
// be shorter), the save counter, the SATA feature before the reset and
// the board's page adjustments.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/guid.h"
#include "base/memory.h"
#include "base/services.h"
#include "engine/board/setup_members.h"
#include "engine/core/hooks.h"
#include "engine/core/setup_data.h"
#include "engine/core/util_services.h"
#include "engine/core/variable_cache.h"
#include "engine/forms/build_tables.h"
#include "platform/emu/board/boot_time_services.h"
#include "platform/emu/board/setup_board.h"
#include "support/boot_board.h"
#include "uefi/board/variables.h"
#include "uefi/fwsetup/forms.h"
#include "uefi/fwsetup/signals.h"
#include "uefi/fwsetup/variables.h"

namespace {

using boottest::Board;
using boottest::BoardSettings;
using boottest::Bytes;
namespace eb = emu::board;
constexpr uint32_t kNvBsRt = boottest::kNvBsRt;

class SetupMembers : public ::testing::Test {
 protected:
  // The board with its engine started and the setup service installed
  // (as the setup pages' late hook does); `setup` replaces "Setup".
  void Make(const Bytes& setup = {}, std::function<void(emu::Nvram&)> more = {}) {
    BoardSettings s;
    s.bootUi = false;
    s.nvram = [setup, more](emu::Nvram& n) {
      if (!setup.empty()) n.Put(u"Setup", kSetupVariableGuid, kNvBsRt, setup);
      if (more) more(n);
    };
    board = std::make_unique<Board>(std::move(s));
    board->SetUp();
    // The working cache as the setup pages rebuild it when they are
    // entered (the routed variables read through their drivers).
    ASSERT_EQ(engine::BuildSetupTables(), EFI_SUCCESS);
    ASSERT_EQ(engine::LoadVariableCache(&engine::gVariableCache, nullptr), EFI_SUCCESS);
    engine::RunHook(engine::HookId::SetupStartLateHook);
  }
  void TearDown() override {
    if (board) board->ExpectNoFaults();
  }
  emu::Machine& m() { return **board; }
  // The working copy of "Setup".
  Bytes Working() {
    VOID* data = nullptr;
    UINTN size = 0;
    if (EFI_ERROR(engine::SetupServiceFindVariableInCache(u"Setup", &kSetupVariableGuid, &data, &size))) return {};
    auto* p = static_cast<uint8_t*>(data);
    return Bytes(p, p + size);
  }
  void SetWorking(UINTN offset, uint8_t value) {
    VOID* data = nullptr;
    UINTN size = 0;
    ASSERT_EQ(engine::SetupServiceFindVariableInCache(u"Setup", &kSetupVariableGuid, &data, &size), EFI_SUCCESS);
    ASSERT_LT(offset, size);
    static_cast<uint8_t*>(data)[offset] = value;
  }
  // "SecureBootSetup" byte 0 in the working cache (the whole 8 bytes
  // written, so an entry the routing left empty gets its buffer).
  void SetSecureBootSetup(uint8_t value) {
    UINTN index = 0;
    ASSERT_NE(engine::FindVariableInfo(kSetupFormSetGuid, u"SecureBootSetup", &index), nullptr);
    uint8_t bytes[8] = {value};
    ASSERT_EQ(engine::AccessVariableCache(engine::kCacheWrite, &engine::gVariableCache, index, 0, sizeof bytes, bytes),
              EFI_SUCCESS);
  }
  void SignalSave() { engine::SignalProtocolEvent(&kPreSaveGuid); }
  bool Stored(const char16_t* name, const EFI_GUID& guid) { return m().nvram().Find(name, guid) != nullptr; }
  std::unique_ptr<Board> board;
};

Bytes SetupOfCsm(uint8_t csm) {
  Bytes setup = eb::setup::SetupDefaults();
  setup[439] = csm;
  for (int i = 444; i <= 448; ++i) setup[i] = 9;
  return setup;
}

TEST_F(SetupMembers, TheServiceFindsTheWorkingCopies) {
  Make();
  VOID* data = nullptr;
  UINTN size = 0;
  EXPECT_EQ(engine::SetupServiceFindVariableInCache(u"Setup", &kSetupVariableGuid, &data, &size), EFI_SUCCESS);
  EXPECT_EQ(size, 456u);
  EXPECT_EQ(engine::SetupServiceFindVariableInCache(u"Nope", &kSetupVariableGuid, &data, &size), EFI_NOT_FOUND);
  // The installed service (the graphical front end's, which the image
  // attaches in place of the engine's) finds the same working copy.
  SetupServiceProtocol* service = nullptr;
  ASSERT_EQ(engine::LocateProtocolAs(kSetupServiceProtocolGuid, &service), EFI_SUCCESS);
  VOID* found = nullptr;
  UINTN foundSize = 0;
  EXPECT_EQ(engine::SetupServiceFindVariableInCache(u"Setup", &kSetupVariableGuid, &data, &size), EFI_SUCCESS);
  EXPECT_EQ(service->FindVariable(u"Setup", &kSetupVariableGuid, &found, &foundSize), EFI_SUCCESS);
  EXPECT_EQ(found, data);
  EXPECT_EQ(foundSize, 456u);
}

TEST_F(SetupMembers, ASaveSetsTheCsmByteFromTheRequestOrTheSecureBootSetting) {
  struct Case {
    const char* what;
    uint8_t atStart, request, secureBoot;
    bool forceCsm;
    uint8_t want;
    bool defaultsFilled, ordersDeleted;
  } cases[] = {
      {"a request is taken", 1, 3, 0, false, 3, false, false},
      {"secure boot on", 1, 0, 1, false, 2, true, false},
      {"secure boot off, from 2", 2, 0, 0, false, 1, true, true},
      {"forced CSM", 1, 0, 1, true, 1, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Make(SetupOfCsm(c.atStart), [&](emu::Nvram& n) {
      n.Put(u"DefaultBootOrder", kDefaultBootOrderGuid, kNvBsRt, {0, 0});
      n.Put(u"DefaultLegacyDevOrder", kDefaultLegacyDevOrderGuid, kNvBsRt, {1, 0});
      if (c.forceCsm) n.Put(u"ForceCsmEnable", kSetupVariableGuid, kNvBsRt, {1});
    });
    SetWorking(438, c.request);
    SetSecureBootSetup(c.secureBoot);
    SignalSave();
    Bytes w = Working();
    EXPECT_EQ(w[439], c.want);
    EXPECT_EQ(Bytes(w.begin() + 444, w.begin() + 449) == (Bytes{0, 5, 5, 2, 5}), c.defaultsFilled);
    EXPECT_EQ(Stored(u"DefaultBootOrder", kDefaultBootOrderGuid), !c.ordersDeleted);
    EXPECT_EQ(Stored(u"DefaultLegacyDevOrder", kDefaultLegacyDevOrderGuid), !c.ordersDeleted);
    // Once per registration.
    SetWorking(439, 7);
    SignalSave();
    EXPECT_EQ(Working()[439], 7);
    board->ExpectNoFaults();
    board.reset();
  }
}

// Another board's "Setup" can be shorter than the bytes these members use:
// it is left alone (the sanitizers watch every access).
TEST_F(SetupMembers, ShortSetupCopiesAreLeftAlone) {
  struct Case {
    size_t size;
    bool csmChecked;
    EFI_STATUS tpm;
  } cases[] = {{16, false, EFI_NOT_FOUND},
               {40, false, EFI_NOT_FOUND},
               {41, false, EFI_SUCCESS},
               {448, false, EFI_SUCCESS},
               {449, true, EFI_SUCCESS}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    Bytes setup(c.size, 0);
    setup[c.size - 1] = 0xEE;
    Make(setup);
    eb::InstallTpm(m(), Bytes(28, 1));
    ASSERT_EQ(Working().size(), c.size);
    SetSecureBootSetup(1);
    SignalSave();
    Bytes w = Working();
    EXPECT_EQ(w.size(), c.size);
    if (c.csmChecked) {
      EXPECT_EQ(w[439], 2);
    } else {
      EXPECT_EQ(w, setup) << "untouched";
    }
    EXPECT_EQ(engine::RefreshTpmSetupFields(), c.tpm);
    board->ExpectNoFaults();
    board.reset();
  }
}

TEST_F(SetupMembers, DefaultsRefreshTheTpmFields) {
  Make({}, [](emu::Nvram& n) {
    Bytes pcr(20, 0);
    pcr[0] = 0x15;
    n.Put(u"PCRBitmap", kPcrBitmapGuid, kNvBsRt, pcr);
  });
  Bytes info(28, 0);
  for (int i = 0; i < 24; ++i) info[i] = uint8_t(0x40 + i);
  uint32_t word = 0x1D;  // bits 0x01, 0x04, 0x08 and bit 4
  std::memcpy(&info[24], &word, 4);
  eb::InstallTpm(m(), info);
  SetWorking(40, 1);
  engine::RunHook(engine::HookId::AfterLoadDefaultsHook);
  Bytes w = Working();
  struct Field {
    int offset, value;
  } want[] = {{20, 0x40 + 19}, {17, 0x43}, {9, 0x44}, {16, 0x48}, {10, 0x49}, {11, 0x4A}, {12, 0x4B}, {14, 0x4C},
              {15, 0x4D},      {19, 0x4E}, {18, 0},   {28, 1},    {29, 0},    {30, 4},    {31, 0},    {32, 0x10},
              {25, 0x40 + 23}, {33, 1},    {34, 0},   {35, 4},    {36, 8},    {37, 1}};
  for (const Field& f : want) EXPECT_EQ(w[f.offset], f.value) << "offset " << f.offset;
  // Without the TPM's registers, an enabled TPM is reported absent.
  board.reset();
  Make();
  eb::InstallTpm(m(), info, false);
  SetWorking(40, 1);
  EXPECT_EQ(engine::RefreshTpmSetupFields(), EFI_SUCCESS);
  EXPECT_EQ(Working()[18], 1);
}

TEST_F(SetupMembers, EverySaveCountsUp) {
  Make();
  engine::RunHook(engine::HookId::AfterSaveHook);
  engine::RunHook(engine::HookId::AfterSaveHook);
  const emu::Variable* v = m().nvram().Find(u"SetUpdateCountVar", kSaveCountVariableGuid);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->data, (Bytes{2, 0, 0, 0}));
  EXPECT_EQ(v->attributes, kNvBsRt);
}

TEST_F(SetupMembers, TheSataFeatureIsTurnedOffWhereItIsOnBeforeTheReset) {
  Make();
  auto* sata = eb::InstallSataController(m(), {{0}, {1, false}, {2, true, true, false}, {3, true, false, true}});
  eb::InstallSataController(m(), {});
  engine::RunHook(engine::HookId::BeforeSetupResetHook);
  EXPECT_EQ(sata->commands, (std::vector<std::string>{"0 0xEF 0x90 6"}));
  EXPECT_TRUE(m().log().Contains("sata-command 0 0xEF 0x90 6"));
  EXPECT_EQ(engine::DisableSataFeatureBeforeReset(), 2u);
  EXPECT_EQ(sata->commands.size(), 1u) << "off now";
}

TEST_F(SetupMembers, TheBoardsSecondaryFormsLoseTheirParentAndTheirTab) {
  Make();
  engine::RunHook(engine::HookId::SetupStartHook);
  const engine::SetupTables& t = engine::EngineTables();
  ASSERT_NE(t.pageList, nullptr);
  int matched = 0;
  for (UINT32 i = 0; i < fw::LoadUnaligned<UINT32>(t.pageList); ++i) {
    engine::PageInfo* page = nullptr;
    if (EFI_ERROR(engine::GetPageInfo(i, &page))) continue;
    const engine::FormSetInfo* fs = engine::FormSetAt(page->FormSetIndex);
    if (!fs || !GuidEqual(fs->Guid, kSetupFormSetGuid)) continue;
    if (page->FormId == 0x2713 || page->FormId == 0x2714) {
      EXPECT_EQ(page->ParentPageIndex, 0) << page->FormId;
      ++matched;
    }
    if (page->FormId == 0x2711) {
      EXPECT_EQ(page->Flags & 0x21, 0x01u);
      ++matched;
    }
  }
  EXPECT_GE(matched, 2);
}

}  // namespace
