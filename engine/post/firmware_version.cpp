#include "engine/post/firmware_version.h"

#include "base/pool.h"
#include "base/services.h"
#include "engine/core/languages.h"
#include "engine/core/strings.h"
#include "engine/core/util_format.h"
#include "engine/core/util_services.h"
#include "engine/core/util_string.h"
#include "resources/strings/string_ids.h"
#include "uefi/board/post_services.h"

namespace engine {

namespace {

// The built-in version numbers when the platform does not tell them.
constexpr FirmwareVersion kBuiltInVersion = {1, 0x05, 0x0300, 0x2019};

}  // namespace

EFI_STATUS ReadFirmwareVersion(FirmwareVersion* version) {
  if (!version || !fw::gBootServices) return EFI_INVALID_PARAMETER;
  FirmwareInfoProtocol* info = nullptr;
  EFI_STATUS status = LocateProtocolAs(kFirmwareInfoProtocolGuid, &info);
  if (EFI_ERROR(status)) return status;
  if (!info->GetRecord) return EFI_NOT_FOUND;
  VOID* data = nullptr;
  UINTN size = 0;
  status = info->GetRecord(kFirmwareVersionRecord, &data, &size);
  if (EFI_ERROR(status)) return status;
  // "M.mm.bbbb.yyyy": the record must hold all 14 characters.
  const auto* text = static_cast<const CHAR8*>(data);
  if (!text || size < 14) return EFI_NOT_FOUND;
  auto digits = [&](UINTN from, UINTN count, UINT32* out) {
    UINT32 v = 0;
    for (UINTN i = from; i < from + count; ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      v = v << 4 | static_cast<UINT32>(text[i] - '0');
    }
    *out = v;
    return true;
  };
  FirmwareVersion v{};
  if (!digits(0, 1, &v.Major) || !digits(2, 2, &v.Minor) || !digits(5, 4, &v.Build) || !digits(10, 4, &v.Year))
    return EFI_NOT_FOUND;
  *version = v;
  return EFI_SUCCESS;
}

CHAR16* FormatFirmwareVersion(const CHAR16* format) {
  if (!format) return nullptr;
  FirmwareVersion v = kBuiltInVersion;
  if (EFI_ERROR(ReadFirmwareVersion(&v))) v = kBuiltInVersion;
  // The conversions widen nothing: the result is at most the format's
  // length plus the digits of four numbers.
  UINTN capacity = EngineStrLen(format) + 4 * 10 + 1;
  auto* text = static_cast<CHAR16*>(fw::PoolAllocZero(capacity * sizeof(CHAR16)));
  if (!text) return nullptr;
  EngineSPrint(text, capacity, format, v.Major, v.Minor, v.Build, v.Year);
  return text;
}

namespace {

// Formats one engine string in one language into a new text and stores it
// back, unless it is the text already there (a text formatted before has
// no conversions left: the later calls of a boot store nothing). False
// when the string cannot be had.
template <class Format>
bool RewriteString(UINT16 id, const CHAR16* language, Format format) {
  CHAR16* text = GetEngineHiiString(OwnStrings(), id, language);
  if (!text) return false;
  CHAR16* filled = format(text);
  bool same = filled && EngineStrCmp(filled, text) == 0;
  fw::PoolFree(text);
  if (!filled) return false;
  if (!same) SetHiiStringForLanguage(OwnStrings(), id, language, filled);
  fw::PoolFree(filled);
  return true;
}

}  // namespace

void UpdateVersionStrings() {
  UINTN count = 0;
  const LanguageInfo* languages = EngineLanguages(&count);
  if (!languages) {
    BuildLanguageList();
    languages = EngineLanguages(&count);
  }
  FirmwareVersion v = kBuiltInVersion;
  if (EFI_ERROR(ReadFirmwareVersion(&v))) v = kBuiltInVersion;
  for (UINTN i = 0; languages && i < count; ++i) {
    const CHAR16* language = languages[i].Code;
    if (!language) continue;
    if (!RewriteString(fw::str::kStrVersionLine, language, [](const CHAR16* f) { return FormatFirmwareVersion(f); }))
      break;
    UINT32 year = v.Year;
    if (!RewriteString(fw::str::kStrSetupTitle, language, [year](const CHAR16* f) {
          UINTN capacity = EngineStrLen(f) + 10 + 1;
          auto* t = static_cast<CHAR16*>(fw::PoolAllocZero(capacity * sizeof(CHAR16)));
          if (t) EngineSPrint(t, capacity, f, year);
          return t;
        }))
      break;
  }
}

}  // namespace engine
