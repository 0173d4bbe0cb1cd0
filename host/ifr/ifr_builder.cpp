/*
 * Encodes HII forms as a flat run of IFR opcodes and wraps the result as a FORMS package. The
 * builder calls collect an opcode's fields in a local byte vector, low byte first, and pass it
 * down to Op, which adds the header and appends to the shared byte buffer; questions go through
 * AddQuestion first, so they share one header layout. The other shared state is a count of open
 * scopes, raised by scoped opcodes and lowered by End, which must be back at zero before Package
 * is called. Opcodes land in call order, and whether one may stand where it is placed is not
 * checked. Misuse that is detected ends the process with a message.
 */
#include "host/ifr/ifr_builder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ifr {

namespace {
// Builder calls return *this for chaining and have no way to report an error, so this aborts
// instead. Being noreturn, it also lets callers go on without a return value or a fallback
// assignment after it.
[[noreturn]] void Fail(const char* why) {
  std::fprintf(stderr, "ifr::Builder: %s\n", why);
  std::abort();
}

}  // namespace

// Shifts fix the byte order whatever the host's own: 0x1234 is appended as 34 12. The wider
// variants below follow the same rule.
void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void Put64(std::vector<uint8_t>& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
// Copies the GUID's 16 bytes as they lie in memory, so unlike the shifting helpers this takes on
// the host's byte order; a little-endian host gives the layout IFR uses.
void PutGuid(std::vector<uint8_t>& out, const EFI_GUID& g) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(&g);
  out.insert(out.end(), p, p + 16);
}

// Zero means that the type alone doesn't fix a width. Option and Default rely on that to turn such
// types away or treat them apart, so a type added here becomes acceptable to both.
size_t TypeWidth(uint8_t type) {
  switch (type) {
    case EFI_IFR_TYPE_NUM_SIZE_8:
    case EFI_IFR_TYPE_BOOLEAN: return 1;
    case EFI_IFR_TYPE_NUM_SIZE_16:
    case EFI_IFR_TYPE_STRING: return 2;
    case EFI_IFR_TYPE_NUM_SIZE_32:
    case EFI_IFR_TYPE_DATE: return 4;
    case EFI_IFR_TYPE_NUM_SIZE_64: return 8;
    case EFI_IFR_TYPE_TIME: return 3;
    // This is wider than the 64-bit value Option and Default take, which is why both refuse the
    // type by name and not only by width.
    case EFI_IFR_TYPE_REF: return sizeof(EFI_HII_REF);
    default: return 0;  // OTHER, UNDEFINED, ACTION, BUFFER
  }
}

// Writes the two header bytes, then the body. The second header byte holds the total length,
// header included, in its low seven bits and the scope flag in bit 7: a Form has a 4-byte body, so
// the length is 6 and the byte is 0x86.
Builder& Builder::Op(uint8_t opcode, const std::vector<uint8_t>& body, bool scope) {
  size_t len = body.size() + 2;
  // The length must fit seven bits, since an eighth would read as the scope flag. This leaves 125
  // bytes for a body, and it is the check that limits every variable-length opcode built here.
  if (len > 0x7F) Fail("opcode longer than 127 bytes");
  bytes_.push_back(opcode);
  bytes_.push_back(uint8_t(len | (scope ? 0x80 : 0)));
  bytes_.insert(bytes_.end(), body.begin(), body.end());
  if (scope) ++depth_;
  return *this;
}

// Closes the innermost open scope. Only the depth is tracked, not which opcode opened the scope,
// so a misplaced End() goes unnoticed as long as the counts balance.
Builder& Builder::End() {
  if (depth_ == 0) Fail("End() without an open scope");
  --depth_;
  bytes_.push_back(EFI_IFR_END_OP);
  bytes_.push_back(2);
  return *this;
}

// Builds a fresh copy on each call and leaves the builder unchanged, so it can be called again
// after more opcodes are added.
std::vector<uint8_t> Builder::Package() const {
  if (depth_ != 0) Fail("Package() with scopes still open");
  size_t len = bytes_.size() + 4;
  if (len >= (1u << 24)) Fail("package too large");
  std::vector<uint8_t> out;
  // The package header is one 32-bit word: the length, counting these 4 bytes, in the low 24 bits
  // and the package type in the top 8. Ten bytes of IFR give a length of 14, stored as 0E 00 00
  // and then the type byte. The size check above keeps the length out of the type.
  Put32(out, uint32_t(len) | (uint32_t(EFI_HII_PACKAGE_FORMS) << 24));
  out.insert(out.end(), bytes_.begin(), bytes_.end());
  return out;
}

