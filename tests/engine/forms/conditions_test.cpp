// Conditions on a parsed form set: nested suppress and gray-out scopes,
// DISABLE_IF, the checks that block a page change or a save, options under
// their own SUPPRESS_IF, access levels, a condition that fails to evaluate,
// the refresh of a page's conditions after a change, default-value
// expressions, and READ and WRITE expressions on a form-map page (READ when
// shown, WRITE only when the value changes).
#include "engine/forms/conditions.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/core/variable_cache.h"
#include "engine/forms/callbacks.h"
#include "forms_fixture.h"

namespace {

using namespace formstest;
using engine::ControlInfo;

constexpr UINT16 kA = 0x20, kB = 0x21, kQ1 = 0x22, kQ2 = 0x23, kQ3 = 0x24, kQ4 = 0x25, kQ5 = 0x26, kQ6 = 0x27,
                 kQ7 = 0x28, kMapped = 0x30;

class Conditions : public FormsTest {
 protected:
  // Store 1 "Cond" (16 bytes): A checkbox at 0, B one-of at 1, then one
  // byte a question.
  void SetUp() override {
    FormsTest::SetUp();
    auto q = [](UINT16 id, UINT16 offset) { return ifr::Question{4, 5, id, 1, offset, 0}; };
    ifr::Builder b;
    b.FormSet(Guid(60), 1, 2);
    // Stores before "Cond" put it past the engine's indices whose writes
    // never count as a user's change.
    for (UINT16 i = 0; i < 12; ++i) b.VarStore(UINT16(20 + i), Guid(UINT8(100 + i)), "Pad" + std::to_string(i), 1);
    b.VarStore(1, Guid(61), "Cond", 16).Form(1, 3);
    b.CheckBox(q(kA, 0));
    b.OneOf(q(kB, 1), 1)
        .Option(6, 0, EFI_IFR_TYPE_NUM_SIZE_8, 0)
        .Option(7, 0, EFI_IFR_TYPE_NUM_SIZE_8, 1)
        .Option(8, 0, EFI_IFR_TYPE_NUM_SIZE_8, 2)
        .SuppressIf()
        .EqIdVal(kA, 1)
        .Option(9, 0, EFI_IFR_TYPE_NUM_SIZE_8, 3)
        .End()
        .End();
    b.GrayOutIf().EqIdVal(kA, 1);
    b.SuppressIf().EqIdVal(kB, 2).Numeric(q(kQ1, 2), 1, 0, 9, 1).End();
    b.Numeric(q(kQ2, 3), 1, 0, 9, 1);
    b.End();
    b.SuppressIf().EqIdVal(kA, 1).Numeric(q(kQ3, 4), 1, 0, 9, 1).End();
    b.DisableIf().True().Numeric(q(kQ4, 5), 1, 0, 9, 1).End();
    b.Numeric(q(kQ5, 6), 1, 0, 9, 1, EFI_IFR_DISPLAY_UINT_DEC, true).InconsistentIf(10).EqIdVal(kB, 3).End().End();
    b.NoSubmitIf(11).EqIdVal(kA, 1).EqIdVal(kB, 1).And().End();
    // A condition that cannot be evaluated does not hold.
    b.SuppressIf().Uint8(1).Expr(EFI_IFR_ZERO_OP).Expr(EFI_IFR_DIVIDE_OP).Numeric(q(kQ6, 7), 1, 0, 9, 1).End();
    // A default computed from B.
    b.Numeric(q(kQ7, 8), 1, 0, 9, 1, EFI_IFR_DISPLAY_UINT_DEC, true)
        .DefaultExpression(EFI_HII_DEFAULT_CLASS_STANDARD)
        .Value()
        .QuestionRef1(kB)
        .Uint8(1)
        .Expr(EFI_IFR_ADD_OP)
        .End()
        .End()
        .End();
    b.End();
    // A form-map page: the question shows byte 12 (READ) and copies its
    // value into byte 13 when it changes (WRITE).
    b.FormMap(2, {{3, kEfiHiiStandardFormGuid}});
    b.Numeric(q(kMapped, 10), 1, 0, 255, 1, EFI_IFR_DISPLAY_UINT_DEC, true);
    b.Op(EFI_IFR_READ_OP, {}, true).Get(1, 12, EFI_IFR_TYPE_NUM_SIZE_8).End();
    b.Op(EFI_IFR_WRITE_OP, {}, true).Expr(EFI_IFR_THIS_OP).Set(1, 13, EFI_IFR_TYPE_NUM_SIZE_8).End();
    b.End();
    b.End();
    b.End();
    handle = BuildWith(b.Package());
    UINTN index = 0;
    ASSERT_TRUE(engine::FindVariableInfo(Guid(61), u"Cond", &index));
    store = static_cast<UINT32>(index);
    ASSERT_FALSE(engine::IsNotUserChangeIndex(store));
    ASSERT_EQ(engine::LoadVariableCache(&engine::gVariableCache, nullptr), EFI_SUCCESS);
    Bytes zeros(16, 0);
    ASSERT_EQ(engine::StoreVariableValue(store, 0, zeros.size(), zeros.data()), EFI_SUCCESS);
  }
  void Set(UINT16 offset, UINT8 value) { ASSERT_EQ(engine::StoreVariableValue(store, offset, 1, &value), EFI_SUCCESS); }
  UINT8 Get(UINT16 offset) {
    UINT8 v = 0;
    EXPECT_EQ(engine::ReadVariableValue(store, offset, 1, &v, FALSE), EFI_SUCCESS);
    return v;
  }
  // The control of a question, or the check of a kind.
  ControlInfo* Find(UINT16 form, UINT16 id, UINT16 kind = 0) {
    for (ControlInfo* c : ControlsOf(handle, form))
      if (kind ? engine::KindOf(*c) == kind : c->QuestionId == id) return c;
    return nullptr;
  }
  int Condition(UINT16 id, UINT16 kind = 0) { return engine::CheckControlCondition(Find(1, id, kind)); }

