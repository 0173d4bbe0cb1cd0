// A generated large form set for the forms engine's benchmarks and its
// scale test: 60 forms holding 2,537 questions of every kind the parser
// knows, with suppress-if, gray-out-if, disable-if, no-submit-if and
// inconsistent-if conditions, a rule, refresh intervals, standard and
// manufacturing defaults (constant and expression), and varstores of
// each kind (six buffer stores, an EFI varstore, a name/value store).
//
// Form 1 links to the other 59; each of those holds a subtitle, a text,
// a reset button and 42 questions, the last a REF to the next form.
#pragma once

#include <cstdint>
#include <vector>

#include "host/ifr/ifr_builder.h"
#include "support/forms_support.h"

namespace formsupport {

struct LargeFormSetShape {
  uint32_t forms = 60;
  uint32_t questionsPerForm = 42;  // on forms 2..60; form 1 adds a REF per other form
  uint32_t strings = 400;          // English strings "S1".."S400"
};

// The questions LargeFormSet makes.
inline uint32_t LargeFormSetQuestions(const LargeFormSetShape& shape = {}) {
  return (shape.forms - 1) * (shape.questionsPerForm + 1);
}

inline const EFI_GUID kLargeFormSetGuid = {
    0x1A26E5B0, 0x6C3D, 0x4F1E, {0x9A, 0x70, 0x2B, 0x41, 0xD8, 0x5C, 0x13, 0xE7}};

// The FORMS package.
inline Bytes LargeFormSetPackage(const LargeFormSetShape& shape = {}) {
  enum : EFI_VARSTORE_ID { kFirstBuffer = 1, kEfi = 7, kNameValue = 8 };
  constexpr uint16_t kBufferSize = 2048;  // ten forms' questions per buffer store
  constexpr uint16_t kFormBytes = 200;
  const EFI_GUID storeGuid = {0x1A26E5B1, 0x6C3D, 0x4F1E, {0x9A, 0x70, 0x2B, 0x41, 0xD8, 0x5C, 0x13, 0xE7}};
  const uint16_t strings = static_cast<uint16_t>(shape.strings);
  auto text = [strings](uint32_t n) { return static_cast<EFI_STRING_ID>(10 + n % (strings - 10)); };

  ifr::Builder b;
  b.FormSet(kLargeFormSetGuid, 1, 2).Class(1).SubClass(0);
  b.DefaultStore(3, EFI_HII_DEFAULT_CLASS_STANDARD).DefaultStore(4, EFI_HII_DEFAULT_CLASS_MANUFACTURING);
  for (uint16_t i = 0; i < 6; ++i)
    b.VarStore(static_cast<EFI_VARSTORE_ID>(kFirstBuffer + i), storeGuid, "Large" + std::to_string(i), kBufferSize);
  b.VarStoreEfi(kEfi, storeGuid, EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS, "LargeEfi", 64);
  b.VarStoreNameValue(kNameValue, storeGuid);

  // Form 1: the links.
  EFI_QUESTION_ID next = 0x100;
  b.Form(1, 5).Subtitle(6);
  for (uint32_t f = 2; f <= shape.forms; ++f) b.Ref({text(f), 7, next++, 0, 0, 0}, static_cast<EFI_FORM_ID>(f));
  b.End();

  for (uint32_t f = 2; f <= shape.forms; ++f) {
    EFI_VARSTORE_ID store = static_cast<EFI_VARSTORE_ID>(kFirstBuffer + (f - 2) / 10);
    uint16_t offset = static_cast<uint16_t>(((f - 2) % 10) * kFormBytes);
    auto take = [&offset](uint16_t width) {
      uint16_t at = offset;
      offset = static_cast<uint16_t>(offset + width);
      return at;
    };
    b.Form(static_cast<EFI_FORM_ID>(f), text(f)).Subtitle(text(f + 1)).Text(text(f + 2), 7, text(f + 3));
    b.Rule(1).EqIdVal(next, 1).End();
    b.ResetButton(8, 9, EFI_HII_DEFAULT_CLASS_STANDARD);
    EFI_QUESTION_ID first = next;
    for (uint32_t k = 0; k < shape.questionsPerForm; ++k) {
      EFI_QUESTION_ID id = next++;
      EFI_STRING_ID prompt = text(f * 7 + k);
      // Conditions: every fifth question is suppressed while the form's
      // first is 1, every seventh grayed out while the previous one is
      // over 4, every eleventh disabled by the form's rule.
      int closes = 0;
      if (k % 5 == 4) {
        b.SuppressIf().EqIdVal(first, 1);
        ++closes;
      }
      if (k % 7 == 6) {
        b.GrayOutIf().QuestionRef1(static_cast<EFI_QUESTION_ID>(id - 1)).Uint8(4).Expr(EFI_IFR_GREATER_THAN_OP);
        ++closes;
      }
      if (k % 11 == 10) {
        b.DisableIf().RuleRef(1);
        ++closes;
      }
      if (k + 1 == shape.questionsPerForm) {
        // The last question leads on.
        b.Ref({prompt, 7, id, 0, 0, 0}, static_cast<EFI_FORM_ID>(f == shape.forms ? 2 : f + 1));
      } else {
        switch (k % 12) {
          case 0:
            b.OneOf({prompt, 7, id, store, take(1), 0}, 1)
                .Option(11, EFI_IFR_OPTION_DEFAULT, EFI_IFR_TYPE_NUM_SIZE_8, 0)
                .Option(12, EFI_IFR_OPTION_DEFAULT_MFG, EFI_IFR_TYPE_NUM_SIZE_8, 1)
                .Option(13, 0, EFI_IFR_TYPE_NUM_SIZE_8, 2)
                .End();
            break;
          case 1:
            b.Numeric({prompt, 7, id, store, take(2), EFI_IFR_FLAG_RESET_REQUIRED}, 2, 0, 1000, 5,
                      EFI_IFR_DISPLAY_UINT_DEC, true)
                .Default(EFI_HII_DEFAULT_CLASS_STANDARD, EFI_IFR_TYPE_NUM_SIZE_16, 100)
                .Default(EFI_HII_DEFAULT_CLASS_MANUFACTURING, EFI_IFR_TYPE_NUM_SIZE_16, 200)
                .NoSubmitIf(14)
                .QuestionRef1(id)
                .Uint16(999)
                .Expr(EFI_IFR_EQUAL_OP)
                .End()
                .End();
            break;
          case 2: b.CheckBox({prompt, 7, id, store, take(1), 0}, EFI_IFR_CHECKBOX_DEFAULT); break;
          case 3:
            b.Numeric({prompt, 7, id, store, take(1), EFI_IFR_FLAG_READ_ONLY}, 1, 0, 255, 1, EFI_IFR_DISPLAY_UINT_HEX,
                      true)
                .Refresh(1)
                .End();
            break;
          case 4: b.String({prompt, 7, id, store, take(16), 0}, 0, 8); break;
          case 5: b.Date({prompt, 7, id, store, take(4), 0}); break;
          case 6: b.Time({prompt, 7, id, store, take(3), 0}); break;
          case 7:
            b.OrderedList({prompt, 7, id, store, take(4), 0}, 4)
                .Option(11, 0, EFI_IFR_TYPE_NUM_SIZE_8, 1)
                .Option(12, 0, EFI_IFR_TYPE_NUM_SIZE_8, 2)
                .Option(13, 0, EFI_IFR_TYPE_NUM_SIZE_8, 3)
                .Option(15, 0, EFI_IFR_TYPE_NUM_SIZE_8, 4)
                .End();
            break;
          case 8:
            b.Password({prompt, 7, id, kEfi, static_cast<uint16_t>((f % 3) * 20), EFI_IFR_FLAG_CALLBACK}, 0, 8);
            break;
          case 9: b.Action({prompt, 7, id, 0, 0, EFI_IFR_FLAG_CALLBACK}, 16); break;
          case 10:
            // A name/value entry (named by string 17 + k/12 % 4) with a
            // default expression.
            b.Numeric({prompt, 7, id, kNameValue, static_cast<uint16_t>(17 + f % 4), 0}, 4, 0, 100000, 1,
                      EFI_IFR_DISPLAY_UINT_DEC, true)
                .DefaultExpression(EFI_HII_DEFAULT_CLASS_STANDARD)
                .Value()
                .Uint32(30)
                .End()
                .End()
                .InconsistentIf(14)
                .QuestionRef1(id)
                .Uint32(50000)
                .Expr(EFI_IFR_GREATER_THAN_OP)
                .End()
                .End();
            break;
          default:
            b.OneOf({prompt, 7, id, store, take(2), 0}, 2)
                .Option(11, EFI_IFR_OPTION_DEFAULT | EFI_IFR_OPTION_DEFAULT_MFG, EFI_IFR_TYPE_NUM_SIZE_16, 0x10)
                .Option(12, 0, EFI_IFR_TYPE_NUM_SIZE_16, 0x20)
                .Default(EFI_HII_DEFAULT_CLASS_MANUFACTURING, EFI_IFR_TYPE_NUM_SIZE_16, 0x20)
                .End();
            break;
        }
      }
      for (; closes > 0; --closes) b.End();
    }
    b.End();
  }
  b.End();
  return b.Package();
}

// The package list: the FORMS package and the English strings.
inline Bytes LargeFormSetList(const LargeFormSetShape& shape = {}) {
  return FormsList(LargeFormSetPackage(shape), shape.strings);
}

}  // namespace formsupport
