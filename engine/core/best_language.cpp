/*
 * Works through the candidates in order of preference and, for each, scans the supported list
 * entry by entry. A full prefix match ends the scan, while a partial one is only noted in case
 * nothing better follows. The first candidate with either result decides, so a partial match for
 * it beats a full match for a later one.
 */
#include "engine/core/best_language.h"

#include "base/memory.h"
#include "base/pool.h"

namespace engine {

namespace {

CHAR8 Lower(CHAR8 c) { return c >= 'A' && c <= 'Z' ? static_cast<CHAR8>(c - 'A' + 'a') : c; }

bool EndsTag(CHAR8 c) { return c == 0 || c == ';'; }

}  // namespace

CHAR8* SelectBestLanguage(const CHAR8* supported, const CHAR8* const* candidates, UINTN count, UINTN supportedSize) {
  if (!supported || !candidates) return nullptr;
  UINTN listEnd = 0;
  while ((supportedSize == 0 || listEnd < supportedSize) && supported[listEnd]) ++listEnd;

  for (UINTN k = 0; k < count; ++k) {
    const CHAR8* candidate = candidates[k];
    // A candidate may also end at a ';', in which case only its first tag counts. An empty one
    // would match every entry as a prefix, so it is skipped.
    if (!candidate || EndsTag(*candidate)) continue;
    UINTN chosenStart = 0, chosenLength = 0;
    bool chosen = false;
    for (UINTN start = 0; start < listEnd;) {
      UINTN end = start;
      while (end < listEnd && supported[end] != ';') ++end;
      UINTN length = end - start;
      UINTN i = 0;
      while (!EndsTag(candidate[i]) && i < length && Lower(candidate[i]) == Lower(supported[start + i])) ++i;
      if (EndsTag(candidate[i])) {
        chosenStart = start;
        chosenLength = length;
        chosen = true;
        break;
      }
      // The comparison stopped at candidate[i]; a '-' reached up to there
      // (the stopping character included) after a matching start counts.
      bool reachedDash = false;
      for (UINTN j = 0; j <= i && !EndsTag(candidate[j]); ++j)
        if (candidate[j] == '-') reachedDash = true;
      // For "en-US", the entry "en" stops at the '-' and counts, while "es" stops at 'n' and does
      // not.
      if (reachedDash && i > 0 && length > 0) {
        chosenStart = start;
        chosenLength = length;
        chosen = true;  // remembered; a later one replaces it
      }
      start = end + 1;
    }
    if (!chosen) continue;
    auto* copy = static_cast<CHAR8*>(fw::PoolAlloc(chosenLength + 1));
    if (!copy) return nullptr;
    fw::MemCopy(copy, supported + chosenStart, chosenLength);
    copy[chosenLength] = 0;
    return copy;
  }
  return nullptr;
}

}  // namespace engine
