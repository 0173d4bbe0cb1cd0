// The string operations of the expression evaluator (expressions.h) and
// the texts they make.
//
// A text made during an evaluation belongs to the evaluation: it is kept
// in a list that the evaluation releases when it ends (ExprReleaseTexts
// back to the mark it took at its start), so a condition that is checked
// on every draw adds nothing to any package and leaves nothing behind.
// The list holds kMaxExpressionTexts texts of kMaxExpressionCharacters
// characters in all; a text past those limits gives EFI_OUT_OF_RESOURCES.
//
// Indices and lengths come from other drivers' expressions: every
// operation is bounded by the lengths of its texts.
#pragma once

#include "engine/forms/expressions.h"

namespace engine {

// The texts list: a mark, and releasing every text made after it.
UINTN ExprTextMark();
void ExprReleaseTexts(UINTN mark);

// A string value holding a new text: a copy of `length` characters of
// `text` (ExprNewText), or `text` itself, a pool text that the list then
// owns (ExprAdoptText; freed at once when the list is full).
EFI_STATUS ExprNewText(const CHAR16* text, UINTN length, ExpressionValue* out);
EFI_STATUS ExprAdoptText(CHAR16* text, ExpressionValue* out);

// A string value's text: its own, or its id's in the package of `handle`
// (kept in the list). EFI_UNSUPPORTED for another type, EFI_NOT_FOUND for
// id 0 or a string the package does not have.
EFI_STATUS ExpressionText(const ExpressionValue& value, EFI_HII_HANDLE handle, const CHAR16** text);

// TO_STRING: a number (types 0-3) in unsigned decimal (format 0), signed
// decimal (1), lower-case (2) or upper-case (3) hex; a boolean "True" or
// "False". Other formats and types: EFI_UNSUPPORTED.
EFI_STATUS ExprToString(const ExpressionValue& value, UINT8 format, ExpressionValue* out);
// TO_UINT of a text: the hex digits after the first "0X" (any case), the
// last 16 of them at most; 0 without "0X".
UINT64 ExprHexAfter0x(const CHAR16* text);
// TO_LOWER, TO_UPPER through Unicode Collation (EFI_NOT_FOUND without it).
EFI_STATUS ExprChangeCase(const CHAR16* text, bool upper, ExpressionValue* out);
// MATCH: Unicode Collation MetaiMatch (EFI_NOT_FOUND without it).
EFI_STATUS ExprMatch(const CHAR16* text, const CHAR16* pattern, bool* matched);
// CATENATE: a then b.
EFI_STATUS ExprCatenate(const CHAR16* a, const CHAR16* b, ExpressionValue* out);
// MID: `length` characters from `index` (fewer at the text's end); the
// empty text for a length of 0, an empty text or an index past its end.
EFI_STATUS ExprMid(const CHAR16* text, UINT64 index, UINT64 length, ExpressionValue* out);
// FIND: the position of the first `what` at or after `index` in `text`
// (format 1: both upper-cased a-z first), or all ones; EFI_UNSUPPORTED for
// another format.
EFI_STATUS ExprFind(const CHAR16* text, const CHAR16* what, UINT64 index, UINT8 format, UINT64* at);
// TOKEN: the piece of `text` after `index` delimiters, up to the next one;
// the empty text when there are fewer delimiters or the delimiter is empty.
EFI_STATUS ExprToken(const CHAR16* text, const CHAR16* delimiter, UINT64 index, ExpressionValue* out);
// SPAN: from `index` on, the position of the first character inside any
// range of `ranges` (pairs low, high; an odd last character is ignored)
// for flags 0, inside none for flags 1; the text's length when there is
// none. EFI_UNSUPPORTED for an empty text, an index past it or other
// flags.
EFI_STATUS ExprSpan(const CHAR16* text, const CHAR16* ranges, UINT64 index, UINT8 flags, UINT64* at);

}  // namespace engine
