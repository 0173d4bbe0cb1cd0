// Saving on the demo board, booted with a driver's form set of every kind
// of store (resources/forms/samples/values.forms) and an NVRAM file:
// values of each kind are saved, found in the file and in the next boot's
// cache; Load Previous Values, Load Defaults (standard and manufacturing,
// the latter from a "MfgDefaults" NVAR image) and Exit Without Saving put
// back what they should, never a password; a no-submit condition refuses
// the save; and a table of NVRAM and driver failures shows the edits kept,
// the failure reported, every stored variable old or new, and the next
// boot starting normally.
#include "engine/setup/save.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../forms/forms_fixture.h"
#include "engine/boot/boot_options.h"
#include "engine/core/setup_data.h"
#include "engine/core/util_pool.h"
#include "engine/core/variable_cache.h"
#include "engine/forms/build_tables.h"
#include "engine/forms/callbacks.h"
#include "engine/forms/conditions.h"
#include "engine/forms/control_values.h"
#include "engine/forms/expressions.h"
#include "engine/forms/question_storage.h"
#include "engine/forms/setup_tables.h"
#include "engine/setup/defaults.h"
#include "platform/emu/board/board.h"
#include "platform/emu/board/setup_board.h"
#include "platform/emu/hii/forms_driver.h"
#include "support/sample_forms.h"
#include "support/setup_data_loader.h"
#include "uefi/fwsetup/boot_ui.h"
#include "uefi/fwsetup/variables.h"

namespace {

using fwtest::samples::kValBuffer;
using fwtest::samples::kValEfi;
using fwtest::samples::kValNames;
using fwtest::samples::kValuesFormSet;

using Bytes = std::vector<uint8_t>;

// The boxes the engine shows, answered at once as a user pressing Enter
// would (the boot-UI protocol's message box is replaced by this one).
std::vector<std::u16string> gBoxes;
EFI_STATUS EFIAPI AnswerMessageBox(const CHAR16* title, const CHAR16* message, UINT8, UINT8* selection) {
  gBoxes.push_back(std::u16string(reinterpret_cast<const char16_t*>(title ? title : u"")) + u": " +
                   reinterpret_cast<const char16_t*>(message ? message : u""));
  if (selection) *selection = 0;
  return EFI_SUCCESS;
}
using engine::ControlInfo;
using engine::PageInfo;

constexpr EFI_GUID kSetupGuid = {0xEC87D643, 0xEBA4, 0x4BB5, {0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9}};

Bytes Le(UINT64 v, size_t width) {
  Bytes out(width);
  for (size_t i = 0; i < width; ++i) out[i] = uint8_t(v >> (8 * i));
  return out;
}
Bytes Text(const std::u16string& s, size_t width) {
  Bytes out(width, 0);
  std::memcpy(out.data(), s.data(), std::min(width, s.size() * 2));
  return out;
}

// One NVAR record with an inline GUID and an ASCII name.
Bytes NvarRecord(const std::string& name, const EFI_GUID& guid, const Bytes& data) {
  // Header, GUID, name and its NUL, data.
  Bytes r(10 + 16 + name.size() + 1 + data.size(), 0);
  const uint8_t head[10] = {'N', 'V', 'A', 'R', 0, 0, 0xFF, 0xFF, 0xFF, 0x80 | 0x04 | 0x02};
  std::memcpy(r.data(), head, sizeof head);
  std::memcpy(r.data() + 10, &guid, 16);
  std::memcpy(r.data() + 26, name.data(), name.size());
  if (!data.empty()) std::memcpy(r.data() + 27 + name.size(), data.data(), data.size());
  r[4] = uint8_t(r.size());
  r[5] = uint8_t(r.size() >> 8);
  return r;
}

// The edits every test makes: a value of each kind in each kind of store,
// and a byte of the board's own "Setup".
struct Edit {
  const char* what;
  UINT16 form;      // of the values form set; 0: the board's Setup byte
  size_t position;  // the n-th value question of the form; the Setup offset
  Bytes value;
};
const Edit kEdits[] = {
    {"u32 in the routed buffer", 1, 2, Le(0xDEADBEEF, 4)},
    {"one-of in the routed buffer", 1, 5, Le(0x300, 2)},
    {"string in the routed buffer", 1, 7, Text(u"Saved", 16)},
    {"u8 in the EFI store", 2, 0, Le(0x5A, 1)},
    {"checkbox in the EFI store", 2, 6, {1}},
    {"ordered list in the EFI store", 2, 11, {3, 0, 1, 0, 2, 0}},
    {"u16 of a name/value entry", 3, 1, Le(0xBEEF, 2)},
    {"one-of of a name/value entry", 3, 5, Le(0x200, 2)},
    {"the board's AC power loss (Setup 141)", 0, 141, {2}},
};

class BoardSave : public ::testing::Test {
 protected:
  void SetUp() override { StartBoot(); }
  void TearDown() override { EndBoot(); }