Builder& Builder::FormSet(const EFI_GUID& guid, EFI_STRING_ID title, EFI_STRING_ID help,
                          const std::vector<EFI_GUID>& classes) {
  if (classes.size() > 3) Fail("a form set has at most three class GUIDs");
  std::vector<uint8_t> b;
  PutGuid(b, guid);
  Put16(b, title);
  Put16(b, help);
  // The class count sits in the low two bits of the form set's flags byte, hence the limit of
  // three. Readers use it to know how many GUIDs follow.
  b.push_back(uint8_t(classes.size()));
  for (auto& c : classes) PutGuid(b, c);
  return Op(EFI_IFR_FORM_SET_OP, b, true);
}

Builder& Builder::DefaultStore(EFI_STRING_ID name, EFI_DEFAULT_ID id) {
  std::vector<uint8_t> b;
  Put16(b, name);
  Put16(b, id);
  return Op(EFI_IFR_DEFAULTSTORE_OP, b);
}

// The GUID comes before the id here, while the EFI variant below puts the id first; the two
// layouts are not interchangeable. The name is stored as single-byte characters with a closing
// zero, and the length limit in Op leaves room for 104 of them.
Builder& Builder::VarStore(EFI_VARSTORE_ID id, const EFI_GUID& guid, const std::string& name, uint16_t size) {
  std::vector<uint8_t> b;
  PutGuid(b, guid);
  Put16(b, id);
  Put16(b, size);
  b.insert(b.end(), name.begin(), name.end());
  b.push_back(0);
  return Op(EFI_IFR_VARSTORE_OP, b);
}

// The fixed fields and the closing zero take 25 bytes, so a name can have at most 100 characters
// before Op aborts.
Builder& Builder::VarStoreEfi(EFI_VARSTORE_ID id, const EFI_GUID& guid, uint32_t attributes, const std::string& name,
                              uint16_t size) {
  std::vector<uint8_t> b;
  Put16(b, id);
  PutGuid(b, guid);
  Put32(b, attributes);
  Put16(b, size);
  b.insert(b.end(), name.begin(), name.end());
  b.push_back(0);
  return Op(EFI_IFR_VARSTORE_EFI_OP, b);
}

Builder& Builder::VarStoreNameValue(EFI_VARSTORE_ID id, const EFI_GUID& guid) {
  std::vector<uint8_t> b;
  Put16(b, id);
  PutGuid(b, guid);
  return Op(EFI_IFR_VARSTORE_NAME_VALUE_OP, b);
}

Builder& Builder::VarStoreDevice(EFI_STRING_ID devicePath) {
  std::vector<uint8_t> b;
  Put16(b, devicePath);
  return Op(EFI_IFR_VARSTORE_DEVICE_OP, b);
}

Builder& Builder::Form(EFI_FORM_ID id, EFI_STRING_ID title) {
  std::vector<uint8_t> b;
  Put16(b, id);
  Put16(b, title);
  return Op(EFI_IFR_FORM_OP, b, true);
}

// Each method adds 18 bytes after the form id and no count is stored, so a reader derives it from
// the opcode length. Six methods fit (110 bytes of body); a seventh makes 128 and aborts in Op.
Builder& Builder::FormMap(EFI_FORM_ID id, const std::vector<FormMapMethod>& methods) {
  std::vector<uint8_t> b;
  Put16(b, id);
  for (auto& m : methods) {
    Put16(b, m.title);
    PutGuid(b, m.method);
  }
  return Op(EFI_IFR_FORM_MAP_OP, b, true);
}

Builder& Builder::Subtitle(EFI_STRING_ID prompt, EFI_STRING_ID help, uint8_t flags, bool scope) {
  std::vector<uint8_t> b;
  Put16(b, prompt);
  Put16(b, help);
  b.push_back(flags);
  return Op(EFI_IFR_SUBTITLE_OP, b, scope);
}

Builder& Builder::Text(EFI_STRING_ID prompt, EFI_STRING_ID help, EFI_STRING_ID textTwo) {
  std::vector<uint8_t> b;
  Put16(b, prompt);
  Put16(b, help);
  Put16(b, textTwo);
  return Op(EFI_IFR_TEXT_OP, b);
}

