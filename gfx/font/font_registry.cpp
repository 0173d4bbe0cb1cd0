/*
 * Keeps the process-wide tables of fonts: families by alias, system typefaces, defaults and the
 * fallback chain. LoadSystemFonts runs on the first lookup that needs it, and a set default
 * typeface is the sign that it is done. A name then leads through the alias table to a family, and
 * from there to the closest style. The tables are plain globals without locks, so callers must not
 * use them concurrently.
 */
#include "gfx/font/font_registry.h"

#include "base/array.h"
#include "base/memory.h"
#include "base/pool.h"
#include "gfx/font/font_host.h"

namespace gfx {

namespace {

struct Alias {
  // A lower-case copy owned by the table.
  char* name;
  FamilyRecord* family;
};

FamilyRecord* gFamilies;
// Kept sorted by name, since LowerBound searches by halving.
fw::Array<Alias>* gAliases;
Typeface* gSystemTypefaces[kSystemTypefaceSlots];
int gSystemTypefaceCount;
uint32_t gFallback[kFallbackFontSlots];
int gFallbackCount;
FamilyRecord* gDefaultFamily;
Typeface* gDefaultTypeface;
// Set while the system fonts load, so that the loader's own lookups do not
// start it again.
bool gLoading;

// Folds ASCII letters only; other bytes must match exactly.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Compares an alias (lower case) with a name of any case.
int CompareName(const char* alias, const char* name) {
  for (;; ++alias, ++name) {
    char a = *alias, b = Lower(*name);
    if (a != b) return a < b ? -1 : 1;
    if (!a) return 0;
  }
}

// The index of the first alias not less than `name`.
size_t LowerBound(const char* name, bool* found) {
  size_t lo = 0, hi = gAliases ? gAliases->Size() : 0;
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (CompareName((*gAliases)[mid].name, name) < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  *found = gAliases && lo < gAliases->Size() && CompareName((*gAliases)[lo].name, name) == 0;
  return lo;
}

void EnsureSystemFonts() {
  // If loading ends without a default typeface, the next lookup starts it again.
  if (gDefaultTypeface || gLoading) return;
  gLoading = true;
  LoadSystemFonts();
  gLoading = false;
}

}  // namespace

FamilyRecord* JoinFamily(Typeface* typeface, FamilyRecord* family) {
  if (!family) {
    family = static_cast<FamilyRecord*>(fw::PoolAllocZero(sizeof(FamilyRecord)));
    if (!family) return nullptr;
    family->next = gFamilies;
    gFamilies = family;
  }
  // One typeface per style: a later one of the same style takes the slot. The pointer is stored
  // without a reference; AddSystemTypeface is where one is taken.
  family->styles[typeface->Style() & 3] = typeface;
  typeface->SetFamily(family);
  return family;
}

// Prefers normal, then italic, then the first style present.
Typeface* BestFace(const FamilyRecord* family) {
  if (!family) return nullptr;
  if (family->styles[kStyleNormal]) return family->styles[kStyleNormal];
  if (family->styles[kStyleItalic]) return family->styles[kStyleItalic];
  for (Typeface* t : family->styles)
    if (t) return t;
  return nullptr;
}

Typeface* FaceOfStyle(const FamilyRecord* family, TypefaceStyle style) {
  if (!family) return nullptr;
  if (family->styles[style & 3]) return family->styles[style & 3];
  return BestFace(family);
}

bool AddFamilyAlias(const char* name, FamilyRecord* family) {
  if (!name || !family) return false;
  if (!gAliases) {
    gAliases = new (fw::kPool) fw::Array<Alias>();
    if (!gAliases) return false;
  }
  bool found;
  size_t at = LowerBound(name, &found);
  // The first family to claim a name keeps it, and a repeat still counts as success.
  if (found) return true;
  size_t n = 0;
  while (name[n]) ++n;
  auto* copy = static_cast<char*>(fw::PoolAlloc(n + 1));
  if (!copy) return false;
  for (size_t i = 0; i <= n; ++i) copy[i] = Lower(name[i]);
  // Appending first makes the one step that can fail happen before any entry moves.
  if (!gAliases->Append(Alias{copy, family})) {
    fw::PoolFree(copy);
    return false;
  }
  // Shifts from the end so nothing is overwritten early: inserting b into a, c, d goes from a, c,
  // d, b through a, c, c, d to a, b, c, d.
  for (size_t i = gAliases->Size() - 1; i > at; --i) (*gAliases)[i] = (*gAliases)[i - 1];
  (*gAliases)[at] = Alias{copy, family};
  return true;
}

FamilyRecord* FindFamilyByAlias(const char* name) {
  if (!name) return nullptr;
  bool found;
  size_t at = LowerBound(name, &found);
  return found ? (*gAliases)[at].family : nullptr;
}

bool AddSystemTypeface(Typeface* typeface) {
  if (!typeface || gSystemTypefaceCount >= kSystemTypefaceSlots) return false;
  gSystemTypefaces[gSystemTypefaceCount++] = SafeRef(typeface);
  return true;
}

int SystemTypefaceCount() { return gSystemTypefaceCount; }
Typeface* SystemTypeface(int index) {
  return index >= 0 && index < gSystemTypefaceCount ? gSystemTypefaces[index] : nullptr;
}

void SetDefaultFamily(FamilyRecord* family) { gDefaultFamily = family; }
FamilyRecord* DefaultFamily() { return gDefaultFamily; }
void SetDefaultTypeface(Typeface* typeface) { gDefaultTypeface = typeface; }

Typeface* DefaultTypeface() {
  EnsureSystemFonts();
  return gDefaultTypeface;
}

// An unknown or null name falls to the default family, and a family without faces to the default
// typeface, which is null if no fonts loaded.
Typeface* ResolveTypeface(const char* familyName, TypefaceStyle style) {
  EnsureSystemFonts();
  FamilyRecord* family = FindFamilyByAlias(familyName);
  if (!family) family = gDefaultFamily;
  Typeface* t = FaceOfStyle(family, style);
  return t ? t : gDefaultTypeface;
}

bool AppendFallbackFont(uint32_t id) {
  // The last slot keeps the 0 terminator.
  if (id == 0 || gFallbackCount >= kFallbackFontSlots - 1) return false;
  gFallback[gFallbackCount++] = id;
  gFallback[gFallbackCount] = 0;
  // Characters missing before may now come from the new font.
  ForgetResolvedCharacters();
  return true;
}

int FallbackFontCount() { return gFallbackCount; }
uint32_t FallbackFontAt(int index) { return index >= 0 && index < gFallbackCount ? gFallback[index] : 0; }

// Zero ends the chain, and an id outside it starts at the front. With the chain 5, 9: after 5
// comes 9, after 9 comes 0, and after 7 comes 5. Reading i + 1 stays in bounds because
// AppendFallbackFont leaves the last slot free.
uint32_t NextFallbackFont(uint32_t id) {
  EnsureSystemFonts();
  for (int i = 0; i < gFallbackCount; ++i)
    if (gFallback[i] == id) return gFallback[i + 1];
  return gFallback[0];
}

}  // namespace gfx
