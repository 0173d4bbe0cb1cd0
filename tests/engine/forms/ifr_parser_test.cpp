// The IFR parser, through the table build of one published form set: the
// records of each question and statement kind with their defaults, flags
// and conditions, the checks inside a question's scope, varstores bound
// to the engine's own variables only where that is safe, the form table's
// parents, and form sets abandoned whole.
#include "engine/forms/ifr_parser.h"

#include <gtest/gtest.h>

#include "forms_fixture.h"
#include "uefi/fwsetup/forms.h"
#include "uefi/fwsetup/variables.h"

namespace {

using namespace formstest;
using engine::ControlInfo;

const EFI_GUID kSet = Guid(10);
const EFI_GUID kStore = Guid(11);

// A form set with one EFI varstore (id 1, 64 bytes) and one form whose
// body the function writes.
Bytes OneForm(const std::function<void(ifr::Builder&)>& body, const std::vector<EFI_GUID>& classes = {}) {
  ifr::Builder b;
  if (classes.empty())
    b.FormSet(kSet, 1, 2);
  else
    b.FormSet(kSet, 1, 2, classes);
  b.VarStoreEfi(1, kStore, 7, "Cfg", 64).Form(1, 3);
  body(b);
  // The first End closes the form and the second the form set. A body has to close each scope it
  // opens, but it may also close form 1 itself and leave another form open, which the first End
  // here then closes.
  b.End().End();
  return b.Package();
}

ifr::Question Q(EFI_QUESTION_ID id, uint16_t offset, uint8_t flags = 0) { return {4, 5, id, 1, offset, flags}; }

TEST_F(FormsTest, EachQuestionsDefaultsFillItsSlots) {
  // A record's default bytes begin with two slots of width bytes each, followed by the extras,
  // each a two-byte little-endian id and width more bytes. The whole is 2 * width + extras *
  // (width + 2) bytes, so width 8 with one extra gives 16 + 10 = 26.
  struct Case {
    const char* what;
    std::function<void(ifr::Builder&)> body;
    UINT16 width;
    UINT8 extras;
    Bytes defaults;  // manufacturing, standard, then {id, value} extras
    UINT32 flags;    // expected beyond usable
  };
  const std::vector<Case> cases = {
      {"a checkbox with both default flags",
       [](ifr::Builder& b) { b.CheckBox(Q(0x100, 0), EFI_IFR_CHECKBOX_DEFAULT | EFI_IFR_CHECKBOX_DEFAULT_MFG); },
       1,
       0,
       {1, 1},
       0},
      {"a question without defaults", [](ifr::Builder& b) { b.CheckBox(Q(0x100, 0)); }, 0, 0, {}, 0},
      {"one-of options marked standard and manufacturing",
       [](ifr::Builder& b) {
         // Option flags fill the two fixed slots and make no extras. The manufacturing slot comes
         // first whatever the order of the options, so 0x5678 is written as 78 56 ahead of 34 12.
         b.OneOf(Q(0x100, 0), 2)
             .Option(6, EFI_IFR_OPTION_DEFAULT, EFI_IFR_TYPE_NUM_SIZE_16, 0x1234)
             .Option(7, EFI_IFR_OPTION_DEFAULT_MFG, EFI_IFR_TYPE_NUM_SIZE_16, 0x5678)
             .End();
       },
       2,
       0,
       {0x78, 0x56, 0x34, 0x12},
       0},
      {"DEFAULT id 0 is the standard default and an extra one; id 1 manufacturing",
       [](ifr::Builder& b) {
         // Each DEFAULT opcode adds an extra in the order written, and ids 0 and 1 fill a fixed
         // slot as well. The bytes are 9 and 5 for the slots, then (0, 5), (1, 9) and (2, 3) with
         // two-byte ids, 2 + 3 * 3 = 11 in all.
         b.Numeric(Q(0x100, 0), 1, 0, 100, 1, EFI_IFR_DISPLAY_UINT_DEC, true)
             .Default(EFI_HII_DEFAULT_CLASS_STANDARD, EFI_IFR_TYPE_NUM_SIZE_8, 5)
             .Default(EFI_HII_DEFAULT_CLASS_MANUFACTURING, EFI_IFR_TYPE_NUM_SIZE_8, 9)
             .Default(EFI_HII_DEFAULT_CLASS_SAFE, EFI_IFR_TYPE_NUM_SIZE_8, 3)
             .End();
       },
       1,
       3,
       {9, 5, 0, 0, 5, 1, 0, 9, 2, 0, 3},
       0},
      {"a narrower default takes the question's width",
       [](ifr::Builder& b) {
         // The value comes as one byte but the question is four wide, so 7 is widened to 7, 0, 0,
         // 0 both in the standard slot and in the extra. No default names the manufacturing slot,
         // which stays zero.
         b.Numeric(Q(0x100, 0), 4, 0, 100000, 1, EFI_IFR_DISPLAY_UINT_DEC, true)
             .Default(0, EFI_IFR_TYPE_NUM_SIZE_8, 7)
             .End();
       },
       4,
       1,
       {0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 7, 0, 0, 0},
       0},
      {"an ordered list of 16-bit elements is element width x containers wide",
       [](ifr::Builder& b) {
         // Four containers of two bytes make a width of 8. The buffer given has only three bytes,
         // and the rest of the standard slot and of the extra is zero.
         b.OrderedList(Q(0x100, 0), 4)
             .Option(6, 0, EFI_IFR_TYPE_NUM_SIZE_16, 1)
             .Option(7, 0, EFI_IFR_TYPE_NUM_SIZE_16, 2)
             .DefaultBuffer(0, EFI_IFR_TYPE_BUFFER, {1, 0, 2})
             .End();
       },
       8,
       1,
       {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 2, 0, 0, 0, 0, 0},
       0},
      {"a constant default expression is a default",
       [](ifr::Builder& b) {
         b.Numeric(Q(0x100, 0), 2, 0, 1000, 1, EFI_IFR_DISPLAY_UINT_DEC, true)
             .DefaultExpression(0)
             .Value()
             .Uint16(950)
             .End()
             .End()
             .End();
       },
       2,
       1,
       {0, 0, 0xB6, 3, 0, 0, 0xB6, 3},
       0},
      {"a computed default is left to the expression",
       [](ifr::Builder& b) {
         // The expression reads a question, here the very one it belongs to, so it has no value
         // while the tables are built. The extra is still counted, with id 0 and zero bytes, and
         // the flag tells that the zeros are not a real default.
         b.Numeric(Q(0x100, 0), 2, 0, 1000, 1, EFI_IFR_DISPLAY_UINT_DEC, true)
             .DefaultExpression(0)
             .Value()
             .QuestionRef1(0x100)
             .End()
             .End()
             .End();
       },
       2,
       1,
       {0, 0, 0, 0, 0, 0, 0, 0},
       engine::kControlExpressionDefault},
      {"a string's default is its string id",
       [](ifr::Builder& b) { b.String(Q(0x100, 0), 0, 8, 0, true).Default(0, EFI_IFR_TYPE_STRING, 9).End(); },
       2,
       1,
       {0, 0, 9, 0, 0, 0, 9, 0},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EFI_HII_HANDLE h = BuildWith(OneForm(c.body));
    std::vector<ControlInfo*> controls = ControlsOf(h, 1);
    ASSERT_EQ(controls.size(), 1u);
    const ControlInfo* r = controls[0];
    EXPECT_EQ(r->DefaultWidth, c.width);
    EXPECT_EQ(r->DefaultSize, c.width);
    EXPECT_EQ(r->ExtraDefaultCount, c.extras);
    EXPECT_EQ(Defaults(r), c.defaults);
    EXPECT_EQ(r->Flags & ~(engine::kControlUsable | engine::kControlRefreshMask), c.flags);
    // The tables are built from what is published, so this case's list has to go before the next
    // build, or its form set would be parsed again next to the new one.
    engine::FreeSetupTables();
    hii->RemovePackageList(h);
  }
}

TEST_F(FormsTest, RecordsCarryTheirKindsFlagsAndRefreshTicks) {
  EFI_HII_HANDLE h = BuildWith(OneForm([](ifr::Builder& b) {
    b.Subtitle(6)
        .Text(7, 8, 9)
        .Numeric(Q(0x100, 0, EFI_IFR_FLAG_READ_ONLY | EFI_IFR_FLAG_CALLBACK), 1, 0, 9, 1, EFI_IFR_DISPLAY_UINT_DEC,
                 true)
        .Refresh(10)
        .End()
        .Numeric(Q(0x101, 1), 1, 0, 9, 1, EFI_IFR_DISPLAY_UINT_DEC, true)
        .Refresh(51)
        .End()
        .Numeric(Q(0x102, 2, EFI_IFR_FLAG_RESET_REQUIRED), 1, 0, 9, 1, EFI_IFR_DISPLAY_UINT_DEC, true)
        .Refresh(52)
        .End()
        .Date(Q(0x103, 0), QF_STORAGE_TIME)
        .CheckBox(Q(0x104, 3), 0, true)
        .Guid(kCheckboxKindGuid)
        .End()
        .SuppressIf()
        .EqIdVal(0x100, 11)
        .Action(Q(0x105, 0))
        .End()
        .Password(Q(0x106, 4), 0, 20)
        .String(Q(0x107, 44), 1, 8)
        .ResetButton(10, 11, 0)
        .Time(Q(0x108, 60))
        .Ref2(Q(0x109, 0), 2, 0x100);
    b.End().Form(2, 12).Locked().CheckBox(Q(0x10A, 63)).ModalTag();
  }));
  std::vector<ControlInfo*> c = ControlsOf(h, 1);
  ASSERT_EQ(c.size(), 13u);
  struct Want {
    UINT16 kind;
    UINT16 prompt, help, question;
    UINT32 flags;
  };
  // The rows follow the order of the opcodes. Bits 8 and up hold refresh ticks, five for a second:
  // REFRESH 10 gives 50, 51 gives 255, and 52 would give 260 and is held at 255. The date with
  // QF_STORAGE_TIME gets 5 without a REFRESH, while the time question, which has no such flag,
  // gets none. The action, the one record under a SUPPRESS_IF, has 1.
  const Want want[] = {
      {engine::kControlSubtitle, 6, 0, 0, 0x1},
      {engine::kControlText, 7, 8, 0, 0x1},
      {engine::kControlNumeric, 4, 5, 0x100, 0x1 | engine::kControlReadOnly | engine::kControlInteractive | (50 << 8)},
      {engine::kControlNumeric, 4, 5, 0x101, 0x1 | (255u << 8)},
      {engine::kControlNumeric, 4, 5, 0x102, 0x1 | engine::kControlResetRequired | (255u << 8)},
      {engine::kControlDate, 4, 5, 0x103, 0x1 | (5 << 8)},
      {engine::kControlCheckboxGuid, 4, 5, 0x104, 0x1},
      {engine::kControlAction, 4, 5, 0x105, 0x1 | (1 << 8)},
      {engine::kControlPassword, 4, 5, 0x106, 0x1},
      {engine::kControlString, 4, 5, 0x107, 0x1},
      {engine::kControlResetButton, 10, 11, 0, 0x1},
      {engine::kControlTime, 4, 5, 0x108, 0x1},
      {engine::kControlSubmenu, 4, 5, 0x109, 0x1},
  };
  for (size_t i = 0; i < c.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(engine::KindOf(*c[i]), want[i].kind);
    EXPECT_EQ(c[i]->PromptStringId, want[i].prompt);
    EXPECT_EQ(c[i]->HelpStringId, want[i].help);
    EXPECT_EQ(c[i]->QuestionId, want[i].question);
    EXPECT_EQ(c[i]->Flags, want[i].flags);
    EXPECT_EQ(c[i]->PageIndex, PageOf(h, 1)->PageIndex);
  }
  // The link is met before form 2 is opened, and its destination still ends up as that form's page
  // index. The target question id is kept as written, though question 0x100 is in form 1.
  EXPECT_EQ(c[12]->TargetQuestionId, 0x100);
  EXPECT_EQ(c[12]->DestinationPage, PageOf(h, 2)->PageIndex);
  // LOCKED at form level: a record of kind 0, and every later control of
  // the form is read-only; MODAL_TAG marks the page.
  std::vector<ControlInfo*> locked = ControlsOf(h, 2);
  ASSERT_EQ(locked.size(), 3u);
  EXPECT_EQ(engine::KindOf(*locked[0]), engine::kControlNone);
  EXPECT_TRUE(locked[1]->Flags & engine::kControlReadOnly);
  EXPECT_EQ(engine::KindOf(*locked[2]), engine::kControlNone);
  EXPECT_TRUE(PageOf(h, 2)->Flags & engine::kPageModal);
}

TEST_F(FormsTest, ChecksInsideAQuestionAndConditionsAroundIt) {
  EFI_HII_HANDLE h = BuildWith(OneForm([](ifr::Builder& b) {
    b.SuppressIf()
        .EqIdVal(0x101, 1)
        .Numeric(Q(0x100, 0), 1, 0, 9, 1, EFI_IFR_DISPLAY_UINT_DEC, true)
        .InconsistentIf(20)
        .EqIdVal(0x100, 3)
        .End()
        .NoSubmitIf(21)
        .EqIdVal(0x100, 4)
        .End()
        .End()
        .End()
        .Rule(7)
        .EqIdVal(0x100, 2)
        .End()
        .CheckBox(Q(0x101, 1));
  }));
  std::vector<ControlInfo*> c = ControlsOf(h, 1);
  // The question, each check twice (one pass for each kind), the rule and
  // the checkbox.
  ASSERT_EQ(c.size(), 7u);
  std::vector<UINT16> kinds;
  for (ControlInfo* r : c) kinds.push_back(engine::KindOf(*r));
  // Each pair comes in opcode order, so the two records of one check are not next to each other:
  // INCONSISTENT_IF is at 1 and 3, NO_SUBMIT_IF at 2 and 4.
  EXPECT_EQ(kinds, (std::vector<UINT16>{engine::kControlNumeric, engine::kControlInconsistentIf,
                                        engine::kControlNoSubmitIf, engine::kControlInconsistentIf,
                                        engine::kControlNoSubmitIf, engine::kControlRule, engine::kControlCheckbox}));
  // The question's condition is the SUPPRESS_IF around it; each check's is
  // the check itself, and it has no question opcode.
  ASSERT_TRUE(c[0]->Condition);
  EXPECT_EQ(c[0]->Condition[0], EFI_IFR_SUPPRESS_IF_OP);
  EXPECT_EQ(c[1]->Question, nullptr);
  ASSERT_TRUE(c[1]->Condition);
  EXPECT_EQ(c[1]->Condition[0], EFI_IFR_INCONSISTENT_IF_OP);
  EXPECT_EQ(c[2]->Condition[0], EFI_IFR_NO_SUBMIT_IF_OP);
  // What SecondKey holds depends on the kind of record: a check has the string id of its message,
  // here 20, and a question has its own id, as the end of this test expects of the checkbox.
  EXPECT_EQ(c[1]->SecondKey, 20);
  // The rule points at its expression; the controls after it do not.
  EXPECT_EQ(c[5]->QuestionId, 7);
  ASSERT_TRUE(c[5]->Condition);
  // A rule's condition starts at the expression inside the RULE and not at the RULE opcode, unlike
  // the checks, whose condition starts at their own opcode.
  EXPECT_EQ(c[5]->Condition[0], EFI_IFR_EQ_ID_VAL_OP);
  EXPECT_EQ(c[6]->Condition, nullptr);
  // Position keys: each opcode's index in the form; the scope counter
  // counts what earlier records' scopes hid.
  EXPECT_EQ(c[0]->PositionKey, 3);  // FORM, SUPPRESS_IF, EQ_ID_VAL, NUMERIC
  EXPECT_EQ(c[1]->PositionKey, 4);
  EXPECT_EQ(c[0]->ScopeCounter, 0);
  // The two checks with their expressions and ENDs take 4 to 9, the END of the numeric is 10 and
  // that of SUPPRESS_IF 11, which puts the RULE at 12.
  EXPECT_EQ(c[5]->PositionKey, 12);
  EXPECT_EQ(c[6]->ScopeCounter, 7 + 2);  // the numeric's 6 and END, the rule's 1 and END
  EXPECT_EQ(c[6]->SecondKey, 0x101);
}

TEST_F(FormsTest, VarstoresNeverTakeOverTheEnginesVariables) {
  const EFI_GUID kSetup = kSetupVariableGuid;
  ifr::Builder b;
  b.FormSet(kSet, 1, 2)
      .VarStoreEfi(1, kPasswordRecordGuid, 3, "ORLQVSSetup", 81)
      .VarStoreEfi(2, kSetup, 7, "Setup", 456)
      .VarStoreEfi(3, kSetup, 7, "Setup", 100)  // same name, other size
      .VarStoreNameValue(4, kStore)
      .Form(1, 3)
      .CheckBox({4, 5, 0x100, 1, 0, 0})
      .CheckBox({4, 5, 0x101, 2, 4, 0})
      .CheckBox({4, 5, 0x102, 3, 4, 0})
      .Numeric({4, 5, 0x103, 4, 30, 0}, 1, 0, 9, 1)  // names "S30"
      .Numeric({4, 5, 0x104, 4, 31, 0}, 2, 0, 9, 1)  // "S31"
      .Numeric({4, 5, 0x105, 4, 30, 0}, 1, 0, 9, 1)  // "S30" again
      .CheckBox({4, 5, 0x106, 0, 0, 0})              // no varstore
      .End()
      .End();
  EFI_HII_HANDLE h = BuildWith(b.Package());
  std::vector<ControlInfo*> c = ControlsOf(h, 1);
  ASSERT_EQ(c.size(), 7u);
  // The password record is never shared: a routed entry of its own.
  ASSERT_GT(c[0]->VariableIndex, 18u);
  const engine::VariableInfo* shadow = engine::VariableAt(c[0]->VariableIndex);
  EXPECT_EQ(Name(*shadow), "ORLQVSSetup");
  EXPECT_FALSE(shadow->Flags & engine::kVariableEfiStore);
  EXPECT_EQ(engine::VariableAt(5)->HiiHandle, nullptr);
  // The main setup variable: bound on an exact match, its record unchanged.
  EXPECT_EQ(c[1]->VariableIndex, 0u);
  EXPECT_EQ(engine::VariableAt(0)->Flags, engine::kVariableEfiStore);
  // The form set calls this store id 2, but the engine's record keeps id 1, so a question is tied
  // to its variable by the index and not by comparing store ids.
  EXPECT_EQ(engine::VariableAt(0)->VarStoreId, 1);
  EXPECT_EQ(engine::VariableAt(0)->Size, 456);
  EXPECT_NE(c[2]->VariableIndex, 0u);
  EXPECT_EQ(engine::VariableAt(c[2]->VariableIndex)->Size, 100);
  // Name/value: one entry per name, named by the question's string.
  EXPECT_EQ(c[3]->VariableIndex, c[5]->VariableIndex);
  EXPECT_NE(c[3]->VariableIndex, c[4]->VariableIndex);
  EXPECT_EQ(Name(*engine::VariableAt(c[3]->VariableIndex)), "S30");
  EXPECT_EQ(engine::VariableAt(c[3]->VariableIndex)->Size, 1);
  EXPECT_EQ(Name(*engine::VariableAt(c[4]->VariableIndex)), "S31");
  EXPECT_EQ(engine::VariableAt(c[4]->VariableIndex)->Size, 2);
  EXPECT_EQ(engine::VariableAt(c[4]->VariableIndex)->NameStringId, 31);
  // The 31 in this question is a string id. Taken as an offset it would point far past the end of
  // a 2-byte variable.
  EXPECT_EQ(engine::GetQuestionVarOffset(c[4]), 0u) << "a name/value question has no byte offset";
  EXPECT_EQ(engine::GetQuestionVarOffset(c[1]), 4u);
  // A question without a varstore uses the form set's "Setup" variable.
  const engine::VariableInfo* own = engine::VariableAt(c[6]->VariableIndex);
  // The engine's main variable is called "Setup" too, so the name alone proves nothing, and the
  // GUID has to be that of the form set.
  EXPECT_EQ(Name(*own), "Setup");
  EXPECT_TRUE(GuidEqual(own->Guid, kSet));
}

TEST_F(FormsTest, TheFormTableGivesParentsAndCutsCycles) {
  // Form 1 links to 2, 2 to 3, 3 back to 2; 4 is linked from nowhere.
  ifr::Builder b;
  b.FormSet(kSet, 1, 2)
      .Form(1, 3)
      .Ref({4, 5, 0x100, 0, 0, 0}, 2)
      .End()
      .Form(2, 3)
      .Ref({4, 5, 0x101, 0, 0, 0}, 3)
      .End()
      .Form(3, 3)
      .Ref({4, 5, 0x102, 0, 0, 0}, 2)
      .Ref({4, 5, 0x103, 0, 0, 0}, 1)
      .End()
      .Form(4, 3)
      .End()
      .End();
  EFI_HII_HANDLE h = BuildWith(b.Package());
  UINT16 p1 = PageOf(h, 1)->PageIndex, p2 = PageOf(h, 2)->PageIndex, p3 = PageOf(h, 3)->PageIndex;
  // Form 3 links to form 1 as well, yet the first form keeps 0, which means no parent.
  EXPECT_EQ(PageOf(h, 1)->ParentPageIndex, 0);
  EXPECT_EQ(PageOf(h, 2)->ParentPageIndex, p1) << "the cycle 2-3-2 is cut at 2";
  EXPECT_EQ(PageOf(h, 3)->ParentPageIndex, p2);
  EXPECT_EQ(PageOf(h, 4)->ParentPageIndex, p1) << "an orphan form hangs under the first";
  EXPECT_EQ(ControlsOf(h, 3)[0]->DestinationPage, p2);
  EXPECT_EQ(ControlsOf(h, 3)[1]->DestinationPage, p1);
  (void)p3;
}

TEST_F(FormsTest, FormMapsAndClassesOfTheFormSet) {
  const EFI_GUID kStandardForm = kEfiHiiStandardFormGuid;
  const EFI_GUID kOtherMethod = Guid(20);
  ifr::Builder b;
  // A form map lists pairs of title string and method GUID. Map 2 has the standard form method
  // second, and its title 9 is taken over the 8 before it; map 3 lacks that method, so its page
  // takes title 10 and goes without the flag.
  b.FormSet(kSet, 1, 2)
      .Class(7)
      .SubClass(3)
      .Form(1, 3)
      .End()
      .FormMap(2, {{8, kOtherMethod}, {9, kStandardForm}})
      .End()
      .FormMap(3, {{10, kOtherMethod}})
      .End()
      .End();
  EFI_HII_HANDLE h = BuildWith(b.Package());
  EXPECT_EQ(PageOf(h, 2)->TitleStringId, 9);
  EXPECT_TRUE(PageOf(h, 2)->Flags & engine::kPageStandardFormMap);
  EXPECT_EQ(PageOf(h, 3)->TitleStringId, 10);
  EXPECT_FALSE(PageOf(h, 3)->Flags & engine::kPageStandardFormMap);
  const engine::FormSetInfo* fs = engine::FormSetAt(PageOf(h, 1)->FormSetIndex);
  ASSERT_TRUE(fs);
  EXPECT_TRUE(GuidEqual(fs->Guid, kSet));
  EXPECT_EQ(fs->Class, 7);
  EXPECT_EQ(fs->SubClass, 3);
}

TEST_F(FormsTest, OnlyPlatformSetupAndDriverHealthFormSetsAreParsed) {
  const EFI_GUID kHealth = kEfiHiiDriverHealthFormsetGuid;
  const EFI_GUID kSetupClass = kEfiHiiPlatformSetupFormsetGuid;
  EFI_HII_HANDLE second = Publish(FormsList(OneForm([](ifr::Builder&) {}, {Guid(30), kHealth})));
  ifr::Builder health;
  health.FormSet(kHealth, 1, 2, {kHealth}).Form(1, 3).End().End();
  EFI_HII_HANDLE dh = Publish(FormsList(health.Package()));
  EFI_HII_HANDLE ok = Publish(FormsList(OneForm([](ifr::Builder&) {}, {kSetupClass})));
  ASSERT_EQ(engine::BuildSetupTables(), EFI_SUCCESS);
  EXPECT_TRUE(PagesOf(second).empty()) << "driver health only in the second class slot";
  EXPECT_EQ(PagesOf(ok).size(), 1u);
  // A driver health form set outside SendForm: its pages are built, but it
  // does not count as a dynamic form set.
  ASSERT_EQ(PagesOf(dh).size(), 1u);
  EXPECT_FALSE(PagesOf(dh)[0]->Flags & engine::kPageDynamicTop);
  // Two pages were built and one is counted, that of the platform setup form set.
  EXPECT_EQ(engine::TableState().dynamicPageTotal, 1u);
  EXPECT_FALSE(Debug(" not taken").empty());
}

}  // namespace
