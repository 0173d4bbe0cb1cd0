/*
 * Keeps glyphs in one hash table keyed by typeface id, size and glyph index, and fills misses from
 * FreeType. FindGlyph loads a missing glyph, copies its metrics and, when an image is wanted, has
 * RenderImage rasterise the outline into a mask through GlyphSink. Grow and PurgeGlyphsOf move the
 * entries to a new slot array, while Clear empties the present one in place. All of them share
 * gCache, so a lookup that misses can free glyphs returned earlier.
 */
#include "gfx/font/glyph_cache.h"

#include "base/memory.h"
#include "base/pool.h"
#include "base/utility.h"
#include "gfx/font/font_host.h"
#include "gfx/raster/rasterizer.h"

#include FT_OUTLINE_H

namespace gfx {

namespace {

// Open addressing over a power-of-two table; the table and the masks
// together stay within the budget.
constexpr uint32_t kInitialSlots = 256;
constexpr uint32_t kMaxSlots = 1u << 14;
constexpr uint32_t kMaskBudget = 4u << 20;

struct Cache {
  Glyph** slots;
  uint32_t capacity;
  uint32_t entries;
  uint32_t maskBytes;
};
Cache gCache;

// Products wrap modulo 2^32. The shifts fold high bits into the low ones, which matter because
// callers keep only the low bits as the slot.
uint32_t Hash(uint32_t font, uint32_t size, uint32_t index) {
  uint32_t h = font * 0x9E3779B1u ^ size * 0x85EBCA77u ^ index * 0xC2B2AE3Du;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  return h ^ (h >> 12);
}

void FreeGlyph(Glyph* g) {
  if (!g) return;
  fw::PoolFree(g->mask);
  fw::PoolFree(g);
}

void Clear() {
  for (uint32_t i = 0; i < gCache.capacity; ++i) FreeGlyph(gCache.slots[i]);
  if (gCache.slots) fw::MemZero(gCache.slots, gCache.capacity * sizeof(Glyph*));
  gCache.entries = 0;
  gCache.maskBytes = 0;
}

// Makes the first table, or doubles it and rehashes the pointers; the glyphs themselves stay where
// they are. At kMaxSlots it empties the table instead and still succeeds, so callers must
// recompute mask and slot afterwards. If the allocation fails, the old table is untouched.
bool Grow() {
  uint32_t capacity = gCache.capacity ? gCache.capacity * 2 : kInitialSlots;
  if (capacity > kMaxSlots) {
    Clear();
    return gCache.slots != nullptr;
  }
  auto** slots = static_cast<Glyph**>(fw::PoolAllocZero(capacity * sizeof(Glyph*)));
  if (!slots) return false;
  for (uint32_t i = 0; i < gCache.capacity; ++i) {
    Glyph* g = gCache.slots[i];
    if (!g) continue;
    uint32_t h = Hash(g->fontId, g->size, g->index) & (capacity - 1);
    while (slots[h]) h = (h + 1) & (capacity - 1);
    slots[h] = g;
  }
  fw::PoolFree(gCache.slots);
  gCache.slots = slots;
  gCache.capacity = capacity;
  return true;
}

// Coverage of a glyph outline into the glyph's mask.
class GlyphSink final : public SpanSink {
 public:
  explicit GlyphSink(Glyph* g) : g_(g) {}
  void Spans(int32_t y, int count, const FT_Span* spans) override {
    // Rows count down from the mask's top: with top -10, span row -10 is mask row 0 and the row
    // above the baseline, -1, is mask row 9.
    int32_t row = y - g_->top;
    if (row < 0 || row >= g_->height) return;
    uint8_t* out = g_->mask + static_cast<size_t>(row) * g_->width;
    for (int i = 0; i < count; ++i) {
      int32_t x0 = fw::Max<int32_t>(spans[i].x - g_->left, 0);
      int32_t x1 = fw::Min<int32_t>(spans[i].x + spans[i].len - g_->left, g_->width);
      for (int32_t x = x0; x < x1; ++x) out[x] = spans[i].coverage;
    }
  }

 private:
  Glyph* g_;
};

bool RenderImage(FT_Face face, Glyph* g) {
  // Set before the outline is examined, so a glyph with nothing to draw, such as a space, counts
  // as rendered with a null mask and is not loaded again.
  g->hasImage = true;
  FT_Outline* outline = &face->glyph->outline;
  if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE || outline->n_points == 0) return true;
  FT_BBox box;
  FT_Outline_Get_CBox(outline, &box);
  // Rows and columns in device terms (y down from the baseline).
  int32_t left = static_cast<int32_t>(box.xMin >> 6), right = static_cast<int32_t>((box.xMax + 63) >> 6);
  // The 26.6 box is widened to whole pixels and flipped: yMax 650 gives (650 + 63) >> 6 = 11, so
  // top is -11; yMin -70 gives -2, so bottom is 2, for 13 rows.
  int32_t top = static_cast<int32_t>(-((box.yMax + 63) >> 6)), bottom = static_cast<int32_t>(-(box.yMin >> 6));
  if (right <= left || bottom <= top || right - left > 4096 || bottom - top > 4096) return true;
  size_t bytes = static_cast<size_t>(right - left) * static_cast<size_t>(bottom - top);
  g->mask = static_cast<uint8_t*>(fw::PoolAllocZero(bytes));
  if (!g->mask) return false;
  g->left = static_cast<int16_t>(left), g->top = static_cast<int16_t>(top);
  g->width = static_cast<uint16_t>(right - left), g->height = static_cast<uint16_t>(bottom - top);
  GlyphSink sink(g);
  if (!RenderOutline(outline, true, {left, top, right, bottom}, &sink)) return false;
  gCache.maskBytes += static_cast<uint32_t>(bytes);
  return true;
}

}  // namespace