  void StartBoot(const emu::NvramFaults& faults = {}) {
    m = std::make_unique<fwtest::TestMachine>([&](emu::MachineConfig& c) {
      emu::board::BoardOptions o;
      o.disks = disks.path();
      o.hiiFiles = {fwtest::GeneratedHii("values.hii")};
      emu::board::Configure(c, o);
      c.nvramPath = dir.File("nvram.txt");
      c.nvramFaults = faults;
    });
    ASSERT_EQ((*m)->Boot(), emu::EndReason::OsBooted);
    BootUiProtocol* ui = nullptr;
    ASSERT_EQ(m->bs()->LocateProtocol(fw::GuidPtr(kBootUiProtocolGuid), nullptr, reinterpret_cast<void**>(&ui)),
              EFI_SUCCESS);
    ui->ShowMessageBox = AnswerMessageBox;
    gBoxes.clear();
    ASSERT_EQ(engine::BuildSetupTables(), EFI_SUCCESS);
    ASSERT_EQ(engine::LoadVariableCache(&engine::gVariableCache, nullptr), EFI_SUCCESS);
  }
  void EndBoot() {
    if (!m) return;
    engine::FreeSetupTables();
    for (auto& f : (*m)->Faults()) ADD_FAILURE() << "machine fault: " << f;
    m.reset();
  }
  void Reboot() {
    EndBoot();
    StartBoot();
  }

