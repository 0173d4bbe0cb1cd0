/*
 * Keeps the reference counts of a paint's four shared objects in balance, and measures text in the
 * paint's typeface and size. Measuring walks the text with TextIterator, maps characters to a
 * typeface and glyph index through ResolveCharacter, and adds up the glyphs' 16.16 advances.
 * Copying and the setters take the new references before they drop the old ones.
 */
#include "gfx/canvas/paint.h"

#include "gfx/font/font_registry.h"
#include "gfx/font/glyph_cache.h"

namespace gfx {

// The default member initializers have already made the object pointers null, so the assignment
// has nothing stale to release.
Paint::Paint(const Paint& o) { *this = o; }

Paint& Paint::operator=(const Paint& o) {
  if (this == &o) return *this;
  SafeRef(o.typeface_), SafeRef(o.maskFilter_), SafeRef(o.colorFilter_), SafeRef(o.shader_);
  SafeRelease(typeface_), SafeRelease(maskFilter_), SafeRelease(colorFilter_), SafeRelease(shader_);
  color_ = o.color_, strokeWidth_ = o.strokeWidth_, miter_ = o.miter_, textSize_ = o.textSize_;
  textScaleX_ = o.textScaleX_, typeface_ = o.typeface_, maskFilter_ = o.maskFilter_;
  colorFilter_ = o.colorFilter_, shader_ = o.shader_, style_ = o.style_, align_ = o.align_;
  encoding_ = o.encoding_, hinting_ = o.hinting_, cap_ = o.cap_, join_ = o.join_, antiAlias_ = o.antiAlias_;
  return *this;
}

Paint::~Paint() { SafeRelease(typeface_), SafeRelease(maskFilter_), SafeRelease(colorFilter_), SafeRelease(shader_); }

namespace {
template <class T>
T* Replace(T*& slot, T* value) {
  // Referenced before the release: if the slot already holds this object by its last reference,
  // releasing first would destroy it.
  SafeRef(value);
  SafeRelease(slot);
  slot = value;
  return value;
}
}  // namespace

Typeface* Paint::SetTypeface(Typeface* t) { return Replace(typeface_, t); }
BlurMaskFilter* Paint::SetMaskFilter(BlurMaskFilter* f) { return Replace(maskFilter_, f); }
ColorMatrixFilter* Paint::SetColorFilter(ColorMatrixFilter* f) { return Replace(colorFilter_, f); }
Shader* Paint::SetShader(Shader* s) { return Replace(shader_, s); }

Typeface* Paint::TextTypeface() const { return typeface_ ? typeface_ : DefaultTypeface(); }

FontMetrics Paint::GetFontMetrics() const { return gfx::GetFontMetrics(TextTypeface(), textSize_); }

Paint::GlyphMetrics Paint::GetGlyphMetrics(uint32_t character) const {
  GlyphMetrics m;
  uint32_t index;
  Typeface* t = ResolveCharacter(TextTypeface(), character, &index);
  if (const Glyph* g = FindGlyph(t, textSize_, index, false)) {
    m.advance = g->advance;
    m.lsbDelta = g->lsbDelta;
    m.rsbDelta = g->rsbDelta;
  }
  // Only the advance is scaled, not the side deltas: 655360 (10 pixels) at scale 1.5 becomes
  // 983040 (15 pixels).
  if (textScaleX_ != 1) m.advance = static_cast<int32_t>(static_cast<float>(m.advance) * textScaleX_);
  return m;
}

float Paint::MeasureText(const void* text, size_t byteLength) const {
  TextIterator it(text, byteLength, encoding_);
  int64_t sum = 0;
  uint32_t c;
  Typeface* base = TextTypeface();
  while (it.Next(&c)) {
    uint32_t index = c;
    // A glyph id is already an index into the base typeface, so it takes no fallback.
    Typeface* t = encoding_ == TextEncoding::kGlyphId ? base : ResolveCharacter(base, c, &index);
    if (const Glyph* g = FindGlyph(t, textSize_, index, false)) sum += g->advance;
  }
  // Fractions add up across glyphs before the conversion: two advances of 98304 (1.5 pixels) give
  // 3.
  return static_cast<float>(sum) / 65536.0f * textScaleX_;
}

TextIterator::TextIterator(const void* text, size_t byteLength, Paint::TextEncoding encoding)
    : p_(static_cast<const uint8_t*>(text)), end_(p_ ? p_ + byteLength : nullptr), encoding_(encoding) {
  // A UTF-16 or glyph-id text of an odd byte length takes its last unit
  // whole.
  if (p_ && encoding != Paint::TextEncoding::kUtf8 && (byteLength & 1)) ++end_;
}

bool TextIterator::Next(uint32_t* character) {
  if (!p_ || p_ >= end_) return false;
  if (encoding_ == Paint::TextEncoding::kUtf8) {
    uint32_t c = *p_++;
    // The lead byte tells how many continuation bytes follow, and the mask keeps its payload bits:
    // C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (extra) c &= 0x3F >> extra;
    // A byte that breaks the sequence is not consumed; the cut character becomes 0xFFFD and the
    // next call starts at that byte.
    for (; extra && p_ < end_ && (*p_ & 0xC0) == 0x80; --extra) c = (c << 6) | (*p_++ & 0x3F);
    *character = extra ? 0xFFFD : c;
    return true;
  }
  auto unit = [this] {
    uint32_t u = p_[0] | (p_[1] << 8);
    p_ += 2;
    return u;
  };
  uint32_t c = unit();
  if (encoding_ == Paint::TextEncoding::kUtf16 && c >= 0xD800 && c < 0xDC00 && p_ + 1 < end_) {
    uint32_t low = p_[0] | (p_[1] << 8);
    if (low >= 0xDC00 && low < 0xE000) {
      p_ += 2;
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
    }
  }
  *character = c;
  return true;
}

}  // namespace gfx