  EFI_HII_HANDLE handle = nullptr;
  UINT32 store = 0;
};

TEST_F(Conditions, NestedScopesChecksAndFailures) {
  constexpr int none = 0, suppress = 1, gray = 3, inconsistent = 4, noSubmit = 5;
  struct Case {
    UINT8 a, b;
    int q1, q2, q3, q4, check, noSubmitCheck;
  } cases[] = {
      // A gray-out around a suppress: the suppress wins where it holds.
      // clang-format off
      {0, 0, none, none, none, suppress, none, none},
      {1, 0, gray, gray, suppress, suppress, none, none},
      {0, 2, suppress, none, none, suppress, none, none},
      {1, 2, suppress, gray, suppress, suppress, none, none},
      {0, 3, none, none, none, suppress, inconsistent, none},
      {1, 1, gray, gray, suppress, suppress, none, noSubmit},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "A=" << int(c.a) << " B=" << int(c.b));
    Set(0, c.a);
    Set(1, c.b);
    EXPECT_EQ(Condition(kA), none);
    EXPECT_EQ(Condition(kQ1), c.q1);
    EXPECT_EQ(Condition(kQ2), c.q2);
    EXPECT_EQ(Condition(kQ3), c.q3);
    EXPECT_EQ(Condition(kQ4), c.q4);
    EXPECT_EQ(Condition(kQ5), none);
    EXPECT_EQ(Condition(0, engine::kControlInconsistentIf), c.check);
    EXPECT_EQ(Condition(0, engine::kControlNoSubmitIf), c.noSubmitCheck);
    EXPECT_EQ(Condition(kQ6), none);
    EXPECT_EQ(engine::CheckInconsistentIf(Find(1, kA)->PageIndex), c.check == inconsistent);
    EXPECT_EQ(engine::CheckNoSubmit(), c.noSubmitCheck == noSubmit);
    // An option under its own SUPPRESS_IF drops out of the list.
    UINT16* strings = nullptr;
    UINT64* values = nullptr;
    UINTN count = 0;
    ASSERT_EQ(engine::GetControlOptions(Find(1, kB), nullptr, &strings, &values, &count, nullptr, nullptr),
              EFI_SUCCESS);
    EXPECT_EQ(count, c.a ? 3u : 4u);
    fw::PoolFree(strings);
    fw::PoolFree(values);
  }
  // The conditions' heads: the opcode and the equality after it.
  EXPECT_EQ(engine::GetConditionHeadLength(Find(1, kQ3)->Condition), 2u + 6u);
}

