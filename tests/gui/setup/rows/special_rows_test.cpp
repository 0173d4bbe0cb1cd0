// The texts of special controls' copies, on a form set of their own whose
// REFs test variables of the setup data's special list: a copy takes an
// entry of the HII handle list only when the database lists its handle
// and the variable holds the entry (not just its count says so), and the
// text made for a dynamic page reuses its string id on every build.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/pool.h"
#include "engine/core/languages.h"
#include "engine/core/variable_cache.h"
#include "engine/forms/control_values.h"
#include "engine/forms/forms_fixture.h"
#include "gui/setup/rows/engine_rows.h"

namespace {

using engine::ControlInfo;
using formsupport::Bytes;

// The handle list (variable 4) and a dynamic-page list.
constexpr EFI_GUID kHandleListGuid = {0x3C1D2A55, 0x0E4B, 0x4F10, {0x9A, 0x21, 0x6E, 0x70, 0x11, 0x42, 0x9B, 0x01}};
// The two list GUIDs differ in the last byte alone, and SpecialSetupData spells both again as
// text. Change the two places together, or the form set's varstores no longer name variables 4 and
// 19.
constexpr EFI_GUID kPageListGuid = {0x3C1D2A55, 0x0E4B, 0x4F10, {0x9A, 0x21, 0x6E, 0x70, 0x11, 0x42, 0x9B, 0x02}};
// Question ids on form 1: two numerics that hold the counts, then the three REFs whose suppress
// conditions test them.
constexpr UINT16 kHandleCount = 0x40, kPageCount = 0x41, kHandleRef = 0x42, kPageRef = 0x43, kPagePlaceholder = 0x44;

// Setup data written as text and compiled once, on first use; later calls return the same bytes.
// The tests reach the variables by number, through entries[4] and entries[19] of the cache, so a
// variable added in the middle must not shift those two.
const Bytes& SpecialSetupData() {
  static const Bytes data = [] {
    std::string d =
        "setup-data\n  engine-form-set A462370D-8EB9-4CEF-B369-7E8F40DA38FE\n"
        "variable 0 \"Setup\" EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9 size=456 attributes=NV+BS+RT flags=efi-store "
        "varstore=1\n"
        "variable 1 \"PlatformLang\" 8BE4DF61-93CA-11D2-AA0D-00E098032B8C size=6 attributes=NV+BS+RT\n";
    // Plain two-byte variables fill the numbers between the named ones: 2 and 3 here, 7 to 17
    // below.
    for (int i = 2; i < 4; ++i)
      d += "variable " + std::to_string(i) + " \"Var" + std::to_string(i) +
           "\" 943BD82C-885F-4793-9447-4E45BFB43A58 size=2 attributes=BS\n";
    d += "variable 4 \"HandleList\" 3C1D2A55-0E4B-4F10-9A21-6E7011429B01 size=64 attributes=BS\n";
    d += "variable 5 \"ORLQVSSetup\" C811FA38-42C8-4579-A9BB-60E94EDDFB34 size=81 attributes=NV+BS\n";
    d += "variable 6 \"IDESecDev\" 3DD0DE67-02D7-4129-914A-9F377CC34B0D size=146 attributes=BS\n";
    for (int i = 7; i < 18; ++i)
      d += "variable " + std::to_string(i) + " \"Var" + std::to_string(i) +
           "\" 943BD82C-885F-4793-9447-4E45BFB43A58 size=2 attributes=BS\n";
    d += "variable 18 \"DynamicPageCount\" B63BF800-F267-4F55-9217-E97FB3B69846 size=8 attributes=BS "
         "flags=efi-store,never-written\n";
    d += "variable 19 \"PageList\" 3C1D2A55-0E4B-4F10-9A21-6E7011429B02 size=2 attributes=BS\n";
    d += "form-set A462370D-8EB9-4CEF-B369-7E8F40DA38FE class=1\n";
    // These lines tie a variable's GUID to an action code. The tests expect the same codes back
    // from GetSpecialControlValue: 3 for the handle list and 14 for the page list.
    d += "special 3C1D2A55-0E4B-4F10-9A21-6E7011429B01 actions=engine code=3\n";
    d += "special 3C1D2A55-0E4B-4F10-9A21-6E7011429B02 actions=engine code=14\n";
    return sdtest::Compile(d);
  }();
  return data;
}

// Publishes one form set with the special REFs on form 1 and their target, form 2. The tests take
// a REF by id, overwrite the cached variable behind it where they need other contents, and run the
// engine row code on a copy or on the placeholder itself.
class SpecialRows : public formstest::FormsTest {
 protected:
  void SetUp() override {
    // The setup data goes in before the tables are built and the cache is loaded, since both work
    // from the variables and special entries it describes.
    loader.LoadSetupData(SpecialSetupData());
    hii = emu::hii::Find(*m);
    ASSERT_TRUE(hii);
    ifr::Builder b;
    b.FormSet(formsupport::Guid(70), 1, 2);
    b.VarStore(1, kHandleListGuid, "HandleList", 64);
    b.VarStore(2, kPageListGuid, "PageList", 2);
    b.Form(1, 3);
    // The count questions are suppressed by a constant True. They are declared so that the EqIdVal
    // conditions below have a question, and through it a varstore, to refer to.
    b.SuppressIf().True().Numeric({4, 5, kHandleCount, 1, 0, 0}, 2, 0, 9, 1).End();
    b.SuppressIf().True().Numeric({4, 5, kPageCount, 2, 0, 0}, 2, 0, 9, 1).End();
    // The constant in EqIdVal is what GetSpecialControlValue reports, and it serves as an entry
    // index: 1 here means the second handle entry, 0 on the next REF the first dynamic page.
    b.SuppressIf().EqIdVal(kHandleCount, 1).Ref({6, 7, kHandleRef, 0, 0, 0}, 2).End();
    b.SuppressIf().EqIdVal(kPageCount, 0).Ref({8, 9, kPageRef, 0, 0, 0}, 2).End();
    // The placeholder of the dynamic-page list: one row per page.
    b.SuppressIf().EqIdVal(kPageCount, 0xFFFF).Ref({11, 9, kPagePlaceholder, 0, 0, 0}, 2).End();
    b.End();
    b.Form(2, 10).End();
    b.End();
    handle = Publish(formsupport::FormsList(b.Package()));
    ASSERT_EQ(engine::BuildSetupTables(), EFI_SUCCESS);
    ASSERT_EQ(engine::LoadVariableCache(&engine::gVariableCache, nullptr), EFI_SUCCESS);
    engine::BuildLanguageList();  // texts are made in every language of the list
  }
  void TearDown() override {
    engine::FreeLanguageList();
    formstest::FormsTest::TearDown();
  }
  // Matches the opcode as well as the question id, the opcode being the first byte of the
  // question's IFR. Gives null when form 1 has no such REF, so callers assert on the result.
  ControlInfo* Ref(UINT16 id) {
    for (ControlInfo* ctl : ControlsOf(handle, 1))
      if (ctl->Question && ctl->Question[0] == EFI_IFR_REF_OP && ctl->QuestionId == id) return ctl;
    return nullptr;
  }
  // A private copy of a control record (as ExpandSpecialControl makes).
  ControlInfo Copy(ControlInfo* ctl) {
    // The assignment copies pointers, so at this point the copy still shares the template's IFR.
    // CloneControlIfr then gives it IFR of its own.
    ControlInfo copy = *ctl;
    EXPECT_NE(engine::CloneControlIfr(10, &copy), nullptr);
    return copy;
  }
  // Variable 4: a claimed count, then the entries given.
  void PutHandleList(UINT16 count, const std::vector<std::pair<UINT64, UINT16>>& entries) {
    // Layout written: the count in bytes 0-1, two zero bytes, then 12 bytes per entry with the
    // handle at +0, the prompt id at +8 and the help id at +10. Entry 1 therefore starts at byte
    // 16, with its prompt at 24 and its help at 26.
    engine::VariableCacheEntry& e = engine::gVariableCache.entries[4];
    fw::PoolFree(e.Data);
    // The size follows the entries really given, not the count, so a test can claim more than the
    // variable holds.
    e.Size = 4 + 12 * entries.size();
    e.Data = static_cast<UINT8*>(fw::PoolAllocZero(e.Size));
    std::memcpy(e.Data, &count, 2);
    for (size_t i = 0; i < entries.size(); ++i) {
      std::memcpy(e.Data + 4 + 12 * i, &entries[i].first, 8);
      // The help id is by convention the prompt id plus one, which is why prompt 30 is checked
      // together with help 31.
      UINT16 help = UINT16(entries[i].second + 1);
      std::memcpy(e.Data + 12 + 12 * i, &entries[i].second, 2);
      std::memcpy(e.Data + 14 + 12 * i, &help, 2);
    }
  }
  EFI_HII_HANDLE handle = nullptr;
};

// The REF asks for index 1. In the last case the count of 5 admits that index, but one entry makes
// the variable 16 bytes long, just where entry 1 would begin, so nothing may be taken.
TEST_F(SpecialRows, AHandleListEntryIsTakenOnlyWhenItIsListedAndHeld) {
  ControlInfo* ref = Ref(kHandleRef);
  ASSERT_NE(ref, nullptr);
  const engine::SpecialGuidInfo* special = nullptr;
  ASSERT_EQ(engine::GetSpecialControlValue(ref, &special), 1);
  ASSERT_TRUE(special);
  ASSERT_EQ(special->ActionCode, 3u);
  const UINT64 real = reinterpret_cast<UINT64>(handle);
  struct Case {
    const char* what;
    UINT16 count;
    std::vector<std::pair<UINT64, UINT16>> entries;
    bool taken;
  } cases[] = {
      {"a listed handle", 2, {{real, 20}, {real, 30}}, true},
      {"a handle the database does not list", 2, {{real, 20}, {0x12345678, 30}}, false},
      {"a count past the entries held", 5, {{real, 20}}, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    PutHandleList(k.count, k.entries);
    ControlInfo copy = Copy(ref);
    // The handle and prompt copied from the template are cleared, so the values checked below can
    // come only from the call.
    copy.HiiHandle = nullptr;
    copy.PromptStringId = 0;
    gui::SetSpecialControlTexts(nullptr, &copy, false);
    if (k.taken) {
      EXPECT_EQ(copy.HiiHandle, handle);
      // 30 belongs to the second entry; 20 here would mean the index was ignored.
      EXPECT_EQ(copy.PromptStringId, 30);
      EXPECT_EQ(copy.HelpStringId, 31);
    } else {
      EXPECT_EQ(copy.HiiHandle, nullptr);
      EXPECT_EQ(copy.PromptStringId, 0);
    }
  }
}

// Three fresh copies of one REF stand for three builds of a page. A new string id on each build
// would make the string package grow with every redraw.
TEST_F(SpecialRows, ADynamicPageTextKeepsItsStringIdAcrossBuilds) {
  ControlInfo* ref = Ref(kPageRef);
  ASSERT_NE(ref, nullptr);
  const engine::SpecialGuidInfo* special = nullptr;
  ASSERT_EQ(engine::GetSpecialControlValue(ref, &special), 0);
  ASSERT_TRUE(special);
  ASSERT_EQ(special->ActionCode, 14u);
  UINT16 first = 0;
  for (int build = 0; build < 3; ++build) {
    SCOPED_TRACE(build);
    ControlInfo copy = Copy(ref);
    gui::SetSpecialControlTexts(nullptr, &copy, false);
    ASSERT_NE(copy.DestinationPage, engine::kNoPage);
    ASSERT_NE(copy.PromptStringId, 0);
    // An id different from the template's shows that a text was made for the copy and the REF's
    // own prompt was not just kept.
    ASSERT_NE(copy.PromptStringId, ref->PromptStringId);
    if (build == 0) first = copy.PromptStringId;
    EXPECT_EQ(copy.PromptStringId, first);
    // The prompt is the dynamic page's title, and the copy leads there.
    ASSERT_NE(copy.DestinationPage, engine::kNoPage);
    engine::PageInfo* page = Page(copy.DestinationPage);
    ASSERT_TRUE(page);
    CHAR16* title = engine::GetEngineHiiString(page->HiiHandle, page->TitleStringId);
    CHAR16* prompt = engine::GetEngineHiiString(copy.HiiHandle, copy.PromptStringId);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(prompt)), std::u16string(reinterpret_cast<char16_t*>(title)));
    fw::PoolFree(title);
    fw::PoolFree(prompt);
  }
}

