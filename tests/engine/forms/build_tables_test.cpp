// Building the setup tables from what drivers published: dynamic form
// sets with their root links, refused packages left out while the others
// are built, REF targets across form sets, defaults caches, and nothing
// left allocated by FreeSetupTables.
#include "engine/forms/build_tables.h"

#include <gtest/gtest.h>

#include "forms_fixture.h"
#include "uefi/fwsetup/forms.h"

namespace {

using namespace formstest;
using engine::ControlInfo;
using engine::PageInfo;

// A small dynamic form set: two forms, a one-of with defaults, a REF.
Bytes SmallFormSet(const EFI_GUID& guid, uint16_t firstForm = 1) {
  // A question's braces hold prompt, help, question id, store id, offset and flags. The one-of
  // therefore sits at byte 0 of the 4-byte "Cfg" and the checkbox at byte 1, while the REF uses
  // store 0, which means no storage. The REF targets firstForm + 1, so it follows the second form
  // whatever number the caller starts from.
  ifr::Builder b;
  b.FormSet(guid, 1, 2)
      .VarStoreEfi(1, guid, 7, "Cfg", 4)
      .Form(firstForm, 3)
      .OneOf({4, 5, 0x100, 1, 0, 0}, 1)
      .Option(6, EFI_IFR_OPTION_DEFAULT, EFI_IFR_TYPE_NUM_SIZE_8, 0)
      .Option(7, EFI_IFR_OPTION_DEFAULT_MFG, EFI_IFR_TYPE_NUM_SIZE_8, 1)
      .End()
      .Ref({8, 9, 0x101, 0, 0, 0}, uint16_t(firstForm + 1))
      .End()
      .Form(uint16_t(firstForm + 1), 10)
      .CheckBox({11, 12, 0x102, 1, 1, 0}, EFI_IFR_CHECKBOX_DEFAULT)
      .End()
      .End();
  return b.Package();
}

TEST_F(FormsTest, WithNothingPublishedOnlyTheBuiltInPagesRemain) {
  ASSERT_EQ(engine::BuildSetupTables(), EFI_SUCCESS);
  EXPECT_EQ(PageCount(), 1u);
  ASSERT_TRUE(Page(0));
  EXPECT_EQ(Page(0)->HiiHandle, nullptr);
  // Starts at 99 so that the last check passes only if GetVariable really delivered a zero: the
  // count has to be published even when there are no dynamic pages.
  UINT64 count = 99;
  UINTN size = sizeof count;
  EFI_GUID g = kDynamicPageCountVariableGuid;
  ASSERT_EQ(m.rt()->GetVariable(const_cast<CHAR16*>(u"DynamicPageCount"), &g, nullptr, &size, &count), EFI_SUCCESS);
  EXPECT_EQ(count, 0u);
}

TEST_F(FormsTest, APublishedFormSetBecomesDynamicPagesLinkedFromTheRoot) {
  EFI_HII_HANDLE h = Publish(FormsList(SmallFormSet(Guid(1))));
  ASSERT_EQ(engine::BuildSetupTables(), EFI_SUCCESS);
  std::vector<PageInfo*> pages = PagesOf(h);
  // Must hold before pages[0] and pages[1] are used below.
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0]->FormId, 1);
  // The form set's title is string 1 and the form's own title is string 3, so 1 here shows which
  // of the two was taken.
  EXPECT_EQ(pages[0]->TitleStringId, 1) << "a dynamic top page shows the form set's title";
  EXPECT_EQ(pages[0]->Flags & (engine::kPageNoTab | engine::kPageDynamicTop),
            engine::kPageNoTab | engine::kPageDynamicTop);
  EXPECT_EQ(pages[1]->ParentPageIndex, pages[0]->PageIndex);
  ASSERT_EQ(pages[0]->ControlCount, 2u);
  // Controls keep the order of the form: index 0 is the one-of, index 1 the REF.
  ControlInfo* ref = Control(pages[0], 1);
  EXPECT_EQ(ref->Kind, engine::kControlSubmenu);
  EXPECT_EQ(ref->DestinationPage, pages[1]->PageIndex);
  // The root page: a separator, then the link to the first page.
  PageInfo* root = Page(0);
  ASSERT_EQ(root->ControlCount, 2u);
  // The separator is an entry whose offset is 0, so only entry 1 is fetched as a ControlInfo.
  EXPECT_EQ(engine::PageControlOffsets(root)[0], 0u);
  ControlInfo* link = Control(root, 1);
  EXPECT_EQ(link->Kind, engine::kControlSubmenu);
  EXPECT_EQ(link->DestinationPage, pages[0]->PageIndex);
  EXPECT_EQ(link->HiiHandle, h);
  // The 3 controls are the one-of, the REF and the checkbox; the separator and link added to the
  // root page are not counted.
  EXPECT_FALSE(Debug("forms: form set 5a5a0001-1234-4321-8011-223344556601 class 0 subclass 0: parsed, 2 pages, "
                     "3 controls")
                   .empty());
}

}  // namespace