const Glyph* FindGlyph(Typeface* typeface, float size, uint32_t glyphIndex, bool withImage) {
  if (!typeface) return nullptr;
  FT_Face face = FaceAtSize(typeface, size);
  if (!face) return nullptr;
  // Read after FaceAtSize, which selects the size. The key is this integer, not the float, so
  // requests that select the same stored size share an entry.
  uint32_t s = static_cast<uint32_t>(typeface->Face()->size);
  uint32_t id = typeface->Id();
  if (!gCache.slots && !Grow()) return nullptr;
  uint32_t mask = gCache.capacity - 1;
  uint32_t h = Hash(id, s, glyphIndex) & mask;
  // Ends at an empty slot, which exists because insertion keeps the table at most three quarters
  // full.
  for (Glyph* g; (g = gCache.slots[h]) != nullptr; h = (h + 1) & mask) {
    if (g->fontId == id && g->size == s && g->index == glyphIndex) {
      // An entry first made for metrics alone gets its mask now. The glyph is loaded again because
      // the face's glyph slot holds only the last one loaded.
      if (withImage && !g->hasImage) {
        if (FT_Load_Glyph(face, glyphIndex, kGlyphLoadFlags) || !RenderImage(face, g)) return nullptr;
      }
      return g;
    }
  }
  // A miss: make room first (which may move or drop entries).
  if (gCache.maskBytes > kMaskBudget) Clear();
  // With 256 slots, the 193rd entry gives 772 > 768 and triggers growth.
  if ((gCache.entries + 1) * 4 > gCache.capacity * 3 && !Grow()) return nullptr;
  if (FT_Load_Glyph(face, glyphIndex, kGlyphLoadFlags)) return nullptr;
  auto* g = static_cast<Glyph*>(fw::PoolAllocZero(sizeof(Glyph)));
  if (!g) return nullptr;
  g->fontId = id, g->size = s, g->index = glyphIndex;
  g->advance = static_cast<int32_t>(face->glyph->linearHoriAdvance);
  g->lsbDelta = static_cast<int8_t>(fw::Clamp<FT_Pos>(face->glyph->lsb_delta, -128, 127));
  g->rsbDelta = static_cast<int8_t>(fw::Clamp<FT_Pos>(face->glyph->rsb_delta, -128, 127));
  // The glyph is not in the table yet, so freeing it is all the undoing needed.
  if (withImage && !RenderImage(face, g)) {
    FreeGlyph(g);
    return nullptr;
  }
  // Grow may have changed the capacity, and the slot found by the search belongs to the earlier
  // table.
  mask = gCache.capacity - 1;
  h = Hash(id, s, glyphIndex) & mask;
  while (gCache.slots[h]) h = (h + 1) & mask;
  gCache.slots[h] = g;
  ++gCache.entries;
  return g;
}

void PurgeGlyphsOf(uint32_t fontId) {
  if (!gCache.slots) return;
  // Rebuild the table without the font's entries (open addressing cannot
  // just empty slots).
  Glyph** old = gCache.slots;
  uint32_t capacity = gCache.capacity;
  bool any = false;
  for (uint32_t i = 0; i < capacity && !any; ++i) any = old[i] && old[i]->fontId == fontId;
  if (!any) return;
  auto** slots = static_cast<Glyph**>(fw::PoolAllocZero(capacity * sizeof(Glyph*)));
  // Without memory for a new table everything is dropped, so the font's entries are gone either
  // way.
  if (!slots) {
    Clear();
    return;
  }
  gCache.entries = 0;
  gCache.maskBytes = 0;
  for (uint32_t i = 0; i < capacity; ++i) {
    Glyph* g = old[i];
    if (!g) continue;
    if (g->fontId == fontId) {
      FreeGlyph(g);
      continue;
    }
    uint32_t h = Hash(g->fontId, g->size, g->index) & (capacity - 1);
    while (slots[h]) h = (h + 1) & (capacity - 1);
    slots[h] = g;
    ++gCache.entries;
    // Counted afresh from the survivors; glyphs without a mask have zero width and height and add
    // nothing.
    gCache.maskBytes += static_cast<uint32_t>(g->width) * g->height;
  }
  fw::PoolFree(old);
  gCache.slots = slots;
}

void PurgeGlyphCache() { Clear(); }

GlyphCacheStats GetGlyphCacheStats() { return {gCache.entries, gCache.maskBytes}; }

}  // namespace gfx
