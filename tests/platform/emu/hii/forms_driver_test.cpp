// The standard defaults a forms driver creates its missing variables with,
// where a default is an expression: folded from the other questions'
// defaults as Load Defaults computes it (references to questions declared
// later, expressions of expressions), or left zero where a build cannot
// compute it. The same cases as the forms compiler's (fc.py), which makes
// the stand-in board's stores.
#include "platform/emu/hii/forms_driver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/ifr/ifr_builder.h"
#include "platform/emu/hii/hii.h"

namespace {

constexpr EFI_GUID kGuid = {0x3F8C5A12, 0x7B4E, 0x4D21, {0x9E, 0x06, 0x5A, 0xC1, 0xD2, 0xB7, 0xE9, 0x40}};

struct Case {
  const char* what;
  EFI_QUESTION_ID id;
  uint16_t offset;
  uint8_t size;
  std::function<void(ifr::Builder&)> value;  // the DEFAULT, inside the question's scope
  uint64_t folded;
};

void Constant(ifr::Builder& b, uint8_t type, uint64_t v) { b.Default(EFI_HII_DEFAULT_CLASS_STANDARD, type, v); }
// DEFAULT { VALUE { body } }
std::function<void(ifr::Builder&)> Expression(std::function<void(ifr::Builder&)> body) {
  return [body](ifr::Builder& b) {
    b.DefaultExpression(EFI_HII_DEFAULT_CLASS_STANDARD).Value();
    body(b);
    b.End().End();
  };
}

TEST(FormsDriver, ExpressionDefaultsAreFoldedFromTheOtherDefaults) {
  constexpr EFI_QUESTION_ID A = 0x100, B = 0x101, E = 0x104;
  const Case cases[] = {
      {"a constant", A, 0, 2, [](ifr::Builder& b) { Constant(b, EFI_IFR_TYPE_NUM_SIZE_16, 1350); }, 1350},
      {"a question's default x 3 / 4", B, 2, 2, Expression([](ifr::Builder& b) {
         b.QuestionRef1(A).Uint16(3).Expr(EFI_IFR_MULTIPLY_OP).Uint16(4).Expr(EFI_IFR_DIVIDE_OP);
       }),
       1012},
      {"an expression of an expression", 0x102, 4, 2,
       Expression([](ifr::Builder& b) { b.QuestionRef1(B).Uint8(1).Expr(EFI_IFR_ADD_OP); }), 1013},
      {"a question declared later", 0x103, 6, 2,
       Expression([](ifr::Builder& b) { b.QuestionRef1(E).Uint8(1).Expr(EFI_IFR_SUBTRACT_OP); }), 99},
      {"the later question", E, 8, 2, [](ifr::Builder& b) { Constant(b, EFI_IFR_TYPE_NUM_SIZE_16, 100); }, 100},
      {"a division by zero", 0x105, 10, 2, Expression([](ifr::Builder& b) {
         b.QuestionRef1(A).QuestionRef1(E).Uint8(100).Expr(EFI_IFR_SUBTRACT_OP).Expr(EFI_IFR_DIVIDE_OP);
       }),
       0},
      {"a constant expression", 0x106, 12, 1, Expression([](ifr::Builder& b) { b.Uint8(7); }), 7},
      {"a comparison", 0x107, 13, 1,
       Expression([](ifr::Builder& b) { b.QuestionRef1(A).Uint16(1000).Expr(EFI_IFR_GREATER_THAN_OP); }), 1},
      {"what a build cannot know", 0x108, 14, 2, Expression([](ifr::Builder& b) { b.Expr(EFI_IFR_THIS_OP); }), 0},
  };
  ifr::Builder b;
  b.FormSet(kGuid, 1, 1).VarStoreEfi(1, kGuid, 7, "Config", 16).Form(1, 1);
  for (const Case& c : cases) {
    b.Numeric({1, 1, c.id, 1, c.offset, 0}, c.size, 0, c.size == 1 ? 250 : 5000, 1, EFI_IFR_DISPLAY_UINT_DEC, true);
    c.value(b);
    b.End();
  }
  b.End().End();
  std::vector<uint8_t> list = emu::hii::MakePackageList(kGuid, {b.Package()});
  emu::hii::FormsSummary forms;
  std::string error;
  ASSERT_TRUE(emu::hii::ReadFormsStores(list, &forms, &error)) << error;
  ASSERT_EQ(forms.stores.size(), 1u);
  const std::vector<uint8_t>& d = forms.stores[0].defaults;
  ASSERT_EQ(d.size(), 16u);
  for (const Case& c : cases) {
    uint64_t v = 0;
    std::memcpy(&v, d.data() + c.offset, c.size);
    EXPECT_EQ(v, c.folded) << c.what;
  }
}

}  // namespace
