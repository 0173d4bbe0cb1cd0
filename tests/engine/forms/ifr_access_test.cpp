// The question accessors on controls the parser made: the
// fields by opcode, storage widths, option lists (the arrays grown 10 at
// a time), the ordered list's element type,
// the checkbox kind, the SUPPRESS_IF value, string columns and package
// strings.
#include "engine/forms/ifr_access.h"

#include <gtest/gtest.h>

#include "engine/core/glyphs.h"
#include "forms_fixture.h"
#include "uefi/fwsetup/forms.h"

namespace {

using namespace formstest;
using engine::ControlInfo;

class IfrAccess : public FormsTest {
 protected:
  // One form of every kind the accessors read.
  void SetUp() override {
    FormsTest::SetUp();
    ifr::Builder b;
    b.FormSet(Guid(90), 1, 2).VarStore(1, Guid(90), "Cfg", 64).Form(1, 3);
    // 0: a one-of of 25 options. (Options under a SUPPRESS_IF of their
    // own drop out once conditions are evaluated, Forms II.)
    b.OneOf({4, 5, 0x100, 1, 0, EFI_IFR_FLAG_CALLBACK}, 2);
    for (uint16_t i = 0; i < 25; ++i) b.Option(uint16_t(6 + i), 0, EFI_IFR_TYPE_NUM_SIZE_16, 100 + i);
    b.End();
    // 1: a numeric of 2 bytes.
    b.Numeric({4, 5, 0x101, 1, 2, 0}, 2, 10, 500, 5);
    // 2: a plain checkbox; 3: one marked by the checkbox-kind GUID.
    b.CheckBox({4, 5, 0x102, 1, 4, 0});
    b.CheckBox({4, 5, 0x103, 1, 5, 0}, 0, true).Guid(kCheckboxKindGuid).End();
    // 4: an ordered list of 16-bit elements, 3 containers.
    b.OrderedList({4, 5, 0x104, 1, 6, 0}, 3)
        .Option(6, 0, EFI_IFR_TYPE_NUM_SIZE_16, 1)
        .Option(7, 0, EFI_IFR_TYPE_NUM_SIZE_16, 2)
        .End();
    // 5: a string of 8 characters, 6: a date, 7: a time.
    b.String({4, 5, 0x105, 1, 12, 0}, 2, 8);
    b.Date({4, 5, 0x106, 1, 28, 0});
    b.Time({4, 5, 0x107, 1, 32, 0});
    // 8: a checkbox inside two SUPPRESS_IFs: the inner one tests 7.
    b.SuppressIf().EqIdVal(0x100, 3).SuppressIf().EqIdVal(0x101, 7);
    b.CheckBox({4, 5, 0x108, 1, 36, 0});
    b.End().End();
    b.End().End();
    handle = BuildWith(b.Package());
    controls = ControlsOf(handle, 1);
    ASSERT_EQ(controls.size(), 9u);
  }