Builder& Builder::Image(EFI_IMAGE_ID image) {
  std::vector<uint8_t> b;
  Put16(b, image);
  return Op(EFI_IFR_IMAGE_OP, b);
}

Builder& Builder::Animation(EFI_ANIMATION_ID animation) {
  std::vector<uint8_t> b;
  Put16(b, animation);
  return Op(EFI_IFR_ANIMATION_OP, b);
}

// Carries a prompt, a help string and a default id, but no question header, so it has no question
// id or storage of its own.
Builder& Builder::ResetButton(EFI_STRING_ID prompt, EFI_STRING_ID help, EFI_DEFAULT_ID id) {
  std::vector<uint8_t> b;
  Put16(b, prompt);
  Put16(b, help);
  Put16(b, id);
  return Op(EFI_IFR_RESET_BUTTON_OP, b);
}

Builder& Builder::Locked() { return Op(EFI_IFR_LOCKED_OP, {}); }

// Puts the common 11-byte question header (five 16-bit fields and the flags) before the bytes
// particular to the opcode. The field order is the binary layout and must not follow a reordering
// of the Question struct.
Builder& Builder::AddQuestion(uint8_t opcode, const ifr::Question& q, const std::vector<uint8_t>& tail, bool scope) {
  std::vector<uint8_t> b;
  Put16(b, q.prompt);
  Put16(b, q.help);
  Put16(b, q.id);
  Put16(b, q.varStore);
  Put16(b, q.varInfo);
  b.push_back(q.flags);
  b.insert(b.end(), tail.begin(), tail.end());
  return Op(opcode, b, scope);
}

namespace {
// Builds the tail shared by ONE_OF and NUMERIC: a flags byte joining size and display format, then
// min, max and step, each `size` bytes wide. With size 2 and the values 0, 0x1234 and 1, the bytes
// after the flags are 00 00 34 12 01 00. Higher bits of a value that doesn't fit the size are
// dropped.
std::vector<uint8_t> MinMaxStep(uint8_t size, uint8_t display, uint64_t min, uint64_t max, uint64_t step) {
  uint8_t sizeFlag;
  switch (size) {
    case 1: sizeFlag = EFI_IFR_NUMERIC_SIZE_1; break;
    case 2: sizeFlag = EFI_IFR_NUMERIC_SIZE_2; break;
    case 4: sizeFlag = EFI_IFR_NUMERIC_SIZE_4; break;
    case 8: sizeFlag = EFI_IFR_NUMERIC_SIZE_8; break;
    default: Fail("numeric size must be 1, 2, 4 or 8");
  }
  std::vector<uint8_t> t{uint8_t(sizeFlag | display)};
  for (uint64_t v : {min, max, step})
    for (uint8_t i = 0; i < size; ++i) t.push_back(uint8_t(v >> (8 * i)));
  return t;
}
}  // namespace

Builder& Builder::OneOf(const ifr::Question& q, uint8_t size, uint64_t min, uint64_t max, uint64_t step,
                        uint8_t display) {
  return AddQuestion(EFI_IFR_ONE_OF_OP, q, MinMaxStep(size, display, min, max, step), true);
}

Builder& Builder::Numeric(const ifr::Question& q, uint8_t size, uint64_t min, uint64_t max, uint64_t step,
                          uint8_t display, bool scope) {
  return AddQuestion(EFI_IFR_NUMERIC_OP, q, MinMaxStep(size, display, min, max, step), scope);
}

// `flags` is the check box's own byte and goes into the tail; the general question flags travel in
// q.flags.
Builder& Builder::CheckBox(const ifr::Question& q, uint8_t flags, bool scope) {
  return AddQuestion(EFI_IFR_CHECKBOX_OP, q, {flags}, scope);
}

Builder& Builder::String(const ifr::Question& q, uint8_t minSize, uint8_t maxSize, uint8_t flags, bool scope) {
  return AddQuestion(EFI_IFR_STRING_OP, q, {minSize, maxSize, flags}, scope);
}

Builder& Builder::Password(const ifr::Question& q, uint16_t minSize, uint16_t maxSize, bool scope) {
  std::vector<uint8_t> t;
  Put16(t, minSize);
  Put16(t, maxSize);
  return AddQuestion(EFI_IFR_PASSWORD_OP, q, t, scope);
}

