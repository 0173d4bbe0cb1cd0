// The font registry: families of typefaces, the alias names of families,
// the default typeface, the system typefaces and the fallback chain, the
// data the font host resolves typefaces from.
//
// The fonts themselves come from the system's own layer
// (gui/framework/font/): LoadSystemFonts, which the registry calls before
// it resolves a default typeface, a family name or a fallback font, fills
// the families, aliases and default from its table of system fonts;
// CreateTypefaceFromStream adds stream fonts to the fallback chain.
#pragma once

#include <stdint.h>

#include "gfx/font/typeface.h"

// The system's font layer (gui/framework/font/system_fonts.cpp): registers
// the system fonts once.
void LoadSystemFonts();

namespace gfx {

// Four style slots, each null or a typeface (not a reference: a typeface
// leaves its slot when it is destroyed).
struct FamilyRecord {
  Typeface* styles[4];
  FamilyRecord* next;
};

inline constexpr int kSystemTypefaceSlots = 20;
inline constexpr int kFallbackFontSlots = 20;

// Puts a typeface into `family` (a new family when null) in its style's
// slot; returns the family, or null when out of memory.
FamilyRecord* JoinFamily(Typeface* typeface, FamilyRecord* family);
// The best face of a family: normal, else italic, else the first present.
Typeface* BestFace(const FamilyRecord* family);
// The face of a style from a family: the style's slot, else BestFace.
Typeface* FaceOfStyle(const FamilyRecord* family, TypefaceStyle style);

// Adds a lower-cased alias of a family unless present; false when out of
// memory. The alias list stays sorted for binary search.
bool AddFamilyAlias(const char* name, FamilyRecord* family);
// The family of a name (any case), or null.
FamilyRecord* FindFamilyByAlias(const char* name);

// The system typeface array: appends one (taking a reference); false when
// all 20 slots are used.
bool AddSystemTypeface(Typeface* typeface);
int SystemTypefaceCount();
Typeface* SystemTypeface(int index);

// The default family and typeface; setting the typeface ends the one-time
// loading of the system fonts.
void SetDefaultFamily(FamilyRecord* family);
FamilyRecord* DefaultFamily();
void SetDefaultTypeface(Typeface* typeface);
// Loads the system fonts first when no default is set yet; may be null
// when even the built-in font could not be loaded.
Typeface* DefaultTypeface();
// A family name to a face: the alias's family (else the default family)
// in the style asked for; loads the system fonts first.
Typeface* ResolveTypeface(const char* familyName, TypefaceStyle style);

// The fallback chain: ids of stream fonts in order of creation, 0 ended,
// at most 19 (kFallbackFontSlots - 1). Appending beyond that is refused.
bool AppendFallbackFont(uint32_t id);
int FallbackFontCount();
uint32_t FallbackFontAt(int index);
// The font after `id`: the next entry; the first entry for a font not in
// the chain; 0 after the last entry. Loads the system fonts first.
uint32_t NextFallbackFont(uint32_t id);

}  // namespace gfx
