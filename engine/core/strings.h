// The engine's strings: every text the engine shows is an HII string of its
// own package list (nine languages) or of another driver's. This file
// locates the HII protocols, fetches strings in the current language with
// fallbacks, and creates or changes strings in a chosen language.
#pragma once

#include "uefi/protocols/hii_config.h"
#include "uefi/protocols/hii_database.h"
#include "uefi/protocols/hii_font.h"
#include "uefi/protocols/hii_string.h"
#include "uefi/protocols/hii_unicode_collation.h"
#include "uefi/uefi.h"

namespace engine {

// ---------------------------------------------------------------------------
// HII protocols and the engine's own strings

extern EFI_HII_FONT_PROTOCOL* gHiiFont;
extern EFI_HII_DATABASE_PROTOCOL* gHiiDatabase;
extern EFI_HII_STRING_PROTOCOL* gHiiString;
extern EFI_HII_CONFIG_ROUTING_PROTOCOL* gHiiConfigRouting;

// Locates HII Font, Database and String on every call (the first failure
// is returned, the others still located); Config Routing until it was
// found once.
EFI_STATUS LocateHiiProtocols();

// The handle value that stands for the engine's own package list.
inline EFI_HII_HANDLE OwnStrings() { return reinterpret_cast<EFI_HII_HANDLE>(~static_cast<UINTN>(0)); }
// The engine's package list, registered at the driver entry.
void SetEngineHiiHandle(EFI_HII_HANDLE handle);
EFI_HII_HANDLE EngineHiiHandle();
// Where the handle is kept (handed to an outside UI override).
EFI_HII_HANDLE* EngineHiiHandleAddress();

// The ASCII code of the language engine strings are fetched in: empty until
// first needed, then taken from "PlatformLang"; the graphical setup sets it
// when the user chooses another language. Always terminated.
inline constexpr UINTN kEngineLanguageCodeSize = 40;
extern CHAR8 gEngineLanguageCode[kEngineLanguageCodeSize];
// Sets it (cut to 39 characters; null or empty: empty).
void SetEngineLanguageCode(const CHAR8* code);

// A string of a package list (OwnStrings() for the engine's) in a language
// (null: gEngineLanguageCode), falling back to the platform language,
// "en-US" and the package's first language, and to an empty string when
// the string exists in none of them. New pool text (the caller frees it);
// null when the HII protocols are missing or memory runs out.
CHAR16* GetEngineHiiString(EFI_HII_HANDLE handle, EFI_STRING_ID id, const CHAR16* language = nullptr);

// The ';'-separated languages of a package list in a new pool text (the
// caller frees it), or null on any failure.
CHAR8* GetSupportedLanguages(EFI_HII_HANDLE handle);

// HII String GetString in the package's best language for `language`: the
// candidates are that language (none when null), the platform language
// ("en-US" when it cannot be read), "en-US" and the package's first
// language; a string missing in the chosen language is tried in each
// language of the package in turn. Size and buffer behave as in GetString
// (EFI_BUFFER_TOO_SMALL with the needed size). EFI_NOT_FOUND without the
// HII String protocol, a language list or a best language.
EFI_STATUS HiiGetStringForLanguage(EFI_HII_HANDLE handle, EFI_STRING_ID id, const CHAR8* language, UINTN* size,
                                   CHAR16* buffer);

// Changes (id != 0) or creates (id 0) a string in the package's language
// that best matches `language`. Returns the string id, 0xFFFF on failure.
UINT16 SetHiiStringForLanguage(VOID* handle, UINT16 id, const CHAR16* language, const CHAR16* text);

// An engine string, or the given English text when the engine's strings
// are not there (a new pool string; null only when memory runs out).
CHAR16* EngineText(UINT16 id, const CHAR16* fallback);

}  // namespace engine
