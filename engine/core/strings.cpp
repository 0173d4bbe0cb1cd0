// HII strings in the current language, languages, text widths and text
// bitmaps.
#include "engine/core/strings.h"

#include "base/memory.h"
#include "base/pool.h"
#include "base/services.h"
#include "base/utility.h"
#include "engine/core/best_language.h"
#include "engine/core/util_pool.h"
#include "engine/core/util_services.h"
#include "engine/core/util_string.h"
#include "base/guid.h"
#include "uefi/system_table.h"

namespace engine {

EFI_HII_FONT_PROTOCOL* gHiiFont;
EFI_HII_DATABASE_PROTOCOL* gHiiDatabase;
EFI_HII_STRING_PROTOCOL* gHiiString;
EFI_HII_CONFIG_ROUTING_PROTOCOL* gHiiConfigRouting;
CHAR8 gEngineLanguageCode[kEngineLanguageCodeSize];

namespace {

constexpr CHAR8 kEnglish[] = "en-US";
constexpr UINTN kLanguagesBuffer = 4096;
constexpr UINTN kGlyphCodes = 0x10000;
constexpr UINTN kGlyphHeight = 19;

// State that belongs to the boot-service tables it was made with.
UINT64 gRoutingGeneration;
UINT64 gFontGeneration;
EFI_HII_HANDLE gEngineHandle;
UINT64 gEngineHandleGeneration;
UINT8* gGlyphWidths;  // one byte per UTF-16 code, 0 = not looked up yet
UINT64 gGlyphWidthsGeneration;
LanguageInfo* gLanguages;
UINTN gLanguageCount;
UINT64 gLanguagesGeneration;


// The font protocol for width look-ups, located when it is not known yet.
EFI_HII_FONT_PROTOCOL* Font() {
  if (!gHiiFont || gFontGeneration != fw::BaseGeneration()) {
    LocateProtocolAs(EFI_GUID(kEfiHiiFontProtocolGuid), &gHiiFont);
    gFontGeneration = fw::BaseGeneration();
  }
  return gHiiFont;
}

void FreeImage(EFI_IMAGE_OUTPUT* image) {
  if (!image) return;
  fw::PoolFree(image->Image.Bitmap);
  fw::PoolFree(image);
}

UINT8* GlyphWidths() {
  if (gGlyphWidthsGeneration != fw::BaseGeneration()) {
    gGlyphWidths = nullptr;
    gGlyphWidthsGeneration = fw::BaseGeneration();
  }
  if (!gGlyphWidths) gGlyphWidths = static_cast<UINT8*>(fw::PoolAllocZero(kGlyphCodes));
  return gGlyphWidths;
}

// The width in pixels of a glyph of the system font, 0 when the font
// cannot tell. *unknown is set for a character without a glyph.
EFI_STATUS LookUpGlyphWidth(CHAR16 c, UINT8* width, bool* unknown) {
  *width = 0;
  *unknown = false;
  EFI_HII_FONT_PROTOCOL* font = Font();
  if (!font) return EFI_NOT_FOUND;
  EFI_IMAGE_OUTPUT* glyph = nullptr;
  EFI_STATUS status = font->GetGlyph(font, c, nullptr, &glyph, nullptr);
  if (status == EFI_WARN_UNKNOWN_GLYPH) {
    *unknown = true;
    status = EFI_SUCCESS;
  } else if (!EFI_ERROR(status) && glyph) {
    *width = static_cast<UINT8>(glyph->Width & 0xFF);
  }
  FreeImage(glyph);
  return status;
}

// The ASCII form of a language code, cut to the buffer.
void ToAscii(const CHAR16* from, CHAR8* to, UINTN capacity) {
  UINTN i = 0;
  for (; from && from[i] && i + 1 < capacity; ++i) to[i] = static_cast<CHAR8>(from[i] & 0xFF);
  to[i] = 0;
}

// "PlatformLang" in a new pool text (always terminated), or null.
CHAR8* ReadPlatformLanguage() {
  UINTN size = 0;
  return static_cast<CHAR8*>(GetVariableAlloc(u"PlatformLang", fw::GuidPtr(kEfiGlobalVariableGuid), nullptr, &size));
}

// The languages of a package list: a new pool text, or null.
CHAR8* SupportedLanguages(EFI_HII_HANDLE handle) {
  UINTN size = 0;
  CHAR8 probe[1];
  EFI_STATUS status = gHiiString->GetLanguages(gHiiString, handle, probe, &size);
  if (status != EFI_BUFFER_TOO_SMALL || size == 0) return nullptr;
  auto* list = static_cast<CHAR8*>(fw::PoolAllocZero(size + 1));
  if (!list) return nullptr;
  if (EFI_ERROR(gHiiString->GetLanguages(gHiiString, handle, list, &size))) {
    fw::PoolFree(list);
    return nullptr;
  }
  return list;
}

// GetString in the best language for `language`: the candidates are that
// language, the platform language ("en-US" when it cannot be read),
// "en-US" and the package's first language; a string missing in the
// chosen language is tried in each language of the package.
EFI_STATUS FetchString(EFI_HII_HANDLE handle, EFI_STRING_ID id, const CHAR8* language, CHAR16* buffer,
                       UINTN* size) {
  CHAR8* supported = SupportedLanguages(handle);
  if (!supported) return EFI_NOT_FOUND;
  CHAR8* platform = ReadPlatformLanguage();
  CHAR8 first[kEngineLanguageCodeSize];
  UINTN n = 0;
  for (; supported[n] && supported[n] != ';' && n + 1 < sizeof first; ++n) first[n] = supported[n];
  first[n] = 0;
  CHAR8* best = SelectBestLanguage(supported, {language, platform ? platform : kEnglish, kEnglish, first});
  fw::PoolFree(platform);
  EFI_STATUS status = EFI_NOT_FOUND;
  if (best) {
    UINTN wanted = *size;
    status = gHiiString->GetString(gHiiString, best, handle, id, buffer, size, nullptr);
    // The string is missing in that language: each language in turn.
    for (CHAR8* p = supported; status == EFI_INVALID_LANGUAGE && *p;) {
      CHAR8* end = p;
      while (*end && *end != ';') ++end;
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
  EFI_STATUS status = LocateProtocolAs(EFI_GUID(kEfiHiiFontProtocolGuid), &gHiiFont);
  gFontGeneration = fw::BaseGeneration();
  EFI_STATUS next = LocateProtocolAs(EFI_GUID(kEfiHiiDatabaseProtocolGuid), &gHiiDatabase);
  if (!EFI_ERROR(status)) status = next;
  next = LocateProtocolAs(EFI_GUID(kEfiHiiStringProtocolGuid), &gHiiString);
  if (!EFI_ERROR(status)) status = next;
  if (!gHiiConfigRouting || gRoutingGeneration != fw::BaseGeneration()) {
    LocateProtocolAs(EFI_GUID(kEfiHiiConfigRoutingProtocolGuid), &gHiiConfigRouting);
    gRoutingGeneration = fw::BaseGeneration();
  }
  return status;
}

void SetEngineHiiHandle(EFI_HII_HANDLE handle) {
  gEngineHandle = handle;
  gEngineHandleGeneration = fw::BaseGeneration();
}

EFI_HII_HANDLE* EngineHiiHandleAddress() {
  if (gEngineHandleGeneration != fw::BaseGeneration()) {
    gEngineHandle = nullptr;
    gEngineHandleGeneration = fw::BaseGeneration();
  }
  return &gEngineHandle;
}

EFI_HII_HANDLE EngineHiiHandle() {
  return gEngineHandleGeneration == fw::BaseGeneration() ? gEngineHandle : nullptr;
}

void SetEngineLanguageCode(const CHAR8* code) {
  fw::MemZero(gEngineLanguageCode, sizeof gEngineLanguageCode);
  for (UINTN i = 0; code && code[i] && i + 1 < kEngineLanguageCodeSize; ++i) gEngineLanguageCode[i] = code[i];
}

CHAR16* GetEngineHiiString(EFI_HII_HANDLE handle, EFI_STRING_ID id, const CHAR16* language) {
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
  if (handle == OwnStrings()) handle = EngineHiiHandle();
  const CHAR8* code = wanted[0] ? wanted : nullptr;

  auto best = [&](CHAR16* buffer, UINTN* size) { return FetchString(handle, id, code, buffer, size); };
  UINTN size = 0;
  EFI_STATUS status = LearnSize(best, &size);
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
    CHAR8* best = SelectBestLanguage(list, {wanted});
    if (best) {
      if (id != 0) {
        if (!EFI_ERROR(gHiiString->SetString(gHiiString, handle, id, best, const_cast<CHAR16*>(text), nullptr)))
          result = id;
      } else {
        EFI_STRING_ID created = 0;
        if (!EFI_ERROR(gHiiString->NewString(gHiiString, handle, &created, best, nullptr,
                                             const_cast<CHAR16*>(text), nullptr)))
          result = created;
      }
      fw::PoolFree(best);
    }
  }
  fw::PoolFree(list);
  return result;
}

void FreeStringWidthTable() {
  if (gGlyphWidthsGeneration == fw::BaseGeneration()) fw::PoolFree(gGlyphWidths);
  gGlyphWidths = nullptr;
  gGlyphWidthsGeneration = fw::BaseGeneration();
}

UINTN GetStringWidth(const CHAR16* text) {
  if (!text) return 0;
  UINT8* table = GlyphWidths();
  UINTN pixels = 0;
  for (const CHAR16* p = text; *p; ++p) {
    UINT8 width = table ? table[*p] : 0;
    if (width == 0) {
      bool unknown = false;
      if (EFI_ERROR(LookUpGlyphWidth(*p, &width, &unknown))) break;
      if (unknown) {
        // A character without a glyph measures as a blank.
        width = table ? table[u' '] : 0;
        if (width == 0 && (EFI_ERROR(LookUpGlyphWidth(u' ', &width, &unknown)) || unknown)) break;
        if (table) table[u' '] = width;
      }
      if (table) table[*p] = width;
    }
    pixels += width;
  }
  return pixels / 8 * 19;
}

EFI_STATUS RenderStringToBitmap(const CHAR16* text, EFI_GRAPHICS_OUTPUT_BLT_PIXEL foreground,
                                EFI_GRAPHICS_OUTPUT_BLT_PIXEL background, UINTN* width,
                                EFI_GRAPHICS_OUTPUT_BLT_PIXEL** pixels, UINTN* rowLength) {
  if (!text || !width || !pixels || !rowLength) return EFI_INVALID_PARAMETER;
  *pixels = nullptr;
  *width = *rowLength = 0;
  EFI_STATUS status = LocateHiiProtocols();
  if (EFI_ERROR(status)) return status;
  UINTN lineWidth = GetStringWidth(text) / 19 * 8;
  if (lineWidth == 0) return EFI_INVALID_PARAMETER;
  if (lineWidth > 0xFFFF) return EFI_UNSUPPORTED;
  auto* bitmap = static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL*>(
      fw::PoolAllocZero(lineWidth * kGlyphHeight * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL)));
  if (!bitmap) return EFI_OUT_OF_RESOURCES;
  EFI_IMAGE_OUTPUT image{};
  image.Width = static_cast<UINT16>(lineWidth);
  image.Height = kGlyphHeight;
  image.Image.Bitmap = bitmap;
  EFI_IMAGE_OUTPUT* target = &image;
  EFI_FONT_DISPLAY_INFO info{};
  info.ForegroundColor = foreground;
  info.BackgroundColor = background;
  info.FontInfoMask = EFI_FONT_INFO_SYS_FONT | EFI_FONT_INFO_SYS_SIZE | EFI_FONT_INFO_SYS_STYLE;
  status = gHiiFont->StringToImage(gHiiFont, EFI_HII_OUT_FLAG_CLIP | EFI_HII_IGNORE_LINE_BREAK,
                                   const_cast<CHAR16*>(text), &info, &target, 0, 0, nullptr, nullptr, nullptr);
  if (EFI_ERROR(status)) {
    fw::PoolFree(bitmap);
    return status;
  }
  *pixels = bitmap;
  *width = lineWidth;
  *rowLength = lineWidth;
  return status;
}

// ---------------------------------------------------------------------------
// Languages

void FreeLanguageList() {
  if (gLanguagesGeneration == fw::BaseGeneration() && gLanguages) {
    for (UINTN i = 0; i < gLanguageCount; ++i) {
      fw::PoolFree(gLanguages[i].AsciiCode);
      fw::PoolFree(gLanguages[i].Code);
      fw::PoolFree(gLanguages[i].Name);
    }
    fw::PoolFree(gLanguages);
  }
  gLanguages = nullptr;
  gLanguageCount = 0;
}

void LanguageListAddresses(LanguageInfo*** list, UINTN** count) {
  EngineLanguages(nullptr);
  if (list) *list = &gLanguages;
  if (count) *count = &gLanguageCount;
}

const LanguageInfo* EngineLanguages(UINTN* count) {
  if (gLanguagesGeneration != fw::BaseGeneration()) {
    gLanguages = nullptr;
    gLanguageCount = 0;
  }
  if (count) *count = gLanguageCount;
  return gLanguages;
}

void BuildLanguageList() {
  FreeLanguageList();
  gLanguagesGeneration = fw::BaseGeneration();
  UINTN size = 0;
  auto* codes = static_cast<CHAR8*>(GetVariableAlloc(u"PlatformLangCodes", fw::GuidPtr(kEfiGlobalVariableGuid), nullptr, &size));
  if (!codes) codes = static_cast<CHAR8*>(GetVariableAlloc(u"PlatformLang", fw::GuidPtr(kEfiGlobalVariableGuid), nullptr, &size));
  if (!codes) {
    codes = EngineAsciiStrDup(kEnglish);
    size = sizeof kEnglish - 1;
  }
  if (!codes) return;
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
  fw::PoolFree(codes);

  // Each language's name, from the engine's strings in that language, is
  // added to the engine's strings in every language.
  const CHAR16** all = static_cast<const CHAR16**>(fw::PoolAllocZero(gLanguageCount * sizeof(CHAR16*)));
  for (UINTN i = 0; all && i < gLanguageCount; ++i) all[i] = gLanguages[i].Code;
  for (UINTN i = 0; i < gLanguageCount; ++i) {
    LanguageInfo& info = gLanguages[i];
    info.Name = GetEngineHiiString(OwnStrings(), 1, info.Code);
    if (info.Name && all)
      info.NameId = AddStringInLanguages(OwnStrings(), info.Name, all, gLanguageCount, &SetHiiStringForLanguage);
  }
  fw::PoolFree(all);
}

}  // namespace engine
