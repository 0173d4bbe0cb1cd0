/*
 * Opens FreeType faces from font bytes and answers questions about characters, outlines and
 * metrics with them. A face is opened on first need and kept on its typeface, where later calls
 * find it, together with the size last selected. Character lookups go through a small cache that
 * holds plain typeface pointers, so CloseFace must empty it before a typeface goes. Glyph outlines
 * are replayed through callbacks into a path.
 */
#include "gfx/font/font_host.h"

#include "base/memory.h"
#include "base/pool.h"
#include "gfx/font/font_registry.h"
#include "gfx/font/glyph_cache.h"
#include "gfx/raster/freetype_library.h"

#include FT_OUTLINE_H

namespace gfx {

namespace {

// Opens the first face of a font in memory.
FT_Face OpenMemoryFace(const uint8_t* data, size_t size) {
  // FreeType reads from `data` for as long as the face lives and makes no copy, so the bytes must
  // outlive it. The size limit keeps the cast valid where FT_Long has 32 bits.
  FT_Library library = FreeTypeLibrary();
  if (!library || !data || size == 0 || size > 0x7FFFFFFF) return nullptr;
  FT_Face face = nullptr;
  if (FT_New_Memory_Face(library, data, static_cast<FT_Long>(size), 0, &face)) return nullptr;
  // Bitmap-only fonts are refused, since the kit draws from outlines.
  if (!(face->face_flags & FT_FACE_FLAG_SCALABLE)) {
    FT_Done_Face(face);
    return nullptr;
  }
  return face;
}

// The bytes of a stream in memory: its own when it is a memory stream
// (*owned null), else a copy the caller frees.
const uint8_t* StreamBytes(Stream* stream, size_t* size, uint8_t** owned) {
  *owned = nullptr;
  *size = 0;
  if (!stream || !stream->Rewind()) return nullptr;
  if (const void* base = stream->MemoryBase()) {
    *size = stream->Length();
    return static_cast<const uint8_t*>(base);
  }
  *owned = ReadAll(stream, size);
  return *owned;
}

TypefaceStyle StyleOf(FT_Face face) {
  int style = 0;
  if (face->style_flags & FT_STYLE_FLAG_BOLD) style |= kStyleBold;
  if (face->style_flags & FT_STYLE_FLAG_ITALIC) style |= kStyleItalic;
  return static_cast<TypefaceStyle>(style);
}

}  // namespace

bool ReadFontInfo(Stream* stream, FontInfo* info) {
  *info = FontInfo{};
  size_t size;
  uint8_t* owned;
  const uint8_t* data = StreamBytes(stream, &size, &owned);
  FT_Face face = OpenMemoryFace(data, size);
  bool ok = face != nullptr;
  if (face) {
    const char* name = face->family_name ? face->family_name : "";
    size_t i = 0;
    // Cuts names longer than 63 bytes, keeping room for the terminator.
    for (; name[i] && i + 1 < sizeof info->familyName; ++i) info->familyName[i] = name[i];
    info->familyName[i] = 0;
    info->style = StyleOf(face);
    info->fixedPitch = FT_IS_FIXED_WIDTH(face);
    FT_Done_Face(face);
  }
  // Freed only after FT_Done_Face, because the face reads these bytes. The rewind lets the next
  // reader start at the beginning.
  fw::PoolFree(owned);
  if (stream) stream->Rewind();
  return ok;
}

// A failure is not remembered, so the next call tries again. When the bytes belong to a memory
// stream, `owned` is null and that stream must stay alive as long as the face.
FontFace* OpenFace(Typeface* typeface) {
  if (!typeface) return nullptr;
  if (typeface->Face()) return typeface->Face();
  size_t size;
  uint8_t* owned;
  const uint8_t* data;
  if (typeface->IsSystemFont()) {
    auto* file = new FileStream(typeface->FileName());
    data = StreamBytes(file, &size, &owned);
    // The stream can go at once because `owned` is a separate copy; a pointer into the stream
    // itself would dangle after this.
    SafeRelease(file);
    if (!owned) data = nullptr;  // a file stream never lends its bytes
  } else {
    data = StreamBytes(typeface->GetStream(), &size, &owned);
  }
  FT_Face face = OpenMemoryFace(data, size);
  // Zeroed memory leaves size at 0, which no request in FaceAtSize equals, so the first one does
  // select a size.
  auto* f = face ? static_cast<FontFace*>(fw::PoolAllocZero(sizeof(FontFace))) : nullptr;
  if (!f) {
    if (face) FT_Done_Face(face);
    fw::PoolFree(owned);
    return nullptr;
  }
  f->face = face;
  f->data = owned;
  typeface->SetFace(f);
  return f;
}

void CloseFace(Typeface* typeface) {
  // Cached characters and glyphs go even when no face was ever opened: another font's entry may
  // name this typeface as the one that draws it.
  ForgetResolvedCharacters();
  FontFace* f = typeface->Face();
  PurgeGlyphsOf(typeface->Id());
  if (!f) return;
  FT_Done_Face(f->face);
  fw::PoolFree(f->data);
  fw::PoolFree(f);
  typeface->SetFace(nullptr);
}

// The face is shared, so the selected size holds only until someone asks for another; use the
// result before that.
FT_Face FaceAtSize(Typeface* typeface, float size) {
  FontFace* f = OpenFace(typeface);
  if (!f) return nullptr;
  float clamped = size < 1.0f / 64 ? 1.0f / 64 : (size > 4096 ? 4096 : size);
  // Rounds to 26.6 units: 12.3 pixels become 787. At 72 dpi a point is a pixel. The lower clamp
  // yields 1, not 0, and f->size changes only after FreeType has accepted the size.
  FT_F26Dot6 s = static_cast<FT_F26Dot6>(clamped * 64 + 0.5f);
  if (f->size != s) {
    if (FT_Set_Char_Size(f->face, 0, s, 72, 72)) return nullptr;
    f->size = s;
  }
  return f->face;
}

uint32_t GlyphIndexOf(Typeface* typeface, uint32_t character) {
  FontFace* f = OpenFace(typeface);
  return f ? FT_Get_Char_Index(f->face, character) : 0;
}

namespace {

// Characters already resolved: (font, character) -> (font that draws it,
// glyph), direct-mapped. A change of the fallback chain or a typeface
// going empties it.
struct ResolvedCharacter {
  uint32_t font;
  uint32_t character;
  // Null marks an empty slot. The pointer holds no reference.
  Typeface* drawnBy;
  uint32_t glyph;
};
constexpr uint32_t kResolvedSlots = 1024;
ResolvedCharacter* gResolved;

ResolvedCharacter* ResolvedSlot(uint32_t font, uint32_t character) {
  if (!gResolved) {
    gResolved = static_cast<ResolvedCharacter*>(fw::PoolAllocZero(kResolvedSlots * sizeof(ResolvedCharacter)));
    if (!gResolved) return nullptr;
  }
  // The multiplications wrap on purpose, and the top 10 bits of the mix pick one of 1024 slots;
  // the shift and kResolvedSlots must change together.
  return &gResolved[(character * 0x9E3779B1u ^ font * 0x85EBCA77u) >> 22];
}

Typeface* ResolveUncached(Typeface* typeface, uint32_t character, uint32_t* glyph);

}  // namespace

void ForgetResolvedCharacters() {
  // Clears in place and keeps the memory, so a slot pointer held by ResolveCharacter across a font
  // load stays valid.
  if (gResolved) fw::MemZero(gResolved, kResolvedSlots * sizeof(ResolvedCharacter));
}

Typeface* ResolveCharacter(Typeface* typeface, uint32_t character, uint32_t* glyph) {
  *glyph = 0;
  if (!typeface) return nullptr;
  ResolvedCharacter* slot = ResolvedSlot(typeface->Id(), character);
  // Different pairs can share a slot, so both keys are compared.
  if (slot && slot->drawnBy && slot->font == typeface->Id() && slot->character == character) {
    *glyph = slot->glyph;
    return slot->drawnBy;
  }
  Typeface* t = ResolveUncached(typeface, character, glyph);
  // Replaces whatever was in the slot. Characters no font has are stored as well, with glyph 0,
  // which is why a longer fallback chain must empty the cache.
  if (slot) *slot = {typeface->Id(), character, t, *glyph};
  return t;
}

namespace {

Typeface* ResolveUncached(Typeface* typeface, uint32_t character, uint32_t* glyph) {
  if ((*glyph = GlyphIndexOf(typeface, character)) != 0) return typeface;
  // The chain never has more entries than its slots: the walk ends.
  uint32_t id = typeface->Id();
  for (int step = 0; step < kFallbackFontSlots; ++step) {
    // From a font outside the chain this starts at the chain's first entry; from one inside, at
    // the entry after it.
    id = NextFallbackFont(id);
    if (id == 0) break;
    Typeface* next = Typeface::FindById(id);
    if (next && next != typeface && (*glyph = GlyphIndexOf(next, character)) != 0) return next;
  }
  *glyph = 0;
  return typeface;
}

}  // namespace

namespace {

// Callbacks for FT_Outline_Decompose, where returning 0 means carry on. P turns 26.6 units into
// pixels and flips y, which FreeType counts upwards. `last` holds the current point, because
// FreeType does not pass a curve's start.
struct Decomposer {
  Path* path;
  FT_Vector last;
  static Point P(const FT_Vector* v) { return {static_cast<float>(v->x) / 64, -static_cast<float>(v->y) / 64}; }
  static int Move(const FT_Vector* to, void* user) {
    auto* d = static_cast<Decomposer*>(user);
    // FreeType does not announce the end of a contour, so each new one closes the one before;
    // GetGlyphPath closes the last.
    d->path->Close();
    Point p = P(to);
    d->path->MoveTo(p.x, p.y);
    d->last = *to;
    return 0;
  }
  static int Line(const FT_Vector* to, void* user) {
    auto* d = static_cast<Decomposer*>(user);
    Point p = P(to);
    d->path->LineTo(p.x, p.y);
    d->last = *to;
    return 0;
  }
  // A quadratic curve as the cubic it is.
  static int Conic(const FT_Vector* control, const FT_Vector* to, void* user) {
    auto* d = static_cast<Decomposer*>(user);
    Point p0 = P(&d->last), c = P(control), p = P(to);
    // Each cubic control point lies two thirds of the way from an end to the quadratic's control:
    // (0,0), (3,6), (6,0) gives controls (2,4) and (4,4).
    d->path->CubicTo(p0.x + (c.x - p0.x) * 2 / 3, p0.y + (c.y - p0.y) * 2 / 3, p.x + (c.x - p.x) * 2 / 3,
                     p.y + (c.y - p.y) * 2 / 3, p.x, p.y);
    d->last = *to;
    return 0;
  }
  static int Cubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    auto* d = static_cast<Decomposer*>(user);
    Point a = P(c1), b = P(c2), p = P(to);
    d->path->CubicTo(a.x, a.y, b.x, b.y, p.x, p.y);
    d->last = *to;
    return 0;
  }
};

}  // namespace

