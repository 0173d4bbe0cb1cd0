// Reading questions: the fields of an IFR question or statement opcode,
// the option list of a one-of, ordered list or checkbox control, the
// element type of an ordered list, the value a SUPPRESS_IF tests, and the
// HII string helpers of the popups and the front end.
//
// Callers never decode opcode layouts themselves. Every accessor takes an
// opcode a ControlInfo points at (or the control itself) and returns 0 for
// a null pointer, an opcode outside its list, or a field the opcode is too
// short to hold. Walks over a question's scope are bounded by the end of
// the package copy the opcode lies in.
//
// Lists handed out (option string ids and values) are pool memory the
// caller frees.
#pragma once

#include "engine/forms/setup_tables.h"
#include "uefi/uefi.h"

namespace engine {

// Prompt (byte 2) of the question opcodes; 0 for TEXT and SUBTITLE (the
// control record's PromptStringId holds theirs).
UINT16 GetQuestionPromptId(const UINT8* op);
// Help (byte 4) of TEXT and the question opcodes.
UINT16 GetQuestionHelpId(const UINT8* op);
// FORM FormTitle, SUBTITLE prompt, FORM_SET FormSetTitle.
UINT16 GetFormTitleId(const UINT8* op);
// NUMERIC minimum, maximum and step by the value size (flags & 3);
// PASSWORD and STRING MinSize and MaxSize.
UINT64 GetQuestionMinimum(const UINT8* op);
UINT64 GetQuestionMaximum(const UINT8* op);
UINT64 GetQuestionStep(const UINT8* op);
// Bytes the question occupies in its variable: ONE_OF and NUMERIC
// 1 << (flags & 3), CHECKBOX 1, PASSWORD and STRING MaxSize x 2, DATE 4,
// TIME 3; 0 for anything else. An ORDERED_LIST's size is its element
// width x MaxContainers (GetOrderedListStorageWidth).
UINTN GetQuestionStorageWidth(const UINT8* op);
// The byte offset of a control's value in its variable: the question's
// VarOffset (byte 10); 0 when the control's own variable is a name/value
// store entry, whose "offset" is the string id of the value's name.
UINTN GetQuestionVarOffset(const ControlInfo* control);
// An ORDERED_LIST's storage: its element width x MaxContainers (element
// width from GetOrderedListOptionType, 1 when it has no option).
UINTN GetOrderedListStorageWidth(const ControlInfo* control);

// The options of a control: a CHECKBOX gets the engine's strings 6
// "Disabled" and 5 "Enabled" with values 0 and 1 (and the engine's own
// HII handle); a ONE_OF or ORDERED_LIST its ONE_OF_OPTIONs that no
// SUPPRESS_IF inside its scope suppresses. Arrays the caller passes in are
// freed and new ones allocated (string ids u16, values u64); *interactive
// and *questionId (when asked for) tell whether the question has CALLBACK
// and its id. EFI_INVALID_PARAMETER without a control or string-id array
// address, EFI_OUT_OF_RESOURCES.
EFI_STATUS GetControlOptions(const ControlInfo* control, EFI_HII_HANDLE* handle, UINT16** strings, UINT64** values,
                             UINTN* count, UINT8* interactive, UINT16* questionId);
// Appends the unsuppressed options of the control's scope to the arrays
// (both grow by 10 entries when full; *capacity is their room).
EFI_STATUS CollectOneOfOptions(const ControlInfo* control, UINT16** strings, UINT64** values, UINTN* count,
                               UINTN* capacity);
// The value type and width of an ordered list's elements, from its first
// unsuppressed option: type 1 (2 bytes), 2 (4), 3 (8), anything else 0
// (1). EFI_NOT_FOUND (outputs unchanged) when no option qualifies.
EFI_STATUS GetOrderedListOptionType(const ControlInfo* control, UINT8* type, UINT8* width);

// 0xFFFF unless `start` is a SUPPRESS_IF whose scope holds `position`;
// else the Value (byte 4) of the first EQ_ID_VAL of the innermost
// SUPPRESS_IF enclosing the position (from `start` on), or 0xFFFF when its
// scope closes first.
UINT16 GetSuppressIfValue(const UINT8* start, const UINT8* position);

// The checkbox kind: kControlCheckboxGuid when the CHECKBOX's scope holds a
// GUID opcode with kCheckboxKindGuid, else kControlCheckbox.
UINT16 GetCheckboxKind(const ControlInfo* control);

// Text columns of a string (its display width / 19); 0 for id 0xFFFF or a
// string that cannot be fetched. The multi-line form measures each line
// (lines end at CR LF) and gives the widest.
UINTN GetStringColumns(EFI_HII_HANDLE handle, UINT16 id);
UINTN GetMultiLineStringColumns(EFI_HII_HANDLE handle, UINT16 id);
// Sets (id != 0) or creates (id 0) the text in every language of the
// engine's language list; a language that fails keeps the id so far.
// Returns the last id.
UINT16 SetStringAllLanguages(EFI_HII_HANDLE handle, UINT16 id, const CHAR16* text);

// A string exactly as a package list holds it: in "en-US" when the
// package has it, else in the package's first language; null when the
// package has no such string (the caller frees the text).
CHAR16* GetPackageString(EFI_HII_HANDLE handle, UINT16 id);

// The end of the package copy that holds an opcode (a published form
// set's, or the built-in item's block); null when no copy holds it.
const UINT8* IfrBoundOf(const UINT8* op);

// The variable record a control names, in the working or the build lists.
VariableInfo* FormsVariableAt(UINTN index);

}  // namespace engine