  PageInfo* Page(UINTN i) {
    PageInfo* p = nullptr;
    return EFI_ERROR(engine::GetPageInfo(i, &p)) ? nullptr : p;
  }
  // The n-th value question of a form of the values form set.
  ControlInfo* ValueQuestion(UINT16 form, size_t n) {
    UINT16 index = 0;
    if (EFI_ERROR(engine::FindPageByFormSetAndForm(kValuesFormSet, form, &index))) return nullptr;
    PageInfo* p = Page(index);
    size_t k = 0;
    for (UINT32 i = 0; p && i < p->ControlCount; ++i) {
      ControlInfo* c = engine::ControlAt(engine::PageControlOffsets(p)[i]);
      if (!c || !c->Question || engine::KindOf(*c) == engine::kControlSubmenu) continue;
      if (k++ == n) return c;
    }
    return nullptr;
  }
  UINTN SetupIndex() {
    UINTN index = 0;
    EXPECT_TRUE(engine::FindVariableInfo(kSetupGuid, u"Setup", &index));
    return index;
  }
  Bytes Working(const Edit& e) {
    if (!e.form) {
      Bytes out(e.value.size());
      EXPECT_EQ(engine::ReadVariableValue(SetupIndex(), e.position, out.size(), out.data(), FALSE), EFI_SUCCESS);
      return out;
    }
    ControlInfo* c = ValueQuestion(e.form, e.position);
    if (!c) return {};
    Bytes out(engine::QuestionStorageWidth(c));
    EXPECT_EQ(engine::ReadQuestionBytes(c, out.data(), out.size()), EFI_SUCCESS);
    return out;
  }
  void MakeEdits() {
    for (const Edit& e : kEdits) {
      SCOPED_TRACE(e.what);
      if (!e.form) {
        ASSERT_EQ(engine::WriteVariableValue(SetupIndex(), e.position, e.value.size(), e.value.data()), EFI_SUCCESS);
        continue;
      }
      ControlInfo* c = ValueQuestion(e.form, e.position);
      ASSERT_TRUE(c);
      ASSERT_EQ(engine::QuestionStorageWidth(c), e.value.size());
      ASSERT_EQ(engine::ChangeControlValue(c, e.value.data(), e.value.size()), EFI_SUCCESS);
    }
  }
  void ExpectEditsInWorkingCache() {
    for (const Edit& e : kEdits) EXPECT_EQ(Working(e), e.value) << e.what;
  }
  // The stored variables the edits touch.
  struct Stored {
    std::u16string name;
    EFI_GUID guid;
  };
  std::vector<Stored> Watched() {
    return {{u"ValBuffer", kValBuffer},
            {u"ValEfi", kValEfi},
            {u"Word", kValNames},
            {u"Choice", kValNames},
            {u"Setup", kSetupGuid}};
  }
  std::vector<Bytes> Snapshot() {
    std::vector<Bytes> out;
    for (auto& w : Watched()) {
      const emu::Variable* v = (*m)->nvram().Find(w.name, w.guid);
      out.push_back(v ? v->data : Bytes());
    }
    return out;
  }
  bool Logged(const std::string& fragment) { return (*m)->log().Contains(fragment); }