bool GetGlyphPath(Typeface* typeface, float size, uint32_t glyph, Path* path) {
  path->Reset();
  FT_Face face = FaceAtSize(typeface, size);
  if (!face || FT_Load_Glyph(face, glyph, kGlyphLoadFlags)) return false;
  if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return false;
  static const FT_Outline_Funcs kFuncs = {
      Decomposer::Move, Decomposer::Line, Decomposer::Conic, Decomposer::Cubic, 0, 0};
  Decomposer d{path, {0, 0}};
  if (FT_Outline_Decompose(&face->glyph->outline, &kFuncs, &d)) return false;
  path->Close();
  if (face->glyph->outline.flags & FT_OUTLINE_EVEN_ODD_FILL) path->SetFillType(Path::FillType::kEvenOdd);
  return path->Ok();
}

// Scales the font's design units directly, without selecting a size. With 1000 units per em,
// ascender 800, descender -200, height 1200 and size 20, ascent is -16, descent 4 and leading 24 -
// 20 = 4. The metrics stay zero when the face cannot be opened.
FontMetrics GetFontMetrics(Typeface* typeface, float size) {
  FontMetrics m;
  FontFace* f = OpenFace(typeface);
  if (!f || f->face->units_per_EM == 0) return m;
  float scale = size / static_cast<float>(f->face->units_per_EM);
  m.ascent = -static_cast<float>(f->face->ascender) * scale;
  m.descent = -static_cast<float>(f->face->descender) * scale;
  m.leading = static_cast<float>(f->face->height) * scale - (m.descent - m.ascent);
  if (m.leading < 0) m.leading = 0;
  return m;
}

}  // namespace gfx
