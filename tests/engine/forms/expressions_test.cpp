// The expression evaluators on a parsed form set: one table of expressions
// of every opcode family with their edge values (arithmetic, bitwise,
// comparisons, logic, conversions, strings, question references, equality
// lists, rules, GET and SET, MAP, the stack's limits), each evaluated from
// bytes of its own beside the form set's questions.
#include "engine/forms/expressions.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/core/variable_cache.h"
#include "forms_fixture.h"
#include "support/engine_support.h"

namespace {

using namespace formstest;
using engine::ControlInfo;
using engine::ExpressionValue;
using Expr = std::function<void(ifr::Builder&)>;

// A failed condition returns an error status, while a failed question expression returns success
// with kUndefined; the two tables below rely on that difference. kOther is also the type a
// condition gives for UNDEFINED.
constexpr UINT8 kU8 = engine::kExprUint8, kU16 = engine::kExprUint16, kU32 = engine::kExprUint32,
                kU64 = engine::kExprUint64, kBool = engine::kExprBoolean, kString = engine::kExprString,
                kOther = engine::kExprOther, kUndefined = engine::kExprUndefined;

// The strings of the form set's package: ids 1-20 "S1".."S20", then the
// texts the string cases use.
enum : uint16_t {
  // String ids start at 1, so the entry at index i of Texts has id i + 1. "S20" is at index 19
  // with id 20, and "abcdef" at index 20 with id 21. The enumerators below must keep the order of
  // Texts.
  kStrAbcdef = 21,  // "abcdef"
  kStrCd,           // "cd"
  kStrAb,           // "ab"
  kStrList,         // "a,b,c"
  kStrComma,        // ","
  kStrHex,          // "x0x1F!"
  kStrDigits,       // "42"
  kStrTrue,         // "true"
  kStrTrueCap,      // "True"
  kStrHello,        // "Hello"
  kStrPattern,      // "H*o"
  // Read in pairs of first and last character: a to z, then A to Z. The digits of kStrMixed fall
  // outside both.
  kStrRanges,       // "azAZ" (two ranges)
  kStrMixed,        // "ab12cd"
  // An existing string with no characters, which is a different case from an id the package lacks,
  // such as 0x7000.
  kStrEmpty,        // ""
  kStrTwice,        // "xxabab"
  kStrLlo,          // "LLO"
  // Because ids start at 1, the last id is also the number of strings: 20 + 16 = 36. A string
  // added at the end has to become the new value here, or the package is built with too small a
  // count.
  kStrCount = kStrLlo,
};

// Builds the texts in id order. A text added or moved here needs the same change in the
// enumeration above, since nothing but position ties the two together.
std::vector<std::u16string> Texts() {
  std::vector<std::u16string> t;
  for (int i = 1; i <= 20; ++i) {
    std::u16string s = u"S";
    // Decimal digits are ASCII, so widening each char gives the right UTF-16 unit.
    for (char c : std::to_string(i)) s += char16_t(c);
    t.push_back(s);
  }
  for (const char16_t* s : {u"abcdef", u"cd", u"ab", u"a,b,c", u",", u"x0x1F!", u"42", u"true", u"True", u"Hello",
                            u"H*o", u"azAZ", u"ab12cd", u"", u"xxabab", u"LLO"})
    t.push_back(s);
  return t;
}

// The form set: buffer store 1 "Values" (32 bytes) with questions of each
// width, a string, a rule, and a rule that refers to itself.
//   0x10 u8 at 0 = 7      0x11 u16 at 2 = 0x1234    0x12 u32 at 4 = 0x80000000
//   0x13 u64 at 8 = ~0    0x14 string at 16 (4 characters) = "Hi"
//   rule 1: 0x10 == 7     rule 2: rule 2 (itself)
class Expressions : public FormsTest {
 protected:
  void SetUp() override {
    FormsTest::SetUp();
    ifr::Builder b;
    // Store id 1 is the number the GET and SET opcodes use. It is unrelated to the engine's own
    // variable index, which is looked up further down.
    b.FormSet(Guid(70), 1, 2).VarStore(1, Guid(71), "Values", 32).Form(1, 3);
    // The braces hold prompt, help, question id, store id, offset and flags; after them come the
    // width in bytes, minimum, maximum and step. Offsets are multiples of the width, which leaves
    // byte 1 unused.
    b.Numeric({4, 5, 0x10, 1, 0, 0}, 1, 0, 255, 1);
    b.Numeric({4, 5, 0x11, 1, 2, 0}, 2, 0, 0xFFFF, 1);
    b.Numeric({4, 5, 0x12, 1, 4, 0}, 4, 0, 0xFFFFFFFF, 1);
    b.Numeric({4, 5, 0x13, 1, 8, 0}, 8, 0, ~0ull, 1);
    // Up to four characters of two bytes each take bytes 16 to 23, leaving the last eight bytes of
    // the store to no question.
    b.String({4, 5, 0x14, 1, 16, 0}, 0, 4);
    // A rule opens a scope around its expression, so each one needs an End of its own before the
    // form is closed.
    b.Rule(1).EqIdVal(0x10, 7).End();
    b.Rule(2).RuleRef(2).End();
    b.End().End();
    handle = Publish(FormsList(b.Package(), kStrCount, Texts()));
    // The tables are built from what is published, so this follows Publish, and the lookups of
    // controls and variable follow this.
    ASSERT_EQ(engine::BuildSetupTables(), EFI_SUCCESS);
    controls = ControlsOf(handle, 1);
    // Five questions and two rules add up to seven controls. Later code takes index 0 as question
    // 0x10, so the order matters as well as the number.
    ASSERT_EQ(controls.size(), 7u);
    UINTN index = 0;
    ASSERT_TRUE(engine::FindVariableInfo(Guid(71), u"Values", &index));
    store = static_cast<UINT32>(index);
    // The cache has an entry for each variable in the tables, so it is loaded after they are built
    // and before the values below are stored.
    ASSERT_EQ(engine::LoadVariableCache(&engine::gVariableCache, nullptr), EFI_SUCCESS);
    Bytes values(32, 0);
    values[0] = 7;
    // Little endian: 0x34 then 0x12 reads back as 0x1234. For the u32 at offset 4 the top byte, at
    // 7, is enough to make 0x80000000.
    values[2] = 0x34, values[3] = 0x12;
    values[7] = 0x80;
    // All ones in the u64 question tests the full width, and the signed reading, where it is -1.
    for (int i = 8; i < 16; ++i) values[i] = 0xFF;
    // UTF-16 characters lie two bytes apart. The zeros left after the "i" end the text at two of
    // its four characters.
    values[16] = 'H', values[18] = 'i';
    ASSERT_EQ(engine::StoreVariableValue(store, 0, values.size(), values.data()), EFI_SUCCESS);
  }
  // A copy of an evaluation's outcome that owns its text, so it stays valid after the engine's
  // value is released. For a string that has an id but no text, number holds the id and text is
  // empty.
  struct Result {
    EFI_STATUS status;
    UINT8 type;
    UINT64 number;
    std::u16string text;
  };
  // Evaluates SUPPRESS_IF <expression> END as the condition of the u8
  // question's control.
  Result Condition(const Expr& expression) {
    // The builder writes the opening SUPPRESS_IF with its scope, the caller adds the operands and
    // operators, and End closes that scope, which is where a complete expression stops.
    ifr::Builder b;
    b.SuppressIf();
    expression(b);
    b.End();
    return Run(b.Bytes(), false);
  }
  // Evaluates READ <expression> END as a question expression.
  Result Question(const Expr& expression) {
    ifr::Builder b;
    // The final argument opens READ's scope; without it the End below would have nothing to close.
    b.Op(EFI_IFR_READ_OP, {}, true);
    expression(b);
    b.End();
    return Run(b.Bytes(), true);
  }
  Result Run(const Bytes& bytes, bool question) {
    // The bytes live in a buffer of their own: the evaluator reads no byte
    // past them.
    auto buffer = std::make_unique<uint8_t[]>(bytes.size());
    std::memcpy(buffer.get(), bytes.data(), bytes.size());
    // A copy of the u8 question's control, so that pointing Condition at the temporary bytes
    // leaves the engine's table alone. THIS still finds question 0x10 and its value 7 through the
    // copied fields.
    ControlInfo probe = *controls[0];
    probe.Condition = buffer.get();
    ExpressionValue v{};
    // The two evaluators take their bytes differently: the question one gets the start as an
    // argument, the condition one finds it in probe.Condition. Both get the end of the buffer as
    // the limit of what they may read.
    EFI_STATUS status = question
                            ? engine::EvaluateQuestionExpression(buffer.get(), &probe, &v, buffer.get() + bytes.size())
                            : engine::EvaluateExpression(&probe, &v, nullptr, buffer.get() + bytes.size());
    Result r{status, v.Type, engine::ExpressionNumber(v), u""};
    // The text has to be copied before ReleaseExpressionValue below, after which v.Text must not
    // be used.
    if (v.Type == kString && v.Text) r.text = reinterpret_cast<const char16_t*>(v.Text);
    if (v.Type == kString && !v.Text) r.number = v.Value.string;
    engine::ReleaseExpressionValue(&v);
    return r;
  }
  // Takes the whole 32 bytes, so that comparing two snapshots also shows a write to an offset no
  // question covers.
  Bytes Stored() {
    Bytes out(32);
    EXPECT_EQ(engine::ReadVariableValue(store, 0, out.size(), out.data(), FALSE), EFI_SUCCESS);
    return out;
  }

