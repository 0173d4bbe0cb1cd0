// PrintToHiiString: formats a text with the engine's formatter (its %r
// and %g conversions included) and writes it into one string of an HII
// package list in every language the package has, so that a label bound
// to that string id shows the run-time text whatever the setup language.
//
// The text is cut at kHiiPrintChars - 1 characters. Results: the failure
// of the HII String protocol's lookup or of GetLanguages (a first
// GetLanguages answer other than EFI_BUFFER_TOO_SMALL is returned as it
// came), EFI_OUT_OF_RESOURCES, or the status of the first SetString that
// failed (the languages after it are not written); EFI_SUCCESS when every
// language took the text.
#pragma once

#include "engine/core/util_format.h"
#include "uefi/protocols/hii_database.h"
#include "uefi/uefi.h"

namespace gui {

inline constexpr UINTN kHiiPrintChars = 2048;

// The all-ones handle stands for the program's own package list.
EFI_STATUS PrintToHiiStringV(EFI_HII_HANDLE handle, UINT16 stringId, const CHAR16* format, engine::FmtArgs args);

template <class... A>
inline EFI_STATUS PrintToHiiString(EFI_HII_HANDLE handle, UINT16 stringId, const CHAR16* format, const A&... args) {
  const engine::FmtArg list[sizeof...(A) + 1] = {engine::FmtArg(args)...};
  return PrintToHiiStringV(handle, stringId, format, engine::FmtArgs{list, sizeof...(A)});
}

}  // namespace gui