// The scope is opened unconditionally, because the options follow as nested opcodes; the caller
// owes an End().
Builder& Builder::OrderedList(const ifr::Question& q, uint8_t maxContainers, uint8_t flags) {
  return AddQuestion(EFI_IFR_ORDERED_LIST_OP, q, {maxContainers, flags}, true);
}

Builder& Builder::Date(const ifr::Question& q, uint8_t flags, bool scope) {
  return AddQuestion(EFI_IFR_DATE_OP, q, {flags}, scope);
}

Builder& Builder::Time(const ifr::Question& q, uint8_t flags, bool scope) {
  return AddQuestion(EFI_IFR_TIME_OP, q, {flags}, scope);
}

Builder& Builder::Action(const ifr::Question& q, EFI_STRING_ID config, bool scope) {
  std::vector<uint8_t> t;
  Put16(t, config);
  return AddQuestion(EFI_IFR_ACTION_OP, q, t, scope);
}

// The five reference forms share one opcode and differ only in their tail, so the length tells a
// reader which it is: 15, 17, 33 and 35 bytes for Ref to Ref4, and 13 for Ref5. Each longer form
// extends the one before it, so the field order must stay the same.
Builder& Builder::Ref(const ifr::Question& q, EFI_FORM_ID form) {
  std::vector<uint8_t> t;
  Put16(t, form);
  return AddQuestion(EFI_IFR_REF_OP, q, t, false);
}

Builder& Builder::Ref2(const ifr::Question& q, EFI_FORM_ID form, EFI_QUESTION_ID target) {
  std::vector<uint8_t> t;
  Put16(t, form);
  Put16(t, target);
  return AddQuestion(EFI_IFR_REF_OP, q, t, false);
}

Builder& Builder::Ref3(const ifr::Question& q, EFI_FORM_ID form, EFI_QUESTION_ID target, const EFI_GUID& formSet) {
  std::vector<uint8_t> t;
  Put16(t, form);
  Put16(t, target);
  PutGuid(t, formSet);
  return AddQuestion(EFI_IFR_REF_OP, q, t, false);
}

Builder& Builder::Ref4(const ifr::Question& q, EFI_FORM_ID form, EFI_QUESTION_ID target, const EFI_GUID& formSet,
                       EFI_STRING_ID devicePath) {
  std::vector<uint8_t> t;
  Put16(t, form);
  Put16(t, target);
  PutGuid(t, formSet);
  Put16(t, devicePath);
  return AddQuestion(EFI_IFR_REF_OP, q, t, false);
}

Builder& Builder::Ref5(const ifr::Question& q, bool scope) { return AddQuestion(EFI_IFR_REF_OP, q, {}, scope); }

// Encodes the value in the width of its type, low byte first, and leaves the opcode to
// OptionBuffer. A 16-bit 0x1234 becomes 34 12, and a date takes its year from the low 16 bits,
// then month and day: 0x0F0607E8 is stored as E8 07 06 0F, the 15th of June 2024. Types OTHER and
// UNDEFINED get no value bytes.
Builder& Builder::Option(EFI_STRING_ID text, uint8_t flags, uint8_t type, uint64_t value) {
  size_t w = TypeWidth(type);
  if (type == EFI_IFR_TYPE_REF ||
      (w == 0 && type != EFI_IFR_TYPE_ACTION && type != EFI_IFR_TYPE_OTHER && type != EFI_IFR_TYPE_UNDEFINED))
    Fail("Option(): use OptionBuffer for this type");
  std::vector<uint8_t> v;
  for (size_t i = 0; i < w; ++i) v.push_back(uint8_t(value >> (8 * i)));
  // TypeWidth gives 0 for an action, so the loop above added nothing; its value is a 16-bit string
  // id and is written here.
  if (type == EFI_IFR_TYPE_ACTION) Put16(v, uint16_t(value));
  return OptionBuffer(text, flags, type, v);
}

Builder& Builder::OptionBuffer(EFI_STRING_ID text, uint8_t flags, uint8_t type, const std::vector<uint8_t>& value) {
  std::vector<uint8_t> b;
  Put16(b, text);
  b.push_back(flags);
  b.push_back(type);
  b.insert(b.end(), value.begin(), value.end());
  return Op(EFI_IFR_ONE_OF_OPTION_OP, b);
}

