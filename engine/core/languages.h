// The languages the platform offers, in the order of "PlatformLangCodes",
// each with its name in its own language (added to the engine's strings
// in every language, so that a language menu can show all of them).
#pragma once

#include "uefi/uefi.h"

namespace engine {

struct LanguageInfo {
  CHAR8* AsciiCode;  // owned
  CHAR16* Code;      // owned
  CHAR16* Name;      // engine string 1 in that language, e.g. "English"; owned, may be null
  UINT16 NameId;     // the name added to the engine package in every language (0xFFFF: not added)
};

// Builds the list from "PlatformLangCodes" (codes separated by ';'), else
// "PlatformLang", else a single "en-US". Called again with the same
// languages and the same engine strings, it keeps the list it made (its
// names are in the strings already).
void BuildLanguageList();
// The list (null and 0 before it is built).
const LanguageInfo* EngineLanguages(UINTN* count);
void FreeLanguageList();
// Where the list pointer and its count are kept (handed to an outside UI
// override).
void LanguageListAddresses(LanguageInfo*** list, UINTN** count);

// Adds a text as a new string of an HII package list (OwnStrings() for
// the engine's own) in every language of the list: the first language
// creates the id and each further one sets it; a language that refuses the
// id makes the others follow a new one (AddStringInLanguages). Returns the
// string id; 0xFFFF for a null text, before the list is built, or when the
// first language refuses.
UINT16 AddStringAllLanguages(VOID* hiiHandle, const CHAR16* text);

}  // namespace engine
