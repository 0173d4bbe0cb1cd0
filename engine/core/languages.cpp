#include "engine/core/languages.h"

#include "base/guid.h"
#include "base/memory.h"
#include "base/pool.h"
#include "engine/core/strings.h"
#include "engine/core/util_services.h"
#include "engine/core/util_string.h"

namespace engine {

namespace {

constexpr CHAR8 kEnglish[] = "en-US";

LanguageInfo* gLanguages;
UINTN gLanguageCount;
// What the list was built from: the variable's value and the strings the
// names were added to.
CHAR8* gSource;
UINTN gSourceSize;
EFI_HII_HANDLE gSourceStrings;

}  // namespace

void FreeLanguageList() {
  if (gLanguages) {
    for (UINTN i = 0; i < gLanguageCount; ++i) {
      fw::PoolFree(gLanguages[i].AsciiCode);
      fw::PoolFree(gLanguages[i].Code);
      fw::PoolFree(gLanguages[i].Name);
    }
    fw::PoolFree(gLanguages);
  }
  gLanguages = nullptr;
  gLanguageCount = 0;
  fw::PoolFreeAndNull(gSource);
  gSourceSize = 0;
  gSourceStrings = nullptr;
}

void LanguageListAddresses(LanguageInfo*** list, UINTN** count) {
  if (list) *list = &gLanguages;
  if (count) *count = &gLanguageCount;
}

const LanguageInfo* EngineLanguages(UINTN* count) {
  if (count) *count = gLanguageCount;
  return gLanguages;
}

void BuildLanguageList() {
  UINTN size = 0;
  auto* codes =
      static_cast<CHAR8*>(GetVariableAlloc(u"PlatformLangCodes", fw::GuidPtr(kEfiGlobalVariableGuid), nullptr, &size));
  if (!codes)
    codes = static_cast<CHAR8*>(GetVariableAlloc(u"PlatformLang", fw::GuidPtr(kEfiGlobalVariableGuid), nullptr, &size));
  if (!codes) {
    codes = EngineAsciiStrDup(kEnglish);
    size = sizeof kEnglish - 1;
  }
  if (!codes) return;
  // The boot flow builds the list again after the POST screen did: when
  // the languages are the same, so is the list, and their names are in
  // the strings already.
  if (gLanguages && gSource && gSourceSize == size && gSourceStrings == OwnStrings() &&
      fw::MemCompare(gSource, codes, size) == 0) {
    fw::PoolFree(codes);
    return;
  }
  FreeLanguageList();
  // The value is outside input: read it only up to its size.
  UINTN length = EngineAsciiStrnLen(codes, size);
  UINTN entries = 0;
  for (UINTN i = 0; i < length;) {
    UINTN end = i;
    while (end < length && codes[end] != ';') ++end;
    if (end > i) ++entries;
    i = end + 1;
  }
  if (entries == 0) {
    fw::PoolFree(codes);
    return;
  }
  gLanguages = static_cast<LanguageInfo*>(fw::PoolAllocZero(entries * sizeof(LanguageInfo)));
  if (!gLanguages) {
    fw::PoolFree(codes);
    return;
  }
  for (UINTN i = 0; i < length && gLanguageCount < entries;) {
    UINTN end = i;
    while (end < length && codes[end] != ';') ++end;
    UINTN n = end - i;
    if (n > 0) {
      LanguageInfo& info = gLanguages[gLanguageCount];
      info.AsciiCode = static_cast<CHAR8*>(fw::PoolAllocZero(n + 1));
      info.Code = static_cast<CHAR16*>(fw::PoolAllocZero((n + 1) * sizeof(CHAR16)));
      if (!info.AsciiCode || !info.Code) {
        fw::PoolFree(info.AsciiCode);
        fw::PoolFree(info.Code);
        info = LanguageInfo{};
        break;
      }
      for (UINTN k = 0; k < n; ++k) {
        info.AsciiCode[k] = codes[i + k];
        info.Code[k] = static_cast<UINT8>(codes[i + k]);
      }
      info.NameId = 0xFFFF;
      ++gLanguageCount;
    }
    i = end + 1;
  }
  gSource = codes;
  gSourceSize = size;
  gSourceStrings = OwnStrings();

  // Each language's name, from the engine's strings in that language, is
  // added to the engine's strings in every language.
  for (UINTN i = 0; i < gLanguageCount; ++i) {
    LanguageInfo& info = gLanguages[i];
    info.Name = GetEngineHiiString(OwnStrings(), 1, info.Code);
    if (info.Name) info.NameId = AddStringAllLanguages(OwnStrings(), info.Name);
  }
}

UINT16 AddStringAllLanguages(VOID* hiiHandle, const CHAR16* text) {
  constexpr UINT16 kNoString = 0xFFFF;
  if (!text || !gLanguages || !gLanguageCount) return kNoString;
  fw::PoolPtr<const CHAR16*> codes(static_cast<const CHAR16**>(fw::PoolAlloc(gLanguageCount * sizeof(CHAR16*))));
  if (!codes) return kNoString;
  for (UINTN i = 0; i < gLanguageCount; ++i) codes[i] = gLanguages[i].Code;
  return AddStringInLanguages(hiiHandle, text, codes.Get(), gLanguageCount, &SetHiiStringForLanguage);
}

}  // namespace engine
