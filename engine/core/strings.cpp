// HII strings in the current language, languages, text widths and text
// bitmaps.
#include "engine/core/strings.h"

#include "base/guid.h"
#include "base/memory.h"
#include "base/pool.h"
#include "base/services.h"
#include "base/utility.h"
#include "engine/core/best_language.h"
#include "engine/core/util_pool.h"
#include "engine/core/util_services.h"
#include "engine/core/util_string.h"
#include "uefi/system_table.h"

namespace engine {

// Fetches and changes HII strings through the firmware's String protocol. GetEngineHiiString
// locates the protocols, settles on a language code, learns the string's size and then fetches it
// into pool memory; both passes go through HiiGetStringForLanguage, which picks the language.
// SetHiiStringForLanguage matches a language the same way but writes. The protocol pointers, the
// engine's package handle and the current language code are shared state. HiiGetStringForLanguage
// and GetSupportedLanguages only test gHiiString, so LocateHiiProtocols has to have run before
// they can succeed.
EFI_HII_FONT_PROTOCOL* gHiiFont;
EFI_HII_DATABASE_PROTOCOL* gHiiDatabase;
EFI_HII_STRING_PROTOCOL* gHiiString;
EFI_HII_CONFIG_ROUTING_PROTOCOL* gHiiConfigRouting;
CHAR8 gEngineLanguageCode[kEngineLanguageCodeSize];

namespace {

constexpr CHAR8 kEnglish[] = "en-US";
constexpr UINTN kLanguagesBuffer = 4096;

EFI_HII_HANDLE gEngineHandle;

// The ASCII form of a language code, cut to the buffer.
void ToAscii(const CHAR16* from, CHAR8* to, UINTN capacity) {
  // The low byte of each character is kept, and one place is reserved for the terminator: a
  // 40-byte buffer takes 39 characters. A null source gives an empty code. The capacity must be at
  // least 1, since the terminator is written in every case.
  UINTN i = 0;
  for (; from && from[i] && i + 1 < capacity; ++i) to[i] = static_cast<CHAR8>(from[i] & 0xFF);
  to[i] = 0;
}

// "PlatformLang" in a new pool text (always terminated), or null.
CHAR8* ReadPlatformLanguage() {
  UINTN size = 0;
  return static_cast<CHAR8*>(GetVariableAlloc(u"PlatformLang", fw::GuidPtr(kEfiGlobalVariableGuid), nullptr, &size));
}

}  // namespace

CHAR8* GetSupportedLanguages(EFI_HII_HANDLE handle) {
  if (!gHiiString) return nullptr;
  UINTN size = 0;
  CHAR8 probe[1];
  // Asked with size 0, the protocol reports the needed size through EFI_BUFFER_TOO_SMALL; any
  // other answer, success included, counts as no list.
  EFI_STATUS status = gHiiString->GetLanguages(gHiiString, handle, probe, &size);
  if (status != EFI_BUFFER_TOO_SMALL || size == 0) return nullptr;
  // The extra zeroed byte keeps the list terminated even if the reported size leaves no room for
  // that.
  auto* list = static_cast<CHAR8*>(fw::PoolAllocZero(size + 1));
  if (!list) return nullptr;
  if (EFI_ERROR(gHiiString->GetLanguages(gHiiString, handle, list, &size))) {
    fw::PoolFree(list);
    return nullptr;
  }
  return list;
}

EFI_STATUS HiiGetStringForLanguage(EFI_HII_HANDLE handle, EFI_STRING_ID id, const CHAR8* language, UINTN* size,
                                   CHAR16* buffer) {
  if (!gHiiString || !size) return EFI_NOT_FOUND;
  CHAR8* supported = GetSupportedLanguages(handle);
  if (!supported) return EFI_NOT_FOUND;
  CHAR8* platform = ReadPlatformLanguage();
  CHAR8 first[kEngineLanguageCodeSize];
  UINTN n = 0;
  // The package's first language is copied out as a code of its own: "fr-FR;en-US" gives "fr-FR".
  for (; supported[n] && supported[n] != ';' && n + 1 < sizeof first; ++n) first[n] = supported[n];
  first[n] = 0;
  CHAR8* best = SelectBestLanguage(supported, {language, platform ? platform : kEnglish, kEnglish, first});
  fw::PoolFree(platform);
  EFI_STATUS status = EFI_NOT_FOUND;
  if (best) {
    // GetString overwrites *size, so the caller's capacity is kept and put back before each
    // further attempt.
    UINTN wanted = *size;
    status = gHiiString->GetString(gHiiString, best, handle, id, buffer, size, nullptr);
    // The string is missing in that language: each language in turn.
    for (CHAR8* p = supported; status == EFI_INVALID_LANGUAGE && *p;) {
      CHAR8* end = p;
      while (*end && *end != ';') ++end;
      // The list is cut up in place, so whether a ';' stood here must be noted before it is
      // overwritten. With "en-US;fr-FR" the first pass asks for "en-US" and goes on, the second
      // asks for "fr-FR" and stops.
      bool more = *end != 0;
      *end = 0;
      *size = wanted;
      status = gHiiString->GetString(gHiiString, p, handle, id, buffer, size, nullptr);
      if (!more) break;
      p = end + 1;
    }
    fw::PoolFree(best);
  }
  fw::PoolFree(supported);
  return status;
}

namespace {

// Learns a string's size: first with no buffer, then (for firmware that
// refuses a null buffer) with room for a terminator only.
template <class Fetch>
EFI_STATUS LearnSize(Fetch fetch, UINTN* size) {
  *size = 0;
  EFI_STATUS status = fetch(nullptr, size);
  if (status == EFI_INVALID_PARAMETER) {
    CHAR16 tiny[1] = {0};
    *size = sizeof tiny;
    status = fetch(tiny, size);
    // Success with the tiny buffer means that the string is empty, so its size is just the
    // terminator's 2 bytes.
    if (status == EFI_SUCCESS) *size = sizeof tiny;
  }
  return status;
}

// A pool copy of a string of the given size, always terminated.
template <class Fetch>
CHAR16* FetchInto(Fetch fetch, UINTN size) {
  if (size > 0x100000) return nullptr;  // no text of the engine's is near 1 MB
  auto* text = static_cast<CHAR16*>(fw::PoolAllocZero(size + sizeof(CHAR16)));
  if (!text) return nullptr;
  // The fetch changes the size it is given, so it works on a copy. The zeroed CHAR16 beyond that
  // size terminates the text.
  UINTN got = size;
  if (EFI_ERROR(fetch(text, &got))) {
    fw::PoolFree(text);
    return nullptr;
  }
  return text;
}

CHAR16* EmptyString() { return static_cast<CHAR16*>(fw::PoolAllocZero(sizeof(CHAR16))); }

}  // namespace

EFI_STATUS LocateHiiProtocols() {
  EFI_STATUS status = LocateProtocolAs(kEfiHiiFontProtocolGuid, &gHiiFont);
  EFI_STATUS next = LocateProtocolAs(kEfiHiiDatabaseProtocolGuid, &gHiiDatabase);
  if (!EFI_ERROR(status)) status = next;
  next = LocateProtocolAs(kEfiHiiStringProtocolGuid, &gHiiString);
  if (!EFI_ERROR(status)) status = next;
  // The result is left out of the status: a missing Config Routing protocol does not stop string
  // access.
  if (!gHiiConfigRouting) LocateProtocolAs(kEfiHiiConfigRoutingProtocolGuid, &gHiiConfigRouting);
  return status;
}

void SetEngineHiiHandle(EFI_HII_HANDLE handle) { gEngineHandle = handle; }
EFI_HII_HANDLE* EngineHiiHandleAddress() { return &gEngineHandle; }
EFI_HII_HANDLE EngineHiiHandle() { return gEngineHandle; }

void SetEngineLanguageCode(const CHAR8* code) {
  // Clearing the whole buffer first supplies the terminator and makes a null code an empty one.
  fw::MemZero(gEngineLanguageCode, sizeof gEngineLanguageCode);
  for (UINTN i = 0; code && code[i] && i + 1 < kEngineLanguageCodeSize; ++i) gEngineLanguageCode[i] = code[i];
}

CHAR16* GetEngineHiiString(EFI_HII_HANDLE handle, EFI_STRING_ID id, const CHAR16* language) {
  // A missing Font or Database protocol also ends the call here, although only String is used
  // below.
  if (EFI_ERROR(LocateHiiProtocols()) || !gHiiString) return nullptr;
  CHAR8 wanted[kEngineLanguageCodeSize];
  if (language) {
    ToAscii(language, wanted, sizeof wanted);
  } else {
    if (!gEngineLanguageCode[0]) {
      // Only the first 39 bytes of the variable fit the code.
      CHAR8* platform = ReadPlatformLanguage();
      if (platform) SetEngineLanguageCode(platform);
      fw::PoolFree(platform);
    }
    fw::MemCopy(wanted, gEngineLanguageCode, sizeof wanted);
    wanted[kEngineLanguageCodeSize - 1] = 0;
  }
  // HiiGetStringForLanguage passes handles on unchanged, so the OwnStrings() marker must become
  // the real handle before the fetches below.
  if (handle == OwnStrings()) handle = EngineHiiHandle();
  const CHAR8* code = wanted[0] ? wanted : nullptr;

  auto best = [&](CHAR16* buffer, UINTN* size) { return HiiGetStringForLanguage(handle, id, code, size, buffer); };
  UINTN size = 0;
  EFI_STATUS status = LearnSize(best, &size);
  // Once a size is known, a failed fetch returns null; the English and empty fallbacks serve only
  // strings whose size could not be learned.
  if (status == EFI_BUFFER_TOO_SMALL || status == EFI_SUCCESS) return FetchInto(best, size);

  // No size learned: the English string, else an empty one.
  auto english = [&](CHAR16* buffer, UINTN* sz) {
    return gHiiString->GetString(gHiiString, kEnglish, handle, id, buffer, sz, nullptr);
  };
  status = LearnSize(english, &size);
  if (status == EFI_BUFFER_TOO_SMALL || status == EFI_SUCCESS) {
    if (CHAR16* text = FetchInto(english, size)) return text;
  }
  return EmptyString();
}

UINT16 SetHiiStringForLanguage(VOID* handle, UINT16 id, const CHAR16* language, const CHAR16* text) {
  constexpr UINT16 kFailed = 0xFFFF;
  if (EFI_ERROR(LocateHiiProtocols()) || !gHiiString || !text || !language) return kFailed;
  if (handle == OwnStrings()) handle = EngineHiiHandle();
  UINTN size = kLanguagesBuffer;
  auto* list = static_cast<CHAR8*>(fw::PoolAllocZero(size + 1));
  if (!list) return kFailed;
  EFI_STATUS status = gHiiString->GetLanguages(gHiiString, handle, list, &size);
  // The 4096-byte first try was too small; size now holds what the protocol asked for, so one
  // retry with that much follows.
  if (status == EFI_BUFFER_TOO_SMALL) {
    fw::PoolFree(list);
    list = static_cast<CHAR8*>(fw::PoolAllocZero(size + 1));
    if (!list) return kFailed;
    status = gHiiString->GetLanguages(gHiiString, handle, list, &size);
  }
  UINT16 result = kFailed;
  if (!EFI_ERROR(status) && list[0]) {
    CHAR8 wanted[kEngineLanguageCodeSize];
    ToAscii(language, wanted, sizeof wanted);
    // The wanted language is the only candidate, with no platform or English fallback, so that
    // text is not stored under an unrelated language.
    CHAR8* best = SelectBestLanguage(list, {wanted});
    if (best) {
      if (id != 0) {
        if (!EFI_ERROR(gHiiString->SetString(gHiiString, handle, id, best, const_cast<CHAR16*>(text), nullptr)))
          result = id;
      } else {
        // NewString assigns the id and hands it back through created.
        EFI_STRING_ID created = 0;
        if (!EFI_ERROR(
                gHiiString->NewString(gHiiString, handle, &created, best, nullptr, const_cast<CHAR16*>(text), nullptr)))
          result = created;
      }
      fw::PoolFree(best);
    }
  }
  fw::PoolFree(list);
  return result;
}

CHAR16* EngineText(UINT16 id, const CHAR16* fallback) {
  CHAR16* text = GetEngineHiiString(OwnStrings(), id);
  // GetEngineHiiString returns an empty text for a string it cannot find, so empty counts as
  // missing just like null.
  if (text && text[0]) return text;
  FreePoolAndNull(&text);
  return EngineStrDup(fallback);
}

}  // namespace engine