  EFI_HII_HANDLE handle = nullptr;
  std::vector<ControlInfo*> controls;
};

TEST_F(IfrAccess, FieldsAndWidthsByOpcode) {
  const UINT8* numeric = controls[1]->Question;
  EXPECT_EQ(engine::GetQuestionPromptId(numeric), 4);
  EXPECT_EQ(engine::GetQuestionHelpId(numeric), 5);
  EXPECT_EQ(engine::GetQuestionMinimum(numeric), 10u);
  EXPECT_EQ(engine::GetQuestionMaximum(numeric), 500u);
  EXPECT_EQ(engine::GetQuestionStep(numeric), 5u);
  EXPECT_EQ(engine::GetQuestionStorageWidth(numeric), 2u);
  EXPECT_EQ(engine::GetQuestionVarOffset(controls[1]), 2u);
  EXPECT_EQ(engine::GetQuestionStorageWidth(controls[0]->Question), 2u);
  EXPECT_EQ(engine::GetQuestionStorageWidth(controls[2]->Question), 1u);
  EXPECT_EQ(engine::GetQuestionStorageWidth(controls[5]->Question), 16u);
  EXPECT_EQ(engine::GetQuestionMinimum(controls[5]->Question), 2u);
  EXPECT_EQ(engine::GetQuestionMaximum(controls[5]->Question), 8u);
  EXPECT_EQ(engine::GetQuestionStorageWidth(controls[6]->Question), 4u);
  EXPECT_EQ(engine::GetQuestionStorageWidth(controls[7]->Question), 3u);
  EXPECT_EQ(engine::GetOrderedListStorageWidth(controls[4]), 6u);
  // Nothing for nothing.
  EXPECT_EQ(engine::GetQuestionPromptId(nullptr), 0);
  EXPECT_EQ(engine::GetQuestionStorageWidth(nullptr), 0u);
  // Every opcode lies in the package copy IfrBoundOf names.
  const UINT8* end = engine::IfrBoundOf(numeric);
  ASSERT_NE(end, nullptr);
  for (ControlInfo* c : controls) EXPECT_LT(c->Question, end);
}

TEST_F(IfrAccess, OptionListsAndTheirGrowth) {
  UINT16* strings = nullptr;
  UINT64* values = nullptr;
  UINTN count = 0;
  UINT8 interactive = 0;
  UINT16 qid = 0;
  EFI_HII_HANDLE from = nullptr;
  ASSERT_EQ(engine::GetControlOptions(controls[0], &from, &strings, &values, &count, &interactive, &qid), EFI_SUCCESS);
  ASSERT_EQ(count, 25u);
  for (UINTN i = 0; i < count; ++i) {
    EXPECT_EQ(strings[i], 6 + i);
    EXPECT_EQ(values[i], 100 + i);
  }
  EXPECT_TRUE(interactive);
  EXPECT_EQ(qid, 0x100);
  EXPECT_EQ(from, handle);

  // Appending grows both arrays 10 entries at a time.
  UINTN capacity = count;
  ASSERT_EQ(engine::CollectOneOfOptions(controls[0], &strings, &values, &count, &capacity), EFI_SUCCESS);
  EXPECT_EQ(count, 50u);
  EXPECT_EQ(capacity, 55u);
  EXPECT_EQ(values[49], 124u);
  fw::PoolFree(strings);
  fw::PoolFree(values);

  // A checkbox: the engine's Disabled and Enabled.
  strings = nullptr;
  values = nullptr;
  ASSERT_EQ(engine::GetControlOptions(controls[2], &from, &strings, &values, &count, nullptr, nullptr), EFI_SUCCESS);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(strings[0], 6);
  EXPECT_EQ(strings[1], 5);
  EXPECT_EQ(values[0], 0u);
  EXPECT_EQ(values[1], 1u);
  fw::PoolFree(strings);
  fw::PoolFree(values);
  EXPECT_EQ(engine::GetControlOptions(nullptr, &from, &strings, &values, &count, nullptr, nullptr),
            EFI_INVALID_PARAMETER);
}

TEST_F(IfrAccess, OrderedListTypeCheckboxKindAndSuppressIfValue) {
  UINT8 type = 0xEE, width = 0xEE;
  ASSERT_EQ(engine::GetOrderedListOptionType(controls[4], &type, &width), EFI_SUCCESS);
  EXPECT_EQ(type, EFI_IFR_TYPE_NUM_SIZE_16);
  EXPECT_EQ(width, 2);
  EXPECT_EQ(engine::GetCheckboxKind(controls[2]), engine::kControlCheckbox);
  EXPECT_EQ(engine::GetCheckboxKind(controls[3]), engine::kControlCheckboxGuid);
  // The innermost SUPPRESS_IF around the checkbox tests 7; the outer
  // one's opcode is where the walk starts.
  const UINT8* outer = controls[8]->Condition;
  ASSERT_NE(outer, nullptr);
  ASSERT_EQ(outer[0], EFI_IFR_SUPPRESS_IF_OP);
  EXPECT_EQ(engine::GetSuppressIfValue(outer, controls[8]->Question), 7);
  EXPECT_EQ(engine::GetSuppressIfValue(controls[1]->Question, controls[8]->Question), 0xFFFF)
      << "the start is no SUPPRESS_IF";
  EXPECT_EQ(engine::GetSuppressIfValue(outer, controls[7]->Question), 0xFFFF) << "a position before its scope";
}

TEST_F(IfrAccess, StringsAsThePackageHoldsThem) {
  CHAR16* text = engine::GetPackageString(handle, 12);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text), u"S12");
  fw::PoolFree(text);
  EXPECT_EQ(engine::GetPackageString(handle, 999), nullptr);
  EXPECT_EQ(engine::GetStringColumns(handle, 0xFFFF), 0u);
  EXPECT_EQ(engine::GetStringColumns(handle, 12), engine::GetStringWidth(u"S12") / 19);
}

TEST_F(IfrAccess, MultiLineColumnsAreTheWidestLine) {
  std::vector<std::u16string> texts(40);
  texts[0] = u"short\r\na much longer second line of the text\r\nmid";
  texts[1] = u"a much longer second line of the text";
  ifr::Builder b;
  b.FormSet(Guid(91), 3, 3).Form(1, 3).End().End();
  EFI_HII_HANDLE h = Publish(FormsList(b.Package(), 40, texts));
  UINTN widest = engine::GetStringColumns(h, 2);
  ASSERT_GT(widest, 0u);
  EXPECT_EQ(engine::GetMultiLineStringColumns(h, 1), widest);
}

}  // namespace