TEST_F(SpecialRows, ThePlaceholderIsRepeatedOncePerEntryItsVariableHolds) {
  ControlInfo* placeholder = Ref(kPagePlaceholder);
  ASSERT_NE(placeholder, nullptr);
  const engine::SpecialGuidInfo* special = nullptr;
  ASSERT_EQ(engine::GetSpecialControlValue(placeholder, &special), 0xFFFF);
  // Replaces variable 19 with the raw bytes given, expands the placeholder under a bare list node
  // and returns the prompts of the rows made. The prompts are copied out as strings because the
  // list is released before returning.
  auto rows = [&](const std::vector<UINT8>& value) {
    engine::VariableCacheEntry& e = engine::gVariableCache.entries[19];
    fw::PoolFree(e.Data);
    e.Data = value.empty() ? nullptr : static_cast<UINT8*>(fw::PoolAllocZero(value.size()));
    if (e.Data) std::memcpy(e.Data, value.data(), value.size());
    e.Size = value.size();
    gui::UiNode* list = static_cast<gui::UiNode*>(fw::PoolAllocZero(sizeof(gui::UiNode)));
    UINT32 made = gui::ExpandSpecialControl(list, nullptr, placeholder, special, 1);
    std::vector<std::u16string> prompts;
    for (gui::UiNode* frame = list->FirstChild; frame; frame = frame->NextSibling) {
      auto* copy = static_cast<ControlInfo*>(frame->Action->Parameter);
      EXPECT_NE(copy, placeholder);
      // prompts.size() is the row's index at this point, so the copies must test 0, 1 and so on in
      // place of the template's 0xFFFF.
      EXPECT_EQ(engine::GetSpecialControlValue(copy, nullptr), prompts.size());
      CHAR16* t = engine::GetEngineHiiString(copy->HiiHandle, copy->PromptStringId);
      prompts.push_back(std::u16string(reinterpret_cast<char16_t*>(t)));
      fw::PoolFree(t);
    }
    EXPECT_EQ(made, prompts.size());
    gui::ReleaseNodeTree(list);
    return prompts;
  };
  // The one dynamic page (the form set's): its title.
  engine::PageInfo* dynamic = nullptr;
  // Takes the first page flagged as a dynamic top, starting at page 1.
  for (UINT32 i = 1; i < PageCount() && !dynamic; ++i)
    if (Page(i) && Page(i)->HiiHandle && (Page(i)->Flags & engine::kPageDynamicTop)) dynamic = Page(i);
  ASSERT_TRUE(dynamic);
  CHAR16* title = engine::GetEngineHiiString(dynamic->HiiHandle, dynamic->TitleStringId);
  std::u16string page = reinterpret_cast<char16_t*>(title);
  fw::PoolFree(title);
  gui::InstallEngineRowProviders();
  // The bytes are a little-endian 16-bit count, so {1, 0} asks for one row.
  EXPECT_EQ(rows({1, 0}), std::vector<std::u16string>{page});
  // Entries past the pages that exist keep the template's text.
  EXPECT_EQ(rows({2, 0}).size(), 2u);
  // A variable too short for its count repeats nothing.
  EXPECT_TRUE(rows({1}).empty());
  // With no bytes the entry's Data is null and its Size 0, which must also give no rows.
  EXPECT_TRUE(rows({}).empty());
}

}  // namespace