// Stricter than Option: every type without a fixed width is refused, actions included, and has to
// come through DefaultBuffer with its bytes ready.
Builder& Builder::Default(EFI_DEFAULT_ID id, uint8_t type, uint64_t value) {
  size_t w = TypeWidth(type);
  if (w == 0 || type == EFI_IFR_TYPE_REF) Fail("Default(): use DefaultBuffer for this type");
  std::vector<uint8_t> v;
  for (size_t i = 0; i < w; ++i) v.push_back(uint8_t(value >> (8 * i)));
  return DefaultBuffer(id, type, v);
}

// The value is not checked against the type, so the caller must supply the bytes in the layout the
// type calls for.
Builder& Builder::DefaultBuffer(EFI_DEFAULT_ID id, uint8_t type, const std::vector<uint8_t>& value) {
  std::vector<uint8_t> b;
  Put16(b, id);
  b.push_back(type);
  b.insert(b.end(), value.begin(), value.end());
  return Op(EFI_IFR_DEFAULT_OP, b);
}

Builder& Builder::DefaultExpression(EFI_DEFAULT_ID id) {
  std::vector<uint8_t> b;
  Put16(b, id);
  // Type OTHER with no value bytes marks the value as coming from the nested VALUE expression.
  b.push_back(EFI_IFR_TYPE_OTHER);
  return Op(EFI_IFR_DEFAULT_OP, b, true);
}

Builder& Builder::Value() { return Op(EFI_IFR_VALUE_OP, {}, true); }
Builder& Builder::Refresh(uint8_t interval) { return Op(EFI_IFR_REFRESH_OP, {interval}); }

Builder& Builder::RefreshId(const EFI_GUID& group) {
  std::vector<uint8_t> b;
  PutGuid(b, group);
  return Op(EFI_IFR_REFRESH_ID_OP, b);
}

Builder& Builder::ModalTag() { return Op(EFI_IFR_MODAL_TAG_OP, {}); }
// The scope takes in both the condition and the statements it governs, so a single End() after the
// last statement closes it: SuppressIf().EqIdVal(1, 0), the statements, End().
Builder& Builder::SuppressIf() { return Op(EFI_IFR_SUPPRESS_IF_OP, {}, true); }
Builder& Builder::GrayOutIf() { return Op(EFI_IFR_GRAY_OUT_IF_OP, {}, true); }
Builder& Builder::DisableIf() { return Op(EFI_IFR_DISABLE_IF_OP, {}, true); }

Builder& Builder::NoSubmitIf(EFI_STRING_ID error) {
  std::vector<uint8_t> b;
  Put16(b, error);
  return Op(EFI_IFR_NO_SUBMIT_IF_OP, b, true);
}

Builder& Builder::InconsistentIf(EFI_STRING_ID error) {
  std::vector<uint8_t> b;
  Put16(b, error);
  return Op(EFI_IFR_INCONSISTENT_IF_OP, b, true);
}

Builder& Builder::WarningIf(EFI_STRING_ID warning, uint8_t timeout) {
  std::vector<uint8_t> b;
  Put16(b, warning);
  b.push_back(timeout);
  return Op(EFI_IFR_WARNING_IF_OP, b, true);
}

// The id is what RuleRef uses to name this rule's expression.
Builder& Builder::Rule(uint8_t id) { return Op(EFI_IFR_RULE_OP, {id}, true); }

Builder& Builder::EqIdVal(EFI_QUESTION_ID q, uint16_t value) {
  std::vector<uint8_t> b;
  Put16(b, q);
  Put16(b, value);
  return Op(EFI_IFR_EQ_ID_VAL_OP, b);
}

Builder& Builder::EqIdId(EFI_QUESTION_ID a, EFI_QUESTION_ID c) {
  std::vector<uint8_t> b;
  Put16(b, a);
  Put16(b, c);
  return Op(EFI_IFR_EQ_ID_ID_OP, b);
}

// The count precedes the values. The length limit in Op allows at most 60 of them (a body of 124
// bytes), so a list long enough to overflow the 16-bit count never gets into the output.
Builder& Builder::EqIdValList(EFI_QUESTION_ID q, const std::vector<uint16_t>& values) {
  std::vector<uint8_t> b;
  Put16(b, q);
  Put16(b, uint16_t(values.size()));
  for (uint16_t v : values) Put16(b, v);
  return Op(EFI_IFR_EQ_ID_VAL_LIST_OP, b);
}

