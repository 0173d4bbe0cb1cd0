// Choosing the best language of a supported list (RFC 4646 language tags
// separated by ';', as HII String GetLanguages gives them) for a list of
// wanted languages in order of preference.
#pragma once

#include <initializer_list>

#include "uefi/uefi.h"

namespace engine {

// For each candidate in turn (null candidates are skipped), the entries of
// the supported list are compared with it in order, ignoring ASCII case:
// - an entry that begins with the whole candidate is chosen at once ("en"
//   selects "en-US");
// - else an entry that matched at least one character and where the
//   comparison got as far as a '-' of the candidate ("en-US" against "en"
//   or "en-GB") is remembered, a later one replacing an earlier one, and
//   chosen after the walk;
// - else the next candidate is tried.
// Returns a new pool copy of the chosen entry, or null when no candidate
// matches (or memory runs out). `supportedSize` bounds the list in bytes
// when it may lack a terminator (0: up to its terminator).
CHAR8* SelectBestLanguage(const CHAR8* supported, const CHAR8* const* candidates, UINTN count, UINTN supportedSize = 0);

inline CHAR8* SelectBestLanguage(const CHAR8* supported, std::initializer_list<const CHAR8*> candidates) {
  return SelectBestLanguage(supported, candidates.begin(), candidates.size());
}

}  // namespace engine