TEST_F(Conditions, AccessLevelsDecideUnderTheUserPassword) {
  Set(0, 1);  // Q3 is suppressed by its IFR
  ControlInfo* q2 = Find(1, kQ2);
  ControlInfo* q3 = Find(1, kQ3);
  q2->Flags |= 3u << 1;  // level 3
  q3->Flags |= 1u << 1;  // level 1: its IFR no longer counts
  struct Case {
    UINT8 password;
    int q2, q3;
  } cases[] = {{1, engine::kConditionSuppress, 0}, {2, 0, 0}, {0, 0, 0}};
  for (const Case& c : cases) {
    engine::gPasswordAccessLevel = c.password;
    EXPECT_EQ(engine::CheckControlCondition(q2), c.q2) << int(c.password);
    EXPECT_EQ(engine::CheckControlCondition(q3), c.q3) << int(c.password);
  }
  q2->Flags = (q2->Flags & ~6u) | (2u << 1);
  engine::gPasswordAccessLevel = 1;
  EXPECT_EQ(engine::CheckControlCondition(q2), engine::kConditionGrayOut);
}

TEST_F(Conditions, APagesConditionsAreRefreshedAfterAChange) {
  engine::PageInfo* page = PageOf(handle, 1);
  ASSERT_TRUE(page);
  std::vector<UINT8> shown(page->ControlCount, 0);
  UINTN changed = 0;
  ASSERT_EQ(engine::RefreshPageConditions(page->PageIndex, shown.data(), shown.size(), &changed), EFI_SUCCESS);
  EXPECT_EQ(changed, 1u);  // Q4's DISABLE_IF
  // A change of A: Q1 and Q2 grey out, Q3 is suppressed.
  UINT8 one = 1;
  ASSERT_EQ(engine::ChangeControlValue(Find(1, kA), &one, 1), EFI_SUCCESS);
  ASSERT_EQ(engine::RefreshPageConditions(page->PageIndex, shown.data(), shown.size(), &changed), EFI_SUCCESS);
  EXPECT_EQ(changed, 3u);
  ASSERT_EQ(engine::RefreshPageConditions(page->PageIndex, shown.data(), shown.size(), &changed), EFI_SUCCESS);
  EXPECT_EQ(changed, 0u);
}

TEST_F(Conditions, DefaultExpressionsAreEvaluatedIntoTheStorageForm) {
  Set(1, 2);
  UINT8 value[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(engine::EvaluateControlDefault(Find(1, kQ7), value, sizeof value), 1u);
  EXPECT_EQ(value[0], 3);
  EXPECT_EQ(value[1], 0xEE);
  EXPECT_EQ(engine::EvaluateControlDefault(Find(1, kQ1), value, sizeof value), 0u);  // no default
}

// READ sets what a form-map question shows whenever its condition is
// checked, as a value the engine set; WRITE runs only when the value
// changes, so looking at the page changes nothing else.
TEST_F(Conditions, ReadWhenShownWriteWhenChanged) {
  ControlInfo* mapped = Find(2, kMapped);
  ASSERT_TRUE(mapped);
  ASSERT_TRUE(mapped->Flags & engine::kControlMapExpressions);
  Set(12, 77);
  engine::gSetupValueWritten = 0;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(engine::CheckControlCondition(mapped), engine::kConditionNone);
  EXPECT_EQ(Get(10), 77);
  EXPECT_EQ(Get(13), 0);
  EXPECT_EQ(engine::gSetupValueWritten, 0);
  UINT8 nine = 9;
  ASSERT_EQ(engine::ChangeControlValue(mapped, &nine, 1), EFI_SUCCESS);
  EXPECT_EQ(Get(10), 9);
  EXPECT_EQ(Get(13), 9);
  EXPECT_EQ(engine::gSetupValueWritten, 1);
}

}  // namespace