namespace {

// A small form set of its own GUID, for the refusal cases.
Bytes Good(uint8_t n) {
  // The checkbox opens no scope, so the two Ends close the form and the form set. The package thus
  // finishes with the form set's 2-byte END, which the missing-END case below cuts off.
  ifr::Builder b;
  b.FormSet(Guid(n), 1, 2).VarStoreEfi(1, Guid(n), 7, "Cfg", 4).Form(1, 3);
  b.CheckBox({4, 5, 0x100, 1, 0, 0}, EFI_IFR_CHECKBOX_DEFAULT).End().End();
  return b.Package();
}

std::string GuidText(const EFI_GUID& g) {
  // The text takes 36 characters plus the terminator, so 40 bytes are enough.
  char buf[40];
  std::snprintf(buf, sizeof buf, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return buf;
}

}  // namespace

TEST_F(FormsTest, MalformedFormSetsAreRefusedWholeAndTheOthersParse) {
  // The forms package from forms() is published first; damage, which may be null, then swaps in
  // another one before the tables are built. Without withStrings the list is published with no
  // strings. status is the text the refusal's debug record has to contain.
  struct Case {
    const char* what;
    std::function<void(FormsTest&, EFI_HII_HANDLE)> damage;
    bool withStrings;
    std::function<Bytes()> forms;
    const char* status;
  };
  // Overwrites bytes of a fresh Good(40) in place, so the package keeps its size and its header
  // stays right. The offset plus the new bytes must fit inside the package.
  auto replace = [](size_t at, std::vector<uint8_t> bytes) {
    return [at, bytes](FormsTest& t, EFI_HII_HANDLE h) {
      Bytes p = Good(40);
      std::copy(bytes.begin(), bytes.end(), p.begin() + long(at));
      t.ReplaceForms(h, p);
    };
  };
  // The checkbox's offset in Good(): header 4, FORM_SET 39, VARSTORE_EFI
  // 30, FORM 6.
  constexpr size_t kCheckBox = 4 + 39 + 30 + 6;
  // Byte kCheckBox + 1 = 80 holds the opcode's length in its low 7 bits and the scope flag in the
  // top bit. Length 0 would leave a walk by opcode length standing still; length 9 ends inside the
  // question header of a 14-byte checkbox.
  const std::vector<Case> cases = {
      {"an opcode of length 0", replace(kCheckBox + 1, {0}), true, [] { return Good(40); }, "EFI_COMPROMISED_DATA"},
      {"a truncated question", replace(kCheckBox + 1, {9}), true, [] { return Good(40); }, "EFI_COMPROMISED_DATA"},
      {"the form set's END missing",
       [](FormsTest& t, EFI_HII_HANDLE h) {
         Bytes p = Good(40);
         p.resize(p.size() - 2);
         // The header packs the length into the low 24 bits and the package type into the top 8.
         // It is rewritten to the shorter size so that the missing END is the only thing wrong: 97
         // bytes become 95.
         uint32_t len = uint32_t(p.size()) | (uint32_t(EFI_HII_PACKAGE_FORMS) << 24);
         std::memcpy(p.data(), &len, 4);
         t.ReplaceForms(h, p);
       },
       true, [] { return Good(40); }, "EFI_COMPROMISED_DATA"},
      {"scopes deeper than the limit", nullptr, true,
       [] {
         ifr::Builder b;
         b.FormSet(Guid(40), 1, 2).Form(1, 3);
         // These scopes come on top of the form set's and the form's own, which takes the nesting
         // past kIfrMaxDepth. The matching Ends keep it balanced, so depth is the only ground for
         // refusal.
         for (UINT32 i = 0; i < engine::kIfrMaxDepth; ++i) b.SuppressIf().True();
         for (UINT32 i = 0; i < engine::kIfrMaxDepth; ++i) b.End();
         b.End().End();
         return b.Package();
       },
       "EFI_COMPROMISED_DATA"},
      {"a package length past the list",
       [](FormsTest& t, EFI_HII_HANDLE h) {
         Bytes p = Good(40);
         p[0] = uint8_t(p.size() + 200);
         t.ReplaceForms(h, p);
       },
       true, [] { return Good(40); }, "EFI_COMPROMISED_DATA"},
      {"a huge option count", nullptr, true,
       [] {
         ifr::Builder b;
         b.FormSet(Guid(40), 1, 2).VarStoreEfi(1, Guid(40), 7, "Cfg", 4).Form(1, 3).OneOf({4, 5, 0x100, 1, 0, 0}, 2);
         // The <= gives kMaxOptions + 1 options, one more than allowed.
         for (UINT32 i = 0; i <= engine::kMaxOptions; ++i) b.Option(6, 0, EFI_IFR_TYPE_NUM_SIZE_16, i);
         b.End().End().End();
         return b.Package();
       },
       "EFI_COMPROMISED_DATA"},
      {"its strings missing", nullptr, false, [] { return Good(40); }, "EFI_COMPROMISED_DATA"},
      {"a name/value question whose name is no string", nullptr, true,
       [] {
         ifr::Builder b;
         b.FormSet(Guid(40), 1, 2).VarStoreNameValue(1, Guid(41)).Form(1, 3);
         // In a name/value store the offset field holds the string id of the variable's name. The
         // list is published with 40 strings, so 999 names none of them.
         b.Numeric({4, 5, 0x100, 1, 999, 0}, 1, 0, 9, 1).End().End();
         return b.Package();
       },
       "EFI_COMPROMISED_DATA"},
      {"a second FORM_SET inside the first",
       [](FormsTest& t, EFI_HII_HANDLE h) {
         ifr::Builder b;
         // The first form is closed but its form set is still open when the second FORM_SET
         // starts. The Ends balance, so only the nesting is at fault.
         b.FormSet(Guid(40), 1, 2).Form(1, 3).End().FormSet(Guid(42), 1, 2).Form(2, 3).End().End().End();
         t.ReplaceForms(h, b.Package());
       },
       true, [] { return Good(40); }, "EFI_COMPROMISED_DATA"},
      {"a form inside a form",
       [](FormsTest& t, EFI_HII_HANDLE h) {
         ifr::Builder b;
         // Form 2 sits in a SUPPRESS_IF inside form 1, so its immediate scope is not a form; the
         // enclosing form has to be noticed through the condition.
         b.FormSet(Guid(40), 1, 2).Form(1, 3).SuppressIf().True().Form(2, 3).End().End().End().End();
         t.ReplaceForms(h, b.Package());
       },
       true, [] { return Good(40); }, "EFI_COMPROMISED_DATA"},
      {"a FORM_MAP without a method", nullptr, true,
       [] {
         ifr::Builder b;
         // The empty method list is the one case here expected to end in EFI_INVALID_PARAMETER.
         b.FormSet(Guid(40), 1, 2).FormMap(1, {}).End().End();
         return b.Package();
       },
       "EFI_INVALID_PARAMETER"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EFI_HII_HANDLE good = Publish(FormsList(Good(41)));
    uint64_t before = m->pool().Serial();
    EFI_HII_HANDLE bad = Publish(FormsList(c.forms(), c.withStrings ? 40 : 0));
    if (c.damage) c.damage(*this, bad);
    // Marks the end of the log so far. Most cases share a status, so an earlier round's refusal
    // would otherwise satisfy the search below.
    size_t records = m->log().Lines().size();
    // A refused form set does not fail the build; the refusal shows only in the log and in the
    // missing pages.
    ASSERT_EQ(engine::BuildSetupTables(), EFI_SUCCESS);
    // The damaged form set left nothing; the other one is parsed.
    EXPECT_TRUE(PagesOf(bad).empty());
    EXPECT_TRUE(VariablesOf(bad).empty());
    EXPECT_EQ(PagesOf(good).size(), 1u);
    bool refused = false;
    for (size_t i = records; i < m->log().Lines().size(); ++i) {
      const std::string& line = m->log().Lines()[i];
      // Both words must stand in the same record, so an unrelated line with the status does not
      // count.
      if (line.find("refused") != std::string::npos && line.find(c.status) != std::string::npos) refused = true;
    }
    EXPECT_TRUE(refused) << "a debug record says why";
    // Each round publishes the same two GUIDs again, so the tables and both lists go first; lists
    // left behind would be parsed again by the next build.
    engine::FreeSetupTables();
    hii->RemovePackageList(bad);
    hii->RemovePackageList(good);
    (void)before;
  }
}

TEST_F(FormsTest, RefsReachPagesOfOtherFormSets) {
  // Form set B: two forms, on a driver whose device path the REF4s name.
  ifr::Builder fb;
  // Question 0x300 is on form 2, so a link that reaches the right form can also keep its target
  // question.
  fb.FormSet(Guid(51), 1, 2).Form(1, 3).End().Form(2, 4).CheckBox({4, 5, 0x300, 0, 0, 0}).End().End();
  EFI_HII_HANDLE b = Publish(FormsList(fb.Package()));
  std::string guidB = GuidText(Guid(0x80));
  // GuidText prints lower-case hex, while the device path text is written in capitals: 5a5a would
  // become 5A5A, digits and dashes stay.
  for (char& ch : guidB)
    if (ch >= 'a' && ch <= 'f') ch = char(ch - 'a' + 'A');
  std::string pathB = "VenHw(" + guidB + ")";
  // Form set A: REF3 into B, REF4 by B's device path, REF4 with no path
  // string (the form set's result stands), REF4 naming nothing, a REF5
  // whose stored target is B's question.
  std::vector<std::u16string> texts(40);
  // String ids count from 1, so index 29 is string 30 and index 30 is string 31. The iterator pair
  // widens the ASCII path to 16-bit characters.
  texts[29] = std::u16string(pathB.begin(), pathB.end());  // string 30
  texts[30] = u"VenHw(00000000-0000-0000-0000-000000000000)";
  ifr::Builder fa;
  // The REFs take form, question, form set and, for REF4, the path's string id. Their order is the
  // order of c[0] to c[4] below.
  fa.FormSet(Guid(50), 1, 2)
      .VarStoreEfi(1, Guid(50), 7, "Cfg", 32)
      .Form(1, 3)
      .Ref3({6, 7, 0x200, 0, 0, 0}, 2, 0x300, Guid(51))
      .Ref4({6, 7, 0x201, 0, 0, 0}, 2, 0x300, Guid(0), 30)
      .Ref4({6, 7, 0x202, 0, 0, 0}, 2, 0x300, Guid(51), 0)
      .Ref4({6, 7, 0x203, 0, 0, 0}, 2, 0x300, Guid(51), 31)
      .Ref5({6, 7, 0x204, 1, 0, 0}, true);
  // EFI_HII_REF puts the question before the form, the reverse of the Ref3 arguments. The
  // structure becomes the REF5's default value in the 32-byte store, and the End after it closes
  // the REF5's scope.
  EFI_HII_REF ref{0x300, 2, Guid(51), 0};
  const UINT8* r = reinterpret_cast<const UINT8*>(&ref);
  fa.DefaultBuffer(0, EFI_IFR_TYPE_REF, Bytes(r, r + sizeof ref)).End();
  fa.End().End();
  EFI_HII_HANDLE a = Publish(FormsList(fa.Package(), 40, texts));
  ASSERT_EQ(engine::BuildSetupTables(), EFI_SUCCESS);
  UINT16 b2 = PageOf(b, 2)->PageIndex, a1 = PageOf(a, 1)->PageIndex;
  std::vector<ControlInfo*> c = ControlsOf(a, 1);
  ASSERT_EQ(c.size(), 5u);
  EXPECT_EQ(c[0]->DestinationPage, b2);
  EXPECT_EQ(c[0]->TargetQuestionId, 0x300);
  // This REF asks for form 2 but lands on B's form 1: the device path decides, not the form
  // number.
  EXPECT_EQ(c[1]->DestinationPage, PageOf(b, 1)->PageIndex) << "the first page showing that device path";
  EXPECT_EQ(c[2]->DestinationPage, b2) << "a path string of 0 keeps the form set's target";
  // Guid(51) alone would have led to B, yet a path string that matches nothing overrides that
  // result.
  EXPECT_EQ(c[3]->DestinationPage, a1) << "a path nothing shows: its own page";
  EXPECT_EQ(c[4]->DestinationPage, b2);
  EXPECT_EQ(c[4]->TargetQuestionId, 0x300);
  // The REF3's target page now hangs under the REF's page.
  EXPECT_EQ(PageOf(b, 2)->ParentPageIndex, a1);
}

TEST_F(FormsTest, ALinkBackDoesNotMakeParentsGoRound) {
  // A's page links to B's, and B's page links back to A's: the second
  // REF3 would make each page the other's parent.
  ifr::Builder fa, fb;
  // Question 0 means the link targets the form as a whole. Both pages have form id 1, so only the
  // GUID tells them apart.
  fa.FormSet(Guid(60), 1, 2).Form(1, 3).Ref3({6, 7, 0x200, 0, 0, 0}, 1, 0, Guid(61)).End().End();
  fb.FormSet(Guid(61), 1, 2).Form(1, 3).Ref3({6, 7, 0x300, 0, 0, 0}, 1, 0, Guid(60)).End().End();
  EFI_HII_HANDLE a = Publish(FormsList(fa.Package()));
  EFI_HII_HANDLE b = Publish(FormsList(fb.Package()));
  ASSERT_EQ(engine::BuildSetupTables(), EFI_SUCCESS);
  PageInfo* pa = PageOf(a, 1);
  PageInfo* pb = PageOf(b, 1);
  ASSERT_TRUE(pa && pb);
  EXPECT_FALSE(pa->ParentPageIndex == pb->PageIndex && pb->ParentPageIndex == pa->PageIndex);
  // A's link took effect first, so B hangs under A, and B's link back must not move A under B.
  // With each as the other's parent, a walk up the parents would never end.
  EXPECT_EQ(pb->ParentPageIndex, pa->PageIndex);
}

TEST_F(FormsTest, ControlDefaultsFillADefaultsCache) {
  ifr::Builder fb;
  // The first numeric fits at byte 0 and has a default for each class. The second is 2 bytes wide
  // at offset 3 and would end at byte 5 of a 4-byte variable.
  fb.FormSet(Guid(70), 1, 2)
      .VarStore(1, Guid(70), "Routed", 4)
      .Form(1, 3)
      .Numeric({4, 5, 0x100, 1, 0, 0}, 1, 0, 100, 1, EFI_IFR_DISPLAY_UINT_DEC, true)
      .Default(EFI_HII_DEFAULT_CLASS_STANDARD, EFI_IFR_TYPE_NUM_SIZE_8, 5)
      .Default(EFI_HII_DEFAULT_CLASS_MANUFACTURING, EFI_IFR_TYPE_NUM_SIZE_8, 9)
      .End()
      // Past the variable's 4 bytes: left out.
      .Numeric({4, 5, 0x101, 1, 3, 0}, 2, 0, 100, 1, EFI_IFR_DISPLAY_UINT_DEC, true)
      .Default(EFI_HII_DEFAULT_CLASS_STANDARD, EFI_IFR_TYPE_NUM_SIZE_16, 7)
      .End()
      .End()
      .End();
  EFI_HII_HANDLE h = BuildWith(fb.Package());
  UINT32 index = ControlsOf(h, 1)[0]->VariableIndex;
  // Bit 0x20 selects the manufacturing defaults: 0x30 has it and expects 9, 0x10 lacks it and
  // expects 5.
  for (UINT32 selector : {0x30u, 0x10u}) {
    SCOPED_TRACE(selector);
    // Each pass starts from an empty cache of its own, so the first selector's 9 cannot show up in
    // the second; the test frees it at the end of the pass.
    engine::VariableCacheTable cache{};
    ASSERT_EQ(engine::BuildControlDefaults(&cache, selector), EFI_SUCCESS);
    ASSERT_LT(index, cache.count);
    const engine::VariableCacheEntry& e = cache.entries[index];
    ASSERT_GE(e.Size, 1u);
    EXPECT_EQ(e.Data[0], selector & 0x20 ? 9 : 5);
    EXPECT_LE(e.Size, 4u) << "a default past the variable is not written";
    engine::FreeVariableCache(&cache);
  }
  // 257 is 0x101, the second numeric.
  EXPECT_FALSE(Debug("default of question 257 left out: 2 bytes at 3 of a 4-byte variable").empty());
}

TEST_F(FormsTest, TheVariableLimitIsReportedOnceAndEveryFormSetIsKept) {
  ifr::Builder fb;
  fb.FormSet(Guid(80), 1, 2);
  // Store ids run from 1 to 300 because id 0 stands for no store.
  for (uint16_t i = 0; i < 300; ++i) fb.VarStoreEfi(uint16_t(i + 1), Guid(80), 7, "V" + std::to_string(i), 1);
  fb.Form(1, 3).End().End();
  EFI_HII_HANDLE h = BuildWith(fb.Package());
  EXPECT_GE(engine::VariableCount(), 300u);
  // Many variables may lie past the limit, yet exactly one record is expected, and the form set
  // still gets its page.
  EXPECT_EQ(Debug("Reached QVS Maximum supported variables").size(), 1u);
  EXPECT_EQ(PagesOf(h).size(), 1u);
}

TEST_F(FormsTest, FreeingTheTablesLeavesNothingAllocated) {
  Publish(FormsList(SmallFormSet(Guid(90))));
  Publish(FormsList(Good(91)));
  // The first build grows the variable caches, which outlive the tables.
  ASSERT_EQ(engine::BuildSetupTables(), EFI_SUCCESS);
  engine::FreeSetupTables();
  // Taken after one full build and free, so the caches' first growth is not counted as a leak.
  uint64_t before = m->pool().Serial();
  ASSERT_EQ(engine::BuildSetupTables(), EFI_SUCCESS);
  // A second build frees the first.
  ASSERT_EQ(engine::BuildSetupTables(), EFI_SUCCESS);
  engine::FreeSetupTables();
  size_t left = 0;
  for (auto& [p, block] : m->pool().LiveSince(before)) {
    bool cache = false;
    // Blocks held by the variable cache are meant to survive FreeSetupTables, so they are
    // recognised by pointer and left out of the count.
    for (UINTN i = 0; i < engine::gVariableCache.count; ++i) cache |= engine::gVariableCache.entries[i].Data == p;
    if (!cache) ++left;
  }
  EXPECT_EQ(left, 0u);
  // With the dynamic tables gone, the engine must point back at the built-in page list and not at
  // freed memory.
  EXPECT_EQ(engine::EngineTables().pageList, engine::EngineTables().staticPageList);
}