  fwtest::TempDir dir, disks;
  std::unique_ptr<fwtest::TestMachine> m;
};

TEST_F(BoardSave, ValuesOfEachKindAreInTheNvramFileAndTheNextBootsCache) {
  MakeEdits();
  EXPECT_NE(engine::gSetupValueWritten, 0);
  ASSERT_EQ(engine::SaveChangesNoPrompt(), EFI_SUCCESS);
  EXPECT_EQ(engine::LastSaveReport().failed, 0u);
  EXPECT_GT(engine::LastSaveReport().attempted, 5u);
  // Each edited value's variable is in the file.
  std::string file = fwtest::ReadFile(dir.File("nvram.txt"));
  for (const char* name : {" ValBuffer ", " ValEfi ", " Word ", " Choice ", " Setup "})
    EXPECT_NE(file.find(name), std::string::npos) << name;

  Reboot();
  ExpectEditsInWorkingCache();
  const emu::Variable* efi = (*m)->nvram().Find(u"ValEfi", kValEfi);
  ASSERT_TRUE(efi);
  EXPECT_EQ(efi->data[0], 0x5A);
  EXPECT_EQ(Bytes(efi->data.begin() + 54, efi->data.begin() + 60), (Bytes{3, 0, 1, 0, 2, 0}));
  const emu::Variable* setup = (*m)->nvram().Find(u"Setup", kSetupGuid);
  ASSERT_TRUE(setup);
  EXPECT_EQ(setup->data[141], 2);
}

TEST_F(BoardSave, LoadPreviousDefaultsAndExitWithoutSavingRestoreWhatTheyShould) {
  UINTN setupIndex = SetupIndex();
  const engine::VariableInfo* passwords = engine::VariableAt(engine::kVarPasswords);
  ASSERT_TRUE(passwords);
  // Built-in images: the standard one would set AC power loss 1 and bring
  // a password, the manufacturing one sets it 2.
  Bytes setup = (*m)->nvram().Find(u"Setup", kSetupGuid)->data;
  Bytes stdSetup = setup, mfgSetup = setup;
  stdSetup[141] = 1;
  mfgSetup[141] = 2;
  Bytes record(81, 0xAA);
  std::string passwordName(passwords->Name, passwords->Name + 11);
  Bytes stdImage = NvarRecord("Setup", kSetupGuid, stdSetup), rec = NvarRecord(passwordName, passwords->Guid, record);
  stdImage.insert(stdImage.end(), rec.begin(), rec.end());
  ASSERT_TRUE((*m)->nvram().Put(u"StdDefaults", kDefaultsStoreGuid, 3, stdImage));
  ASSERT_TRUE((*m)->nvram().Put(u"MfgDefaults", kDefaultsStoreGuid, 3, NvarRecord("Setup", kSetupGuid, mfgSetup)));
  ASSERT_EQ(engine::LoadBuiltinDefaults(), EFI_SUCCESS);
  const engine::VariableCacheEntry& stdPasswords = engine::gStdDefaultsCache.entries[engine::kVarPasswords];
  ASSERT_GE(stdPasswords.Size, 80u);
  for (size_t i = 0; i < 80; ++i) ASSERT_NE(stdPasswords.Data[i], 0xAA) << "no defaults source supplies passwords";
  for (UINTN order : {UINTN(engine::kVarBootOrder), UINTN(engine::kVarLegacyDevOrder), UINTN(engine::kVarDriverOrder)})
    EXPECT_EQ(engine::gMfgDefaultsCache.entries[order].Size, 0u) << order;

  // Load Previous Values.
  MakeEdits();
  Bytes language(engine::gVariableCache.entries[engine::kVarLanguage].Data,
                 engine::gVariableCache.entries[engine::kVarLanguage].Data +
                     engine::gVariableCache.entries[engine::kVarLanguage].Size);
  ASSERT_EQ(engine::LoadPreviousValues(FALSE), EFI_SUCCESS);
  for (const Edit& e : kEdits) EXPECT_NE(Working(e), e.value) << e.what;
  EXPECT_EQ(engine::gValuesChanged, 0);

  // Load Defaults, standard and manufacturing.
  ControlInfo* choice = ValueQuestion(2, 5);
  ASSERT_TRUE(choice);
  MakeEdits();
  Bytes passwordsBefore(engine::gVariableCache.entries[engine::kVarPasswords].Data,
                        engine::gVariableCache.entries[engine::kVarPasswords].Data + 80);
  ASSERT_EQ(engine::LoadDefaultValues(&engine::gStdDefaultsCache, nullptr), EFI_SUCCESS);
  UINT8 acPowerLoss = 0;
  ASSERT_EQ(engine::ReadVariableValue(setupIndex, 141, 1, &acPowerLoss, FALSE), EFI_SUCCESS);
  EXPECT_EQ(acPowerLoss, 1);
  EXPECT_EQ(Working({"", 2, 5, {}}), Le(0x100, 2)) << "the one-of's default option";
  EXPECT_EQ(Bytes(engine::gVariableCache.entries[engine::kVarPasswords].Data,
                  engine::gVariableCache.entries[engine::kVarPasswords].Data + 80),
            passwordsBefore);
  EXPECT_EQ(engine::gValuesChanged, 1);
  ASSERT_EQ(engine::LoadDefaultValues(&engine::gMfgDefaultsCache, nullptr), EFI_SUCCESS);
  ASSERT_EQ(engine::ReadVariableValue(setupIndex, 141, 1, &acPowerLoss, FALSE), EFI_SUCCESS);
  EXPECT_EQ(acPowerLoss, 2);
  EXPECT_EQ(Bytes(engine::gVariableCache.entries[engine::kVarLanguage].Data,
                  engine::gVariableCache.entries[engine::kVarLanguage].Data +
                      engine::gVariableCache.entries[engine::kVarLanguage].Size),
            language)
      << "defaults never change the language";

  // Exit Without Saving: back to storage; after Save & reset it keeps
  // the changed flag.
  ASSERT_TRUE(engine::ExitWithoutSaving(FALSE));
  EXPECT_EQ(engine::gValuesChanged, 0);
  EXPECT_EQ(engine::gSavePending, 0);
  ASSERT_EQ(engine::ReadVariableValue(setupIndex, 141, 1, &acPowerLoss, FALSE), EFI_SUCCESS);
  EXPECT_EQ(acPowerLoss, setup[141]);
  // (What "Save & reset" leaves, without its box.)
  MakeEdits();
  ASSERT_EQ(engine::SaveChangesNoPrompt(), EFI_SUCCESS);
  engine::gSavePending = engine::gValuesChanged = 1;
  ASSERT_TRUE(engine::ExitWithoutSaving(FALSE));
  EXPECT_EQ(engine::gValuesChanged, 1);
  ExpectEditsInWorkingCache();
}

TEST_F(BoardSave, ANoSubmitConditionRefusesTheSave) {
  UINTN setupIndex = SetupIndex();
  UINT8 on = 1;
  // ERP ready with PCIe wake-up on: "Submit error".
  ASSERT_EQ(engine::WriteVariableValue(setupIndex, 142, 1, &on), EFI_SUCCESS);
  ASSERT_EQ(engine::WriteVariableValue(setupIndex, 151, 1, &on), EFI_SUCCESS);
  MakeEdits();
  uint64_t writes = (*m)->nvram().nonVolatileWrites();
  std::vector<Bytes> before = Snapshot();
  engine::gValuesChanged = 1;
  EXPECT_EQ(engine::SaveChangesNoPrompt(), EFI_ACCESS_DENIED);
  EXPECT_EQ(engine::SaveChanges(nullptr), FALSE);
  ASSERT_FALSE(gBoxes.empty());
  EXPECT_EQ(gBoxes.front().rfind(u"Submit error: ", 0), 0u);
  EXPECT_EQ((*m)->nvram().nonVolatileWrites(), writes) << "nothing written";
  EXPECT_EQ(Snapshot(), before);
  ExpectEditsInWorkingCache();
  // PCIe wake-up off again: the save goes through.
  UINT8 off = 0;
  ASSERT_EQ(engine::WriteVariableValue(setupIndex, 151, 1, &off), EFI_SUCCESS);
  EXPECT_EQ(engine::SaveChangesNoPrompt(), EFI_SUCCESS);
}

// A first start: no password record stored. The defaults are loaded and a
// record without passwords is written, whatever the defaults images hold.
TEST_F(BoardSave, AFirstStartWritesARecordWithoutPasswords) {
  const engine::VariableInfo* passwords = engine::VariableAt(engine::kVarPasswords);
  ASSERT_TRUE(passwords);
  std::u16string name(reinterpret_cast<const char16_t*>(passwords->Name));
  EFI_GUID guid = passwords->Guid;
  ASSERT_EQ(m->rt()->SetVariable(const_cast<CHAR16*>(passwords->Name), &guid, 0, 0, nullptr), EFI_SUCCESS);
  std::string recordName(name.begin(), name.end());
  ASSERT_TRUE((*m)->nvram().Put(u"StdDefaults", kDefaultsStoreGuid, 3, NvarRecord(recordName, guid, Bytes(81, 0xAA))));
  engine::FreeSetupTables();
  ASSERT_EQ(engine::LoadSetupDefaults(), EFI_SUCCESS);
  const emu::Variable* record = (*m)->nvram().Find(name, guid);
  ASSERT_TRUE(record);
  ASSERT_EQ(record->data.size(), 81u);
  EXPECT_EQ(Bytes(record->data.begin(), record->data.begin() + 80), Bytes(80, 0));
  ASSERT_TRUE(engine::gVariableCache.entries);
  EXPECT_EQ(Working(kEdits[1]), Le(0x100, 2)) << "the one-of at its default";
}

// NVRAM and driver failures part-way through a save.
TEST_F(BoardSave, AFailedSaveKeepsTheEditsAndNeverDamagesStoredValues) {
  // The NVRAM writes a whole save makes, in order. The board's save
  // counter (its AfterSaveHook member) is not a saved variable: the last
  // write of the save is the last before it.
  std::vector<Bytes> old = Snapshot();
  MakeEdits();
  std::vector<std::u16string> written;
  (*m)->nvram().onWrite = [&](const emu::Variable& v, bool) { written.push_back(v.name); };
  ASSERT_EQ(engine::SaveChangesNoPrompt(), EFI_SUCCESS);
  (*m)->nvram().onWrite = nullptr;
  uint64_t writes = written.size();
  while (writes && written[writes - 1] == u"SetUpdateCountVar") --writes;
  ASSERT_GT(writes, 3u);
  std::vector<Bytes> saved = Snapshot();

  struct Case {
    const char* what;
    int64_t failAfter;       // -1: none
    uint64_t fullPastExtra;  // bytes over what is in use; 0: none
    bool driverRefuses;
    EFI_STATUS expected;
  } const cases[] = {
      {"the first write fails", 0, 0, false, EFI_DEVICE_ERROR},
      {"a middle write fails", int64_t(writes / 2), 0, false, EFI_DEVICE_ERROR},
      {"the last write fails", int64_t(writes - 1), 0, false, EFI_DEVICE_ERROR},
      {"the driver's RouteConfig refuses", -1, 0, true, EFI_DEVICE_ERROR},
      {"NVRAM is full", -1, 16, false, EFI_OUT_OF_RESOURCES},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Back to the store as it was before the first save.
    EndBoot();
    std::remove(dir.File("nvram.txt").c_str());
    StartBoot();
    ASSERT_EQ(Snapshot(), old);
    MakeEdits();
    emu::NvramFaults faults;
    if (k.failAfter >= 0) faults.failAfterWrites = int64_t((*m)->nvram().nonVolatileWrites()) + k.failAfter;
    if (k.fullPastExtra) faults.failPastBytes = (*m)->nvram().NonVolatileBytes() + k.fullPastExtra;
    (*m)->nvram().SetFaults(faults);
    emu::hii::NvramConfigAccess* values = nullptr;
    for (auto* s : (*m)->GetAll<emu::hii::FormsDriverState>())
      if (s && s->source.find("values.hii") != std::string::npos) values = s->access.get();
    if (k.driverRefuses) {
      ASSERT_TRUE(values);
      values->routeFailure = EFI_DEVICE_ERROR;
    }

    gBoxes.clear();
    EXPECT_EQ(engine::SaveChangesNoPrompt(), k.expected);
    EXPECT_GE(engine::LastSaveReport().failed, 1u);
    ASSERT_EQ(gBoxes.size(), 1u) << "the failure shown once";
    UINT32 failed = engine::LastSaveReport().failed;
    std::string count = std::to_string(failed);
    std::u16string shown = std::u16string(count.begin(), count.end()) + (failed == 1 ? u" setting" : u" settings") +
                           u" could not be saved.";
    EXPECT_NE(gBoxes[0].find(shown), std::u16string::npos) << "the count of failed settings, in digits";
    EXPECT_TRUE(Logged("status-code error 0x3051010")) << "the failure as a status code";
    if (k.failAfter >= 0 || k.fullPastExtra) {
      EXPECT_TRUE(Logged("nvram-fault "));
    }
    ExpectEditsInWorkingCache();
    // Each stored variable is either what it was or what the save wrote.
    std::vector<Bytes> now = Snapshot();
    for (size_t i = 0; i < now.size(); ++i) EXPECT_TRUE(now[i] == old[i] || now[i] == saved[i]) << "variable " << i;

    // The faults gone, the same edits save whole.
    (*m)->nvram().SetFaults({});
    if (values) values->routeFailure = EFI_SUCCESS;
    EXPECT_EQ(engine::SaveChangesNoPrompt(), EFI_SUCCESS);
    EXPECT_EQ(Snapshot(), saved);
    // And the next boot starts normally.
    Reboot();
    ExpectEditsInWorkingCache();
  }
}

// The orders' save on the engine's own setup data with three boot options.
class OrderSave : public formstest::FormsTest {
 protected:
  void SetUp() override {
    FormsTest::SetUp();
    ASSERT_EQ(engine::LoadVariableCache(&engine::gVariableCache, nullptr), EFI_SUCCESS);
    engine::gBootOptions =
        static_cast<engine::BootOptionInfo*>(engine::EngineAllocateZeroPool(3 * sizeof(engine::BootOptionInfo)));
    engine::gBootOptionCount = 3;
    for (UINT16 n = 1; n <= 3; ++n) {
      engine::gBootOptions[n - 1].OptionNumber = n;
      // A load option: attributes, path length 4, "A", an end node.
      Bytes option = {0, 0, 0, 0, 4, 0, 'A', 0, 0, 0, 0x7F, 0xFF, 0x04, 0x00};
      ASSERT_TRUE(
          m->nvram().Put(u"Boot000" + std::u16string(1, char16_t(u'0' + n)), kEfiGlobalVariableGuid, 7, option));
    }
  }
  void Attributes(UINT32 a1, UINT32 a2, UINT32 a3) {
    engine::gBootOptions[0].Attributes = a1;
    engine::gBootOptions[1].Attributes = a2;
    engine::gBootOptions[2].Attributes = a3;
  }
  void Copy(const std::vector<UINT16>& order) {
    engine::VariableCacheEntry& e = engine::gVariableCache.entries[engine::kVarBootOrder];
    fw::PoolFree(e.Data);
    e.Data = static_cast<UINT8*>(engine::EngineAllocatePool(order.size() * 2));
    std::memcpy(e.Data, order.data(), order.size() * 2);
    e.Size = order.size() * 2;
  }
  std::vector<UINT16> StoredBootOrder() {
    const emu::Variable* v = m->nvram().Find(u"BootOrder", kEfiGlobalVariableGuid);
    std::vector<UINT16> out(v ? v->data.size() / 2 : 0);
    if (v) std::memcpy(out.data(), v->data.data(), out.size() * 2);
    return out;
  }
  UINT32 StoredAttributes(UINT16 n) {
    const emu::Variable* v =
        m->nvram().Find(u"Boot000" + std::u16string(1, char16_t(u'0' + n)), kEfiGlobalVariableGuid);
    UINT32 a = 0;
    if (v) std::memcpy(&a, v->data.data(), 4);
    return a;
  }
};

TEST_F(OrderSave, MarkersTakeTheInactiveOptionsBackAndShortCopiesAreCompleted) {
  constexpr UINT32 kActive = engine::kLoadOptionActive, kHidden = engine::kLoadOptionHidden;
  struct Case {
    const char* what;
    std::vector<UINT16> copy;
    UINT32 a1, a2, a3;
    std::vector<UINT16> stored;
    UINT32 s1, s2, s3;
  } const cases[] = {
      // The save stores 2, 3, 1; the options' enumeration after it puts
      // the active ones first.
      {"2, marker, 1 with 3 inactive", {2, 0xFFFF, 1}, 0, 0, 0, {2, 1, 3}, kActive, kActive, 0},
      {"a hidden option keeps its active bit",
       {1},
       0,
       kActive | kHidden,
       kActive,
       {1, 2, 3},
       kActive,
       kActive | kHidden,
       0},
      {"a copy shorter than the options", {3}, kActive, kActive, 0, {3, 1, 2}, 0, 0, kActive},
      {"unknown numbers and repeats are dropped", {7, 2, 2, 0xFFFF}, 0, 0, 0, {2, 1, 3}, 0, kActive, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Attributes(k.a1, k.a2, k.a3);
    Copy(k.copy);
    ASSERT_EQ(engine::SaveChangesNoPrompt(), EFI_SUCCESS);
    EXPECT_EQ(StoredBootOrder(), k.stored);
    EXPECT_EQ(StoredAttributes(1), k.s1);
    EXPECT_EQ(StoredAttributes(2), k.s2);
    EXPECT_EQ(StoredAttributes(3), k.s3);
  }
}

}  // namespace