  EFI_HII_HANDLE handle = nullptr;
  // The controls of form 1 in the order the form declares them; index 0 is the question that
  // serves as THIS.
  std::vector<ControlInfo*> controls;
  // The engine's index of the "Values" variable, used for storing and reading it directly.
  UINT32 store = 0;
};

// One row of a table. The type decides what is compared: text for kString, number for the rest.
// The name in what is shown when a check in the row fails.
struct Case {
  const char* what;
  Expr expression;
  EFI_STATUS status;
  UINT8 type;
  UINT64 number;
  std::u16string text = u"";
};

// An Expr writes nothing when it is made; it appends its opcodes when called with a builder. The
// same one can therefore appear in several rows and several times in one row.
Expr Op(uint8_t opcode) {
  return [opcode](ifr::Builder& b) { b.Expr(opcode); };
}
// Joins parts in the order given. Expressions are postfix, so operands stand before their
// operator: U8(200), U16(100), ADD gives 300.
Expr Seq(std::initializer_list<Expr> parts) {
  // The parts are copied into a vector because an initializer_list's array is gone once the full
  // expression ends, while the returned function is called later.
  std::vector<Expr> list(parts);
  return [list](ifr::Builder& b) {
    for (const Expr& e : list) e(b);
  };
}
Expr U8(uint8_t v) {
  return [v](ifr::Builder& b) { b.Uint8(v); };
}
// The constants come in four widths because the pushed value keeps its width as its type; a lone
// U8(1) gives kU8, while arithmetic on any of them gives kU64.
Expr U16(uint16_t v) {
  return [v](ifr::Builder& b) { b.Uint16(v); };
}
Expr U32(uint32_t v) {
  return [v](ifr::Builder& b) { b.Uint32(v); };
}
Expr U64(uint64_t v) {
  return [v](ifr::Builder& b) { b.Uint64(v); };
}
// Pushes a string by its id. The id isn't checked here, so rows can name id 0 or one the package
// lacks.
Expr Str(uint16_t id) {
  return [id](ifr::Builder& b) { b.StringRef1(id); };
}
// Pushes the value of the question with this id: 7 for Q(0x10), or the text "Hi" for Q(0x14). An
// id found nowhere gives 0.
Expr Q(uint16_t id) {
  return [id](ifr::Builder& b) { b.QuestionRef1(id); };
}
// Writes an opcode with a body given byte by byte, for forms the builder's own methods don't
// produce, such as an unknown opcode or a list length that disagrees with the opcode's size.
Expr Raw(uint8_t opcode, std::vector<uint8_t> body) {
  return [opcode, body](ifr::Builder& b) { b.Op(opcode, body); };
}
const Expr kTrue = Op(EFI_IFR_TRUE_OP), kFalse = Op(EFI_IFR_FALSE_OP);

// Evaluates each row as a condition. The last operand written is the first popped: for TRUE, 1, 2,
// CONDITIONAL the 2 comes off first and the 1 second, and TRUE selects the 1.
TEST_F(Expressions, EveryOpcodeFamilyWithItsEdgeValues) {
  // In these rows bad covers a zero divisor, most operands of the wrong type and a stack that ends
  // with more than one value. unsupported covers unknown format numbers and some of the string
  // operators given a wrong operand or start.
  constexpr EFI_STATUS ok = EFI_SUCCESS, bad = EFI_INVALID_PARAMETER, unsupported = EFI_UNSUPPORTED;
  // Serves as 0 - 1 wrapped, as the inverse of 0, and as FIND's answer when the text isn't there.
  constexpr UINT64 ones = ~0ull;
  // Worked values: a shift by 65 uses 65 mod 64 = 1, so 3 becomes 6. A multiplier of 2^32 + 2 has
  // the low half 2, so 21 gives 42. FIND of "ab" in "xxabab" from 3 passes over the match at 2 and
  // gives 4. SPAN 0 in "ab12cd" from 2 skips both digits and stops at the "c", index 4; SPAN 1
  // from 0 skips "ab" and stops at index 2.
  const Case cases[] = {
      // Arithmetic: 64-bit, wrapping; the right operand's low 32 bits for
      // MULTIPLY, DIVIDE and MODULO; no result for a zero divisor.
      {"add", Seq({U8(200), U16(100), Op(EFI_IFR_ADD_OP)}), ok, kU64, 300},
      {"subtract wraps", Seq({U8(0), U8(1), Op(EFI_IFR_SUBTRACT_OP)}), ok, kU64, ones},
      {"multiply by 2^32 + 2 multiplies by 2", Seq({U8(21), U64((1ull << 32) + 2), Op(EFI_IFR_MULTIPLY_OP)}), ok, kU64,
       42},
      {"divide", Seq({U16(1000), U8(7), Op(EFI_IFR_DIVIDE_OP)}), ok, kU64, 142},
      {"modulo", Seq({U16(1000), U8(7), Op(EFI_IFR_MODULO_OP)}), ok, kU64, 6},
      {"divide by zero", Seq({U8(1), Op(EFI_IFR_ZERO_OP), Op(EFI_IFR_DIVIDE_OP)}), bad, kOther, 0},
      {"modulo by 2^32 (low bits zero)", Seq({U8(1), U64(1ull << 32), Op(EFI_IFR_MODULO_OP)}), bad, kOther, 0},
      {"a boolean is not a number for ADD", Seq({kTrue, Str(kStrAb), Op(EFI_IFR_ADD_OP)}), bad, kOther, 0},
      // Bitwise.
      {"and", Seq({U8(0xF0), U8(0x3C), Op(EFI_IFR_BITWISE_AND_OP)}), ok, kU64, 0x30},
      {"or", Seq({U8(0xF0), U8(0x0F), Op(EFI_IFR_BITWISE_OR_OP)}), ok, kU64, 0xFF},
      {"not", Seq({Op(EFI_IFR_ZERO_OP), Op(EFI_IFR_BITWISE_NOT_OP)}), ok, kU64, ones},
      {"shift left by 65 is by 1", Seq({U8(3), U8(65), Op(EFI_IFR_SHIFT_LEFT_OP)}), ok, kU64, 6},
      {"shift right is logical", Seq({Op(EFI_IFR_ONES_OP), U8(60), Op(EFI_IFR_SHIFT_RIGHT_OP)}), ok, kU64, 0xF},
      {"not of a string", Seq({Str(kStrAb), Op(EFI_IFR_BITWISE_NOT_OP)}), bad, kOther, 0},
      // Comparisons: numbers as signed 64-bit values, strings by text.
      {"equal", Seq({U8(5), U32(5), Op(EFI_IFR_EQUAL_OP)}), ok, kBool, 1},
      {"not equal", Seq({U8(5), U32(6), Op(EFI_IFR_NOT_EQUAL_OP)}), ok, kBool, 1},
      {"all ones is below zero", Seq({Op(EFI_IFR_ONES_OP), Op(EFI_IFR_ZERO_OP), Op(EFI_IFR_LESS_THAN_OP)}), ok, kBool,
       1},
      {"greater or equal", Seq({U8(5), U8(5), Op(EFI_IFR_GREATER_EQUAL_OP)}), ok, kBool, 1},
      {"greater than", Seq({U8(4), U8(5), Op(EFI_IFR_GREATER_THAN_OP)}), ok, kBool, 0},
      {"less or equal", Seq({U8(4), U8(5), Op(EFI_IFR_LESS_EQUAL_OP)}), ok, kBool, 1},
      {"strings by text", Seq({Str(kStrAb), Str(kStrCd), Op(EFI_IFR_LESS_THAN_OP)}), ok, kBool, 1},
      {"a string's id against its copy",
       Seq({Str(kStrAb), Str(kStrAbcdef), U8(0), U8(2), Op(EFI_IFR_MID_OP), Op(EFI_IFR_EQUAL_OP)}), ok, kBool, 1},
      {"a string against a number", Seq({Str(kStrAb), U8(1), Op(EFI_IFR_EQUAL_OP)}), bad, kOther, 0},
      {"string id 0", Seq({Str(0), Str(kStrAb), Op(EFI_IFR_EQUAL_OP)}), bad, kOther, 0},
      {"a missing string", Seq({Str(0x7000), Str(kStrAb), Op(EFI_IFR_EQUAL_OP)}), bad, kOther, 0},
      {"undefined is not comparable", Seq({Op(EFI_IFR_UNDEFINED_OP), U8(1), Op(EFI_IFR_EQUAL_OP)}), bad, kOther, 0},
      // Logic: booleans only.
      {"and", Seq({kTrue, kFalse, Op(EFI_IFR_AND_OP)}), ok, kBool, 0},
      {"or", Seq({kTrue, kFalse, Op(EFI_IFR_OR_OP)}), ok, kBool, 1},
      {"not", Seq({kFalse, Op(EFI_IFR_NOT_OP)}), ok, kBool, 1},
      {"and of a number", Seq({kTrue, U8(1), Op(EFI_IFR_AND_OP)}), bad, kOther, 0},
      {"conditional: TRUE takes the second popped", Seq({kTrue, U8(1), U8(2), Op(EFI_IFR_CONDITIONAL_OP)}), ok, kU8, 1},
      {"conditional: FALSE the first popped", Seq({kFalse, U8(1), U8(2), Op(EFI_IFR_CONDITIONAL_OP)}), ok, kU8, 2},
      {"conditional of a number", Seq({U8(1), U8(1), U8(2), Op(EFI_IFR_CONDITIONAL_OP)}), bad, kOther, 0},
      // Conversions.
      {"to string, format 0", Seq({U8(255), [](ifr::Builder& b) { b.ToString(0); }}), ok, kString, 0, u"255"},
      {"to string, format 1", Seq({U8(255), [](ifr::Builder& b) { b.ToString(1); }}), ok, kString, 0, u"255"},
      {"to string, format 2", Seq({U8(255), [](ifr::Builder& b) { b.ToString(2); }}), ok, kString, 0, u"ff"},
      {"to string, format 3", Seq({U8(255), [](ifr::Builder& b) { b.ToString(3); }}), ok, kString, 0, u"FF"},
      {"to string: unsigned past 2^63", Seq({Op(EFI_IFR_ONES_OP), [](ifr::Builder& b) { b.ToString(0); }}), ok, kString,
       0, u"18446744073709551615"},
      {"to string: signed", Seq({Op(EFI_IFR_ONES_OP), [](ifr::Builder& b) { b.ToString(1); }}), ok, kString, 0, u"-1"},
      {"to string of a boolean", Seq({kTrue, [](ifr::Builder& b) { b.ToString(0); }}), ok, kString, 0, u"True"},
      {"to string, format 4", Seq({U8(1), [](ifr::Builder& b) { b.ToString(4); }}), unsupported, kOther, 0},
      {"to uint of 0x digits", Seq({Str(kStrHex), Op(EFI_IFR_TO_UINT_OP)}), ok, kU64, 0x1F},
      {"to uint of decimal digits", Seq({Str(kStrDigits), Op(EFI_IFR_TO_UINT_OP)}), ok, kU64, 0},
      {"to uint of a number", Seq({U16(0x1234), Op(EFI_IFR_TO_UINT_OP)}), ok, kU64, 0x1234},
      {"to boolean of \"true\"", Seq({Str(kStrTrue), Op(EFI_IFR_TO_BOOLEAN_OP)}), ok, kBool, 1},
      {"to boolean of \"True\"", Seq({Str(kStrTrueCap), Op(EFI_IFR_TO_BOOLEAN_OP)}), ok, kOther, 0},
      {"to boolean of 0", Seq({Op(EFI_IFR_ZERO_OP), Op(EFI_IFR_TO_BOOLEAN_OP)}), ok, kBool, 0},
      {"to upper", Seq({Str(kStrAb), Op(EFI_IFR_TO_UPPER_OP)}), ok, kString, 0, u"AB"},
      {"to lower", Seq({Str(kStrHello), Op(EFI_IFR_TO_LOWER_OP)}), ok, kString, 0, u"hello"},
      {"to upper of a number", Seq({U8(1), Op(EFI_IFR_TO_UPPER_OP)}), unsupported, kOther, 0},
      {"length", Seq({Str(kStrAbcdef), Op(EFI_IFR_LENGTH_OP)}), ok, kU64, 6},
      {"length of the empty string", Seq({Str(kStrEmpty), Op(EFI_IFR_LENGTH_OP)}), ok, kU64, 0},
      {"length of a number", Seq({U8(1), Op(EFI_IFR_LENGTH_OP)}), bad, kOther, 0},
      {"version", Op(EFI_IFR_VERSION_OP), ok, kU16, 0x0231},
      {"string ref 2 of a missing id: the empty text", Seq({U16(0x7000), Op(EFI_IFR_STRING_REF2_OP)}), ok, kString, 0,
       u""},
      {"string ref 2 of a string", Seq({Str(kStrAb), Op(EFI_IFR_STRING_REF2_OP)}), EFI_NOT_FOUND, kOther, 0},
      // Strings: FIND (searched text, text to find, start), MID (string,
      // index, length), TOKEN (text, delimiter, index), SPAN (text,
      // ranges, start), MATCH, CATENATE.
      {"find from 3 the second of two", Seq({Str(kStrTwice), Str(kStrAb), U8(3), [](ifr::Builder& b) { b.Find(0); }}),
       ok, kU64, 4},
      {"find: none", Seq({Str(kStrAbcdef), Str(kStrAb), U8(1), [](ifr::Builder& b) { b.Find(0); }}), ok, kU64, ones},
      {"find: start past the end", Seq({Str(kStrAbcdef), Str(kStrCd), U8(6), [](ifr::Builder& b) { b.Find(0); }}), ok,
       kU64, ones},
      {"find: huge start", Seq({Str(kStrAbcdef), Str(kStrCd), Op(EFI_IFR_ONES_OP), [](ifr::Builder& b) { b.Find(0); }}),
       ok, kU64, ones},
      {"find, ignoring case", Seq({Str(kStrHello), Str(kStrLlo), U8(0), [](ifr::Builder& b) { b.Find(1); }}), ok, kU64,
       2},
      {"find, minding case", Seq({Str(kStrHello), Str(kStrLlo), U8(0), [](ifr::Builder& b) { b.Find(0); }}), ok, kU64,
       ones},
      {"find, format 2", Seq({Str(kStrHello), Str(kStrAb), U8(0), [](ifr::Builder& b) { b.Find(2); }}), unsupported,
       kOther, 0},
      {"mid 2, 3", Seq({Str(kStrAbcdef), U8(2), U8(3), Op(EFI_IFR_MID_OP)}), ok, kString, 0, u"cde"},
      {"mid from the end", Seq({Str(kStrAbcdef), U8(6), U8(3), Op(EFI_IFR_MID_OP)}), ok, kString, 0, u""},
      {"mid past the end is cut", Seq({Str(kStrAbcdef), U8(4), Op(EFI_IFR_ONES_OP), Op(EFI_IFR_MID_OP)}), ok, kString,
       0, u"ef"},
      {"mid of length 0", Seq({Str(kStrAbcdef), U8(1), U8(0), Op(EFI_IFR_MID_OP)}), ok, kString, 0, u""},
      {"token 1", Seq({Str(kStrList), Str(kStrComma), U8(1), Op(EFI_IFR_TOKEN_OP)}), ok, kString, 0, u"b"},
      {"token 2, the last", Seq({Str(kStrList), Str(kStrComma), U8(2), Op(EFI_IFR_TOKEN_OP)}), ok, kString, 0, u"c"},
      {"token past the last", Seq({Str(kStrList), Str(kStrComma), U8(3), Op(EFI_IFR_TOKEN_OP)}), ok, kString, 0, u""},
      {"token with an empty delimiter", Seq({Str(kStrList), Str(kStrEmpty), Op(EFI_IFR_ONES_OP), Op(EFI_IFR_TOKEN_OP)}),
       ok, kString, 0, u""},
      {"span 0: first inside a range",
       Seq({Str(kStrMixed), Str(kStrRanges), U8(2), [](ifr::Builder& b) { b.Span(0); }}), ok, kU64, 4},
      {"span 1: first inside no range",
       Seq({Str(kStrMixed), Str(kStrRanges), U8(0), [](ifr::Builder& b) { b.Span(1); }}), ok, kU64, 2},
      {"span: none", Seq({Str(kStrAb), Str(kStrRanges), U8(0), [](ifr::Builder& b) { b.Span(1); }}), ok, kU64, 2},
      {"span: start past the end", Seq({Str(kStrAb), Str(kStrRanges), U8(2), [](ifr::Builder& b) { b.Span(0); }}),
       unsupported, kOther, 0},
      {"match", Seq({Str(kStrPattern), Str(kStrHello), Op(EFI_IFR_MATCH_OP)}), ok, kBool, 1},
      {"match fails", Seq({Str(kStrPattern), Str(kStrAb), Op(EFI_IFR_MATCH_OP)}), ok, kBool, 0},
      {"catenate: the second popped first", Seq({Str(kStrAb), Str(kStrCd), Op(EFI_IFR_CATENATE_OP)}), ok, kString, 0,
       u"abcd"},
      {"catenate of a number", Seq({Str(kStrAb), U8(1), Op(EFI_IFR_CATENATE_OP)}), unsupported, kOther, 0},
      // Question references.
      {"a u8 question", Q(0x10), ok, kU64, 7},
      {"a u16 question", Q(0x11), ok, kU64, 0x1234},
      {"a u32 question", Q(0x12), ok, kU64, 0x80000000},
      {"a u64 question", Q(0x13), ok, kU64, ones},
      {"a string question is its text", Q(0x14), ok, kString, 0, u"Hi"},
      {"a question found nowhere", Q(0x999), ok, kU64, 0},
      {"this", Op(EFI_IFR_THIS_OP), ok, kU64, 7},
      {"question ref 2", Seq({U16(0x11), Op(EFI_IFR_QUESTION_REF2_OP)}), ok, kU64, 0x1234},
      {"question ref 2 past 16 bits", Seq({U32(0x10011), Op(EFI_IFR_QUESTION_REF2_OP)}), EFI_NOT_FOUND, kOther, 0},
      {"question ref 3, short", Seq({U16(0x11), Raw(EFI_IFR_QUESTION_REF3_OP, {})}), ok, kU64, 0x1234},
      {"eq id val", [](ifr::Builder& b) { b.EqIdVal(0x11, 0x1234); }, ok, kBool, 1},
      {"eq id val of a string question", [](ifr::Builder& b) { b.EqIdVal(0x14, 0); }, ok, kBool, 0},
      {"eq id id", [](ifr::Builder& b) { b.EqIdId(0x10, 0x10); }, ok, kBool, 1},
      {"eq id val list", [](ifr::Builder& b) { b.EqIdValList(0x11, {1, 0x1234, 3}); }, ok, kBool, 1},
      {"eq id val list: not listed", [](ifr::Builder& b) { b.EqIdValList(0x11, {1, 2}); }, ok, kBool, 0},
      // ListLength 100 with one value: the list ends at the opcode's end.
      {"eq id val list longer than its opcode", Raw(EFI_IFR_EQ_ID_VAL_LIST_OP, {0x11, 0, 100, 0, 0x34, 0x12}), ok,
       kBool, 1},
      // Rules.
      {"rule ref", [](ifr::Builder& b) { b.RuleRef(1); }, ok, kBool, 1},
      {"rule ref keeps what was pushed before", Seq({U8(9), [](ifr::Builder& b) { b.RuleRef(1); }, Op(EFI_IFR_AND_OP)}),
       bad, kOther, 0},
      {"a missing rule", [](ifr::Builder& b) { b.RuleRef(9); }, EFI_NOT_FOUND, kOther, 0},
      {"a rule that refers to itself", [](ifr::Builder& b) { b.RuleRef(2); }, EFI_ABORTED, kOther, 0},
      // The stack and the walk.
      {"two values left", Seq({U8(1), U8(2)}), bad, kOther, 0},
      {"a pop of an empty stack", Op(EFI_IFR_AND_OP), EFI_ACCESS_DENIED, kOther, 0},
      {"undefined", Op(EFI_IFR_UNDEFINED_OP), ok, kOther, 0},
      {"an unknown opcode ends the expression", Seq({U8(1), Raw(0xE0, {}), U8(2)}), ok, kU8, 1},
      {"dup", Seq({U8(3), Op(EFI_IFR_DUP_OP), Op(EFI_IFR_ADD_OP)}), ok, kU64, 6},
  };
  for (const Case& c : cases) {
    // Adds the row's name to the failure messages of this iteration, since the checks all share
    // the same source lines.
    SCOPED_TRACE(c.what);
    Result r = Condition(c.expression);
    EXPECT_EQ(r.status, c.status);
    // For a row that expects an error the type and number are fillers; the outputs of a failed
    // evaluation aren't compared.
    if (c.status != EFI_SUCCESS) continue;
    EXPECT_EQ(r.type, c.type);
    if (c.type == kString) {
      // The qualifier matters: plain U8 in this scope is the function above that pushes a
      // constant.
      EXPECT_EQ(enginetest::U8(r.text), enginetest::U8(c.text));
    } else {
      EXPECT_EQ(r.number, c.number);
    }
  }
}

// Question expressions: GET and SET on the question's stores, MAP, and the
// condition operators.
TEST_F(Expressions, QuestionExpressionsReadWriteAndMap) {
  // The inner function is called after the outer one has returned, so it has to capture offset and
  // type by value.
  auto get = [](uint16_t offset, uint8_t type) { return [=](ifr::Builder& b) { b.Get(1, offset, type); }; };
  // SET takes its value from the stack, so a row pushes one first. On success the value is pushed
  // again, which is why setting 42 also yields 42.
  auto set = [](uint16_t offset, uint8_t type) { return [=](ifr::Builder& b) { b.Set(1, offset, type); }; };
  // The value to look up is pushed before the map. Inside the map's scope each pair is a key
  // expression followed by its result expression: 2 against {1, 10}, {2, 20}, {3, 30} gives 20.
  auto map = [](std::vector<std::pair<uint8_t, uint8_t>> pairs) {
    return [pairs](ifr::Builder& b) {
      b.Op(EFI_IFR_MAP_OP, {}, true);
      for (auto [k, v] : pairs) b.Uint8(k).Uint8(v);
      b.End();
    };
  };
  // The store ends at 32, so a 4-byte GET at 30 would reach 34 and a 2-byte SET at 31 would reach
  // 33; both are refused whole. A number as the selector of CONDITIONAL, an error in a condition,
  // counts as true here and picks the 1.
  const Case cases[] = {
      {"get u16", get(2, EFI_IFR_TYPE_NUM_SIZE_16), EFI_SUCCESS, kU16, 0x1234},
      {"get u64", get(8, EFI_IFR_TYPE_NUM_SIZE_64), EFI_SUCCESS, kU64, ~0ull},
      {"get past the variable", get(30, EFI_IFR_TYPE_NUM_SIZE_32), EFI_SUCCESS, kUndefined, 0},
      {"get of an unknown store", [](ifr::Builder& b) { b.Get(9, 0, EFI_IFR_TYPE_NUM_SIZE_8); }, EFI_SUCCESS,
       kUndefined, 0},
      {"set and push again", Seq({U8(42), set(0, EFI_IFR_TYPE_NUM_SIZE_8)}), EFI_SUCCESS, kU8, 42},
      {"set past the variable", Seq({U8(42), set(31, EFI_IFR_TYPE_NUM_SIZE_16)}), EFI_SUCCESS, kUndefined, 0},
      {"map: a key", Seq({U8(2), map({{1, 10}, {2, 20}, {3, 30}})}), EFI_SUCCESS, kU8, 20},
      {"map: no key is undefined", Seq({U8(9), map({{1, 10}, {2, 20}})}), EFI_SUCCESS, kUndefined, 0},
      {"conditional of a number", Seq({U8(1), U8(1), U8(2), Op(EFI_IFR_CONDITIONAL_OP)}), EFI_SUCCESS, kU8, 1},
      {"the condition operators", Seq({U8(5), U8(5), Op(EFI_IFR_EQUAL_OP), kTrue, Op(EFI_IFR_AND_OP)}), EFI_SUCCESS,
       kBool, 1},
      {"undefined ends at once", Seq({U8(1), Op(EFI_IFR_UNDEFINED_OP), U8(2)}), EFI_SUCCESS, kUndefined, 0},
      {"a failure is undefined", Seq({U8(1), Op(EFI_IFR_ZERO_OP), Op(EFI_IFR_DIVIDE_OP)}), EFI_SUCCESS, kUndefined, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Taken anew for each row, because the rows share one store and a change has to be traced to
    // the row that made it.
    Bytes before = Stored();
    Result r = Question(c.expression);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.type, c.type);
    // An undefined result has no number worth comparing.
    if (c.type != kUndefined) {
      EXPECT_EQ(r.number, c.number);
    }
    Bytes after = Stored();
    // Picks out the one row that is meant to write. It goes by the row's exact name, so renaming
    // the row means changing this text too. The conversion to std::string makes it compare
    // characters, not pointers.
    if (std::string(c.what) == "set and push again") {
      EXPECT_EQ(after[0], 42);
      // Evens out the one expected difference, so the comparison below still catches a change in
      // the other 31 bytes.
      after[0] = before[0];
      // Puts the 7 back in the store itself, so that later rows start from the values of SetUp.
      ASSERT_EQ(engine::StoreVariableValue(store, 0, 1, &before[0]), EFI_SUCCESS);
    }
    EXPECT_EQ(after, before);  // nothing else written, nothing outside the variable
  }
}

// Expressions are outside input: they stop at the end of their bytes and
// at an opcode too short for its fields; the stack is bounded.
TEST_F(Expressions, TruncatedAndOversizedExpressionsEndCleanly) {
  // No END: the evaluation stops at the end of the bytes.
  EXPECT_EQ(Run({EFI_IFR_SUPPRESS_IF_OP, 0x82, EFI_IFR_TRUE_OP, 0x02}, false).type, kBool);
  // A UINT64 opcode of 4 bytes is not read: the expression ends before it.
  Result r = Run({EFI_IFR_SUPPRESS_IF_OP, 0x82, EFI_IFR_TRUE_OP, 0x02, EFI_IFR_UINT64_OP, 0x04, 1, 2}, false);
  // In 0x82 the low seven bits are the length, 2, and the top bit opens the scope. The UINT64
  // opcode claims 4 bytes where its header and value need 2 + 8 = 10. Stopping there is no error:
  // the TRUE already on the stack is the result.
  EXPECT_EQ(r.status, EFI_SUCCESS);
  EXPECT_EQ(r.type, kBool);
  // 1,100 constants: the stack holds 1,000.
  ifr::Builder b;
  b.SuppressIf();
  // The push after the 1,000th fails, before the END is reached. Had the stack taken them all, the
  // values left over would give EFI_INVALID_PARAMETER instead, so the status checked below tells
  // the two apart.
  for (int i = 0; i < 1100; ++i) b.Expr(EFI_IFR_ONE_OP);
  b.End();
  EXPECT_EQ(Run(b.Bytes(), false).status, EFI_OUT_OF_RESOURCES);
  // Doubling a text 20 times passes the texts' limit.
  ifr::Builder d;
  d.SuppressIf().StringRef1(kStrAbcdef);
  // Each round copies the text and joins the two, leaving one value. The stack never holds more
  // than two, so its limit plays no part; the length does, since 6 characters doubled 20 times
  // would be 6,291,456.
  for (int i = 0; i < 20; ++i) d.Expr(EFI_IFR_DUP_OP).Expr(EFI_IFR_CATENATE_OP);
  d.End();
  EXPECT_EQ(Run(d.Bytes(), false).status, EFI_OUT_OF_RESOURCES);
  // And after all of it the next evaluation starts clean.
  EXPECT_EQ(Condition(Seq({U8(1), U8(1), Op(EFI_IFR_EQUAL_OP)})).number, 1u);
}

TEST_F(Expressions, FormSetsFindTheirFirstPage) {
  UINT16 page = 0;
  EXPECT_EQ(engine::FindPageByFormSet(Guid(70), &page), EFI_SUCCESS);
  // The form set has a single form, so its first page is the one all its controls are on.
  EXPECT_EQ(page, controls[0]->PageIndex);
  // A GUID that no form set has is reported as an error; what page holds afterwards isn't checked.
  EXPECT_EQ(engine::FindPageByFormSet(Guid(99), &page), EFI_INVALID_PARAMETER);
}

}  // namespace
