// A small, readable way to write HII form sets in C++ (host code): tests
// and the emulated board's drivers build their FORMS packages with it.
// Every call appends one IFR opcode in the byte layout of the UEFI
// specification; calls that open a scope are closed with End().
//
//   ifr::Builder b;
//   b.FormSet(kGuid, STR_TITLE, STR_HELP)
//      .VarStoreEfi(1, kGuid, 7, "Config", 4)
//      .Form(1, STR_FORM)
//        .CheckBox({STR_PROMPT, STR_HELP, 0x100, 1, 0}, EFI_IFR_CHECKBOX_DEFAULT)
//      .End()
//    .End();
//   std::vector<uint8_t> package = b.Package();
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "uefi/protocols/hii_ifr.h"

namespace ifr {

// The common header of a question: prompt and help strings, question id,
// varstore id and the varstore offset (or, for name/value stores, the
// string id of the value's name), and the question flags.
struct Question {
  EFI_STRING_ID prompt = 0;
  EFI_STRING_ID help = 0;
  EFI_QUESTION_ID id = 0;
  EFI_VARSTORE_ID varStore = 0;
  uint16_t varInfo = 0;
  uint8_t flags = 0;
};

struct FormMapMethod {
  EFI_STRING_ID title;
  EFI_GUID method;
};

class Builder {
 public:
  // --- Raw opcodes -------------------------------------------------------
  // Appends an opcode with the given body (after the two header bytes).
  Builder& Op(uint8_t opcode, const std::vector<uint8_t>& body, bool scope = false);
  Builder& End();

  // --- Form sets, forms, storage ----------------------------------------
  // Opens a scope. Classes default to the platform-setup class.
  Builder& FormSet(const EFI_GUID& guid, EFI_STRING_ID title, EFI_STRING_ID help,
                   const std::vector<EFI_GUID>& classes = {kEfiHiiPlatformSetupFormsetGuid});
  Builder& DefaultStore(EFI_STRING_ID name, EFI_DEFAULT_ID id);
  Builder& VarStore(EFI_VARSTORE_ID id, const EFI_GUID& guid, const std::string& name, uint16_t size);
  Builder& VarStoreEfi(EFI_VARSTORE_ID id, const EFI_GUID& guid, uint32_t attributes, const std::string& name,
                       uint16_t size);
  Builder& VarStoreNameValue(EFI_VARSTORE_ID id, const EFI_GUID& guid);
  Builder& VarStoreDevice(EFI_STRING_ID devicePath);
  Builder& Form(EFI_FORM_ID id, EFI_STRING_ID title);                           // opens a scope
  Builder& FormMap(EFI_FORM_ID id, const std::vector<FormMapMethod>& methods);  // opens a scope

  // --- Statements ---------------------------------------------------------
  Builder& Subtitle(EFI_STRING_ID prompt, EFI_STRING_ID help = 0, uint8_t flags = 0, bool scope = false);
  Builder& Text(EFI_STRING_ID prompt, EFI_STRING_ID help = 0, EFI_STRING_ID textTwo = 0);
  Builder& Image(EFI_IMAGE_ID image);
  Builder& Animation(EFI_ANIMATION_ID animation);
  Builder& ResetButton(EFI_STRING_ID prompt, EFI_STRING_ID help, EFI_DEFAULT_ID defaultId);
  Builder& Locked();

  // --- Questions. Those taking `scope` open one when it is true (for
  // defaults, options, conditions and refresh inside the question). ------
  // ONE_OF and NUMERIC: `size` is 1, 2, 4 or 8 bytes; `display` one of
  // EFI_IFR_DISPLAY_*. ONE_OF always opens a scope (its options).
  Builder& OneOf(const Question& q, uint8_t size, uint64_t min = 0, uint64_t max = 0, uint64_t step = 0,
                 uint8_t display = EFI_IFR_DISPLAY_UINT_DEC);
  Builder& Numeric(const Question& q, uint8_t size, uint64_t min, uint64_t max, uint64_t step,
                   uint8_t display = EFI_IFR_DISPLAY_UINT_DEC, bool scope = false);
  Builder& CheckBox(const Question& q, uint8_t flags = 0, bool scope = false);
  Builder& String(const Question& q, uint8_t minSize, uint8_t maxSize, uint8_t flags = 0, bool scope = false);
  Builder& Password(const Question& q, uint16_t minSize, uint16_t maxSize, bool scope = false);
  Builder& OrderedList(const Question& q, uint8_t maxContainers, uint8_t flags = 0);  // scope
  Builder& Date(const Question& q, uint8_t flags = 0, bool scope = false);
  Builder& Time(const Question& q, uint8_t flags = 0, bool scope = false);
  Builder& Action(const Question& q, EFI_STRING_ID config = 0, bool scope = false);
  // REF to a form; with a question id (REF2), a form set (REF3), a device
  // path string (REF4).
  Builder& Ref(const Question& q, EFI_FORM_ID form);
  Builder& Ref2(const Question& q, EFI_FORM_ID form, EFI_QUESTION_ID target);
  Builder& Ref3(const Question& q, EFI_FORM_ID form, EFI_QUESTION_ID target, const EFI_GUID& formSet);
  Builder& Ref4(const Question& q, EFI_FORM_ID form, EFI_QUESTION_ID target, const EFI_GUID& formSet,
                EFI_STRING_ID devicePath);
  Builder& Ref5(const Question& q, bool scope = false);  // scope: for its DEFAULT