Builder& Builder::QuestionRef1(EFI_QUESTION_ID q) {
  std::vector<uint8_t> b;
  Put16(b, q);
  return Op(EFI_IFR_QUESTION_REF1_OP, b);
}

Builder& Builder::QuestionRef3(EFI_STRING_ID devicePath) {
  std::vector<uint8_t> b;
  // A zero id leaves the field out altogether instead of writing a zero, giving a 2-byte opcode in
  // place of a 4-byte one; the length is how readers tell the two forms apart.
  if (devicePath) Put16(b, devicePath);
  return Op(EFI_IFR_QUESTION_REF3_OP, b);
}

Builder& Builder::RuleRef(uint8_t id) { return Op(EFI_IFR_RULE_REF_OP, {id}); }

Builder& Builder::StringRef1(EFI_STRING_ID s) {
  std::vector<uint8_t> b;
  Put16(b, s);
  return Op(EFI_IFR_STRING_REF1_OP, b);
}

// The width of a constant is set by its opcode, so the caller picks the method that fits the
// value.
Builder& Builder::Uint8(uint8_t v) { return Op(EFI_IFR_UINT8_OP, {v}); }
Builder& Builder::Uint16(uint16_t v) {
  std::vector<uint8_t> b;
  Put16(b, v);
  return Op(EFI_IFR_UINT16_OP, b);
}
Builder& Builder::Uint32(uint32_t v) {
  std::vector<uint8_t> b;
  Put32(b, v);
  return Op(EFI_IFR_UINT32_OP, b);
}
Builder& Builder::Uint64(uint64_t v) {
  std::vector<uint8_t> b;
  Put64(b, v);
  return Op(EFI_IFR_UINT64_OP, b);
}
Builder& Builder::ToString(uint8_t format) { return Op(EFI_IFR_TO_STRING_OP, {format}); }
Builder& Builder::Find(uint8_t format) { return Op(EFI_IFR_FIND_OP, {format}); }
Builder& Builder::Span(uint8_t flags) { return Op(EFI_IFR_SPAN_OP, {flags}); }

Builder& Builder::Get(EFI_VARSTORE_ID store, uint16_t info, uint8_t type) {
  std::vector<uint8_t> b;
  Put16(b, store);
  Put16(b, info);
  b.push_back(type);
  return Op(EFI_IFR_GET_OP, b);
}

Builder& Builder::Set(EFI_VARSTORE_ID store, uint16_t info, uint8_t type) {
  std::vector<uint8_t> b;
  Put16(b, store);
  Put16(b, info);
  b.push_back(type);
  return Op(EFI_IFR_SET_OP, b);
}

Builder& Builder::Security(const EFI_GUID& permissions) {
  std::vector<uint8_t> b;
  PutGuid(b, permissions);
  return Op(EFI_IFR_SECURITY_OP, b);
}

Builder& Builder::Match2(const EFI_GUID& syntax) {
  std::vector<uint8_t> b;
  PutGuid(b, syntax);
  return Op(EFI_IFR_MATCH2_OP, b);
}

// Opens no scope, so it suits only opcodes that are complete in their two header bytes.
Builder& Builder::Expr(uint8_t opcode) { return Op(opcode, {}); }

// The GUID tells a reader how to interpret the data, which is appended untouched. At most 109
// bytes of it fit.
Builder& Builder::Guid(const EFI_GUID& guid, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> b;
  PutGuid(b, guid);
  b.insert(b.end(), data.begin(), data.end());
  return Op(EFI_IFR_GUID_OP, b);
}

// The vendor extensions start their data with a one-byte extended opcode that tells them apart
// under the shared GUID, followed here by a 16-bit number. The whole opcode is 21 bytes: 2 of
// header, 16 of GUID and 3 of data.
Builder& Builder::Label(uint16_t number) {
  std::vector<uint8_t> d{EFI_IFR_EXTEND_OP_LABEL};
  Put16(d, number);
  return Guid(kEfiIfrTianoGuid, d);
}

Builder& Builder::Class(uint16_t cls) {
  std::vector<uint8_t> d{EFI_IFR_EXTEND_OP_CLASS};
  Put16(d, cls);
  return Guid(kEfiIfrTianoGuid, d);
}

Builder& Builder::SubClass(uint16_t subclass) {
  std::vector<uint8_t> d{EFI_IFR_EXTEND_OP_SUBCLASS};
  Put16(d, subclass);
  return Guid(kEfiIfrTianoGuid, d);
}

}  // namespace ifr