  // An option of the enclosing ONE_OF or ORDERED_LIST. `type` is one of
  // EFI_IFR_TYPE_*; numbers, booleans and string ids take `value`.
  Builder& Option(EFI_STRING_ID text, uint8_t flags, uint8_t type, uint64_t value);
  Builder& OptionBuffer(EFI_STRING_ID text, uint8_t flags, uint8_t type, const std::vector<uint8_t>& value);
  Builder& Default(EFI_DEFAULT_ID id, uint8_t type, uint64_t value);
  Builder& DefaultBuffer(EFI_DEFAULT_ID id, uint8_t type, const std::vector<uint8_t>& value);
  // A DEFAULT whose value is an expression: opens a scope for a VALUE
  // scope (DefaultExpression(...).Value().Uint8(3).End().End()).
  Builder& DefaultExpression(EFI_DEFAULT_ID id);
  Builder& Value();  // opens a scope for one expression
  Builder& Refresh(uint8_t interval);
  Builder& RefreshId(const EFI_GUID& group);
  Builder& ModalTag();

  // --- Conditions (each opens a scope: the expression, then statements) --
  Builder& SuppressIf();
  Builder& GrayOutIf();
  Builder& DisableIf();
  Builder& NoSubmitIf(EFI_STRING_ID error);
  Builder& InconsistentIf(EFI_STRING_ID error);
  Builder& WarningIf(EFI_STRING_ID warning, uint8_t timeout);
  Builder& Rule(uint8_t id);  // opens a scope for the rule's expression

  // --- Expressions (postfix: operands first) ------------------------------
  Builder& EqIdVal(EFI_QUESTION_ID q, uint16_t value);
  Builder& EqIdId(EFI_QUESTION_ID a, EFI_QUESTION_ID b);
  Builder& EqIdValList(EFI_QUESTION_ID q, const std::vector<uint16_t>& values);
  Builder& QuestionRef1(EFI_QUESTION_ID q);
  Builder& QuestionRef3(EFI_STRING_ID devicePath = 0);
  Builder& RuleRef(uint8_t id);
  Builder& StringRef1(EFI_STRING_ID s);
  Builder& Uint8(uint8_t v);
  Builder& Uint16(uint16_t v);
  Builder& Uint32(uint32_t v);
  Builder& Uint64(uint64_t v);
  Builder& ToString(uint8_t format);
  Builder& Find(uint8_t format);
  Builder& Span(uint8_t flags);
  Builder& Get(EFI_VARSTORE_ID store, uint16_t info, uint8_t type);
  Builder& Set(EFI_VARSTORE_ID store, uint16_t info, uint8_t type);
  Builder& Security(const EFI_GUID& permissions);
  Builder& Match2(const EFI_GUID& syntax);
  // Any expression opcode that is its header alone (AND, OR, NOT, EQUAL,
  // TRUE, ZERO, THIS, CATENATE, MID, CONDITIONAL, ...).
  Builder& Expr(uint8_t opcode);
  Builder& And() { return Expr(EFI_IFR_AND_OP); }
  Builder& Or() { return Expr(EFI_IFR_OR_OP); }
  Builder& Not() { return Expr(EFI_IFR_NOT_OP); }
  Builder& True() { return Expr(EFI_IFR_TRUE_OP); }
  Builder& False() { return Expr(EFI_IFR_FALSE_OP); }
  Builder& Equal() { return Expr(EFI_IFR_EQUAL_OP); }

  // --- GUID opcodes -------------------------------------------------------
  Builder& Guid(const EFI_GUID& guid, const std::vector<uint8_t>& data = {});
  // The vendor extensions of kEfiIfrTianoGuid: label, class, subclass.
  Builder& Label(uint16_t number);
  Builder& Class(uint16_t cls);
  Builder& SubClass(uint16_t subclass);

  // The IFR bytes so far.
  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  // Open scopes not yet closed.
  int Depth() const { return depth_; }
  // The FORMS package: header and IFR. Every scope must be closed.
  std::vector<uint8_t> Package() const;

 private:
  Builder& AddQuestion(uint8_t opcode, const ifr::Question& q, const std::vector<uint8_t>& tail, bool scope);
  std::vector<uint8_t> bytes_;
  int depth_ = 0;
};

// Byte helpers for bodies.
void Put16(std::vector<uint8_t>& out, uint16_t v);
void Put32(std::vector<uint8_t>& out, uint32_t v);
void Put64(std::vector<uint8_t>& out, uint64_t v);
void PutGuid(std::vector<uint8_t>& out, const EFI_GUID& g);
// Width of a value of an IFR type (0 for types without a fixed width).
size_t TypeWidth(uint8_t type);

}  // namespace ifr
